// The copy of a decoded picture into YV12 memory, on synthetic planes sized
// exactly so that AddressSanitizer catches any read outside them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "OggDecoderInspector.h"

namespace {

// Fills both the real and the expected memory, so a byte that the copy must leave alone matches
// only while it still holds this value.
constexpr unsigned char kUntouched = 0xEE;

// A plane whose samples tell their position; its top row may lie at the
// highest address (negative stride).
struct Plane {
    // top points into this buffer, so a copied Plane would still point at the samples of the one
    // it was copied from.
    std::vector<unsigned char> bytes;
    int stride = 0;
    unsigned char* top = nullptr;
    int width = 0, height = 0;

    Plane(int w, int h, int padding, bool negativeStride, int seed) : width(w), height(h) {
        // Padding makes the stride differ from the width: a copy that advanced by width would read
        // wrong samples from the second row on.
        const int rowBytes = w + padding;
        bytes.resize(size_t(rowBytes) * size_t(h));
        // 7 is odd, so the values repeat only after 256 bytes. With a row of 336 bytes and seed 1,
        // row 1 column 0 holds 336 * 7 + 1 = 2353, stored as 49.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + seed);
        stride = negativeStride ? -rowBytes : rowBytes;
        // With a negative stride the top row is the last one in the buffer, so h must be at least
        // 1. For 64 rows of 96 bytes top is at byte 6048, and row 5 at 6048 - 480 = 5568.
        top = negativeStride ? bytes.data() + size_t(rowBytes) * size_t(h - 1) : bytes.data();
    }
    unsigned char At(int row, int column) const { return top[ptrdiff_t{stride} * row + column]; }
};

struct CopyCase {
    // Also becomes the test's name in GoogleTest, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    int32_t pitch;
    uint32_t surfaceWidth, surfaceHeight;
    uint32_t pictureWidth, pictureHeight, offsetX, offsetY;
    int codedWidth, codedHeight;    // luma plane size
    int chromaWidth, chromaHeight;  // chroma plane size
    bool negativeStrides;
    // What must arrive: rows and bytes of luma and of each chroma plane, and
    // the step between the chroma samples read (2 for full-resolution chroma).
    uint32_t rows, length, chromaRows, chromaLength;
    int chromaRowStep, chromaColumnStep;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CopyFrameTest : public testing::TestWithParam<CopyCase> {};

// Sets the header and picture fields by hand, with no file opened, then compares the whole memory
// with an image built from the case's own numbers.
TEST_P(CopyFrameTest, CopiesThePictureRegionAndNothingElse) {
    const CopyCase& c = GetParam();
    Plane y(c.codedWidth, c.codedHeight, 16, c.negativeStrides, 1);
    Plane u(c.chromaWidth, c.chromaHeight, 8, c.negativeStrides, 101);
    Plane v(c.chromaWidth, c.chromaHeight, 8, c.negativeStrides, 201);
    ASSERT_EQ(y.stride > 0, u.stride > 0);
    u.stride = v.stride;  // both chroma planes share one stride

    OggDecoder decoder{};
    theora_info& info = OggDecoderInspector::TheoraInfo(decoder);
    info.frame_width = c.pictureWidth;
    info.frame_height = c.pictureHeight;
    info.offset_x = c.offsetX;
    info.offset_y = c.offsetY;
    yuv_buffer& yuv = OggDecoderInspector::Yuv(decoder);
    yuv.y_width = c.codedWidth;
    yuv.y_height = c.codedHeight;
    yuv.uv_width = c.chromaWidth;
    yuv.uv_height = c.chromaHeight;
    yuv.y_stride = y.stride;
    yuv.uv_stride = v.stride;
    yuv.y = y.top;
    yuv.u = u.top;
    yuv.v = v.top;

    // The surface: Y, V, U with a margin around, so writes outside it show.
    const ptrdiff_t absPitch = c.pitch < 0 ? -ptrdiff_t{c.pitch} : c.pitch;
    // A YV12 picture takes one and a half times pitch * height, so twice that leaves room to
    // spare. The 64 keeps the memory non-empty when the height is 0.
    const ptrdiff_t span = absPitch * c.surfaceHeight * 2 + 64;
    std::vector<unsigned char> memory(size_t(span * 2 + 128), kUntouched);
    // A negative pitch puts later rows and planes at lower addresses, so the surface starts past
    // the middle. For pitch -9 and height 4, span is 136, the surface is at byte 200 and V at 164.
    unsigned char* surface = memory.data() + (c.pitch < 0 ? span + 64 : 64);
    // Height goes before width here, the reverse of their order in CopyCase; swapping them would
    // still compile.
    decoder.CopyFrame(c.pitch, surface, c.surfaceHeight, c.surfaceWidth);

    // Integer division truncates toward zero: 9 gives 4 and -9 gives -4, where an arithmetic shift
    // would give -5.
    const int32_t chromaPitch = c.pitch / 2;
    unsigned char* vPlane = surface + ptrdiff_t{c.pitch} * c.surfaceHeight;
    // Multiplied first, halved after. Pitch 9 and height 5 give 4 * 5 / 2 = 10, so U starts two
    // bytes past V's two whole rows of 4; halving the height first would give 8.
    unsigned char* uPlane = vPlane + (ptrdiff_t{chromaPitch} * c.surfaceHeight) / 2;
    std::vector<unsigned char> expected(memory.size(), kUntouched);
    unsigned char* expectedSurface = expected.data() + (surface - memory.data());
    for (uint32_t i = 0; i < c.rows; ++i) {
        for (uint32_t j = 0; j < c.length; ++j) {
            // The cast keeps the product signed: a negative 32-bit pitch times an unsigned row
            // would otherwise wrap to a huge offset.
            expectedSurface[ptrdiff_t{c.pitch} * i + j] = y.At(c.offsetY + i, c.offsetX + j);
        }
    }
    // The offset is halved before the step is applied. Offset 5 with step 2 starts at chroma row
    // 4, not 5, which keeps the start on an even row.
    const int chromaTop = int(c.offsetY / 2) * c.chromaRowStep;
    const int chromaLeft = int(c.offsetX / 2) * c.chromaColumnStep;
    for (uint32_t i = 0; i < c.chromaRows; ++i) {
        for (uint32_t j = 0; j < c.chromaLength; ++j) {
            const int row = chromaTop + int(i) * c.chromaRowStep;
            const int column = chromaLeft + int(j) * c.chromaColumnStep;
            const ptrdiff_t at = ptrdiff_t{chromaPitch} * i + j;
            // The seeds 101 and 201 give U and V different values at the same position, so
            // exchanged planes would fail.
            expected[(vPlane - memory.data()) + at] = v.At(row, column);
            expected[(uPlane - memory.data()) + at] = u.At(row, column);
        }
    }
    // Covers the margins as well as the planes, and stops at the first difference. A negative
    // position in the message lies before the surface address.
    for (size_t i = 0; i < memory.size(); ++i) {
        ASSERT_EQ(int(memory[i]), int(expected[i]))
            << "byte " << (ptrdiff_t(i) - (surface - memory.data())) << " from the surface address";
    }
}

// Expected sizes are written out, not computed, so the test does not repeat the clamping it
// checks. In RegionBeyondTheDecodedPlanesIsLimitedToThem, an 80x64 plane at offset 60,40 leaves 20
// columns and 24 rows.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CopyFrameTest,
    testing::Values(CopyCase{"SmallerPictureAtTopLeft", 640, 640, 480, 320, 240, 0, 0, 320, 240,
                             160, 120, false, 240, 320, 120, 160, 1, 1},
                    CopyCase{"LargerPictureIsCutNotScaled", 640, 640, 480, 720, 576, 0, 0, 720, 576,
                             360, 288, false, 480, 640, 240, 320, 1, 1},
                    CopyCase{"OnlyTheWidthIsClamped", 640, 640, 480, 720, 240, 0, 0, 720, 240, 360,
                             120, false, 240, 640, 120, 320, 1, 1},
                    CopyCase{"OddSizesRoundTheChromaUp", 640, 640, 480, 321, 241, 0, 0, 336, 256,
                             168, 128, false, 241, 321, 121, 161, 1, 1},
                    CopyCase{"OddSurfaceHoldsOnlyWholeChromaRowsAndColumns", 9, 9, 5, 9, 5, 0, 0,
                             16, 16, 8, 8, false, 5, 9, 2, 4, 1, 1},
                    CopyCase{"OddPictureOnAFullResolutionChromaPlane", 96, 96, 64, 77, 59, 3, 5, 80,
                             64, 80, 64, false, 59, 77, 30, 39, 2, 2},
                    CopyCase{"ChromaPlanesSmallerThanTheirHeaderSayAreNotOverread", 96, 96, 64, 63,
                             47, 0, 0, 80, 64, 30, 20, false, 47, 63, 20, 30, 1, 1},
                    CopyCase{"OddOffsets", 96, 96, 64, 64, 48, 3, 5, 80, 64, 40, 32, false, 48, 64,
                             24, 32, 1, 1},
                    CopyCase{"NegativeStridesStillArriveTopRowFirst", 96, 96, 64, 64, 48, 3, 5, 80,
                             64, 40, 32, true, 48, 64, 24, 32, 1, 1},
                    CopyCase{"TinySurfacePitch8Height3", 8, 8, 3, 8, 3, 0, 0, 16, 16, 8, 8, false,
                             3, 8, 1, 4, 1, 1},
                    CopyCase{"OddPitchRoundsChromaPitchDown", 9, 8, 4, 8, 4, 0, 0, 16, 16, 8, 8,
                             false, 4, 8, 2, 4, 1, 1},
                    CopyCase{"NegativeOddPitchTruncatesTowardZero", -9, 8, 4, 8, 4, 0, 0, 16, 16, 8,
                             8, false, 4, 8, 2, 4, 1, 1},
                    CopyCase{"ZeroSurfaceHeightCopiesNothing", 64, 64, 0, 32, 32, 0, 0, 32, 32, 16,
                             16, false, 0, 32, 0, 16, 1, 1},
                    CopyCase{"ZeroPictureHeightCopiesNothing", 64, 64, 48, 32, 0, 0, 0, 32, 32, 16,
                             16, false, 0, 32, 0, 16, 1, 1},
                    CopyCase{"ZeroPictureWidthCopiesEmptyRows", 64, 64, 48, 0, 32, 0, 0, 32, 32, 16,
                             16, false, 32, 0, 16, 0, 1, 1},
                    CopyCase{"RegionBeyondTheDecodedPlanesIsLimitedToThem", 96, 96, 64, 64, 48, 60,
                             40, 80, 64, 40, 32, false, 24, 20, 12, 10, 1, 1},
                    CopyCase{"OffsetPastThePlanesCopiesNothing", 96, 96, 64, 64, 48, 200, 300, 80,
                             64, 40, 32, false, 0, 0, 0, 0, 1, 1},
                    CopyCase{"FullHeightChroma422TakesEverySecondRow", 96, 96, 64, 64, 48, 0, 0, 64,
                             48, 32, 48, false, 48, 64, 24, 32, 2, 1},
                    CopyCase{"FullResolutionChroma444IsSubsampled", 96, 96, 64, 64, 48, 3, 5, 80,
                             64, 80, 64, true, 48, 64, 24, 32, 2, 2}),
    [](const testing::TestParamInfo<CopyCase>& test) { return std::string(test.param.name); });

TEST(CopyFrameLayout, ChromaPlanesOfATinySurfaceSitWhereYV12PutsThem) {
    // Pitch 8, height 3: V at +24, and U at +30 because 4 x 3 is halved to 6.
    OggDecoder decoder{};
    theora_info& info = OggDecoderInspector::TheoraInfo(decoder);
    info.frame_width = 8;
    // One row fewer than the surface, so the third luma row must stay untouched while V still
    // starts after it.
    info.frame_height = 2;
    unsigned char luma[16 * 4], chromaU[8 * 2], chromaV[8 * 2];
    std::memset(luma, 'y', sizeof luma);
    std::memset(chromaU, 'u', sizeof chromaU);
    std::memset(chromaV, 'v', sizeof chromaV);
    yuv_buffer& yuv = OggDecoderInspector::Yuv(decoder);
    // Filled by position: width, height and stride of luma, then of chroma, then the pointers with
    // U before V, unlike the surface's order.
    yuv = yuv_buffer{16, 4, 16, 8, 2, 8, luma, chromaU, chromaV};
    unsigned char surface[40];
    std::memset(surface, '.', sizeof surface);
    decoder.CopyFrame(8, surface, 3, 8);
    // The length is passed because the surface has no terminating zero. U's row ends at +34, and
    // the six dots after it show that nothing was written further on.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(surface), sizeof surface),
              "yyyyyyyy"
              "yyyyyyyy"
              "........"
              "vvvv..uuuu"
              "......");
}

}  // namespace
