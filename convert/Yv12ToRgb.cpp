#include "Yv12ToRgb.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BRINDLEX_X86_KERNELS 1
#endif

namespace {

// Fixed point in 16-bit steps, the vector kernels' own, which the plain loop
// follows so that every kernel gives the same bytes (and the tail of a row,
// done by the plain loop, matches the rest): each weight times 256, with 6
// fraction bits, multiplies a level in the top byte of 16 bits, keeping the
// high half. Luma 16..235 and chroma 16..240 are stretched to full range:
// 255/219 for luma, 255/224 times the BT.601 weights for chroma.
constexpr int16_t Q8(double value) {
    return static_cast<int16_t>(value * 256 * 64 + (value < 0 ? -0.5 : 0.5));
}
constexpr int16_t kLumaQ8 = Q8(255.0 / 219.0);  // taken unsigned: luma 0..255 in the top byte
constexpr int16_t kRedFromVQ8 = Q8(1.402 * 255.0 / 224.0);
constexpr int16_t kGreenFromUQ8 = Q8(0.344136 * 255.0 / 224.0);
constexpr int16_t kGreenFromVQ8 = Q8(0.714136 * 255.0 / 224.0);
// Blue's weight does not fit in 16 signed bits: half of it, added twice.
constexpr int16_t kHalfBlueFromUQ8 = Q8(1.772 * 255.0 / 224.0 / 2);
// Luma's offset of 16 levels, and a half for the rounding of the final shift.
constexpr int16_t kLumaBias = static_cast<int16_t>(-16 * 255.0 / 219.0 * 64 + 32 - 0.5);

// Rows are converted in parts of at most this many pixels through a buffer
// on the stack when the format is not XRGB8888.
constexpr uint32_t kPart = 1024;

// The high half of a product of 16-bit values, as the vector multiplies keep it.
inline int HighHalf(int level, int weight) { return (level * weight) >> 16; }

// A channel off its 6 fraction bits, clamped to 0..255. The vector kernels'
// 16-bit sums saturate only where this clamps anyway.
inline uint32_t Level(int value) { return static_cast<uint32_t>(std::clamp(value >> 6, 0, 255)); }

// A row converter: writes 0x00RRGGBB words (0x00BBGGRR when red and blue
// swap places) for the first pixels of the row, u and v holding one sample
// for each two pixels; returns how many it wrote. The plain loop finishes the row.
using RowKernel = uint32_t (*)(const uint8_t* luma, const uint8_t* u, const uint8_t* v,
                               uint32_t width, uint32_t* out);

template <bool kSwapRedBlue>
uint32_t ConvertRowPlain(const uint8_t* luma, const uint8_t* u, const uint8_t* v, uint32_t width,
                         uint32_t* out) {
    constexpr int kFirst = kSwapRedBlue ? 0 : 16;
    constexpr int kLast = kSwapRedBlue ? 16 : 0;
    for (uint32_t x = 0; x < width; ++x) {
        const int scaled = HighHalf(luma[x] << 8, static_cast<uint16_t>(kLumaQ8)) + kLumaBias;
        const int cb = (u[x / 2] - 128) * 256;
        const int cr = (v[x / 2] - 128) * 256;
        const int green = HighHalf(cb, kGreenFromUQ8) + HighHalf(cr, kGreenFromVQ8);
        out[x] = Level(scaled + HighHalf(cr, kRedFromVQ8)) << kFirst | Level(scaled - green) << 8 |
                 Level(scaled + 2 * HighHalf(cb, kHalfBlueFromUQ8)) << kLast;
    }
    return width;
}

#if BRINDLEX_X86_KERNELS
// The vector kernels, compiled for their instruction sets whatever the build's
// baseline.

// 32-bit Windows calls into a program with the stack only 4-byte aligned.
#if defined(__i386__)
#define BRINDLEX_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define BRINDLEX_ALIGN_STACK
#endif

// One channel of 16 pixels as bytes: luma plus (or minus) the chroma term of
// each pair of pixels, rounded off the 6 fraction bits and clamped to 0..255.
// Vectors go by reference: by value they would change the ABI between the
// instruction sets.
template <bool kSubtract>
__attribute__((target("sse2"))) inline void ChannelSse2(const __m128i& lumaLow,
                                                        const __m128i& lumaHigh,
                                                        const __m128i& term, __m128i* out) {
    const __m128i low = _mm_unpacklo_epi16(term, term);
    const __m128i high = _mm_unpackhi_epi16(term, term);
    const __m128i sumLow = kSubtract ? _mm_subs_epi16(lumaLow, low) : _mm_adds_epi16(lumaLow, low);
    const __m128i sumHigh =
        kSubtract ? _mm_subs_epi16(lumaHigh, high) : _mm_adds_epi16(lumaHigh, high);
    *out = _mm_packus_epi16(_mm_srai_epi16(sumLow, 6), _mm_srai_epi16(sumHigh, 6));
}

// Stores that bypass the cache (kStream, destination aligned to the vector)
// or ordinary ones.
template <bool kStream>
__attribute__((target("sse2"))) inline void Store(__m128i* to, const __m128i& value) {
    if constexpr (kStream) {
        _mm_stream_si128(to, value);
    } else {
        _mm_storeu_si128(to, value);
    }
}

template <bool kSwapRedBlue, bool kStream>
BRINDLEX_ALIGN_STACK __attribute__((target("sse2"))) uint32_t ConvertRowSse2(
    const uint8_t* luma, const uint8_t* u, const uint8_t* v, uint32_t width, uint32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    // (level << 8) ^ 0x8000 is (level - 128) << 8.
    const __m128i centre = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i lumaWeight = _mm_set1_epi16(kLumaQ8);
    const __m128i lumaBias = _mm_set1_epi16(kLumaBias);
    const __m128i redFromV = _mm_set1_epi16(kRedFromVQ8);
    const __m128i greenFromU = _mm_set1_epi16(kGreenFromUQ8);
    const __m128i greenFromV = _mm_set1_epi16(kGreenFromVQ8);
    const __m128i halfBlueFromU = _mm_set1_epi16(kHalfBlueFromUQ8);
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        // Eight chroma samples: their terms, then each spread over two pixels.
        const __m128i cb = _mm_xor_si128(
            _mm_unpacklo_epi8(zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2))),
            centre);
        const __m128i cr = _mm_xor_si128(
            _mm_unpacklo_epi8(zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2))),
            centre);
        const __m128i red = _mm_mulhi_epi16(cr, redFromV);
        const __m128i green =
            _mm_add_epi16(_mm_mulhi_epi16(cb, greenFromU), _mm_mulhi_epi16(cr, greenFromV));
        const __m128i halfBlue = _mm_mulhi_epi16(cb, halfBlueFromU);
        const __m128i blue = _mm_add_epi16(halfBlue, halfBlue);
        // Sixteen luma samples, in two halves.
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
        const __m128i lumaLow =
            _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(zero, y), lumaWeight), lumaBias);
        const __m128i lumaHigh =
            _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(zero, y), lumaWeight), lumaBias);
        __m128i r, g, b;
        ChannelSse2<false>(lumaLow, lumaHigh, red, &r);
        ChannelSse2<true>(lumaLow, lumaHigh, green, &g);
        ChannelSse2<false>(lumaLow, lumaHigh, blue, &b);
        // Bytes B, G, R, 0 in memory make the word 0x00RRGGBB.
        const __m128i first = kSwapRedBlue ? r : b;
        const __m128i third = kSwapRedBlue ? b : r;
        const __m128i pairsLow = _mm_unpacklo_epi8(first, g);
        const __m128i pairsHigh = _mm_unpackhi_epi8(first, g);
        const __m128i topLow = _mm_unpacklo_epi8(third, zero);
        const __m128i topHigh = _mm_unpackhi_epi8(third, zero);
        __m128i* to = reinterpret_cast<__m128i*>(out + x);
        Store<kStream>(to, _mm_unpacklo_epi16(pairsLow, topLow));
        Store<kStream>(to + 1, _mm_unpackhi_epi16(pairsLow, topLow));
        Store<kStream>(to + 2, _mm_unpacklo_epi16(pairsHigh, topHigh));
        Store<kStream>(to + 3, _mm_unpackhi_epi16(pairsHigh, topHigh));
    }
    return x;
}

