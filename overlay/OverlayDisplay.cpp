#include "OverlayDisplay.h"

#include <algorithm>
#include <cstring>

#include "ClipCopy.h"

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

RECT OverlayRect(LONG x, LONG y) { return RECT{x, y, x + kOverlayWidth, y + kOverlayHeight}; }

// A Blt that fails this many times in a row, for a reason other than lost
// surfaces, will not work: 0.4 s of frames at 25 a second.
constexpr uint32_t kMostFailedPresents = 10;

constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;

// A zeroed description with its size set, as every DirectDraw call takes it.
DDSURFACEDESC EmptyDescription() {
    DDSURFACEDESC description;
    std::memset(&description, 0, sizeof(description));
    description.dwSize = sizeof(description);
    return description;
}

// A surface of this size in a pixel format the caller fills in.
DDSURFACEDESC SizedDescription(int width, int height) {
    DDSURFACEDESC description = EmptyDescription();
    description.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    description.dwHeight = height;
    description.dwWidth = width;
    description.ddpfPixelFormat.dwSize = sizeof(description.ddpfPixelFormat);
    return description;
}

// The blit path's YV12 memory: Y, then V, then U, each chroma plane at half the pitch.
size_t LumaBytes(int32_t pitch, uint32_t height) { return static_cast<size_t>(pitch) * height; }
size_t ChromaPlaneBytes(int32_t pitch, uint32_t height) {
    return static_cast<size_t>(pitch / 2) * ((height + 1) / 2);
}

}  // namespace

OverlayDisplay::OverlayDisplay()
    : directDraw(nullptr),
      primarySurface(nullptr),
      overlaySurface(nullptr),
      overlayFlags(0),
      overlayDestination(OverlayRect(0, 0)),
      clipper(nullptr),
      blitSurface(nullptr),
      blitFormat(kXrgb8888),
      pictureWidth(0),
      pictureHeight(0),
      picturePitch(0),
      failedPresents(0),
      shown(false),
      placed(false),
      position{0, 0},
      ready(false) {
    std::memset(&overlayFx, 0, sizeof(overlayFx));
    overlayFx.dwSize = sizeof(overlayFx);
}

OverlayDisplay::~OverlayDisplay() {
    if (blitSurface) blitSurface->Release();
    if (clipper) clipper->Release();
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

    const bool overlays = HasOverlaySupport();
    if (FAILED(directDraw->SetCooperativeLevel(window, DDSCL_NORMAL))) {
        throw kCooperativeLevelFailed;
    }
    CreatePrimarySurface();
    if (overlays) {
        CreateOverlaySurface(width, height);
    } else {
        // Blt to the primary surface writes over whatever covers the window
        // unless a clipper bound to the window cuts it.
        AttachClipper(window);
        ChooseBlitFormat();
        CreateBlitSurface(width, height);
    }
    ready = true;
}

void OverlayDisplay::AttachClipper(HWND window) {
    if (FAILED(directDraw->CreateClipper(0, &clipper, nullptr)) ||
        FAILED(clipper->SetHWnd(0, window)) || FAILED(primarySurface->SetClipper(clipper))) {
        throw kPrimarySurfaceFailed;
    }
}

// Blt does not convert between pixel formats, so the RGB surface takes the
// screen's: any packed RGB the converter writes; a palette cannot be served.
void OverlayDisplay::ChooseBlitFormat() {
    DDSURFACEDESC screen = EmptyDescription();
    if (FAILED(primarySurface->GetSurfaceDesc(&screen))) throw kPrimarySurfaceFailed;
    const DDPIXELFORMAT& format = screen.ddpfPixelFormat;
    blitFormat =
        RgbFormat{format.dwRGBBitCount, format.dwRBitMask, format.dwGBitMask, format.dwBBitMask};
    if (format.dwFlags != DDPF_RGB || !CanConvertTo(blitFormat)) throw kPixelFormatUnsupported;
}

void OverlayDisplay::CreateBlitSurface(int width, int height) {
    DDSURFACEDESC description = SizedDescription(width, height);
    description.ddpfPixelFormat.dwFlags = DDPF_RGB;
    description.ddpfPixelFormat.dwRGBBitCount = blitFormat.bitsPerPixel;
    description.ddpfPixelFormat.dwRBitMask = blitFormat.redMask;
    description.ddpfPixelFormat.dwGBitMask = blitFormat.greenMask;
    description.ddpfPixelFormat.dwBBitMask = blitFormat.blueMask;
    description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    if (FAILED(directDraw->CreateSurface(&description, &blitSurface, nullptr))) {
        description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        if (FAILED(directDraw->CreateSurface(&description, &blitSurface, nullptr))) {
            throw kOverlaySurfaceFailed;
        }
    }

    // A black picture until the first frame.
    pictureWidth = width;
    pictureHeight = height;
    picturePitch = static_cast<int32_t>((pictureWidth + 15) & ~15u);
    const size_t lumaSize = LumaBytes(picturePitch, pictureHeight);
    const size_t chromaSize = ChromaPlaneBytes(picturePitch, pictureHeight);
    picture.assign(lumaSize + 2 * chromaSize, kNeutralChroma);
    std::fill_n(picture.begin(), lumaSize, kBlackLuma);
    ConvertPicture();
}

