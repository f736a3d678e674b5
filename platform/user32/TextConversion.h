// The program's texts are CP932 (Shift_JIS as Windows has it); SDL and the
// terminal want UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace platform_internal {

// Bytes that are no CP932 become '?'.
std::string Cp932ToUtf8(const char* text);

// Length of the longest prefix of text (length bytes) that fits in limit bytes
// without cutting a double-byte character in two.
size_t Cp932PrefixLength(const char* text, size_t length, size_t limit);

}  // namespace platform_internal
