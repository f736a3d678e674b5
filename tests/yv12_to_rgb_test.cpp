// The YV12 to RGB converter: exact BT.601 video-range colours within 2 levels
// in every RGB format, against ffmpeg's conversion of colour bars too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Yv12ToRgb.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

// A yuv420p picture: Y, then U (Cb), then V (Cr), tightly packed.
struct Picture {
    std::vector<uint8_t> bytes;
    Yv12Planes Planes() const {
        const uint8_t* y = bytes.data();
        const uint8_t* u = y + kWidth * kHeight;
        return {y, u, u + kWidth * kHeight / 4, kWidth, kWidth / 2};
    }
};

// Every kernel this processor has, each chosen in turn; the default comes back
// at the end.
template <typename Check>
void WithEachKernel(Check check) {
    const ConverterKernel chosen = CurrentConverterKernel();
    for (const ConverterKernel kernel :
         {ConverterKernel::Plain, ConverterKernel::Sse2, ConverterKernel::Avx2}) {
        if (!UseConverterKernel(kernel)) continue;
        SCOPED_TRACE(ConverterKernelName(kernel));
        check();
    }
    UseConverterKernel(chosen);
}

// The exact BT.601 video-range conversion of one pixel, clamped to 0..255.
void ExactRgb(int y, int u, int v, double rgb[3]) {
    const double luma = 255.0 / 219.0 * (y - 16);
    const double cb = 255.0 / 224.0 * (u - 128);
    const double cr = 255.0 / 224.0 * (v - 128);
    rgb[0] = std::clamp(luma + 1.402 * cr, 0.0, 255.0);
    rgb[1] = std::clamp(luma - 0.344136 * cb - 0.714136 * cr, 0.0, 255.0);
    rgb[2] = std::clamp(luma + 1.772 * cb, 0.0, 255.0);
}

std::vector<uint32_t> Convert(const Picture& picture) {
    std::vector<uint32_t> rgb(kWidth * kHeight);
    ConvertYv12ToRgb(picture.Planes(), kWidth, kHeight, kXrgb8888, rgb.data(), kWidth * 4);
    return rgb;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class AgainstFfmpeg : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/yv12_to_rgb_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }

    void Run(const std::string& arguments) {
        const std::string command = std::string(BRINDLEX_FFMPEG) + " -v error -y " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // ffmpeg's conversion, as 0x00RRGGBB words: nearest chroma, exact rounding.
    std::vector<uint32_t> FfmpegRgb(const Picture& picture) {
        const std::string in = directory + "/in.yuv";
        const std::string out = directory + "/out.bgra";
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.bytes.data()), picture.bytes.size());
        Run("-f rawvideo -pix_fmt yuv420p -s 640x480 -i " + in +
            " -vf scale=in_color_matrix=bt601:in_range=limited:out_range=full:"
            "flags=neighbor+accurate_rnd+full_chroma_int,format=bgra -f rawvideo " +
            out);
        const std::vector<uint8_t> bgra = ReadFile(out);
        std::vector<uint32_t> rgb(bgra.size() / 4);
        for (size_t i = 0; i < rgb.size(); ++i) {
            rgb[i] = uint32_t(bgra[4 * i + 2]) << 16 | uint32_t(bgra[4 * i + 1]) << 8 | bgra[4 * i];
        }
        return rgb;
    }

    Picture ColourBars() {
        const std::string bars = directory + "/bars.yuv";
        Run("-f lavfi -i smptebars=size=640x480 -frames:v 1 -pix_fmt yuv420p -f rawvideo " + bars);
        return Picture{ReadFile(bars)};
    }

    std::string directory;
};

