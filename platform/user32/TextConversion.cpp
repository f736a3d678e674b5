/*
 * Converts CP932 text to UTF-8 through iconv, and finds where CP932 text can be cut without
 * splitting a character. The two functions share no state, and each works without the other.
 */
#include "TextConversion.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace platform_internal {

namespace {

// The gap from 0xA0 to 0xDF holds the single-byte half-width katakana.
bool IsLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

std::string Cp932ToUtf8(const char* text) {
    if (!text) return {};
    std::string result;
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // No converter: keep ASCII, mark the rest.
        for (const char* p = text; *p; ++p)
            result += (static_cast<unsigned char>(*p) < 0x80) ? *p : '?';
        return result;
    }
    char* in = const_cast<char*>(text);
    size_t inLeft = std::strlen(text);
    char buffer[256];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof(buffer);
        const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
        result.append(buffer, out - buffer);
        // E2BIG only means that the buffer is full: its content is already appended, and the next
        // pass goes on from the advanced input.
        if (converted == static_cast<size_t>(-1) && errno != E2BIG) {
            // An invalid or truncated sequence: mark it and go on after its first byte.
            result += '?';
            ++in;
            --inLeft;
            // Puts the converter back in its initial state before the next byte.
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(converter);
    return result;
}

size_t Cp932PrefixLength(const char* text, size_t length, size_t limit) {
    size_t position = 0;
    while (position < length) {
        // A lead byte at the very end counts as one byte. For two double-byte characters and a
        // limit of 3, the result is 2.
        const size_t characterLength =
            (IsLeadByte(static_cast<unsigned char>(text[position])) && position + 1 < length) ? 2
                                                                                              : 1;
        if (position + characterLength > limit) break;
        position += characterLength;
    }
    return position;
}

}  // namespace platform_internal
