#include "Yv12ToRgb.h"

#include <algorithm>
#include <cstring>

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

// Rows are converted in parts of at most this many pixels through a buffer
// on the stack when the format is not XRGB8888.
constexpr uint32_t kPart = 1024;

inline uint32_t Clamp(int value) {
    return static_cast<uint32_t>(std::clamp(value >> kShift, 0, 255));
}

// One row into 0x00RRGGBB words; u and v hold one sample for each two pixels.
void ConvertRowToXrgb(const uint8_t* luma, const uint8_t* u, const uint8_t* v, uint32_t width,
                      uint32_t* out) {
    for (uint32_t x = 0; x < width; ++x) {
        const int scaled = kLuma * (luma[x] - 16) + kHalf;
        const int cb = u[x / 2] - 128;
        const int cr = v[x / 2] - 128;
        out[x] = Clamp(scaled + kRedFromV * cr) << 16 |
                 Clamp(scaled - kGreenFromU * cb - kGreenFromV * cr) << 8 |
                 Clamp(scaled + kBlueFromU * cb);
    }
}

// Where an 8-bit channel goes in a pixel of the format.
struct Channel {
    uint32_t shift;  // of the mask's lowest bit
    uint32_t bits;   // the mask's width
};

Channel ChannelOf(uint32_t mask) {
    Channel channel = {0, 0};
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++channel.shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++channel.bits;
    }
    return channel;
}

// An 8-bit level in a channel of its own width: the top bits for narrower
// channels, the bits repeated for wider ones, so that 255 stays full.
inline uint32_t Place(uint32_t level, const Channel& channel) {
    const uint32_t value = channel.bits <= 8
                               ? level >> (8 - channel.bits)
                               : level << (channel.bits - 8) | level >> (16 - channel.bits);
    return value << channel.shift;
}

// 0x00RRGGBB words packed into the format, little-endian.
void Pack(const uint32_t* words, uint32_t count, const RgbFormat& format, uint8_t* out) {
    const Channel red = ChannelOf(format.redMask);
    const Channel green = ChannelOf(format.greenMask);
    const Channel blue = ChannelOf(format.blueMask);
    const uint32_t bytesPerPixel = (format.bitsPerPixel + 7) / 8;
    for (uint32_t x = 0; x < count; ++x) {
        const uint32_t word = words[x];
        const uint32_t pixel = Place(word >> 16 & 0xFF, red) | Place(word >> 8 & 0xFF, green) |
                               Place(word & 0xFF, blue);
        for (uint32_t byte = 0; byte < bytesPerPixel; ++byte) {
            out[x * bytesPerPixel + byte] = static_cast<uint8_t>(pixel >> (8 * byte));
        }
    }
}

bool SameFormat(const RgbFormat& a, const RgbFormat& b) {
    return a.bitsPerPixel == b.bitsPerPixel && a.redMask == b.redMask &&
           a.greenMask == b.greenMask && a.blueMask == b.blueMask;
}

}  // namespace

bool CanConvertTo(const RgbFormat& format) {
    const uint32_t bits = format.bitsPerPixel;
    if (bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
    const uint64_t pixel = (uint64_t{1} << bits) - 1;
    uint32_t seen = 0;
    for (const uint32_t mask : {format.redMask, format.greenMask, format.blueMask}) {
        const Channel channel = ChannelOf(mask);
        const bool oneRun = channel.bits > 0 && (mask >> channel.shift) == (1u << channel.bits) - 1;
        if (!oneRun || channel.bits > 16 || (mask & ~pixel) || (mask & seen)) return false;
        seen |= mask;
    }
    return true;
}

void ConvertYv12ToRgb(const Yv12Planes& planes, uint32_t width, uint32_t height,
                      const RgbFormat& format, void* rgb, int32_t rgbPitch) {
    const bool direct = SameFormat(format, kXrgb8888);
    const uint32_t bytesPerPixel = (format.bitsPerPixel + 7) / 8;
    uint32_t words[kPart];
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* luma = planes.y + static_cast<intptr_t>(row) * planes.yPitch;
        const uint8_t* u = planes.u + static_cast<intptr_t>(row / 2) * planes.chromaPitch;
        const uint8_t* v = planes.v + static_cast<intptr_t>(row / 2) * planes.chromaPitch;
        uint8_t* out = static_cast<uint8_t*>(rgb) + static_cast<intptr_t>(row) * rgbPitch;
        if (direct) {
            ConvertRowToXrgb(luma, u, v, width, reinterpret_cast<uint32_t*>(out));
            continue;
        }
        // kPart is even, so each part starts on a chroma sample of its own.
        for (uint32_t start = 0; start < width; start += kPart) {
            const uint32_t count = std::min(kPart, width - start);
            ConvertRowToXrgb(luma + start, u + start / 2, v + start / 2, count, words);
            Pack(words, count, format, out + start * bytesPerPixel);
        }
    }
}
