// The DirectDraw objects through which decoded video reaches the screen: the
// DirectDraw object, the primary surface and one YV12 hardware overlay.
#pragma once

// clang-format off
#include <windows.h>  // first: the other Windows headers need its types
#include <ddraw.h>
// clang-format on

#include <cstdint>

class OverlayDisplay {
public:
    OverlayDisplay();
    ~OverlayDisplay();
    OverlayDisplay(const OverlayDisplay&) = delete;
    OverlayDisplay& operator=(const OverlayDisplay&) = delete;

    // Creates the DirectDraw object and, when the driver has hardware overlays,
    // the primary surface and a width x height YV12 overlay. Throws the message
    // text (const char*, CP932) on failure; without overlay support it returns
    // with ready left false.
    void Init(HWND window, int width, int height);
    bool HasOverlaySupport();
    HRESULT CreatePrimarySurface();
    HRESULT CreateOverlaySurface(int width, int height);

    // The callers test ready before any of these. Show, MoveTo and Lock restore
    // lost surfaces (a display-mode change, the lock screen, a driver reset) and
    // show the overlay again where it was.
    HRESULT Show(bool show);
    HRESULT MoveTo(int x, int y);
    // Locks the whole overlay; the out-parameters are written only on success.
    bool Lock(uint32_t& height, uint32_t& width, int32_t& pitch, void*& surface);
    HRESULT Unlock();

private:
    HRESULT PlaceOverlay(const RECT& destination);
    HRESULT UpdateOverlay();
    HRESULT RestoreSurfaces();

    IDirectDraw2* directDraw;
    IDirectDrawSurface* primarySurface;
    IDirectDrawSurface* overlaySurface;
    DWORD overlayFlags;
    DDOVERLAYFX overlayFx;
    RECT overlayDestination;  // where the last Show or MoveTo put the overlay

public:
    bool ready;
};
