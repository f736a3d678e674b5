/*
 * Subtracts the client origin from the screen rectangle and leaves all clipping to ClipCopy.
 */
#include "OverlayPlacement.h"

namespace platform_internal {

OverlayPlacement PlaceOverlay(const RECT& source, const RECT& destinationOnScreen,
                              POINT clientOrigin, int clientWidth, int clientHeight) {
    // With the client origin at x = 100, a left edge at 90 becomes -10, outside the client area.
    const RECT destination = {
        destinationOnScreen.left - clientOrigin.x, destinationOnScreen.top - clientOrigin.y,
        destinationOnScreen.right - clientOrigin.x, destinationOnScreen.bottom - clientOrigin.y};
    return ClipCopy(source, destination, clientWidth, clientHeight);
}

}  // namespace platform_internal
