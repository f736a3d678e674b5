// The picture painted into every generated frame, and the reader that gets the
// frame number back from a decoded picture. Shared by the generator and tests.
//
// Layout of a W x H picture (coordinates inside the picture region, top-left
// origin, the coded frame's margins are not part of it):
//   band        rows [0, bandHeight): 16 cells of cellWidth px, most significant
//               bit first, dark luma 32 for a 0 bit, light luma 224 for a 1 bit;
//               what is right of the 16 cells is mid grey
//   red patch   left half below the band  (Y=81, Cb=90,  Cr=240)
//   blue patch  right half below the band (Y=41, Cb=240, Cr=110)
//   lower strip the rows below the patches: a gradient that moves every frame;
//               the demo adds large 7-segment digits and a moving square there
// The number in the band is the frame's index counted from the first frame of
// the clip (0-based); it does not include ClipOptions::firstFrameNumber.
#pragma once

#include <cstddef>
#include <cstdint>

struct PictureRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    bool Contains(int64_t px, int64_t py) const {
        return px >= x && py >= y && px < int64_t(x) + width && py < int64_t(y) + height;
    }
};

constexpr int kFrameNumberBits = 16;
constexpr uint8_t kBitZeroLuma = 32;
constexpr uint8_t kBitOneLuma = 224;

struct YCbCr {
    uint8_t y, cb, cr;
};
constexpr YCbCr kRedPatchColour{81, 90, 240};
constexpr YCbCr kBluePatchColour{41, 240, 110};

struct PatternLayout {
    PictureRect band;      // the whole band, 16 * cellWidth wide (may be narrower than the picture)
    uint32_t cellWidth;    // picture width / 16, at least 2
    PictureRect redPatch;  // x [0, W/2), rows from the band's end, ceil(H/2) tall (clipped to H)
    PictureRect bluePatch;   // x [W/2, W), same rows as the red patch
    PictureRect lowerStrip;  // full width, the rows below the patches (may be empty)
};

// Band height is max(8, H/6) (clipped to H); each patch covers a quarter of the
// picture. Chroma subsampling and coding blur the edges by a few samples:
// sample the patches' interiors.
PatternLayout LayoutFor(uint32_t width, uint32_t height);

// One plane of samples; stride may be negative.
struct FramePlane {
    uint8_t* data = nullptr;
    ptrdiff_t stride = 0;
    uint32_t width = 0, height = 0;
};

// A coded frame to paint: the three planes at their real resolution (chroma
// planes are width >> chromaShiftX by height >> chromaShiftY of the frame) and
// the picture region inside it.
struct PatternFrame {
    FramePlane y, cb, cr;
    int chromaShiftX = 1, chromaShiftY = 1;  // 4:2:0 = 1,1; 4:2:2 = 1,0; 4:4:4 = 0,0
    uint32_t pictureX = 0, pictureY = 0, pictureWidth = 0, pictureHeight = 0;
};

// Paints frame number frameNumber (bits above 16 are dropped in the band) into
// the picture region; the margins outside it get mid grey. demoOverlay adds
// the digits and the moving square to the lower strip.
void PaintFrame(const PatternFrame& frame, int frameNumber, bool demoOverlay);

// Reads the frame number from a Y plane of a picture (top-left sample at y, row
// distance stride, may be negative). -1 if unreadable: a picture narrower than
// 32 or lower than 8 samples, or a cell that is neither clearly dark nor light.
int ReadFrameNumber(const uint8_t* y, ptrdiff_t stride, uint32_t width, uint32_t height);
