// Turns UTF-8 text into a C++ string literal of its code page 932 bytes, for
// the generators that store the program's texts as Windows has them whatever
// the compiler (clang has no -fexec-charset=CP932).
#pragma once

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

inline std::string Utf8ToCp932(const std::string& utf8) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("no UTF-8 to CP932 converter");
    }
    std::string result(utf8.size() * 2 + 1, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* out = &result[0];
    size_t outLeft = result.size();
    const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (converted == static_cast<size_t>(-1)) {
        throw std::runtime_error("text has no CP932 form: " + utf8);
    }
    result.resize(result.size() - outLeft);
    return result;
}

// Octal escapes (at most three digits, so a following digit cannot join them)
// for every byte outside printable ASCII, and for the quote and the backslash:
// a CP932 trail byte may be 0x5C.
inline std::string CppLiteral(const std::string& bytes) {
    std::string literal = "\"";
    for (unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '?') {
            char octal[5];
            std::snprintf(octal, sizeof(octal), "\\%03o", c);
            literal += octal;
        } else {
            literal += static_cast<char>(c);
        }
    }
    return literal + "\"";
}

inline std::string Cp932Literal(const std::string& utf8) { return CppLiteral(Utf8ToCp932(utf8)); }
