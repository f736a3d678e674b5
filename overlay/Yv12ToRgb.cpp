#include "Yv12ToRgb.h"

namespace {

// 16.16 fixed point. Luma 16..235 and chroma 16..240 are stretched to full
// range: 255/219 for luma, 255/224 times the BT.601 weights for chroma.
constexpr int kShift = 16;
constexpr int kHalf = 1 << (kShift - 1);
constexpr int Fixed(double value) { return static_cast<int>(value * (1 << kShift) + 0.5); }
constexpr int kLuma = Fixed(255.0 / 219.0);
constexpr int kRedFromV = Fixed(1.402 * 255.0 / 224.0);
constexpr int kGreenFromU = Fixed(0.344136 * 255.0 / 224.0);
constexpr int kGreenFromV = Fixed(0.714136 * 255.0 / 224.0);
constexpr int kBlueFromU = Fixed(1.772 * 255.0 / 224.0);

inline uint32_t Clamp(int value) {
    value >>= kShift;
    return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

struct Chroma {
    int red, green, blue;
};

inline Chroma ChromaTerms(int u, int v) {
    u -= 128;
    v -= 128;
    return {kRedFromV * v + kHalf, -kGreenFromU * u - kGreenFromV * v + kHalf,
            kBlueFromU * u + kHalf};
}

inline uint32_t Pixel(int luma, const Chroma& chroma) {
    const int scaled = kLuma * (luma - 16);
    return Clamp(scaled + chroma.red) << 16 | Clamp(scaled + chroma.green) << 8 |
           Clamp(scaled + chroma.blue);
}

}  // namespace

void ConvertYv12ToRgb32(const Yv12Planes& planes, uint32_t width, uint32_t height, void* rgb,
                        int32_t rgbPitch) {
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* luma = planes.y + static_cast<intptr_t>(row) * planes.yPitch;
        const uint8_t* u = planes.u + static_cast<intptr_t>(row / 2) * planes.chromaPitch;
        const uint8_t* v = planes.v + static_cast<intptr_t>(row / 2) * planes.chromaPitch;
        uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rgb) +
                                                    static_cast<intptr_t>(row) * rgbPitch);
        uint32_t column = 0;
        for (; column + 1 < width; column += 2) {
            const Chroma chroma = ChromaTerms(u[column / 2], v[column / 2]);
            out[column] = Pixel(luma[column], chroma);
            out[column + 1] = Pixel(luma[column + 1], chroma);
        }
        if (column < width)
            out[column] = Pixel(luma[column], ChromaTerms(u[column / 2], v[column / 2]));
    }
}
