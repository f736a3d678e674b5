// Blt to the primary surface, with and without a clipper bound to a window, where
// the destination or the window itself reaches past the screen's edges. Run under
// Wine by tests/windows/wine_test.py, which judges each result and takes a
// screenshot of what was drawn:
//   blt_clipper_check.exe video|system
// It prints a line for each case and waits for a line on its standard input
// before the next:
//   case NAME clipper=0|1 result=0xHHHHHHHH colour=RRGGBB dst=L,T,R,B client=L,T,R,B
// Each case blits a source of one colour of its own, so that what an earlier
// case drew is not taken for its own.
#include <ddraw.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kClientWidth = 320;
constexpr int kClientHeight = 240;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Lets the window system move, paint and settle the window.
void Settle() {
    for (int i = 0; i < 20; ++i) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        Sleep(10);
    }
}

bool Fill(IDirectDrawSurface* surface, DWORD colour) {
    DDSURFACEDESC description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    if (FAILED(surface->Lock(nullptr, &description, DDLOCK_WAIT, nullptr))) return false;
    for (DWORD y = 0; y < description.dwHeight; ++y) {
        DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(description.lpSurface) +
                                              y * description.lPitch);
        for (DWORD x = 0; x < description.dwWidth; ++x) row[x] = colour;
    }
    return SUCCEEDED(surface->Unlock(nullptr));
}

