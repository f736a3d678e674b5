// A DirectDraw surface: the primary surface that stands for the screen, a
// YV12 overlay whose memory this layer owns and shows through the window's
// presenter, or an RGB offscreen surface blitted into windows.
#pragma once

#include <ddraw.h>

#include <cstdint>
#include <vector>

#include "ComObject.h"
#include "PlatformState.h"

namespace platform_internal {

class ClipperObject;

constexpr DWORD kYv12 = MAKEFOURCC('Y', 'V', '1', '2');
// Drivers pad the pitch; so does this layer, so that code taking the width for
// the pitch shears the picture here as it would on Windows.
constexpr uint32_t kPitchAlignment = 64;

class SurfaceObject final : public ComObject<SurfaceObject, IDirectDrawSurface> {
public:
    enum class Kind { Primary, Overlay, Offscreen };

    explicit SurfaceObject(Kind surfaceKind);
    ~SurfaceObject();

    void AllocateRgb(uint32_t newWidth, uint32_t newHeight, const DDPIXELFORMAT& newFormat,
                     bool inVideoMemory);

    // Lays out Y, then V, then U, the chroma planes at half the pitch.
    void AllocateYv12(uint32_t newWidth, uint32_t newHeight);
    void FillBlack();

    // Video memory taken away by the system: the overlay no longer shows.
    // System memory stays.
    void Lose();

    // Binds the overlay to a window, whose presenter makes what it needs for it.
    bool Attach(Window* target);

    bool IsOn(HWND target) const { return window == target; }

    // Without a clipper, a Blt to the primary shows in this window.
    void BindTo(HWND target) { window = target; }

    void Detach();

    HRESULT STDMETHODCALLTYPE Lock(LPRECT rect, LPDDSURFACEDESC description, DWORD flags,
                                   HANDLE) override;

    HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC description) override;
    HRESULT STDMETHODCALLTYPE SetClipper(LPDIRECTDRAWCLIPPER newClipper) override;
    HRESULT STDMETHODCALLTYPE Blt(LPRECT destinationRect, LPDIRECTDRAWSURFACE sourceSurface,
                                  LPRECT sourceRect, DWORD flags, LPDDBLTFX effects) override;
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID) override;
    HRESULT STDMETHODCALLTYPE UpdateOverlay(LPRECT sourceRect, LPDIRECTDRAWSURFACE destination,
                                            LPRECT destinationRect, DWORD flags,
                                            LPDDOVERLAYFX effects) override;
    HRESULT STDMETHODCALLTYPE Restore() override;

    // Where this overlay shows in the window, if it shows there at all.
    bool PlaceIn(const Window& target, OverlayPicture* picture) const;

    const Kind kind;
    const uint32_t displayMode;  // the display-mode changes before it was made
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> memory;
    bool locked = false;
    bool lost = false;
    bool shown = false;
    bool framePresented = false;  // unlocked while shown: its first picture went out
    bool placed = false;
    RECT overlaySource = {0, 0, 0, 0};
    RECT overlayDestination = {0, 0, 0, 0};  // in screen coordinates
    HWND window = nullptr;

private:
    HRESULT UpdateOverlayChecked(LPRECT sourceRect, const SurfaceObject* primary,
                                 LPRECT destinationRect, DWORD flags, LPDDOVERLAYFX effects);

    void Describe(LPDDSURFACEDESC description) const;
    LONG DescribedWidth() const;
    LONG DescribedHeight() const;

    // The window a Blt to the primary draws into.
    Window* BlitTarget() const;

    HRESULT BltChecked(LPRECT destinationRect, LPDIRECTDRAWSURFACE sourceSurface, LPRECT sourceRect,
                       DWORD flags, LPDDBLTFX effects);

    // Offscreen to offscreen of the same format, nearest pixel.
    void StretchInto(const SurfaceObject& source, const RECT& from, const RECT& to);

    // The bounds of the tiles whose fingerprints differ between newTiles and
    // uploadedTiles, within the picture; empty when none do.
    RECT ChangedTiles() const;

    // Tile fingerprints (TileFingerprints) of what the window's presenter was
    // last given, and of the memory now.
    std::vector<uint64_t> uploadedTiles;
    std::vector<uint64_t> newTiles;
    DDPIXELFORMAT format = {};  // of an offscreen surface
    bool videoMemory = true;
    ClipperObject* clipper = nullptr;
};

}  // namespace platform_internal
