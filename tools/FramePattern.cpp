/*
 * Paints a numbered test picture into planar YCbCr memory and reads the number back from a luma
 * plane. PaintFrame and ReadFrameNumber both take their geometry from LayoutFor, so a change there
 * moves the painted cells and the sampled cells together. Painting goes from back to front: grey
 * luma, band, patches, gradient strip, optional overlay, then the two chroma planes. No state is
 * kept between calls, so the same arguments give the same picture.
 */
#include "FramePattern.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kGrey = 128;
constexpr uint8_t kDigitBackground = 16;
constexpr uint8_t kDigitLuma = 235;
constexpr uint8_t kSquareLuma = 200;
// Segments a..g in bits 0..6.
constexpr uint8_t kSevenSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// The row is made signed before the multiplication, so a negative stride walks backwards through
// memory instead of wrapping.
uint8_t* Row(const FramePlane& plane, uint32_t row) {
    return plane.data + ptrdiff_t(row) * plane.stride;
}

void FillPlane(const FramePlane& plane, uint8_t value) {
    for (uint32_t row = 0; row < plane.height; ++row)
        std::memset(Row(plane, row), value, plane.width);
}

// Fills a rectangle given in picture coordinates, clipped to the picture.
void FillLuma(const PatternFrame& frame, int64_t x, int64_t y, int64_t width, int64_t height,
              uint8_t value) {
    // Clipping is done in signed 64-bit picture coordinates: x = -3 with width 10 fills columns 0
    // to 6. The limit is the picture and not the plane, so the margins of the coded frame stay as
    // they were.
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(x + width, frame.pictureWidth);
    int64_t y1 = std::min<int64_t>(y + height, frame.pictureHeight);
    for (int64_t row = y0; row < y1; ++row) {
        // A rectangle wholly outside the picture gives x1 <= x0, and the difference would turn
        // into a huge size_t.
        if (x1 > x0)
            std::memset(Row(frame.y, uint32_t(frame.pictureY + row)) + frame.pictureX + x0, value,
                        size_t(x1 - x0));
    }
}

void PaintBand(const PatternFrame& frame, const PatternLayout& layout, int frameNumber) {
    // Grey goes first because 16 cells may not reach the right edge: at width 100 the cells are 6
    // wide and columns 96 to 99 stay grey.
    FillLuma(frame, 0, 0, frame.pictureWidth, layout.band.height, kGrey);
    for (int cell = 0; cell < kFrameNumberBits; ++cell) {
        // Cell 0 shows bit 15 and cell 15 shows bit 0, so frame 5 lights cells 13 and 15. Frame
        // 65536 paints the same band as frame 0.
        bool bit = (unsigned(frameNumber) >> (kFrameNumberBits - 1 - cell)) & 1u;
        FillLuma(frame, int64_t(cell) * layout.cellWidth, 0, layout.cellWidth, layout.band.height,
                 bit ? kBitOneLuma : kBitZeroLuma);
    }
}

void PaintLowerStrip(const PatternFrame& frame, const PictureRect& strip, int frameNumber) {
    uint8_t wave[256];
    // A triangle wave that climbs from 48 to 206 at v = 127 and 128, then falls back to 48 at 255,
    // so wrapping the index leaves no visible jump.
    for (int v = 0; v < 256; ++v) wave[v] = uint8_t(48 + (v < 128 ? v : 255 - v) * 5 / 4);
    for (uint32_t py = strip.y; py < strip.y + strip.height; ++py) {
        uint8_t* row = Row(frame.y, frame.pictureY + py) + frame.pictureX;
        // The phase grows by 2 per column and 6 per frame, which shifts the gradient 3 columns to
        // the left with each frame.
        for (uint32_t px = 0; px < strip.width; ++px)
            row[px] = wave[(2 * px + py + 6u * unsigned(frameNumber)) & 255u];
    }
}

