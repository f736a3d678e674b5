// Changes the display mode while brindlex plays, as a user who changes the
// screen's resolution or colour depth does. Run under Wine by
// tests/windows/wine_test.py, in the virtual desktop brindlex plays in, which
// takes screenshots between the steps:
//   mode_change.exe
// It finds the window titled brindlex and prints where its client area is:
//   client LEFT TOP
// then, for each line on its standard input:
//   mode WIDTH HEIGHT BITS  ChangeDisplaySettingsA to that mode: "changed 0xHHHHHHHH",
//                           then the client line again
//   restore                 back to the registry's mode, the same answers
//   close                   WM_CLOSE to the window, and the check ends with 0
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

HWND FindPlayer() {
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (HWND window = FindWindowA(nullptr, "brindlex")) return window;
        Sleep(50);
    }
    return nullptr;
}

void PrintClient(HWND window) {
    POINT corner = {0, 0};
    ClientToScreen(window, &corner);
    std::printf("client %ld %ld\n", static_cast<long>(corner.x), static_cast<long>(corner.y));
    std::fflush(stdout);
}

void PrintChanged(LONG result) {
    std::printf("changed 0x%08lX\n", static_cast<unsigned long>(result));
    std::fflush(stdout);
}

}  // namespace

int main() {
    HWND window = FindPlayer();
    if (!window) {
        std::printf("no-window\n");
        return 1;
    }
    PrintClient(window);
    char line[128];
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned long width = 0, height = 0, bits = 0;
        if (std::sscanf(line, "mode %lu %lu %lu", &width, &height, &bits) == 3) {
            DEVMODEA mode;
            std::memset(&mode, 0, sizeof(mode));
            mode.dmSize = sizeof(mode);
            mode.dmPelsWidth = width;
            mode.dmPelsHeight = height;
            mode.dmBitsPerPel = bits;
            mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
            PrintChanged(ChangeDisplaySettingsA(&mode, 0));
            PrintClient(window);
        } else if (std::strncmp(line, "restore", 7) == 0) {
            PrintChanged(ChangeDisplaySettingsA(nullptr, 0));
            PrintClient(window);
        } else if (std::strncmp(line, "close", 5) == 0) {
            PostMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        } else {
            std::printf("unknown %s", line);
            return 1;
        }
    }
    return 1;
}
