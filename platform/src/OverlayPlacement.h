// Where an overlay lands inside a window: the destination rectangle, given in
// screen coordinates, moved into client coordinates and clipped to the client
// area, with the source rectangle cut by the same proportion.
#pragma once

#include <windows.h>

namespace platform_internal {

struct OverlayPlacement {
    bool visible;  // false when nothing of the destination lies in the client area
    RECT source;   // in overlay pixels
    RECT target;   // in client pixels
};

OverlayPlacement PlaceOverlay(const RECT& source, const RECT& destinationOnScreen,
                              POINT clientOrigin, int clientWidth, int clientHeight);

}  // namespace platform_internal