void PaintDigit(const PatternFrame& frame, int64_t x, int64_t y, int64_t width, int64_t height,
                int digit) {
    int64_t stroke = std::max<int64_t>(2, height / 8);
    int64_t half = height / 2;
    uint8_t segments = kSevenSegments[digit];
    struct Segment {
        int64_t x, y, width, height;
    };
    // Positions are relative to the digit's corner. Lower strokes take height - half, so an odd
    // height leaves no gap at the bottom.
    const Segment shapes[7] = {
        {0, 0, width, stroke},                          // a
        {width - stroke, 0, stroke, half},              // b
        {width - stroke, half, stroke, height - half},  // c
        {0, height - stroke, width, stroke},            // d
        {0, half, stroke, height - half},               // e
        {0, 0, stroke, half},                           // f
        {0, (height - stroke) / 2, width, stroke},      // g
    };
    for (int s = 0; s < 7; ++s) {
        if (segments & (1u << s))
            FillLuma(frame, x + shapes[s].x, y + shapes[s].y, shapes[s].width, shapes[s].height,
                     kDigitLuma);
    }
}

// Digits on a dark box at the left of the strip, a square bouncing right of them.
void PaintDemoOverlay(const PatternFrame& frame, const PictureRect& strip, int frameNumber) {
    int64_t margin = strip.height / 8;
    int64_t digitHeight = int64_t(strip.height) - 2 * margin;
    // Also ends the call for an empty strip, before digits too small to read are drawn.
    if (digitHeight < 8) return;
    int64_t digitWidth = digitHeight / 2, gap = digitWidth / 3;
    int digits[10], count = 0;
    // Digits come out lowest first, padded with zeros to four, and are drawn in reverse. A 32-bit
    // number has at most ten digits, so the array is large enough.
    for (unsigned n = unsigned(frameNumber); count < 4 || n > 0; n /= 10)
        digits[count++] = int(n % 10);
    int64_t textEnd = 2 * margin + count * (digitWidth + gap);
    FillLuma(frame, 0, strip.y, textEnd, strip.height, kDigitBackground);
    for (int i = 0; i < count; ++i)
        PaintDigit(frame, margin + i * (digitWidth + gap), strip.y + margin, digitWidth,
                   digitHeight, digits[count - 1 - i]);

    int64_t side = digitHeight / 2;
    int64_t travel = int64_t(strip.width) - textEnd - side;
    // Without room to move there is no square, and the modulo below would have a zero or negative
    // divisor.
    if (travel <= 0) return;
    // Position folds back at the far end: with travel 220, frame 30 gives step 240, so the square
    // is 200 right of the text.
    int64_t step = (int64_t(frameNumber) * 8) % (2 * travel);
    int64_t x = textEnd + (step < travel ? step : 2 * travel - step);
    FillLuma(frame, x, strip.y + (strip.height - side) / 2, side, side, kSquareLuma);
}

// Chroma sample cx stands for picture column (cx << shift) - pictureX.
void FillChromaSpan(uint8_t* row, const PictureRect& rect, int shift, uint32_t pictureX,
                    uint32_t planeWidth, uint8_t value) {
    uint32_t step = 1u << shift;
    // Both ends round up to the first sample at or after the edge. With shift 1, no margin and an
    // edge at column 3, that is sample 2, standing for column 4. Neighbouring patches share the
    // rounded edge, so they neither overlap nor leave a gap.
    uint32_t first = (rect.x + pictureX + step - 1) >> shift;
    uint32_t end = std::min(planeWidth, (rect.x + rect.width + pictureX + step - 1) >> shift);
    if (end > first) std::memset(row + first, value, end - first);
}

