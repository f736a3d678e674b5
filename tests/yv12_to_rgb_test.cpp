// The YV12 to RGB conversion of the blit path, against ffmpeg's BT.601
// limited-range conversion of the same pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

std::vector<uint32_t> Convert(const Picture& picture) {
    std::vector<uint32_t> rgb(kWidth * kHeight);
    ConvertYv12ToRgb32(picture.Planes(), kWidth, kHeight, rgb.data(), kWidth * 4);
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
    ExpectWithinTwoLevels(Convert(bars), FfmpegRgb(bars), "colour bars");
}

// Random video levels (luma 16-235, chroma 16-240) in every sample. Levels
// beyond those are left to the clamping test: ffmpeg wraps blue round to 0 for
// luma and Cb both near 255.
TEST_F(AgainstFfmpeg, NoiseMatchesWithinTwoLevels) {
    Picture noise{std::vector<uint8_t>(kWidth * kHeight * 3 / 2)};
    std::mt19937 random(6);
    for (size_t i = 0; i < noise.bytes.size(); ++i) {
        const int top = i < kWidth * kHeight ? 235 : 240;
        noise.bytes[i] = static_cast<uint8_t>(16 + random() % (top - 15));
    }
    ExpectWithinTwoLevels(Convert(noise), FfmpegRgb(noise), "noise");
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
    std::vector<uint32_t> rgb(7 * height, 0xDEADBEEF);
    ConvertYv12ToRgb32({luma.data(), u.data(), v.data(), pitch, chromaPitch}, width, height,
                       rgb.data(), rgbPitch);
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
}

// Video levels: 16 is black, 235 white; levels beyond are clamped.
TEST(Yv12ToRgb, LumaRangeAndClamping) {
    struct Case {
        uint8_t y, u, v;
        uint32_t rgb;
    };
    const Case cases[] = {{16, 128, 128, 0x000000},  {235, 128, 128, 0xFFFFFF},
                          {0, 128, 128, 0x000000},   {255, 128, 128, 0xFFFFFF},
                          {81, 90, 240, 0xFE0000},   {41, 240, 110, 0x0000FF},
                          {255, 255, 255, 0xFF7DFF}, {0, 0, 0, 0x008800}};
    for (const Case& c : cases) {
        uint8_t luma[2] = {c.y, c.y}, u = c.u, v = c.v;
        uint32_t rgb[2] = {1, 1};
        ConvertYv12ToRgb32({luma, &u, &v, 2, 1}, 2, 1, rgb, 8);
        EXPECT_EQ(rgb[0], c.rgb) << std::hex << int(c.y) << " " << int(c.u) << " " << int(c.v)
                                 << " gave " << rgb[0];
        EXPECT_EQ(rgb[1], c.rgb);
    }
}

}  // namespace
