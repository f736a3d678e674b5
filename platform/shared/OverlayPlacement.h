// Where an overlay lands inside a window: the destination rectangle, given in
// screen coordinates, moved into client coordinates and clipped to the client
// area, with the source rectangle cut by the same proportion.
#pragma once

#include <windows.h>

#include "ClipCopy.h"

namespace platform_internal {

using OverlayPlacement = ClippedCopy;  // target in client pixels, source in overlay pixels

OverlayPlacement PlaceOverlay(const RECT& source, const RECT& destinationOnScreen,
                              POINT clientOrigin, int clientWidth, int clientHeight);

}  // namespace platform_internal
