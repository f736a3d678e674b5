// The generated text headers hold the exact code page 932 bytes, whatever the
// compiler: here the cases a naive literal gets wrong.
#include "cp932_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct TextCase {
    const char* name;
    std::string generated;
    std::string expected;
};

TEST(Cp932Texts, GeneratedHeaderHoldsTheCodePageBytes) {
    const TextCase cases[] = {
        // Each trail byte is 0x5C, the backslash.
        {"trail backslashes", kTrailBackslashes, "\x83\x5c\x95\x5c\x94\x5c"},
        // An escape that swallowed the digit would change the length.
        {"digit after a double-byte character", kDigitAfterDoubleByte,
         "\x83\x41"
         "1"},
        {"quote, question mark, backslash", kQuoteQuestionBackslash, "\"?\\"},
        {"plain ASCII", kPlain, "Error"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(c.generated, c.expected) << c.name;
    }
    EXPECT_EQ(sizeof(kTrailBackslashes), 7u);
}

}  // namespace
