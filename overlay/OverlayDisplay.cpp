#include "OverlayDisplay.h"

#include <cstring>

#if defined(_WIN32) && !defined(_WIN64)
// 32-bit DirectDraw fills these by size: a wrong layout here breaks every call.
static_assert(sizeof(DDSURFACEDESC) == 108, "DDSURFACEDESC must be 108 bytes on 32-bit Windows");
static_assert(sizeof(DDCAPS) == 380, "DDCAPS must be 380 bytes on 32-bit Windows");
static_assert(sizeof(DDOVERLAYFX) == 56, "DDOVERLAYFX must be 56 bytes on 32-bit Windows");
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT must be 32 bytes on 32-bit Windows");
#endif

namespace {

// The overlay is never scaled: every UpdateOverlay uses rectangles of this size.
constexpr LONG kOverlayWidth = 640;
constexpr LONG kOverlayHeight = 480;

// Stored in CP932 (this file is compiled with -fexec-charset=CP932).
const char kDirectDrawCreateFailed[] = "DirectDrawCreateに失敗しました";
const char kQueryInterfaceFailed[] = "IID_IDirectDraw2の取得に失敗しました";
const char kGetCapsFailed[] = "GetCapsの呼び出しに失敗しました";
const char kCooperativeLevelFailed[] = "協調レベルの設定に失敗しました";
const char kPrimarySurfaceFailed[] = "プライマリサーフェイスの作成に失敗しました";
const char kOverlaySurfaceFailed[] = "オーバーレイサーフェスの作成に失敗しました";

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

RECT OverlayRect(LONG x, LONG y) { return RECT{x, y, x + kOverlayWidth, y + kOverlayHeight}; }

}  // namespace

OverlayDisplay::OverlayDisplay()
    : directDraw(nullptr),
      primarySurface(nullptr),
      overlaySurface(nullptr),
      overlayFlags(0),
      overlayDestination(OverlayRect(0, 0)),
      ready(false) {
    std::memset(&overlayFx, 0, sizeof(overlayFx));
    overlayFx.dwSize = sizeof(overlayFx);
}

OverlayDisplay::~OverlayDisplay() {
    if (overlaySurface) overlaySurface->Release();
    if (primarySurface) primarySurface->Release();
    if (directDraw) directDraw->Release();
}

void OverlayDisplay::Init(HWND window, int width, int height) {
    DirectDrawReleaser created;
    if (FAILED(DirectDrawCreate(nullptr, &created.object, nullptr))) throw kDirectDrawCreateFailed;
    if (FAILED(created.object->QueryInterface(IID_IDirectDraw2,
                                              reinterpret_cast<void**>(&directDraw)))) {
        throw kQueryInterfaceFailed;
    }
    created.Release();

    if (!HasOverlaySupport()) return;
    if (FAILED(directDraw->SetCooperativeLevel(window, DDSCL_NORMAL))) {
        throw kCooperativeLevelFailed;
    }
    CreatePrimarySurface();
    CreateOverlaySurface(width, height);
    ready = true;
}

bool OverlayDisplay::HasOverlaySupport() {
    DDCAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(caps);
    if (FAILED(directDraw->GetCaps(&caps, nullptr))) throw kGetCapsFailed;
    return (caps.dwCaps & DDCAPS_OVERLAY) != 0;
}

HRESULT OverlayDisplay::CreatePrimarySurface() {
    DDSURFACEDESC description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    HRESULT result = directDraw->CreateSurface(&description, &primarySurface, nullptr);
    if (FAILED(result)) throw kPrimarySurfaceFailed;
    return result;
}

HRESULT OverlayDisplay::CreateOverlaySurface(int width, int height) {
    DDSURFACEDESC description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    description.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    description.dwHeight = height;
    description.dwWidth = width;
    description.ddpfPixelFormat.dwSize = sizeof(description.ddpfPixelFormat);
    description.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    description.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
    description.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    HRESULT result = directDraw->CreateSurface(&description, &overlaySurface, nullptr);
    if (FAILED(result)) throw kOverlaySurfaceFailed;
    return result;
}

HRESULT OverlayDisplay::Show(bool show) {
    if (show) {
        overlayFlags = (overlayFlags & ~DDOVER_HIDE) | DDOVER_SHOW;
    } else {
        overlayFlags = (overlayFlags & ~DDOVER_SHOW) | DDOVER_HIDE;
    }
    return PlaceOverlay(OverlayRect(0, 0));
}

HRESULT OverlayDisplay::MoveTo(int x, int y) { return PlaceOverlay(OverlayRect(x, y)); }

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
// kept, so the next frame copied fills it.
HRESULT OverlayDisplay::RestoreSurfaces() {
    HRESULT result = primarySurface->Restore();
    if (SUCCEEDED(result)) result = overlaySurface->Restore();
    if (SUCCEEDED(result)) result = UpdateOverlay();
    return result;
}

bool OverlayDisplay::Lock(uint32_t& height, uint32_t& width, int32_t& pitch, void*& surface) {
    DDSURFACEDESC description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    HRESULT result = overlaySurface->Lock(nullptr, &description, DDLOCK_WAIT, nullptr);
    if (result == DDERR_SURFACELOST) {
        RestoreSurfaces();
        result = overlaySurface->Lock(nullptr, &description, DDLOCK_WAIT, nullptr);
    }
    if (FAILED(result)) return false;
    height = description.dwHeight;
    width = description.dwWidth;
    pitch = description.lPitch;
    surface = description.lpSurface;
    return true;
}

HRESULT OverlayDisplay::Unlock() { return overlaySurface->Unlock(nullptr); }