HRESULT OverlayDisplay::ConvertPicture() {
    HRESULT result = TryConvertPicture();
    if (result == DDERR_SURFACELOST) {
        blitSurface->Restore();
        result = TryConvertPicture();
    }
    return result;
}

HRESULT OverlayDisplay::TryConvertPicture() {
    DDSURFACEDESC description = EmptyDescription();
    HRESULT result =
        blitSurface->Lock(nullptr, &description, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
    if (FAILED(result)) return result;
    const size_t lumaSize = LumaBytes(picturePitch, pictureHeight);
    const size_t chromaSize = ChromaPlaneBytes(picturePitch, pictureHeight);
    const Yv12Planes planes = {picture.data(), picture.data() + lumaSize + chromaSize,
                               picture.data() + lumaSize, picturePitch, picturePitch / 2};
    ConvertYv12ToRgb(planes, std::min<uint32_t>(pictureWidth, description.dwWidth),
                     std::min<uint32_t>(pictureHeight, description.dwHeight), blitFormat,
                     description.lpSurface, description.lPitch);
    return blitSurface->Unlock(nullptr);
}

HRESULT OverlayDisplay::BlitPicture() {
    if (!shown || !placed) return DD_OK;
    HRESULT result = TryBlitPicture();
    if (result == DDERR_SURFACELOST) {
        // Either surface may be the lost one; a video memory surface comes
        // back empty, so the picture is converted again.
        primarySurface->Restore();
        result = ConvertPicture();
        if (SUCCEEDED(result)) result = TryBlitPicture();
    }
    return result;
}

HRESULT OverlayDisplay::TryBlitPicture() {
    DDSURFACEDESC screen = EmptyDescription();
    HRESULT result = primarySurface->GetSurfaceDesc(&screen);
    if (FAILED(result)) return result;
    // Blt refuses a destination that reaches off the primary surface, even
    // with a clipper: cut it to the screen and the source in proportion.
    const ClippedCopy visible =
        ClipCopy(RECT{0, 0, static_cast<LONG>(pictureWidth), static_cast<LONG>(pictureHeight)},
                 OverlayRect(position.x, position.y), static_cast<LONG>(screen.dwWidth),
                 static_cast<LONG>(screen.dwHeight));
    if (!visible.visible) return DD_OK;
    RECT source = visible.source;
    RECT target = visible.target;
    return primarySurface->Blt(&target, blitSurface, &source, DDBLT_WAIT, nullptr);
}

bool OverlayDisplay::HasOverlaySupport() {
    DDCAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(caps);
    if (FAILED(directDraw->GetCaps(&caps, nullptr))) throw kGetCapsFailed;
    return (caps.dwCaps & DDCAPS_OVERLAY) != 0;
}

HRESULT OverlayDisplay::CreatePrimarySurface() {
    DDSURFACEDESC description = EmptyDescription();
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    HRESULT result = directDraw->CreateSurface(&description, &primarySurface, nullptr);
    if (FAILED(result)) throw kPrimarySurfaceFailed;
    return result;
}

HRESULT OverlayDisplay::CreateOverlaySurface(int width, int height) {
    DDSURFACEDESC description = SizedDescription(width, height);
    description.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    description.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
    description.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    HRESULT result = directDraw->CreateSurface(&description, &overlaySurface, nullptr);
    if (FAILED(result)) throw kOverlaySurfaceFailed;
    return result;
}

HRESULT OverlayDisplay::Show(bool show) {
    if (!overlaySurface) {
        shown = show;
        return BlitPicture();
    }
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
    if (!overlaySurface) {
        position = POINT{x, y};
        placed = true;
        return BlitPicture();
    }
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
// kept, so the next frame copied fills it.
HRESULT OverlayDisplay::RestoreSurfaces() {
    HRESULT result = primarySurface->Restore();
    if (SUCCEEDED(result)) result = overlaySurface->Restore();
    if (SUCCEEDED(result)) result = UpdateOverlay();
    return result;
}

bool OverlayDisplay::Lock(uint32_t& height, uint32_t& width, int32_t& pitch, void*& surface) {
    if (!overlaySurface) {
        height = pictureHeight;
        width = pictureWidth;
        pitch = picturePitch;
        surface = picture.data();
        return true;
    }
    DDSURFACEDESC description = EmptyDescription();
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

HRESULT OverlayDisplay::Unlock() {
    if (overlaySurface) return overlaySurface->Unlock(nullptr);
    // Passes that copied no frame (a dropped frame, one not yet due) cost no
    // conversion: the screen already shows the picture, or WM_PAINT redraws it.
    if (picture == shownPicture) return DD_OK;
    HRESULT result = ConvertPicture();
    if (SUCCEEDED(result)) result = BlitPicture();
    if (SUCCEEDED(result)) {
        shownPicture = picture;
        failedPresents = 0;
    } else if (result != DDERR_SURFACELOST && ++failedPresents >= kMostFailedPresents) {
        // Lost surfaces come back (after the lock screen, a mode change);
        // anything else would leave the window black for good.
        throw kBltFailed;
    }
    return result;
}

HRESULT OverlayDisplay::Repaint() { return overlaySurface ? DD_OK : BlitPicture(); }