// The same in 256-bit registers, 32 pixels at a time. Unpacking works within
// each 128-bit half: the chroma terms, widened from 16 samples, spread so that
// they meet the luma halves (pixels 0-7 with 16-23, 8-15 with 24-31), and the
// four quarters of output are put back in order as they are stored.
template <bool kSubtract>
__attribute__((target("avx2"))) inline void ChannelAvx2(const __m256i& lumaLow,
                                                        const __m256i& lumaHigh,
                                                        const __m256i& term, __m256i* out) {
    const __m256i low = _mm256_unpacklo_epi16(term, term);
    const __m256i high = _mm256_unpackhi_epi16(term, term);
    const __m256i sumLow =
        kSubtract ? _mm256_subs_epi16(lumaLow, low) : _mm256_adds_epi16(lumaLow, low);
    const __m256i sumHigh =
        kSubtract ? _mm256_subs_epi16(lumaHigh, high) : _mm256_adds_epi16(lumaHigh, high);
    *out = _mm256_packus_epi16(_mm256_srai_epi16(sumLow, 6), _mm256_srai_epi16(sumHigh, 6));
}

template <bool kStream>
__attribute__((target("avx2"))) inline void Store(__m256i* to, const __m256i& value) {
    if constexpr (kStream) {
        _mm256_stream_si256(to, value);
    } else {
        _mm256_storeu_si256(to, value);
    }
}

