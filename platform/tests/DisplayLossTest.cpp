// The layer's handler for a lost X display on a real X server (a private Xvfb):
// it is the process's handler only while video runs.
#include <SDL.h>
#include <ddraw.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "PlatformTesting.h"
#include "PrivateXvfb.h"
// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>

namespace {

namespace pt = platform_testing;

using test_support::PrivateXvfb;

// Xlib tells the handler in place only by replacing it.
XIOErrorHandler CurrentIoErrorHandler() {
    const XIOErrorHandler current = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(current);
    return current;
}

TEST(LostDisplay, ThePreviousXlibHandlerIsBackWhenVideoStops) {
    PrivateXvfb xvfb;
    ASSERT_FALSE(xvfb.display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", xvfb.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);  // no GPU probe
    pt::Reset();
    const XIOErrorHandler before = CurrentIoErrorHandler();
    // Twice, as tests and fuzzers start video again in one process.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        IDirectDraw* directDraw = nullptr;
        ASSERT_EQ(DirectDrawCreate(nullptr, &directDraw, nullptr), DD_OK);
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        EXPECT_NE(CurrentIoErrorHandler(), before) << "the layer's handler while video runs";
        directDraw->Release();
        pt::Reset();  // stops video
        EXPECT_EQ(CurrentIoErrorHandler(), before);
    }
}

}  // namespace
