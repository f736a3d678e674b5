// Compiled with -fexec-charset=CP932: plain literals are CP932, u8 literals UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "IconFile.h"
#include "PlatformTesting.h"
#include "TestIcon.h"
#include "TextConversion.h"
#include "test_texts.h"

namespace {

using platform_internal::DecodeWindowIcon;

// Every test here starts from a reset layer in headless mode. The WindowIcon tests need no
// fixture, since they only pass bytes to the decoder.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_testing::Reset();
        platform_testing::UseHeadless(true);
    }
};

TEST_F(ResourceTest, LoadStringCopiesTruncatesAndTerminates) {
    struct Case {
        UINT id;
        int size;
        const char* expected;
    };
    const Case cases[] = {
        {103, 100, "brindlex"},
        {109, 100, "BRINDLEX"},
        {103, 9, "brindlex"},  // exactly fits with its terminator
        {103, 4, "bri"},
        {103, 1, ""},
        {999, 100, ""},
        {200, 100, kViewer},
        {200, 5, kViewerFirstTwo},  // four bytes, two characters
        {200, 4, kViewerFirst},     // the next character would be cut in two
    };
    for (const Case& c : cases) {
        char buffer[101];
        // The fill makes a missing terminator or a stray write visible. The largest size tried is
        // 100, so index 100 must exist for the check past the end. With size 4, "bri" and its
        // terminator take indices 0 to 3 and index 4 must still be 'x'.
        std::memset(buffer, 'x', sizeof(buffer));
        const int copied = LoadStringA(nullptr, c.id, buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.id << "/" << c.size;
        // The result counts bytes without the terminator, not characters: text 200 with size 5
        // gives 4 for its two characters. An unknown id such as 999 gives 0 and an empty string.
        EXPECT_EQ(copied, static_cast<int>(std::strlen(c.expected))) << c.id << "/" << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer: " << c.id << "/" << c.size;
    }
}

TEST_F(ResourceTest, MessageBoxWritesCaptionAndTextInUtf8) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, kGetCapsFailed, "brindlex", MB_OK | MB_ICONERROR), 1);
    // A byte that is no character of code page 932.
    MessageBoxA(nullptr, (std::string(kViewer) + "\x80!").c_str(), nullptr, MB_OK);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, std::string(u8"brindlex: GetCapsの呼び出しに失敗しました\n") +
                           u8"Error: 表示ソフト?!\n");
    const std::vector<std::string> calls = platform_testing::Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "MessageBoxA"), 2);
}

TEST_F(ResourceTest, IconsAndCursorsByNumber) {
    EXPECT_NE(LoadIconA(nullptr, MAKEINTRESOURCEA(107)), nullptr);
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(108)), nullptr) << "not in the test table";
    EXPECT_EQ(LoadIconA(nullptr, "APP"), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(32513)), nullptr);
}

TEST(WindowIcon, PicksThe32BitImageAndTurnsItRightWayUp) {
    const std::vector<uint8_t> file = test_icon::ProgramLikeIcon();
    const std::vector<uint8_t> rgba = DecodeWindowIcon(file.data(), file.size());
    ASSERT_EQ(rgba.size(), 32u * 32 * 4);
    // Packs the decoder's R, G, B, A bytes as 0xAARRGGBB, the form QuarterColour uses.
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &rgba[(y * 32 + x) * 4];
        return (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    };
    EXPECT_EQ(pixel(0, 0), 0xFFFF0000u) << "top-left quarter is red";
    EXPECT_EQ(pixel(15, 15), 0xFFFF0000u);
    EXPECT_EQ(pixel(16, 0), 0xFF00FF00u);
    // Icon rows are stored bottom-up, so a decoder that forgot to flip them would give red here
    // and green at (0, 0).
    EXPECT_EQ(pixel(0, 31), 0xFF00FF00u) << "the bottom row is not the file's first";
}

TEST(WindowIcon, WithoutAlphaTheAndMaskDecides) {
    // Alpha is 0 in every pixel, so opacity has to come from the mask, which hides columns 30 and
    // 31.
    const std::vector<uint8_t> file = test_icon::Build(
        {{32, 32, [](int, int) { return 0x00123456u; }, [](int x, int) { return x >= 30; }}});
    const std::vector<uint8_t> rgba = DecodeWindowIcon(file.data(), file.size());
    ASSERT_EQ(rgba.size(), 32u * 32 * 4);
    EXPECT_EQ(rgba[0], 0x12);
    EXPECT_EQ(rgba[2], 0x56);
    EXPECT_EQ(rgba[3], 255);
    EXPECT_EQ(rgba[(5 * 32 + 30) * 4 + 3], 0);
    EXPECT_EQ(rgba[(5 * 32 + 29) * 4 + 3], 255);
}

TEST(WindowIcon, FilesWithoutAUsableImageGiveNothing) {
    // Each image meets only half of the requirement: one is 32-bit but 16x16, the other 32x32 but
    // 8-bit.
    const std::vector<uint8_t> small =
        test_icon::Build({{16, 32, test_icon::QuarterColour, nullptr}, {32, 8, nullptr, nullptr}});
    EXPECT_TRUE(DecodeWindowIcon(small.data(), small.size()).empty());
    // Cut inside the 32x32 32-bit image (the third entry of the directory).
    std::vector<uint8_t> cut = test_icon::ProgramLikeIcon();
    // A 6-byte header comes before 16-byte entries, so the third starts at byte 38.
    const unsigned char* entry = cut.data() + 6 + 2 * 16;
    // The image offset is little-endian from byte 12 of the entry. Here it is 70 + 1128 + 2216 =
    // 3414, so three bytes are enough.
    const size_t imageOffset = entry[12] | (entry[13] << 8) | (entry[14] << 16);
    // The image takes 40 + 4096 + 128 = 4264 bytes, so keeping 1000 leaves its header whole but
    // ends within the pixels.
    cut.resize(imageOffset + 1000);
    EXPECT_TRUE(DecodeWindowIcon(cut.data(), cut.size()).empty());
    // Three bytes do not even hold the file header.
    EXPECT_TRUE(DecodeWindowIcon(cut.data(), 3).empty());
}

}  // namespace
