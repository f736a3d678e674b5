/*
 * Extracts one picture from the bytes of a Windows icon file: the first directory entry of
 * kWindowIconSize squared at 32 bits per pixel. Sizes and offsets from the file are compared with
 * the buffer before pixels are read. The bottom-up BGRA rows then become top-down RGBA, and an
 * empty vector means no usable icon.
 */
#include "IconFile.h"

namespace platform_internal {

namespace {

constexpr size_t kDirectoryHeaderSize = 6;
constexpr size_t kDirectoryEntrySize = 16;
constexpr size_t kBitmapHeaderSize = 40;

uint32_t Read16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Read32(const unsigned char* p) {
    // The top byte is widened to unsigned first, because shifting 0x80 or more by 24 does not fit
    // a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<uint8_t> DecodeWindowIcon(const unsigned char* data, size_t size) {
    if (!data || size < kDirectoryHeaderSize) return {};
    if (Read16(data) != 0 || Read16(data + 2) != 1) return {};
    const size_t count = Read16(data + 4);
    if (size < kDirectoryHeaderSize + count * kDirectoryEntrySize) return {};

    const size_t side = kWindowIconSize;
    const size_t colourBytes = side * side * 4;
    // Mask rows hold one bit per pixel, padded to 4 bytes: a side of 32 gives 4 bytes, 48 gives 8.
    const size_t maskRowBytes = (side + 31) / 32 * 4;
    const size_t maskBytes = maskRowBytes * side;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* entry = data + kDirectoryHeaderSize + i * kDirectoryEntrySize;
        // Width and height bytes of 0 mean 256, so 32 is stored as 32.
        if (entry[0] != side || entry[1] != side || Read16(entry + 6) != 32) continue;
        const size_t imageSize = Read32(entry + 8);
        const size_t offset = Read32(entry + 12);
        // Checking offset first keeps size - offset from wrapping. A matching entry with a bad
        // image ends the search; later entries are not tried.
        if (offset > size || imageSize > size - offset) return {};
        const unsigned char* image = data + offset;
        if (imageSize < kBitmapHeaderSize) return {};
        const size_t headerSize = Read32(image);
        // The DIB height counts the colour rows and the mask rows.
        if (headerSize < kBitmapHeaderSize || Read32(image + 4) != side ||
            Read32(image + 8) != 2 * side || Read16(image + 14) != 32 || Read32(image + 16) != 0) {
            return {};
        }
        if (imageSize < headerSize + colourBytes) return {};
        const unsigned char* colours = image + headerSize;
        const bool hasMask = imageSize >= headerSize + colourBytes + maskBytes;
        const unsigned char* mask = colours + colourBytes;

        // Alpha that is zero throughout counts as unused; taken literally, it would make the icon
        // invisible.
        bool anyAlpha = false;
        for (size_t p = 0; p < side * side; ++p) anyAlpha = anyAlpha || colours[p * 4 + 3] != 0;

        std::vector<uint8_t> rgba(colourBytes);
        for (size_t row = 0; row < side; ++row) {
            const size_t fileRow = side - 1 - row;
            for (size_t column = 0; column < side; ++column) {
                const unsigned char* bgra = colours + (fileRow * side + column) * 4;
                uint8_t* out = &rgba[(row * side + column) * 4];
                out[0] = bgra[2];
                out[1] = bgra[1];
                out[2] = bgra[0];
                if (anyAlpha) {
                    out[3] = bgra[3];
                } else {
                    // The leftmost pixel is the highest bit: column 10 is bit 0x20 of byte 1.
                    // Without a mask, every pixel is opaque.
                    const bool transparent = hasMask && (mask[fileRow * maskRowBytes + column / 8] &
                                                         (0x80 >> (column % 8))) != 0;
                    out[3] = transparent ? 0 : 255;
                }
            }
        }
        return rgba;
    }
    return {};
}

}  // namespace platform_internal
