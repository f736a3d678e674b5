// The layer's handler for a lost X display on a real X server (a private Xvfb):
// it is the process's handler only while video runs.
#include <SDL.h>
#include <ddraw.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "PlatformTesting.h"
// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <X11/Xlib.h>

namespace {

namespace pt = platform_testing;

// An Xvfb on a free display number, stopped with the test.
class PrivateXvfb {
public:
    PrivateXvfb() {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return;
        process = fork();
        if (process == 0) {
            close(pipeEnds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDERR_FILENO);
            dup2(quiet, STDOUT_FILENO);
            const std::string fd = std::to_string(pipeEnds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeEnds[1]);
        // Xvfb writes its display number and a newline once it accepts clients.
        std::string number;
        pollfd ready = {pipeEnds[0], POLLIN, 0};
        char c = 0;
        while (process > 0 && poll(&ready, 1, 30000) == 1 && read(pipeEnds[0], &c, 1) == 1 &&
               c != '\n') {
            number += c;
        }
        close(pipeEnds[0]);
        if (c == '\n' && !number.empty()) display = ":" + number;
    }
    ~PrivateXvfb() {
        if (process <= 0) return;
        kill(process, SIGTERM);
        waitpid(process, nullptr, 0);
    }
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    std::string display;  // empty when Xvfb did not start

private:
    pid_t process = -1;
};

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
