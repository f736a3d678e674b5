// OverlayDisplay's way to the screen where the driver has no overlays: frames
// go into YV12 memory of our own, are converted into an RGB offscreen surface
// in the screen's pixel format and blitted, through a clipper on the window,
// onto the primary surface at the client area.
#pragma once

// clang-format off
#include <windows.h>  // first: the other Windows headers need its types
#include <ddraw.h>
// clang-format on

#include <cstdint>
#include <vector>

#include "Yv12ToRgb.h"

class BlitPath {
public:
    BlitPath();
    ~BlitPath();
    BlitPath(const BlitPath&) = delete;
    BlitPath& operator=(const BlitPath&) = delete;

    // Binds a clipper to the window on the primary surface (which stays the
    // caller's), makes the width x height RGB surface and a black picture, or,
    // after Release, keeps the picture it had.
    // Throws the message text (const char*, CP932) on failure, and on a screen
    // whose format the converter cannot write (palettes).
    void Init(IDirectDraw2* directDraw, IDirectDrawSurface* primary, HWND window, int width,
              int height);
    // Gives back the RGB surface and the clipper; again, it does nothing.
    void Release();

    // As OverlayDisplay's: Show and MoveTo blit the picture once it is shown
    // and placed, restoring lost surfaces; DDERR_WRONGMODE says they must be
    // made again.
    HRESULT Show(bool show);
    HRESULT MoveTo(int x, int y);
    // The YV12 memory, in the layout of an overlay's.
    void Lock(uint32_t& height, uint32_t& width, int32_t& pitch, void*& surface);
    HRESULT Unlock();
    HRESULT Repaint();

private:
    void AttachClipper(IDirectDraw2* directDraw, HWND window);
    void ChooseFormat();
    void CreateSurface(IDirectDraw2* directDraw, int width, int height);
    HRESULT ConvertPicture();
    HRESULT TryConvertPicture();
    HRESULT BlitPicture();
    HRESULT TryBlitPicture();

    IDirectDrawSurface* primarySurface;  // OverlayDisplay's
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
};