template <bool kSwapRedBlue, bool kStream>
BRINDLEX_ALIGN_STACK __attribute__((target("avx2"))) uint32_t ConvertRowAvx2(
    const uint8_t* luma, const uint8_t* u, const uint8_t* v, uint32_t width, uint32_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i centre = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
    const __m256i lumaWeight = _mm256_set1_epi16(kLumaQ8);
    const __m256i lumaBias = _mm256_set1_epi16(kLumaBias);
    const __m256i redFromV = _mm256_set1_epi16(kRedFromVQ8);
    const __m256i greenFromU = _mm256_set1_epi16(kGreenFromUQ8);
    const __m256i greenFromV = _mm256_set1_epi16(kGreenFromVQ8);
    const __m256i halfBlueFromU = _mm256_set1_epi16(kHalfBlueFromUQ8);
    uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i cb = _mm256_xor_si256(
            _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2))),
                8),
            centre);
        const __m256i cr = _mm256_xor_si256(
            _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2))),
                8),
            centre);
        const __m256i red = _mm256_mulhi_epi16(cr, redFromV);
        const __m256i green = _mm256_add_epi16(_mm256_mulhi_epi16(cb, greenFromU),
                                               _mm256_mulhi_epi16(cr, greenFromV));
        const __m256i halfBlue = _mm256_mulhi_epi16(cb, halfBlueFromU);
        const __m256i blue = _mm256_add_epi16(halfBlue, halfBlue);
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + x));
        const __m256i lumaLow = _mm256_add_epi16(
            _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, y), lumaWeight), lumaBias);
        const __m256i lumaHigh = _mm256_add_epi16(
            _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, y), lumaWeight), lumaBias);
        __m256i r, g, b;
        ChannelAvx2<false>(lumaLow, lumaHigh, red, &r);
        ChannelAvx2<true>(lumaLow, lumaHigh, green, &g);
        ChannelAvx2<false>(lumaLow, lumaHigh, blue, &b);
        const __m256i first = kSwapRedBlue ? r : b;
        const __m256i third = kSwapRedBlue ? b : r;
        const __m256i pairsLow = _mm256_unpacklo_epi8(first, g);
        const __m256i pairsHigh = _mm256_unpackhi_epi8(first, g);
        const __m256i topLow = _mm256_unpacklo_epi8(third, zero);
        const __m256i topHigh = _mm256_unpackhi_epi8(third, zero);
        const __m256i quarter0 = _mm256_unpacklo_epi16(pairsLow, topLow);
        const __m256i quarter1 = _mm256_unpackhi_epi16(pairsLow, topLow);
        const __m256i quarter2 = _mm256_unpacklo_epi16(pairsHigh, topHigh);
        const __m256i quarter3 = _mm256_unpackhi_epi16(pairsHigh, topHigh);
        __m256i* to = reinterpret_cast<__m256i*>(out + x);
        Store<kStream>(to, _mm256_permute2x128_si256(quarter0, quarter1, 0x20));
        Store<kStream>(to + 1, _mm256_permute2x128_si256(quarter2, quarter3, 0x20));
        Store<kStream>(to + 2, _mm256_permute2x128_si256(quarter0, quarter1, 0x31));
        Store<kStream>(to + 3, _mm256_permute2x128_si256(quarter2, quarter3, 0x31));
    }
    return x;
}