// Puts the client area's top-left corner at (x, y) on the screen; where it went.
RECT PlaceClientArea(HWND window, int x, int y) {
    RECT frame;
    GetWindowRect(window, &frame);
    POINT corner = {0, 0};
    ClientToScreen(window, &corner);
    SetWindowPos(window, nullptr, x - (corner.x - frame.left), y - (corner.y - frame.top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    // Paint it over with the class brush: nothing blitted before stays.
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    Settle();
    corner = {0, 0};
    ClientToScreen(window, &corner);
    return RECT{corner.x, corner.y, corner.x + kClientWidth, corner.y + kClientHeight};
}

struct Case {
    const char* name;
    POINT client;  // where the client area is put
    // The destination from the client area's corner: its size, and an offset, or
    // whether it is cut to the screen.
    int offsetX, width;
    bool cutToScreen;
};

}  // namespace

int main(int argc, char** argv) {
    const bool systemMemory = argc > 1 && std::strcmp(argv[1], "system") == 0;
    WNDCLASSEXA windowClass;
    std::memset(&windowClass, 0, sizeof(windowClass));
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = "blt_clipper_check";
    RegisterClassExA(&windowClass);
    RECT frame = {0, 0, kClientWidth, kClientHeight};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "blt_clipper_check",
                                  WS_OVERLAPPEDWINDOW, 200, 200, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    Settle();

    IDirectDraw* first = nullptr;
    IDirectDraw2* directDraw = nullptr;
    if (FAILED(DirectDrawCreate(nullptr, &first, nullptr)) ||
        FAILED(first->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&directDraw))) ||
        FAILED(directDraw->SetCooperativeLevel(window, DDSCL_NORMAL))) {
        std::puts("error DirectDraw set-up");
        return 1;
    }
    DDSURFACEDESC description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* primary = nullptr;
    HRESULT result = directDraw->CreateSurface(&description, &primary, nullptr);
    if (FAILED(result) || FAILED(primary->GetSurfaceDesc(&description))) {
        std::printf("error primary surface 0x%08lX\n", static_cast<unsigned long>(result));
        return 1;
    }
    const LONG screenWidth = static_cast<LONG>(description.dwWidth);
    const LONG screenHeight = static_cast<LONG>(description.dwHeight);
    std::printf("screen %ld %ld bits=%lu\n", screenWidth, screenHeight,
                description.ddpfPixelFormat.dwRGBBitCount);

    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    description.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    description.dwWidth = kClientWidth;
    description.dwHeight = kClientHeight;
    description.ddsCaps.dwCaps =
        DDSCAPS_OFFSCREENPLAIN | (systemMemory ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY);
    IDirectDrawSurface* source = nullptr;
    result = directDraw->CreateSurface(&description, &source, nullptr);
    if (FAILED(result)) {
        // Wine's GDI renderer has no video memory surfaces.
        std::printf("no-source 0x%08lX\n", static_cast<unsigned long>(result));
        return 0;
    }
    IDirectDrawClipper* clipper = nullptr;
    if (FAILED(directDraw->CreateClipper(0, &clipper, nullptr)) ||
        FAILED(clipper->SetHWnd(0, window))) {
        std::puts("error clipper");
        return 1;
    }

    const LONG right = screenWidth - kClientWidth / 2;
    const LONG bottom = screenHeight - kClientHeight / 2;
    const Case cases[] = {
        {"inside", {200, 200}, 0, kClientWidth, false},
        {"reaching-left", {200, 200}, -400, kClientWidth + 400, false},
        {"off-screen", {200, 200}, -2000, kClientWidth, false},
        {"window-off-left", {-kClientWidth / 2, 200}, 0, kClientWidth, false},
        {"window-off-left-cut", {-kClientWidth / 2, 200}, 0, kClientWidth, true},
        {"window-off-right", {right, 200}, 0, kClientWidth, false},
        {"window-off-right-cut", {right, 200}, 0, kClientWidth, true},
        {"window-off-bottom", {200, bottom}, 0, kClientWidth, false},
        {"window-off-bottom-cut", {200, bottom}, 0, kClientWidth, true},
    };
    const DWORD colours[] = {0x00FF00, 0xFF00FF, 0x00FFFF, 0xFFFF00, 0xFF8000, 0x8000FF};
    int colourIndex = 0;
    for (const Case& c : cases) {
        for (int withClipper = 0; withClipper < 2; ++withClipper) {
            const RECT client = PlaceClientArea(window, c.client.x, c.client.y);
            RECT destination = {client.left + c.offsetX, client.top,
                                client.left + c.offsetX + c.width, client.bottom};
            if (c.cutToScreen) {
                destination.left = destination.left < 0 ? 0 : destination.left;
                destination.top = destination.top < 0 ? 0 : destination.top;
                destination.right =
                    destination.right > screenWidth ? screenWidth : destination.right;
                destination.bottom =
                    destination.bottom > screenHeight ? screenHeight : destination.bottom;
            }
            // The source in proportion, as the program cuts it.
            const LONG sourceLeft =
                (destination.left - client.left - c.offsetX) * kClientWidth / c.width;
            const LONG sourceRight =
                (destination.right - client.left - c.offsetX) * kClientWidth / c.width;
            RECT sourceRect = {sourceLeft, destination.top - client.top, sourceRight,
                               destination.bottom - client.top};
            const DWORD colour = colours[colourIndex++ % (sizeof(colours) / sizeof(colours[0]))];
            if (!Fill(source, colour)) {
                std::puts("error fill");
                return 1;
            }
            primary->SetClipper(withClipper ? clipper : nullptr);
            result = primary->Blt(&destination, source, &sourceRect, DDBLT_WAIT, nullptr);
            Settle();  // Wine's GDI renderer shows what it drew only once messages are handled
            std::printf(
                "case %s clipper=%d result=0x%08lX colour=%06lX dst=%ld,%ld,%ld,%ld "
                "client=%ld,%ld,%ld,%ld\n",
                c.name, withClipper, static_cast<unsigned long>(result),
                static_cast<unsigned long>(colour), destination.left, destination.top,
                destination.right, destination.bottom, client.left, client.top, client.right,
                client.bottom);
            std::fflush(stdout);
            char line[16];
            if (!std::fgets(line, sizeof(line), stdin)) return 0;
        }
    }
    primary->SetClipper(nullptr);
    clipper->Release();
    source->Release();
    primary->Release();
    directDraw->Release();
    first->Release();
    DestroyWindow(window);
    return 0;
}
