// Builds .ico files for the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace test_icon {

struct Image {
    int side;
    int bitCount;
    // Colour of pixel (x, y), top row first, as 0xAARRGGBB (32-bit images only).
    std::function<uint32_t(int x, int y)> colour;
    // Whether the AND mask marks pixel (x, y) transparent.
    std::function<bool(int x, int y)> transparent;
};

inline void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(value & 0xff);
    out.push_back((value >> 8) & 0xff);
}

inline void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

inline std::vector<uint8_t> ImageBytes(const Image& image) {
    std::vector<uint8_t> out;
    const int side = image.side;
    Put32(out, 40);
    Put32(out, side);
    Put32(out, 2 * side);
    Put16(out, 1);
    Put16(out, image.bitCount);
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    if (image.bitCount != 32) {
        // Palette and indices; the window icon reader never looks at them.
        const int colours = 1 << image.bitCount;
        out.resize(out.size() + colours * 4 + (side * image.bitCount + 31) / 32 * 4 * side, 0x55);
    } else {
        for (int row = side - 1; row >= 0; --row) {
            for (int x = 0; x < side; ++x) {
                const uint32_t argb = image.colour(x, row);
                out.push_back(argb & 0xff);
                out.push_back((argb >> 8) & 0xff);
                out.push_back((argb >> 16) & 0xff);
                out.push_back(argb >> 24);
            }
        }
    }
    const int maskRow = (side + 31) / 32 * 4;
    for (int row = side - 1; row >= 0; --row) {
        std::vector<uint8_t> bits(maskRow, 0);
        for (int x = 0; x < side; ++x) {
            if (image.transparent && image.transparent(x, row)) bits[x / 8] |= 0x80 >> (x % 8);
        }
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

inline std::vector<uint8_t> Build(const std::vector<Image>& images) {
    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, images.size());
    std::vector<std::vector<uint8_t>> bodies;
    for (const Image& image : images) bodies.push_back(ImageBytes(image));
    uint32_t offset = 6 + 16 * images.size();
    for (size_t i = 0; i < images.size(); ++i) {
        out.push_back(images[i].side);
        out.push_back(images[i].side);
        out.push_back(images[i].bitCount < 8 ? 1 << images[i].bitCount : 0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, images[i].bitCount);
        Put32(out, bodies[i].size());
        Put32(out, offset);
        offset += bodies[i].size();
    }
    for (const auto& body : bodies) out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Opaque; red in the top-left quarter, green elsewhere.
inline uint32_t QuarterColour(int x, int y) {
    return (x < 16 && y < 16) ? 0xFFFF0000u : 0xFF00FF00u;
}

// What the program's icon files look like: several sizes and depths, the
// 32x32 32-bit image among them.
inline std::vector<uint8_t> ProgramLikeIcon() {
    return Build({{16, 32, [](int, int) { return 0xFF0000FFu; }, nullptr},
                  {32, 8, nullptr, nullptr},
                  {32, 32, QuarterColour, nullptr},
                  {48, 32, [](int, int) { return 0xFF0000FFu; }, nullptr}});
}

}  // namespace test_icon