#endif

struct Kernel {
    ConverterKernel name;
    RowKernel rgb;  // 0x00RRGGBB
    RowKernel bgr;  // 0x00BBGGRR
    // The same with stores that bypass the cache, for destinations aligned
    // to a cache line; none for the plain loop.
    RowKernel streamRgb;
    RowKernel streamBgr;
    uint32_t step;  // pixels the kernel converts at a time, at most kMostStep
};

constexpr Kernel kPlainKernel = {
    ConverterKernel::Plain, ConvertRowPlain<false>, ConvertRowPlain<true>, nullptr, nullptr, 1};

bool ProcessorHas(ConverterKernel kernel) {
#if BRINDLEX_X86_KERNELS
    switch (kernel) {
        case ConverterKernel::Plain:
            return true;
        case ConverterKernel::Sse2:
            return __builtin_cpu_supports("sse2");
        case ConverterKernel::Avx2:
            return __builtin_cpu_supports("avx2");
    }
    return false;
#else
    return kernel == ConverterKernel::Plain;
#endif
}

Kernel KernelFor(ConverterKernel kernel) {
#if BRINDLEX_X86_KERNELS
    switch (kernel) {
        case ConverterKernel::Plain:
            break;
        case ConverterKernel::Sse2:
            return {kernel,
                    ConvertRowSse2<false, false>,
                    ConvertRowSse2<true, false>,
                    ConvertRowSse2<false, true>,
                    ConvertRowSse2<true, true>,
                    16};
        case ConverterKernel::Avx2:
            return {kernel,
                    ConvertRowAvx2<false, false>,
                    ConvertRowAvx2<true, false>,
                    ConvertRowAvx2<false, true>,
                    ConvertRowAvx2<true, true>,
                    32};
    }
#endif
    return kPlainKernel;
}

// The widest the processor has, chosen on first use.
Kernel& CurrentKernel() {
    static Kernel current =
        KernelFor(ProcessorHas(ConverterKernel::Avx2)   ? ConverterKernel::Avx2
                  : ProcessorHas(ConverterKernel::Sse2) ? ConverterKernel::Sse2
                                                        : ConverterKernel::Plain);
    return current;
}

// A conversion this large is most likely a frame that another process reads
// next (the X server, or Wine's DirectDraw): there, stores that bypass the
// cache cost less than filling lines the reader last held (the player and its
// X server took 5-7 % less CPU here). Small parts are better left in the cache.
constexpr size_t kStreamBytes = size_t{256} << 10;

