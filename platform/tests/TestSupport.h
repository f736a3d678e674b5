// Shared set-up for the layer's tests: a headless layer with one registered
// class and helpers to build DirectDraw objects the way the program does.
#pragma once

#include <ddraw.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "PlatformState.h"
#include "PlatformTesting.h"
#include "Presenter.h"

namespace test_support {

// Every message a test window receives, in order.
inline std::vector<MSG>& Received() {
    static std::vector<MSG> received;
    return received;
}

inline LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Received().push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(7);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

inline ATOM RegisterTestClass(const char* name, bool withMenu) {
    WNDCLASSEXA windowClass;
    std::memset(&windowClass, 0, sizeof(windowClass));
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    windowClass.lpszMenuName = withMenu ? MAKEINTRESOURCEA(109) : nullptr;
    windowClass.lpszClassName = name;
    return RegisterClassExA(&windowClass);
}

// A window whose client area is width x height, made as the program makes its own.
inline HWND CreateTestWindow(const char* className, int width, int height, bool withMenu) {
    RECT frame = {0, 0, width, height};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, withMenu ? TRUE : FALSE);
    return CreateWindowExA(0, className, "test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                           nullptr, nullptr);
}

inline DDSURFACEDESC PrimaryDescription() {
    DDSURFACEDESC description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    return description;
}

inline DDSURFACEDESC OverlayDescription(DWORD width, DWORD height) {
    DDSURFACEDESC description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    description.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    description.dwWidth = width;
    description.dwHeight = height;
    description.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    description.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    description.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
    description.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    return description;
}

inline DDSURFACEDESC EmptyDescription() {
    DDSURFACEDESC description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    return description;
}

// The DirectDraw set-up of the program, step by step, every step checked.
struct DirectDrawSetup {
    IDirectDraw2* directDraw = nullptr;
    IDirectDrawSurface* primary = nullptr;
    IDirectDrawSurface* overlay = nullptr;

    void Create(HWND window, DWORD width, DWORD height) {
        CreatePrimary(window);
        if (!primary) return;
        DDSURFACEDESC overlayDescription = OverlayDescription(width, height);
        ASSERT_EQ(directDraw->CreateSurface(&overlayDescription, &overlay, nullptr), DD_OK);
    }

    // Up to the primary surface: what both the overlay and the blit path start with.
    void CreatePrimary(HWND window) {
        CreateObject();
        if (!directDraw) return;
        ASSERT_EQ(directDraw->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC primaryDescription = PrimaryDescription();
        ASSERT_EQ(directDraw->CreateSurface(&primaryDescription, &primary, nullptr), DD_OK);
    }

    // The DirectDraw object through IDirectDraw2, the IDirectDraw reference given back.
    void CreateObject() {
        IDirectDraw* first = nullptr;
        ASSERT_EQ(DirectDrawCreate(nullptr, &first, nullptr), DD_OK);
        ASSERT_EQ(first->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&directDraw)),
                  DD_OK);
        first->Release();
    }

    // Shows the overlay, width x height, over the window's client area from its
    // top-left corner.
    HRESULT ShowOnClientArea(HWND window, LONG width, LONG height) {
        POINT origin = {0, 0};
        ClientToScreen(window, &origin);
        RECT destination = {origin.x, origin.y, origin.x + width, origin.y + height};
        return overlay->UpdateOverlay(nullptr, primary, &destination, DDOVER_SHOW, nullptr);
    }

    ~DirectDrawSetup() {
        if (overlay) overlay->Release();
        if (primary) primary->Release();
        if (directDraw) directDraw->Release();
    }
};

// A pixel of a window on a display, menu bar included (its top-left corner is
// (0, 0)), as its present path holds it: 0x00RRGGBB, or ~0u when unreadable.
inline uint32_t WindowPixel(HWND handle, int x, int y) {
    platform_internal::Window* window = platform_internal::LookUpWindow(handle);
    if (!window || !window->sdlWindow) return ~0u;
    uint32_t pixel = 0;
    return window->presenter->read(*window, SDL_Rect{x, y, 1, 1}, &pixel) ? pixel : ~0u;
}

// Lets SDL's events and the menu font's arrival be handled until the main
// window's bar is laid out in its font; false after 20 s without.
inline bool WaitForMenuBar() {
    for (int pass = 0; pass < 4000 && !platform_testing::MainMenuBar().drawn; ++pass) {
        platform_internal::PumpSdlEvents();
        if (!platform_testing::MainMenuBar().drawn) SDL_Delay(5);
    }
    return platform_testing::MainMenuBar().drawn;
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_testing::Reset();
        platform_testing::UseHeadless(true);
        Received().clear();
        RegisterTestClass("TEST", true);
    }
    void TearDown() override { platform_testing::Reset(); }
};

}  // namespace test_support