// Largest difference in each channel (red, green, blue); printed for the record.
void ExpectWithinTwoLevels(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& theirs,
                           const char* picture) {
    ASSERT_EQ(ours.size(), theirs.size());
    int largest[3] = {0, 0, 0};
    for (size_t i = 0; i < ours.size(); ++i) {
        for (int channel = 0; channel < 3; ++channel) {
            const int shift = 16 - 8 * channel;
            const int difference =
                std::abs(int((ours[i] >> shift) & 0xFF) - int((theirs[i] >> shift) & 0xFF));
            largest[channel] = std::max(largest[channel], difference);
        }
    }
    std::printf("%s: largest difference to ffmpeg: red %d, green %d, blue %d\n", picture,
                largest[0], largest[1], largest[2]);
    EXPECT_LE(largest[0], 2);
    EXPECT_LE(largest[1], 2);
    EXPECT_LE(largest[2], 2);
}

TEST_F(AgainstFfmpeg, ColourBarsMatchWithinTwoLevels) {
    const Picture bars = ColourBars();
    ASSERT_EQ(bars.bytes.size(), kWidth * kHeight * 3 / 2);
    const std::vector<uint32_t> theirs = FfmpegRgb(bars);
    WithEachKernel([&] { ExpectWithinTwoLevels(Convert(bars), theirs, "colour bars"); });
}

uint32_t MaskBits(uint32_t mask) {
    uint32_t bits = 0;
    for (; mask; mask &= mask - 1) ++bits;
    return bits;
}

// Random levels over the whole byte range in every sample, converted into each
// format: every channel, read back through its mask and scaled to 0..255, is
// within 2 levels of the exact conversion (clamped), plus the rounding of a
// channel narrower than 8 bits. Padding bits are 0 and rows end where they should.
TEST(Yv12ToRgb, EveryFormatWithinTwoLevelsOfExact) {
    struct Case {
        const char* name;
        RgbFormat format;
    };
    const Case cases[] = {
        {"XRGB8888", kXrgb8888},
        {"XBGR8888", {32, 0x000000FF, 0x0000FF00, 0x00FF0000}},
        {"RGB888 (24-bit)", {24, 0xFF0000, 0x00FF00, 0x0000FF}},
        {"BGR888 (24-bit)", {24, 0x0000FF, 0x00FF00, 0xFF0000}},
        {"RGB565", {16, 0xF800, 0x07E0, 0x001F}},
        {"RGB555", {16, 0x7C00, 0x03E0, 0x001F}},
        {"RGB555 as 15 bits", {15, 0x7C00, 0x03E0, 0x001F}},
        {"BGR565", {16, 0x001F, 0x07E0, 0xF800}},
        {"XRGB2101010", {32, 0x3FF00000, 0x000FFC00, 0x000003FF}},
        {"XBGR2101010", {32, 0x000003FF, 0x000FFC00, 0x3FF00000}},
    };
    // Odd sizes and padded pitches; wider than one part of the converter's rows.
    constexpr uint32_t width = 1283, height = 7;
    constexpr int32_t pitch = 1300, chromaPitch = 660;
    std::mt19937 random(14);
    std::vector<uint8_t> luma(pitch * height), u(chromaPitch * 4), v(chromaPitch * 4);
    for (auto* plane : {&luma, &u, &v}) {
        for (uint8_t& sample : *plane) sample = static_cast<uint8_t>(random());
    }
    WithEachKernel([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(CanConvertTo(c.format));
            const uint32_t bytesPerPixel = (c.format.bitsPerPixel + 7) / 8;
            const int32_t rgbPitch = static_cast<int32_t>(width * bytesPerPixel + 5);
            std::vector<uint8_t> rgb(rgbPitch * height, 0xA5);
            ConvertYv12ToRgb({luma.data(), u.data(), v.data(), pitch, chromaPitch}, width, height,
                             c.format, rgb.data(), rgbPitch);
            const uint32_t masks[3] = {c.format.redMask, c.format.greenMask, c.format.blueMask};
            const uint32_t used = masks[0] | masks[1] | masks[2];
            double largest[3] = {0, 0, 0};
            for (uint32_t y = 0; y < height; ++y) {
                const uint8_t* row = rgb.data() + y * rgbPitch;
                for (uint32_t x = 0; x < width; ++x) {
                    uint32_t pixel = 0;
                    for (uint32_t byte = 0; byte < bytesPerPixel; ++byte) {
                        pixel |= uint32_t(row[x * bytesPerPixel + byte]) << (8 * byte);
                    }
                    ASSERT_EQ(pixel & ~used, 0u) << "pixel " << x << ", " << y;
                    double exact[3];
                    ExactRgb(luma[y * pitch + x], u[y / 2 * chromaPitch + x / 2],
                             v[y / 2 * chromaPitch + x / 2], exact);
                    for (int channel = 0; channel < 3; ++channel) {
                        const uint32_t mask = masks[channel];
                        const uint32_t top = (1u << MaskBits(mask)) - 1;
                        const uint32_t value = (pixel & mask) / (mask & ~(mask - 1));
                        const double level = value * 255.0 / top;
                        const double expected = exact[channel];
                        // A narrower channel may lose up to one of its own steps.
                        const double step = top < 255 ? 255.0 / top : 0;
                        const double off = std::abs(level - expected) - step;
                        largest[channel] = std::max(largest[channel], off);
                    }
                }
                for (int32_t byte = width * bytesPerPixel; byte < rgbPitch; ++byte) {
                    ASSERT_EQ(row[byte], 0xA5) << "past row " << y;
                }
            }
            EXPECT_LE(largest[0], 2.0);
            EXPECT_LE(largest[1], 2.0);
            EXPECT_LE(largest[2], 2.0);
        }
    });
}