void PaintChroma(const PatternFrame& frame, const PatternLayout& layout, const FramePlane& plane,
                 uint8_t redValue, uint8_t blueValue) {
    for (uint32_t cy = 0; cy < plane.height; ++cy) {
        uint8_t* row = Row(plane, cy);
        std::memset(row, kGrey, plane.width);
        // Signed, because rows in the top margin lie before picture row 0 and must come out
        // negative.
        int64_t py = (int64_t(cy) << frame.chromaShiftY) - frame.pictureY;
        if (!layout.redPatch.Contains(layout.redPatch.x, py)) continue;
        FillChromaSpan(row, layout.redPatch, frame.chromaShiftX, frame.pictureX, plane.width,
                       redValue);
        FillChromaSpan(row, layout.bluePatch, frame.chromaShiftX, frame.pictureX, plane.width,
                       blueValue);
    }
}

}  // namespace

PatternLayout LayoutFor(uint32_t width, uint32_t height) {
    PatternLayout layout;
    layout.cellWidth = std::max<uint32_t>(2, width / kFrameNumberBits);
    // Clipping the band to the height keeps the unsigned subtractions below from wrapping. For
    // 640x480 the band takes 80 rows, the patches 240 and the strip 160; at height 12 they take 8,
    // 4 and 0.
    uint32_t bandHeight = std::min(height, std::max<uint32_t>(8, height / 6));
    layout.band = {0, 0, layout.cellWidth * kFrameNumberBits, bandHeight};
    uint32_t patchHeight = std::min(height - bandHeight, (height + 1) / 2);
    layout.redPatch = {0, bandHeight, width / 2, patchHeight};
    layout.bluePatch = {width / 2, bandHeight, width - width / 2, patchHeight};
    uint32_t stripTop = bandHeight + patchHeight;
    layout.lowerStrip = {0, stripTop, width, height - stripTop};
    return layout;
}

void PaintFrame(const PatternFrame& frame, int frameNumber, bool demoOverlay) {
    PatternLayout layout = LayoutFor(frame.pictureWidth, frame.pictureHeight);
    FillPlane(frame.y, kGrey);
    PaintBand(frame, layout, frameNumber);
    FillLuma(frame, layout.redPatch.x, layout.redPatch.y, layout.redPatch.width,
             layout.redPatch.height, kRedPatchColour.y);
    FillLuma(frame, layout.bluePatch.x, layout.bluePatch.y, layout.bluePatch.width,
             layout.bluePatch.height, kBluePatchColour.y);
    PaintLowerStrip(frame, layout.lowerStrip, frameNumber);
    if (demoOverlay) PaintDemoOverlay(frame, layout.lowerStrip, frameNumber);
    PaintChroma(frame, layout, frame.cb, kRedPatchColour.cb, kBluePatchColour.cb);
    PaintChroma(frame, layout, frame.cr, kRedPatchColour.cr, kBluePatchColour.cr);
}

int ReadFrameNumber(const uint8_t* y, ptrdiff_t stride, uint32_t width, uint32_t height) {
    // Below 32 columns the minimum cell width of 2 would put cells past the end of a row.
    if (y == nullptr || width < 2 * kFrameNumberBits || height < 8) return -1;
    PatternLayout layout = LayoutFor(width, height);
    // Only the middle of each cell: coding rings at the cell edges.
    uint32_t x0 = layout.cellWidth / 4, x1 = layout.cellWidth - layout.cellWidth / 4;
    uint32_t y0 = layout.band.height / 4, y1 = layout.band.height - layout.band.height / 4;
    int number = 0;
    for (int cell = 0; cell < kFrameNumberBits; ++cell) {
        uint32_t sum = 0, samples = 0;
        for (uint32_t row = y0; row < y1; ++row) {
            const uint8_t* line = y + ptrdiff_t(row) * stride + ptrdiff_t(cell) * layout.cellWidth;
            for (uint32_t col = x0; col < x1; ++col, ++samples) sum += line[col];
        }
        // The count is not zero here: the smallest cell still gives 2 columns by 4 rows.
        uint32_t mean = sum / samples;
        // Means from 96 to 160 count as unreadable, so a plain grey picture gives -1 and not a
        // made-up number.
        if (mean < 96)
            number <<= 1;
        else if (mean > 160)
            number = (number << 1) | 1;
        else
            return -1;
    }
    return number;
}
