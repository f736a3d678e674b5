// The DirectDraw objects through which decoded video reaches the screen: the
// DirectDraw object, the primary surface and one YV12 hardware overlay. Where
// the driver has no overlays, the blit path (BlitPath) shows the frames
// instead, and the operations below hand over to it.
#pragma once

// clang-format off
#include <windows.h>  // first: the other Windows headers need its types
#include <ddraw.h>
// clang-format on

#include <cstdint>

#include "BlitPath.h"

class OverlayDisplay {
public:
    OverlayDisplay();
    ~OverlayDisplay();
    OverlayDisplay(const OverlayDisplay&) = delete;
    OverlayDisplay& operator=(const OverlayDisplay&) = delete;

    // Creates the DirectDraw object, the primary surface and either a width x
    // height YV12 overlay or, without overlay support, the blit path's clipper
    // and RGB surface, in the screen's pixel format. Throws the message text
    // (const char*, CP932) on failure, and on a screen whose format the blit
    // path cannot serve (palettes).
    void Init(HWND window, int width, int height);

    // The callers test ready before any of these. Show, MoveTo and Lock restore
    // lost surfaces (the lock screen, a driver reset) and show the overlay again
    // where it was. Show shows or hides it where the last MoveTo put it (the
    // screen's top-left corner before any). After a display-mode change, which
    // no surface survives, Lock (on the blit path Unlock and Repaint) makes them
    // again as Init did, in the screen's new format, and throws Init's messages.
    HRESULT Show(bool show);
    HRESULT MoveTo(int x, int y);
    // Locks the whole overlay, or hands out the blit path's YV12 memory of the
    // same layout; the out-parameters are written only on success.
    bool Lock(uint32_t& height, uint32_t& width, int32_t& pitch, void*& surface);
    // On the blit path: converts the picture and blits it to the window, unless
    // it is the one already shown. Throws the message text when that has kept
    // failing (other than for lost surfaces).
    HRESULT Unlock();
    // Blits the last picture again (an overlay needs nothing): for WM_PAINT.
    // Makes lost surfaces again after a display-mode change, and throws as
    // Init does.
    HRESULT Repaint();

private:
    bool HasOverlaySupport();
    void CreateSurfaces(bool overlays);
    void CreatePrimarySurface();
    void CreateOverlaySurface(int width, int height);
    HRESULT PlaceOverlay(const RECT& destination);
    HRESULT UpdateOverlay();
    HRESULT RestoreSurfaces();
    void RemakeSurfaces();

    IDirectDraw2* directDraw;
    IDirectDrawSurface* primarySurface;
    IDirectDrawSurface* overlaySurface;
    DWORD overlayFlags;
    DDOVERLAYFX overlayFx;
    RECT overlayDestination;  // where the last Show or MoveTo put the overlay
    HWND window;              // Init's, for surfaces made again
    int surfaceWidth;
    int surfaceHeight;

    BlitPath blitPath;  // used when overlaySurface is null

public:
    bool ready;
};