// Every (y, u, v) triple once: picture `part` of 64, each 512 x 512, chroma
// sample (column, row) = (u, v), its 2 x 2 block of luma 4 * part + 0..3.
Picture AllTriples(uint32_t part) {
    constexpr uint32_t kSide = 512;
    Picture picture{std::vector<uint8_t>(kSide * kSide * 3 / 2)};
    uint8_t* luma = picture.bytes.data();
    uint8_t* u = luma + kSide * kSide;
    uint8_t* v = u + kSide * kSide / 4;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            luma[y * kSide + x] = static_cast<uint8_t>(4 * part + x % 2 + 2 * (y % 2));
        }
    }
    for (uint32_t row = 0; row < kSide / 2; ++row) {
        for (uint32_t column = 0; column < kSide / 2; ++column) {
            u[row * kSide / 2 + column] = static_cast<uint8_t>(column);
            v[row * kSide / 2 + column] = static_cast<uint8_t>(row);
        }
    }
    return picture;
}

std::vector<uint32_t> ConvertAllTriples(const Picture& picture, const RgbFormat& format) {
    constexpr uint32_t kSide = 512;
    const uint8_t* y = picture.bytes.data();
    const uint8_t* u = y + kSide * kSide;
    std::vector<uint32_t> rgb(kSide * kSide);
    ConvertYv12ToRgb({y, u, u + kSide * kSide / 4, kSide, kSide / 2}, kSide, kSide, format,
                     rgb.data(), kSide * 4);
    return rgb;
}

ConverterKernel WidestKernelOfThisProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) return ConverterKernel::Avx2;
    if (__builtin_cpu_supports("sse2")) return ConverterKernel::Sse2;
#endif
    return ConverterKernel::Plain;
}

// Left to itself the converter uses the widest instructions the processor has.
TEST(Yv12ToRgb, ChoosesTheWidestKernelTheProcessorHas) {
    EXPECT_STREQ(ConverterKernelName(CurrentConverterKernel()),
                 ConverterKernelName(WidestKernelOfThisProcessor()));
}

