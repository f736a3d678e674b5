// Kept apart from the rest of the layer: Xlib's macros (None, Bool, Status)
// clash with the layer's names.
#pragma once

namespace platform_internal {

// On X11: a lost connection to the display ends the program with its own
// message and exit code 1. Call once SDL's video has started.
void WatchForLostDisplay();
// Puts back the handler that was there before, for whatever in the process
// uses Xlib or starts video again; call before SDL's video stops.
void StopWatchingForLostDisplay();

}  // namespace platform_internal
