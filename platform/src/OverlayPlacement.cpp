/*
 * Works out which part of an overlay shows in a window and where. The destination is moved from
 * screen to client coordinates and clipped to the client area, then the clipped edges are mapped
 * back to source pixels through the unclipped proportions. It keeps no state and draws nothing.
 */
#include "OverlayPlacement.h"

#include <algorithm>
#include <cstdint>

namespace platform_internal {

namespace {

// Maps a destination coordinate back into the source; 64-bit so that large
// rectangles cannot overflow.
LONG ToSource(LONG destinationOffset, LONG destinationLength, LONG sourceStart, LONG sourceLength) {
    // Multiplies before dividing, so the fraction is lost only at the end: offset 50 of 200 on a
    // source 100 long gives 25.
    return sourceStart + static_cast<LONG>(static_cast<int64_t>(destinationOffset) * sourceLength /
                                           destinationLength);
}

}  // namespace

OverlayPlacement PlaceOverlay(const RECT& source, const RECT& destinationOnScreen,
                              POINT clientOrigin, int clientWidth, int clientHeight) {
    OverlayPlacement placement = {false, {0, 0, 0, 0}, {0, 0, 0, 0}};
    const RECT destination = {
        destinationOnScreen.left - clientOrigin.x, destinationOnScreen.top - clientOrigin.y,
        destinationOnScreen.right - clientOrigin.x, destinationOnScreen.bottom - clientOrigin.y};
    const LONG destinationWidth = destination.right - destination.left;
    const LONG destinationHeight = destination.bottom - destination.top;
    const LONG sourceWidth = source.right - source.left;
    const LONG sourceHeight = source.bottom - source.top;
    // Also keeps zero lengths out of the divisions in ToSource.
    if (destinationWidth <= 0 || destinationHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
        return placement;
    }

    const RECT target = {std::max<LONG>(destination.left, 0), std::max<LONG>(destination.top, 0),
                         std::min<LONG>(destination.right, clientWidth),
                         std::min<LONG>(destination.bottom, clientHeight)};
    // A destination wholly outside comes out inverted: 700 to 900 in a client area 640 wide gives
    // left 700 and right 640.
    if (target.right <= target.left || target.bottom <= target.top) return placement;

    placement.visible = true;
    placement.target = target;
    // Offsets count from the unclipped destination. A source 0 to 100 shown at -50 to 150 is
    // clipped to 0 to 150, so its left edge becomes 50 * 100 / 200 = 25 and its right edge stays
    // 100.
    placement.source = {
        ToSource(target.left - destination.left, destinationWidth, source.left, sourceWidth),
        ToSource(target.top - destination.top, destinationHeight, source.top, sourceHeight),
        ToSource(target.right - destination.left, destinationWidth, source.left, sourceWidth),
        ToSource(target.bottom - destination.top, destinationHeight, source.top, sourceHeight)};
    // A sliver of one client pixel may map to less than one source pixel.
    if (placement.source.right <= placement.source.left) {
        // This stays inside the source: target.left lies before the destination's right edge, so
        // the mapped left edge is at least one pixel short of the source's.
        placement.source.right = placement.source.left + 1;
    }
    if (placement.source.bottom <= placement.source.top) {
        placement.source.bottom = placement.source.top + 1;
    }
    return placement;
}

}  // namespace platform_internal
