// The DirectDraw objects through which decoded video reaches the screen: the
// DirectDraw object, the primary surface and one YV12 hardware overlay. Where
// the driver has no overlays, frames go into YV12 memory of our own instead,
// are converted into an RGB offscreen surface and blitted, through a clipper
// on the window, onto the primary surface at the client area.
#pragma once

// clang-format off
#include <windows.h>  // first: the other Windows headers need its types
#include <ddraw.h>
// clang-format on

#include <cstdint>
#include <vector>

#include "Yv12ToRgb.h"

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
    bool HasOverlaySupport();
    HRESULT CreatePrimarySurface();
    HRESULT CreateOverlaySurface(int width, int height);

    // The callers test ready before any of these. Show, MoveTo and Lock restore
    // lost surfaces (a display-mode change, the lock screen, a driver reset) and
    // show the overlay again where it was. Show shows or hides it where the last
    // MoveTo put it (the screen's top-left corner before any).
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
    HRESULT Repaint();

private:
    HRESULT PlaceOverlay(const RECT& destination);
    HRESULT UpdateOverlay();
    HRESULT RestoreSurfaces();
    void AttachClipper(HWND window);
    void ChooseBlitFormat();
    void CreateBlitSurface(int width, int height);
    HRESULT ConvertPicture();
    HRESULT TryConvertPicture();
    HRESULT BlitPicture();
    HRESULT TryBlitPicture();

    IDirectDraw2* directDraw;
    IDirectDrawSurface* primarySurface;
    IDirectDrawSurface* overlaySurface;
    DWORD overlayFlags;
    DDOVERLAYFX overlayFx;
    RECT overlayDestination;  // where the last Show or MoveTo put the overlay

    // The blit path, used when overlaySurface is null.
    IDirectDrawClipper* clipper;
    IDirectDrawSurface* blitSurface;  // RGB in the primary's pixel format
    RgbFormat blitFormat;
    std::vector<uint8_t> picture;       // YV12: Y, then V, then U at half the pitch
    std::vector<uint8_t> shownPicture;  // the picture last converted and blitted
    uint32_t pictureWidth;
    uint32_t pictureHeight;
    int32_t picturePitch;
    uint32_t failedPresents;  // in a row, by Unlock
    bool shown;
    bool placed;
    POINT position;  // the client area's top-left corner on the screen

public:
    bool ready;
};