// The vector kernels give the plain loop's bytes for every triple of levels,
// in both orders of red and blue: a picture does not change with the processor,
// and a row's tail (done by the plain loop) matches the rest of it.
TEST(Yv12ToRgb, EveryKernelGivesThePlainLoopsBytes) {
    const ConverterKernel chosen = CurrentConverterKernel();
    const RgbFormat xbgr = {32, 0x000000FF, 0x0000FF00, 0x00FF0000};
    for (uint32_t part = 0; part < 64; ++part) {
        const Picture picture = AllTriples(part);
        for (const RgbFormat& format : {kXrgb8888, xbgr}) {
            ASSERT_TRUE(UseConverterKernel(ConverterKernel::Plain));
            const std::vector<uint32_t> plain = ConvertAllTriples(picture, format);
            WithEachKernel([&] {
                const std::vector<uint32_t> rgb = ConvertAllTriples(picture, format);
                const auto [ours, theirs] = std::mismatch(rgb.begin(), rgb.end(), plain.begin());
                ASSERT_TRUE(ours == rgb.end())
                    << "pixel " << ours - rgb.begin() << " of part " << part << ": " << std::hex
                    << *ours << " against the plain loop's " << *theirs;
            });
        }
        if (HasFailure()) break;  // the first difference says enough
    }
    UseConverterKernel(chosen);
}

// Frame-sized conversions into 32-bit RGB, which the kernels may write past
// the cache: the plain loop's bytes, and nothing outside the rows, for widths
// around each vector step and destinations aligned, offset by a pixel or more,
// and drifting from row to row (a pitch one pixel past the alignment).
TEST(Yv12ToRgb, LargeConversionsGiveThePlainLoopsBytesAtAnyAlignment) {
    const uint32_t widths[] = {15, 16, 17, 31, 32, 33, 63, 64, 65, 129, 640};
    const uint32_t offsets[] = {0, 4, 8, 32, 60};  // bytes past a 64-byte boundary
    const RgbFormat xbgr = {32, 0x000000FF, 0x0000FF00, 0x00FF0000};
    const ConverterKernel chosen = CurrentConverterKernel();
    std::mt19937 random(7);
    for (const uint32_t width : widths) {
        // Larger than a few hundred KiB of output, which is what streams.
        const uint32_t height = std::max(2u, (320u << 10) / (width * 4) + 1);
        const int32_t chromaPitch = static_cast<int32_t>((width + 1) / 2 + 3);
        std::vector<uint8_t> luma(size_t{width} * height), u(size_t(chromaPitch) * height),
            v(size_t(chromaPitch) * height);
        for (auto* plane : {&luma, &u, &v}) {
            for (uint8_t& sample : *plane) sample = static_cast<uint8_t>(random());
        }
        const Yv12Planes planes = {luma.data(), u.data(), v.data(), static_cast<int32_t>(width),
                                   chromaPitch};
        const int32_t alignedPitch = static_cast<int32_t>((width * 4 + 63) / 64 * 64);
        for (const int32_t rgbPitch : {alignedPitch, alignedPitch + 4}) {
            for (const uint32_t offset : offsets) {
                for (const RgbFormat& format : {kXrgb8888, xbgr}) {
                    SCOPED_TRACE("width " + std::to_string(width) + ", pitch " +
                                 std::to_string(rgbPitch) + ", offset " + std::to_string(offset) +
                                 (format.redMask == kXrgb8888.redMask ? ", XRGB" : ", XBGR"));
                    const size_t bytes = size_t(rgbPitch) * height + offset + 64;
                    // 64-byte aligned storage, filled with a mark the rows must not touch.
                    std::vector<uint8_t> plainStorage(bytes + 64, 0xA5), storage(bytes + 64, 0xA5);
                    const auto at = [offset](std::vector<uint8_t>& block) {
                        const uintptr_t start = reinterpret_cast<uintptr_t>(block.data());
                        return block.data() + (64 - start % 64) + offset;
                    };
                    uint8_t* plain = at(plainStorage);
                    ASSERT_TRUE(UseConverterKernel(ConverterKernel::Plain));
                    ConvertYv12ToRgb(planes, width, height, format, plain, rgbPitch);
                    for (int32_t byte = static_cast<int32_t>(width * 4); byte < rgbPitch; ++byte) {
                        ASSERT_EQ(plain[byte], 0xA5) << "the plain loop wrote past row 0";
                    }
                    WithEachKernel([&] {
                        std::fill(storage.begin(), storage.end(), 0xA5);
                        uint8_t* rgb = at(storage);
                        ConvertYv12ToRgb(planes, width, height, format, rgb, rgbPitch);
                        ASSERT_EQ(rgb[-1], 0xA5) << "wrote before the first row";
                        const size_t length = size_t(rgbPitch) * height + 64;
                        const auto [ours, theirs] =
                            std::mismatch(rgb, rgb + length, plain, plain + length);
                        ASSERT_TRUE(ours == rgb + length)
                            << "byte " << ours - rgb << " (row " << (ours - rgb) / rgbPitch
                            << "): " << int(*ours) << " against the plain loop's " << int(*theirs);
                    });
                }
            }
        }
        if (HasFailure()) break;  // the first width that differs says enough
    }
    UseConverterKernel(chosen);
}

