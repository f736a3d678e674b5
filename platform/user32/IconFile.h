// Reads the picture that becomes the window icon out of a .ico file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform_internal {

constexpr int kWindowIconSize = 32;

// Finds the 32x32 image with 32 bits a pixel (a BMP DIB: BGRA rows bottom-up,
// then the 1-bit AND mask) and returns it as RGBA bytes, top row first. When
// the image's alpha is all zero (icons made without alpha), the AND mask gives
// it. Empty when the file has no such image or is damaged.
std::vector<uint8_t> DecodeWindowIcon(const unsigned char* data, size_t size);

}  // namespace platform_internal
