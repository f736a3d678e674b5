#include "OverlayDisplay.h"

#include <cstring>

#include "SurfaceDescriptions.h"

#if defined(_WIN32) && !defined(_WIN64)
// 32-bit DirectDraw fills these by size: a wrong layout here breaks every call.
static_assert(sizeof(DDSURFACEDESC) == 108, "DDSURFACEDESC must be 108 bytes on 32-bit Windows");
static_assert(sizeof(DDCAPS) == 380, "DDCAPS must be 380 bytes on 32-bit Windows");
static_assert(sizeof(DDOVERLAYFX) == 56, "DDOVERLAYFX must be 56 bytes on 32-bit Windows");
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT must be 32 bytes on 32-bit Windows");
#endif

namespace {

#include "OverlayMessages.h"  // the error texts in code page 932

// Gives back the temporary IDirectDraw reference however Init is left.
struct DirectDrawReleaser {
    IDirectDraw* object = nullptr;
    ~DirectDrawReleaser() { Release(); }
    void Release() {
        if (object) {
            object->Release();
            object = nullptr;
        }
    }
};

}  // namespace

OverlayDisplay::OverlayDisplay()
    : directDraw(nullptr),
      primarySurface(nullptr),
      overlaySurface(nullptr),
      overlayFlags(0),
      overlayDestination(OverlayRect(0, 0)),
      window(nullptr),
      surfaceWidth(0),
      surfaceHeight(0),
      ready(false) {
    std::memset(&overlayFx, 0, sizeof(overlayFx));
    overlayFx.dwSize = sizeof(overlayFx);
}

OverlayDisplay::~OverlayDisplay() {
    blitPath.Release();
    if (overlaySurface) overlaySurface->Release();
    if (primarySurface) primarySurface->Release();
    if (directDraw) directDraw->Release();
}

void OverlayDisplay::Init(HWND mainWindow, int width, int height) {
    window = mainWindow;
    surfaceWidth = width;
    surfaceHeight = height;
    DirectDrawReleaser created;
    if (FAILED(DirectDrawCreate(nullptr, &created.object, nullptr))) throw kDirectDrawCreateFailed;
    if (FAILED(created.object->QueryInterface(IID_IDirectDraw2,
                                              reinterpret_cast<void**>(&directDraw)))) {
        throw kQueryInterfaceFailed;
    }
    created.Release();

    const bool overlays = HasOverlaySupport();
    if (FAILED(directDraw->SetCooperativeLevel(window, DDSCL_NORMAL))) {
        throw kCooperativeLevelFailed;
    }
    CreateSurfaces(overlays);
    ready = true;
}

void OverlayDisplay::CreateSurfaces(bool overlays) {
    CreatePrimarySurface();
    if (overlays) {
        CreateOverlaySurface(surfaceWidth, surfaceHeight);
    } else {
        blitPath.Init(directDraw, primarySurface, window, surfaceWidth, surfaceHeight);
    }
}

bool OverlayDisplay::HasOverlaySupport() {
    DDCAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(caps);
    if (FAILED(directDraw->GetCaps(&caps, nullptr))) throw kGetCapsFailed;
    return (caps.dwCaps & DDCAPS_OVERLAY) != 0;
}

void OverlayDisplay::CreatePrimarySurface() {
    DDSURFACEDESC description = EmptyDescription();
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (FAILED(directDraw->CreateSurface(&description, &primarySurface, nullptr))) {
        throw kPrimarySurfaceFailed;
    }
}

void OverlayDisplay::CreateOverlaySurface(int width, int height) {
    DDSURFACEDESC description = SizedDescription(width, height);
    description.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    description.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
    description.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    if (FAILED(directDraw->CreateSurface(&description, &overlaySurface, nullptr))) {
        throw kOverlaySurfaceFailed;
    }
}

HRESULT OverlayDisplay::Show(bool show) {
    if (!overlaySurface) return blitPath.Show(show);
    if (show) {
        overlayFlags = (overlayFlags & ~DDOVER_HIDE) | DDOVER_SHOW;
    } else {
        overlayFlags = (overlayFlags & ~DDOVER_SHOW) | DDOVER_HIDE;
    }
    // Where MoveTo put it: an overlay shown at the screen's corner first and
    // moved after would flash there for a frame.
    return PlaceOverlay(overlayDestination);
}

HRESULT OverlayDisplay::MoveTo(int x, int y) {
    if (!overlaySurface) return blitPath.MoveTo(x, y);
    return PlaceOverlay(OverlayRect(x, y));
}

HRESULT OverlayDisplay::PlaceOverlay(const RECT& destination) {
    overlayDestination = destination;
    const HRESULT result = UpdateOverlay();
    return result == DDERR_SURFACELOST ? RestoreSurfaces() : result;
}

HRESULT OverlayDisplay::UpdateOverlay() {
    RECT source = OverlayRect(0, 0);
    RECT destination = overlayDestination;
    return overlaySurface->UpdateOverlay(&source, primarySurface, &destination, overlayFlags,
                                         &overlayFx);
}

// A restored overlay is hidden until it is shown again; its memory is not
// kept, so the next frame copied fills it. DDERR_WRONGMODE: they must be made
// again.
HRESULT OverlayDisplay::RestoreSurfaces() {
    HRESULT result = primarySurface->Restore();
    if (SUCCEEDED(result)) result = overlaySurface->Restore();
    if (SUCCEEDED(result)) result = UpdateOverlay();
    return result;
}

// No surface comes back from a display-mode change: they are made again as
// Init made them, the overlay shown where the window last put it, the blit
// path's in the primary's new format with the picture it had. Not ready
// meanwhile, so that an error leaves nothing half-made in use.
void OverlayDisplay::RemakeSurfaces() {
    ready = false;
    blitPath.Release();
    const bool overlays = overlaySurface != nullptr;
    if (overlaySurface) overlaySurface->Release();
    primarySurface->Release();
    overlaySurface = nullptr;
    primarySurface = nullptr;
    CreateSurfaces(overlays);
    if (overlays) UpdateOverlay();
    ready = true;
}

bool OverlayDisplay::Lock(uint32_t& height, uint32_t& width, int32_t& pitch, void*& surface) {
    if (!overlaySurface) {
        blitPath.Lock(height, width, pitch, surface);
        return true;
    }
    DDSURFACEDESC description = EmptyDescription();
    HRESULT result = overlaySurface->Lock(nullptr, &description, DDLOCK_WAIT, nullptr);
    if (result == DDERR_SURFACELOST) {
        if (RestoreSurfaces() == DDERR_WRONGMODE) RemakeSurfaces();
        result = overlaySurface->Lock(nullptr, &description, DDLOCK_WAIT, nullptr);
    }
    if (FAILED(result)) return false;
    height = description.dwHeight;
    width = description.dwWidth;
    pitch = description.lPitch;
    surface = description.lpSurface;
    return true;
}

HRESULT OverlayDisplay::Unlock() {
    if (overlaySurface) return overlaySurface->Unlock(nullptr);
    HRESULT result = blitPath.Unlock();
    if (result == DDERR_WRONGMODE) {
        RemakeSurfaces();
        result = blitPath.Unlock();
    }
    return result;
}

HRESULT OverlayDisplay::Repaint() {
    if (overlaySurface) return DD_OK;
    HRESULT result = blitPath.Repaint();
    if (result == DDERR_WRONGMODE) {
        // Windows repaints after a display-mode change: the last picture comes
        // back even when no frame follows (played out, a slow clip).
        RemakeSurfaces();
        result = blitPath.Repaint();
    }
    return result;
}
