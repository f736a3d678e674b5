// What the overlay and the blit path both hand to DirectDraw: the fixed
// 640 x 480 rectangle and the surface descriptions.
#pragma once

// clang-format off
#include <windows.h>  // first: the other Windows headers need its types
#include <ddraw.h>
// clang-format on

#include <cstring>

// The overlay is never scaled: every UpdateOverlay uses rectangles of this size.
constexpr LONG kOverlayWidth = 640;
constexpr LONG kOverlayHeight = 480;

inline RECT OverlayRect(LONG x, LONG y) {
    return RECT{x, y, x + kOverlayWidth, y + kOverlayHeight};
}

// A zeroed description with its size set, as every DirectDraw call takes it.
inline DDSURFACEDESC EmptyDescription() {
    DDSURFACEDESC description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    return description;
}

// A surface of this size in a pixel format the caller fills in.
inline DDSURFACEDESC SizedDescription(int width, int height) {
    DDSURFACEDESC description = EmptyDescription();
    description.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    description.dwHeight = height;
    description.dwWidth = width;
    description.ddpfPixelFormat.dwSize = sizeof(description.ddpfPixelFormat);
    return description;
}