// Streamed stores start on a cache line, so that each line is written whole.
constexpr uint32_t kCacheLine = 64;

// The widest step of the kernels, in pixels.
constexpr uint32_t kMostStep = 32;

// Pixels from `from` to `end` of a row, fewer than a step, by one step of the kernel
// into a buffer (from an even pixel at or before from, inside the row) and
// copied from there: no store reaches a line already written past the cache,
// and the plain loop is left only rows narrower than a step and the last
// pixel of some odd widths.
void ConvertPart(const Kernel& kernel, RowKernel row, bool swapRedBlue, const uint8_t* luma,
                 const uint8_t* u, const uint8_t* v, uint32_t width, uint32_t from, uint32_t end,
                 uint32_t* out) {
    if (from == end) return;
    const RowKernel plain = swapRedBlue ? ConvertRowPlain<true> : ConvertRowPlain<false>;
    if (kernel.step == 1 || width < kernel.step) {
        plain(luma + from, u + from / 2, v + from / 2, end - from, out + from);
        return;
    }
    const uint32_t start = std::min(from & ~1u, (width - kernel.step) & ~1u);
    const uint32_t covered = std::min(end, start + kernel.step);
    uint32_t words[kMostStep];
    row(luma + start, u + start / 2, v + start / 2, kernel.step, words);
    std::memcpy(out + from, words + (from - start), size_t{covered - from} * 4);
    // The last pixel of an odd width, past the step from an even pixel.
    if (covered < end) {
        plain(luma + covered, u + covered / 2, v + covered / 2, end - covered, out + covered);
    }
}

// A row in 32-bit words, by the current kernel. With stream, the kernel stores
// past the cache from the first pixel on a cache line, where that pixel starts
// a chroma sample. Otherwise the row is not streamed.
void ConvertRow(const uint8_t* luma, const uint8_t* u, const uint8_t* v, uint32_t width,
                bool swapRedBlue, bool stream, uint32_t* out) {
    const Kernel& kernel = CurrentKernel();
    const RowKernel row = swapRedBlue ? kernel.bgr : kernel.rgb;
    if (stream && kernel.streamRgb) {
        const uint32_t misaligned =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) % kCacheLine);
        const uint32_t head = misaligned ? (kCacheLine - misaligned) / 4 : 0;
        if (head % 2 == 0 && head + kernel.step <= width) {
            ConvertPart(kernel, row, swapRedBlue, luma, u, v, width, 0, head, out);
            const uint32_t done =
                head + (swapRedBlue ? kernel.streamBgr : kernel.streamRgb)(
                           luma + head, u + head / 2, v + head / 2, width - head, out + head);
            ConvertPart(kernel, row, swapRedBlue, luma, u, v, width, done, width, out);
            return;
        }
    }
    const uint32_t done = row(luma, u, v, width, out);
    ConvertPart(kernel, row, swapRedBlue, luma, u, v, width, done, width, out);
}

#if BRINDLEX_X86_KERNELS
// Streamed stores become visible to others in order only after a fence.
__attribute__((target("sse2"))) void FenceStreamedStores() { _mm_sfence(); }
#else
void FenceStreamedStores() {}
#endif

// Where an 8-bit channel goes in a pixel of the format.
struct Channel {
    uint32_t shift;  // of the mask's lowest bit
    uint32_t bits;   // the mask's width
};

