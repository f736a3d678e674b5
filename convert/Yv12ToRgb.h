// YV12 to RGB for displays without YUV overlays: BT.601 with video (limited)
// range levels, each chroma sample covering its 2x2 block of luma. Every
// channel is within 2 levels (of 255) of the exact conversion.
#pragma once

#include <cstdint>

// The three planes of a YV12 picture; each chroma plane has (width + 1) / 2
// samples a row and (height + 1) / 2 rows.
struct Yv12Planes {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int32_t yPitch;
    int32_t chromaPitch;
};

// A packed RGB pixel, stored little-endian in (bitsPerPixel + 7) / 8 bytes,
// each channel where its mask says.
struct RgbFormat {
    uint32_t bitsPerPixel;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
};

constexpr RgbFormat kXrgb8888 = {32, 0x00FF0000, 0x0000FF00, 0x000000FF};

// Whether ConvertYv12ToRgb can write this format: 15, 16, 24 or 32 bits a
// pixel, each mask one run of at most 16 bits inside the pixel, no two
// overlapping. Palettes (8 bits and fewer) cannot be served.
bool CanConvertTo(const RgbFormat& format);

// Writes width x height pixels in format, which CanConvertTo accepts, rgbPitch
// bytes from one row to the next. Bits outside the three masks are 0. A
// picture of a few hundred KiB or more in 32-bit RGB, most likely a frame that
// another process reads next, is stored past the cache, and those stores are
// fenced before this returns.
void ConvertYv12ToRgb(const Yv12Planes& planes, uint32_t width, uint32_t height,
                      const RgbFormat& format, void* rgb, int32_t rgbPitch);

// Packs count 0x00RRGGBB words into format, which CanConvertTo accepts, as
// ConvertYv12ToRgb writes it: for pictures composed in 32-bit RGB first.
void ConvertXrgbToRgb(const uint32_t* xrgb, uint32_t count, const RgbFormat& format, void* rgb);

// The code that converts: by default the widest vector instructions the
// processor has (SSE2, AVX2 on x86), chosen on first use; the plain loop
// elsewhere. All of them give the same bytes. Tests and the benchmark choose
// each one in turn.
enum class ConverterKernel { Plain, Sse2, Avx2 };
ConverterKernel CurrentConverterKernel();
// False, and nothing changes, when the processor lacks the instructions.
bool UseConverterKernel(ConverterKernel kernel);
const char* ConverterKernelName(ConverterKernel kernel);
