// The end of the program when its X server goes away (the server stopped, the
// connection broke). Xlib's own handler prints "XIO: fatal IO error" and calls
// exit(), whose clean-up then talks to the dead display through SDL and the GL
// driver; this one says so in a line of its own and ends at once with 1.
#include "DisplayLoss.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform_internal {

namespace {

int EndOnLostDisplay(Display*) {
    std::fprintf(stderr, "%s: the display was lost\n", program_invocation_short_name);
    std::fflush(stderr);
    _exit(1);  // nothing else may touch the display, not even static destructors
}

bool watching = false;
XIOErrorHandler previousHandler = nullptr;

}  // namespace

void WatchForLostDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (watching || !driver || std::strcmp(driver, "x11") != 0) return;
    previousHandler = XSetIOErrorHandler(EndOnLostDisplay);
    watching = true;
}

void StopWatchingForLostDisplay() {
    if (!watching) return;
    XSetIOErrorHandler(previousHandler);
    watching = false;
}

}  // namespace platform_internal
