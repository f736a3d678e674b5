// What of a stretched copy lands inside an area: the destination rectangle cut
// to [0, width) x [0, height), and the source rectangle cut in the same
// proportion. The blit path cuts its Blt to the screen with it, the Linux
// layer an overlay or a Blt to a window's client area.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>

struct ClippedCopy {
    bool visible;  // false when nothing of the destination lies in the area
    RECT source;
    RECT target;
};

// Maps a destination coordinate back into the source; 64-bit so that large
// rectangles cannot overflow.
inline LONG ClippedSourceEdge(LONG destinationOffset, LONG destinationLength, LONG sourceStart,
                              LONG sourceLength) {
    return sourceStart + static_cast<LONG>(static_cast<int64_t>(destinationOffset) * sourceLength /
                                           destinationLength);
}

inline ClippedCopy ClipCopy(const RECT& source, const RECT& destination, LONG width, LONG height) {
    ClippedCopy copy = {false, {0, 0, 0, 0}, {0, 0, 0, 0}};
    const LONG destinationWidth = destination.right - destination.left;
    const LONG destinationHeight = destination.bottom - destination.top;
    const LONG sourceWidth = source.right - source.left;
    const LONG sourceHeight = source.bottom - source.top;
    if (destinationWidth <= 0 || destinationHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
        return copy;
    }

    const RECT target = {std::max<LONG>(destination.left, 0), std::max<LONG>(destination.top, 0),
                         std::min<LONG>(destination.right, width),
                         std::min<LONG>(destination.bottom, height)};
    if (target.right <= target.left || target.bottom <= target.top) return copy;

    copy.visible = true;
    copy.target = target;
    copy.source = {ClippedSourceEdge(target.left - destination.left, destinationWidth, source.left,
                                     sourceWidth),
                   ClippedSourceEdge(target.top - destination.top, destinationHeight, source.top,
                                     sourceHeight),
                   ClippedSourceEdge(target.right - destination.left, destinationWidth, source.left,
                                     sourceWidth),
                   ClippedSourceEdge(target.bottom - destination.top, destinationHeight, source.top,
                                     sourceHeight)};
    // A sliver of one target pixel may map to less than one source pixel.
    if (copy.source.right <= copy.source.left) copy.source.right = copy.source.left + 1;
    if (copy.source.bottom <= copy.source.top) copy.source.bottom = copy.source.top + 1;
    return copy;
}
