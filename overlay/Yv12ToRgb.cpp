#include "Yv12ToRgb.h"

#include <algorithm>

namespace {

// Fixed point with 14 fraction bits. Luma 16..235 and chroma 16..240 are
// stretched to full range: 255/219 for luma, 255/224 times the BT.601 weights
// for chroma.
constexpr int kShift = 14;
constexpr int kHalf = 1 << (kShift - 1);
constexpr int Fixed(double value) { return static_cast<int>(value * (1 << kShift) + 0.5); }
constexpr int kLuma = Fixed(255.0 / 219.0);
constexpr int kRedFromV = Fixed(1.402 * 255.0 / 224.0);
constexpr int kGreenFromU = Fixed(0.344136 * 255.0 / 224.0);
constexpr int kGreenFromV = Fixed(0.714136 * 255.0 / 224.0);
constexpr int kBlueFromU = Fixed(1.772 * 255.0 / 224.0);

// Widest picture converted in one pass; wider rows are done in parts.
constexpr uint32_t kPart = 1024;

inline uint32_t Clamp(int value) {
    return static_cast<uint32_t>(std::clamp(value >> kShift, 0, 255));
}

// One row of pixels whose chroma has been spread to one sample per pixel:
// plain loops over arrays, which the compiler turns into vector code.
void ConvertRow(const uint8_t* luma, const uint8_t* u, const uint8_t* v, uint32_t width,
                uint32_t* out) {
    for (uint32_t x = 0; x < width; ++x) {
        const int scaled = kLuma * (luma[x] - 16) + kHalf;
        const int cb = u[x] - 128;
        const int cr = v[x] - 128;
        out[x] = Clamp(scaled + kRedFromV * cr) << 16 |
                 Clamp(scaled - kGreenFromU * cb - kGreenFromV * cr) << 8 |
                 Clamp(scaled + kBlueFromU * cb);
    }
}

}  // namespace

void ConvertYv12ToRgb32(const Yv12Planes& planes, uint32_t width, uint32_t height, void* rgb,
                        int32_t rgbPitch) {
    uint8_t u[kPart];
    uint8_t v[kPart];
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* luma = planes.y + static_cast<intptr_t>(row) * planes.yPitch;
        const uint8_t* chromaU = planes.u + static_cast<intptr_t>(row / 2) * planes.chromaPitch;
        const uint8_t* chromaV = planes.v + static_cast<intptr_t>(row / 2) * planes.chromaPitch;
        uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rgb) +
                                                    static_cast<intptr_t>(row) * rgbPitch);
        for (uint32_t start = 0; start < width; start += kPart) {
            const uint32_t count = std::min(kPart, width - start);
            // Each chroma sample covers two pixels of the row.
            for (uint32_t x = 0; x < count; ++x) {
                u[x] = chromaU[(start + x) / 2];
                v[x] = chromaV[(start + x) / 2];
            }
            ConvertRow(luma + start, u, v, count, out + start);
        }
    }
}
