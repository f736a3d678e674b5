/*
 * Clears the position flags in a window's normal hints over SDL's own X connection, and does
 * nothing when the hints cannot be read.
 */
#include "X11Placement.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform_internal {

void LeavePlacementToWindowManager(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const ::Window x11Window = info.info.x11.window;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    if (XGetWMNormalHints(display, x11Window, hints, &supplied)) {
        // XSetWMNormalHints replaces the whole property, so the hints just read go back with their
        // size limits intact.
        hints->flags &= ~(USPosition | PPosition);
        XSetWMNormalHints(display, x11Window, hints);
        XFlush(display);
    }
    XFree(hints);
}

}  // namespace platform_internal
