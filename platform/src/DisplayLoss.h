// Kept apart from the rest of the layer: Xlib's macros (None, Bool, Status)
// clash with the layer's names.
#pragma once

namespace platform_internal {

// On X11: a lost connection to the display ends the program with its own
// message and exit code 1. Call once SDL's video has started.
void WatchForLostDisplay();

}  // namespace platform_internal