// Over every triple of video levels each channel is one of the two levels
// nearest the exact value, and the errors balance: a conversion that cut its
// fractions off instead of rounding would be half a level dark everywhere.
TEST(Yv12ToRgb, RoundsToNearestWithoutBias) {
    double largest = 0, sum[3] = {0, 0, 0};
    long counted[3] = {0, 0, 0};
    for (uint32_t part = 4; part < 59; ++part) {  // luma 16..235
        const std::vector<uint32_t> rgb = ConvertAllTriples(AllTriples(part), kXrgb8888);
        for (uint32_t at = 0; at < rgb.size(); ++at) {
            const int y = static_cast<int>(4 * part + at % 2 + 2 * (at / 512 % 2));
            const int u = static_cast<int>(at % 512 / 2), v = static_cast<int>(at / 1024);
            if (u < 16 || u > 240 || v < 16 || v > 240) continue;
            double exact[3];
            ExactRgb(y, u, v, exact);
            for (int channel = 0; channel < 3; ++channel) {
                const double off = int(rgb[at] >> (16 - 8 * channel) & 0xFF) - exact[channel];
                largest = std::max(largest, std::abs(off));
                if (exact[channel] > 0 && exact[channel] < 255) {
                    sum[channel] += off;
                    ++counted[channel];
                }
            }
        }
    }
    EXPECT_LT(largest, 1.0);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_LT(std::abs(sum[channel] / counted[channel]), 0.05) << "channel " << channel;
    }
}

// Palettes and formats whose masks cannot be packed are refused.
TEST(Yv12ToRgb, RefusesFormatsItCannotWrite) {
    const RgbFormat refused[] = {
        {8, 0, 0, 0},                              // a palette
        {8, 0xE0, 0x1C, 0x03},                     // 3:3:2 in 8 bits
        {32, 0, 0x00FF00, 0x0000FF},               // no red
        {32, 0xFF0000, 0xFF0000, 0x0000FF},        // red and green overlap
        {32, 0xF0F000, 0x00000F00, 0x000000FF},    // red in two runs (and overlapping)
        {16, 0x1F0000, 0x07E0, 0x001F},            // red outside the pixel
        {15, 0xF800, 0x03E0, 0x001F},              // red in bit 15 of a 15-bit pixel
        {48, 0xFF0000, 0x00FF00, 0x0000FF},        // no such size
        {32, 0xFFFFF000, 0x00000F00, 0x000000FF},  // a channel wider than 16 bits
    };
    for (const RgbFormat& format : refused) {
        EXPECT_FALSE(CanConvertTo(format))
            << format.bitsPerPixel << " " << std::hex << format.redMask << " " << format.greenMask
            << " " << format.blueMask;
    }
}