constexpr Channel ChannelOf(uint32_t mask) {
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
constexpr uint32_t Place(uint32_t level, const Channel& channel) {
    const uint32_t value = channel.bits <= 8
                               ? level >> (8 - channel.bits)
                               : level << (channel.bits - 8) | level >> (16 - channel.bits);
    return value << channel.shift;
}

inline uint32_t PixelOf(uint32_t word, const Channel& red, const Channel& green,
                        const Channel& blue) {
    return Place(word >> 16 & 0xFF, red) | Place(word >> 8 & 0xFF, green) |
           Place(word & 0xFF, blue);
}

// 0x00RRGGBB words packed into the format, little-endian.
void Pack(const uint32_t* words, uint32_t count, const RgbFormat& format, uint8_t* out) {
    const Channel red = ChannelOf(format.redMask);
    const Channel green = ChannelOf(format.greenMask);
    const Channel blue = ChannelOf(format.blueMask);
    const uint32_t bytesPerPixel = (format.bitsPerPixel + 7) / 8;
    for (uint32_t x = 0; x < count; ++x) {
        const uint32_t pixel = PixelOf(words[x], red, green, blue);
        for (uint32_t byte = 0; byte < bytesPerPixel; ++byte) {
            out[x * bytesPerPixel + byte] = static_cast<uint8_t>(pixel >> (8 * byte));
        }
    }
}

// The same for a format known when compiling: constant shifts and stores of
// the pixel's own size, which the compiler turns into vector code.
template <uint32_t kRed, uint32_t kGreen, uint32_t kBlue, uint32_t kBytes>
inline void PackKnown(const uint32_t* __restrict words, uint32_t count, uint8_t* __restrict out) {
    constexpr Channel red = ChannelOf(kRed);
    constexpr Channel green = ChannelOf(kGreen);
    constexpr Channel blue = ChannelOf(kBlue);
    for (size_t x = 0; x < count; ++x) {
        const uint32_t pixel = PixelOf(words[x], red, green, blue);
        if constexpr (kBytes == 2) {
            const uint16_t half = static_cast<uint16_t>(pixel);
            std::memcpy(out + 2 * x, &half, 2);
        } else if constexpr (kBytes == 4) {
            std::memcpy(out + 4 * x, &pixel, 4);
        } else {
            out[3 * x] = static_cast<uint8_t>(pixel);
            out[3 * x + 1] = static_cast<uint8_t>(pixel >> 8);
            out[3 * x + 2] = static_cast<uint8_t>(pixel >> 16);
        }
    }
}

#if defined(__i386__)
// The 32-bit x86 baseline has no vector instructions: the same loop compiled
// for SSE2, where the processor has it.
template <uint32_t kRed, uint32_t kGreen, uint32_t kBlue, uint32_t kBytes>
__attribute__((target("sse2"))) void PackKnownSse2(const uint32_t* __restrict words, uint32_t count,
                                                   uint8_t* __restrict out) {
    PackKnown<kRed, kGreen, kBlue, kBytes>(words, count, out);
}
#define BRINDLEX_VECTOR_PACK PackKnownSse2
#else
#define BRINDLEX_VECTOR_PACK PackKnown
#endif

using Packer = void (*)(const uint32_t* words, uint32_t count, uint8_t* out);

struct KnownFormat {
    RgbFormat format;
    Packer pack;
    Packer vectorPack;  // where the processor has SSE2
};

template <uint32_t kBits, uint32_t kRed, uint32_t kGreen, uint32_t kBlue>
constexpr KnownFormat Known() {
    constexpr uint32_t kBytes = (kBits + 7) / 8;
    return {{kBits, kRed, kGreen, kBlue},
            PackKnown<kRed, kGreen, kBlue, kBytes>,
            BRINDLEX_VECTOR_PACK<kRed, kGreen, kBlue, kBytes>};
}

// What displays have: 5:6:5, 5:5:5 (as 15 or 16 bits), 24-bit and 2:10:10:10,
// in both orders.
constexpr KnownFormat kKnownFormats[] = {
    Known<16, 0xF800, 0x07E0, 0x001F>(),
    Known<16, 0x001F, 0x07E0, 0xF800>(),
    Known<15, 0x7C00, 0x03E0, 0x001F>(),
    Known<16, 0x7C00, 0x03E0, 0x001F>(),
    Known<15, 0x001F, 0x03E0, 0x7C00>(),
    Known<16, 0x001F, 0x03E0, 0x7C00>(),
    Known<24, 0xFF0000, 0x00FF00, 0x0000FF>(),
    Known<24, 0x0000FF, 0x00FF00, 0xFF0000>(),
    Known<32, 0x3FF00000, 0x000FFC00, 0x000003FF>(),
    Known<32, 0x000003FF, 0x000FFC00, 0x3FF00000>(),
};

bool SameFormat(const RgbFormat& a, const RgbFormat& b) {
    return a.bitsPerPixel == b.bitsPerPixel && a.redMask == b.redMask &&
           a.greenMask == b.greenMask && a.blueMask == b.blueMask;
}

Packer KnownPacker(const RgbFormat& format) {
    static const bool vector = ProcessorHas(ConverterKernel::Sse2);
    for (const KnownFormat& known : kKnownFormats) {
        if (SameFormat(known.format, format)) return vector ? known.vectorPack : known.pack;
    }
    return nullptr;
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
    constexpr RgbFormat kXbgr8888 = {32, 0x000000FF, 0x0000FF00, 0x00FF0000};
    const bool swapRedBlue = SameFormat(format, kXbgr8888);
    const bool direct = swapRedBlue || SameFormat(format, kXrgb8888);
    const Packer packer = KnownPacker(format);
    const uint32_t bytesPerPixel = (format.bitsPerPixel + 7) / 8;
    const bool stream = direct && size_t{width} * height * 4 >= kStreamBytes;
    uint32_t words[kPart];
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* luma = planes.y + static_cast<intptr_t>(row) * planes.yPitch;
        const uint8_t* u = planes.u + static_cast<intptr_t>(row / 2) * planes.chromaPitch;
        const uint8_t* v = planes.v + static_cast<intptr_t>(row / 2) * planes.chromaPitch;
        uint8_t* out = static_cast<uint8_t*>(rgb) + static_cast<intptr_t>(row) * rgbPitch;
        // Words go straight into a row only where it is aligned for them.
        if (direct && reinterpret_cast<uintptr_t>(out) % alignof(uint32_t) == 0) {
            ConvertRow(luma, u, v, width, swapRedBlue, stream, reinterpret_cast<uint32_t*>(out));
            continue;
        }
        // kPart is even, so each part starts on a chroma sample of its own.
        for (uint32_t start = 0; start < width; start += kPart) {
            const uint32_t count = std::min(kPart, width - start);
            ConvertRow(luma + start, u + start / 2, v + start / 2, count, false, false, words);
            if (packer) {
                packer(words, count, out + size_t{start} * bytesPerPixel);
            } else {
                Pack(words, count, format, out + size_t{start} * bytesPerPixel);
            }
        }
    }
    // Once a frame, whether or not a row could be streamed.
    if (stream) FenceStreamedStores();
}

void ConvertXrgbToRgb(const uint32_t* xrgb, uint32_t count, const RgbFormat& format, void* rgb) {
    uint8_t* out = static_cast<uint8_t*>(rgb);
    if (SameFormat(format, kXrgb8888)) {
        std::memcpy(out, xrgb, static_cast<size_t>(count) * 4);
    } else if (const Packer packer = KnownPacker(format)) {
        packer(xrgb, count, out);
    } else {
        Pack(xrgb, count, format, out);
    }
}

ConverterKernel CurrentConverterKernel() { return CurrentKernel().name; }

bool UseConverterKernel(ConverterKernel kernel) {
    if (!ProcessorHas(kernel)) return false;
    CurrentKernel() = KernelFor(kernel);
    return true;
}

const char* ConverterKernelName(ConverterKernel kernel) {
    switch (kernel) {
        case ConverterKernel::Plain:
            return "plain";
        case ConverterKernel::Sse2:
            return "sse2";
        case ConverterKernel::Avx2:
            return "avx2";
    }
    return "?";
}