// Each chroma sample colours exactly its 2 x 2 block, also on odd sizes and
// with padded rows; the words' top byte is 0.
TEST(Yv12ToRgb, ChromaCoversItsBlockOnly) {
    constexpr uint32_t width = 5, height = 3;  // chroma 3 x 2
    constexpr int32_t pitch = 8, chromaPitch = 4, rgbPitch = 7 * 4;
    std::vector<uint8_t> luma(pitch * height, 126);  // mid grey with neutral chroma
    std::vector<uint8_t> u(chromaPitch * 2, 128), v(chromaPitch * 2, 128);
    v[1] = 240;                // block (1, 0): columns 2-3, rows 0-1, reddish
    u[chromaPitch + 2] = 240;  // block (2, 1): column 4, row 2, bluish
    WithEachKernel([&] {
        std::vector<uint32_t> rgb(7 * height, 0xDEADBEEF);
        ConvertYv12ToRgb({luma.data(), u.data(), v.data(), pitch, chromaPitch}, width, height,
                         kXrgb8888, rgb.data(), rgbPitch);
        const uint32_t grey = 0x808080;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t pixel = rgb[y * 7 + x];
                SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
                EXPECT_EQ(pixel >> 24, 0u);
                if (y < 2 && (x == 2 || x == 3)) {
                    EXPECT_EQ(pixel >> 16, 255u) << std::hex << pixel;
                } else if (y == 2 && x == 4) {
                    EXPECT_EQ(pixel & 0xFF, 255u) << std::hex << pixel;
                } else {
                    EXPECT_EQ(pixel, grey) << std::hex << pixel;
                }
            }
            EXPECT_EQ(rgb[y * 7 + 5], 0xDEADBEEFu) << "past the row";
        }
    });
}

// One row of width pixels, all of one colour, converted to XRGB.
std::vector<uint32_t> ConvertFlatRow(uint8_t y, uint8_t u, uint8_t v, uint32_t width) {
    const std::vector<uint8_t> luma(width, y), cb(width / 2 + 1, u), cr(width / 2 + 1, v);
    std::vector<uint32_t> rgb(width, 1);
    ConvertYv12ToRgb({luma.data(), cb.data(), cr.data(), 0, 0}, width, 1, kXrgb8888, rgb.data(),
                     width * 4);
    return rgb;
}

// Video levels: 16 is black and 235 white, exactly; levels beyond, and
// colours beyond what RGB can show, are clamped, never wrapped round. Each
// case fills a row as wide as several vector steps and a tail.
TEST(Yv12ToRgb, LumaRangeAndClamping) {
    struct Case {
        uint8_t y, u, v;
    };
    const Case exact[] = {{16, 128, 128}, {235, 128, 128}, {0, 128, 128}, {255, 128, 128}};
    const Case clamped[] = {{81, 90, 240},   {41, 240, 110}, {255, 255, 255}, {0, 0, 0},
                            {255, 255, 0},   {255, 0, 255},  {0, 255, 0},     {0, 0, 255},
                            {235, 240, 240}, {16, 16, 16}};
    constexpr uint32_t width = 75;
    WithEachKernel([&] {
        for (const Case& c : exact) {
            const std::vector<uint32_t> rgb = ConvertFlatRow(c.y, c.u, c.v, width);
            const uint32_t expected = c.y > 128 ? 0xFFFFFF : 0;
            for (const uint32_t pixel : rgb) EXPECT_EQ(pixel, expected) << int(c.y);
        }
        for (const Case& c : clamped) {
            const std::vector<uint32_t> rgb = ConvertFlatRow(c.y, c.u, c.v, width);
            double expected[3];
            ExactRgb(c.y, c.u, c.v, expected);
            for (uint32_t x = 0; x < width; ++x) {
                for (int channel = 0; channel < 3; ++channel) {
                    const int level = int(rgb[x] >> (16 - 8 * channel) & 0xFF);
                    EXPECT_LE(std::abs(level - expected[channel]), 2.0)
                        << int(c.y) << " " << int(c.u) << " " << int(c.v) << " pixel " << x
                        << " channel " << channel;
                }
            }
        }
    });
}

}  // namespace
