#include "BlitPath.h"

#include <algorithm>

#include "ClipCopy.h"
#include "SurfaceDescriptions.h"

namespace {

#include "OverlayMessages.h"  // the error texts in code page 932

// A Blt that fails this many times in a row, for a reason other than lost
// surfaces, will not work: 0.4 s of frames at 25 a second.
constexpr uint32_t kMostFailedPresents = 10;

constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;

// The YV12 memory: Y, then V, then U, each chroma plane at half the pitch.
size_t LumaBytes(int32_t pitch, uint32_t height) { return static_cast<size_t>(pitch) * height; }
size_t ChromaPlaneBytes(int32_t pitch, uint32_t height) {
    return static_cast<size_t>(pitch / 2) * ((height + 1) / 2);
}

}  // namespace

BlitPath::BlitPath()
    : primarySurface(nullptr),
      clipper(nullptr),
      blitSurface(nullptr),
      blitFormat(kXrgb8888),
      pictureWidth(0),
      pictureHeight(0),
      picturePitch(0),
      failedPresents(0),
      shown(false),
      placed(false),
      position{0, 0} {}

BlitPath::~BlitPath() { Release(); }

void BlitPath::Release() {
    if (blitSurface) blitSurface->Release();
    if (clipper) clipper->Release();
    blitSurface = nullptr;
    clipper = nullptr;
    shownPicture.clear();  // nothing of it is on the screen any more
}

void BlitPath::Init(IDirectDraw2* directDraw, IDirectDrawSurface* primary, HWND window, int width,
                    int height) {
    primarySurface = primary;
    // Blt to the primary surface writes over whatever covers the window
    // unless a clipper bound to the window cuts it.
    AttachClipper(directDraw, window);
    ChooseFormat();
    CreateSurface(directDraw, width, height);
}

void BlitPath::AttachClipper(IDirectDraw2* directDraw, HWND window) {
    if (FAILED(directDraw->CreateClipper(0, &clipper, nullptr)) ||
        FAILED(clipper->SetHWnd(0, window)) || FAILED(primarySurface->SetClipper(clipper))) {
        throw kPrimarySurfaceFailed;
    }
}

// Blt does not convert between pixel formats, so the RGB surface takes the
// screen's: any packed RGB the converter writes; a palette cannot be served.
void BlitPath::ChooseFormat() {
    DDSURFACEDESC screen = EmptyDescription();
    if (FAILED(primarySurface->GetSurfaceDesc(&screen))) throw kPrimarySurfaceFailed;
    const DDPIXELFORMAT& format = screen.ddpfPixelFormat;
    blitFormat =
        RgbFormat{format.dwRGBBitCount, format.dwRBitMask, format.dwGBitMask, format.dwBBitMask};
    if (format.dwFlags != DDPF_RGB || !CanConvertTo(blitFormat)) throw kPixelFormatUnsupported;
}

void BlitPath::CreateSurface(IDirectDraw2* directDraw, int width, int height) {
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

    // A black picture until the first frame; made again (after a display-mode
    // change), the surface takes the picture it had.
    pictureWidth = width;
    pictureHeight = height;
    picturePitch = static_cast<int32_t>((pictureWidth + 15) & ~15u);
    const size_t lumaSize = LumaBytes(picturePitch, pictureHeight);
    const size_t chromaSize = ChromaPlaneBytes(picturePitch, pictureHeight);
    if (picture.size() != lumaSize + 2 * chromaSize) {
        picture.assign(lumaSize + 2 * chromaSize, kNeutralChroma);
        std::fill_n(picture.begin(), lumaSize, kBlackLuma);
    }
    ConvertPicture();
}

HRESULT BlitPath::ConvertPicture() {
    HRESULT result = TryConvertPicture();
    if (result == DDERR_SURFACELOST) {
        // After a display-mode change it cannot come back (DDERR_WRONGMODE).
        result = blitSurface->Restore();
        if (SUCCEEDED(result)) result = TryConvertPicture();
    }
    return result;
}

HRESULT BlitPath::TryConvertPicture() {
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

HRESULT BlitPath::BlitPicture() {
    if (!shown || !placed) return DD_OK;
    HRESULT result = TryBlitPicture();
    if (result == DDERR_SURFACELOST) {
        // Either surface may be the lost one; a video memory surface comes
        // back empty, so the picture is converted again.
        result = primarySurface->Restore();
        if (SUCCEEDED(result)) result = ConvertPicture();
        if (SUCCEEDED(result)) result = TryBlitPicture();
    }
    return result;
}

HRESULT BlitPath::TryBlitPicture() {
    DDSURFACEDESC screen = EmptyDescription();
    HRESULT result = primarySurface->GetSurfaceDesc(&screen);
    if (FAILED(result)) return result;
    // The clipper cuts the destination to the window, but Blt refuses what is
    // left if it still reaches off the screen (a window dragged past an edge),
    // and without a clipper any destination off it: cut it to the screen and
    // the source in proportion.
    const ClippedCopy visible =
        ClipCopy(RECT{0, 0, static_cast<LONG>(pictureWidth), static_cast<LONG>(pictureHeight)},
                 OverlayRect(position.x, position.y), static_cast<LONG>(screen.dwWidth),
                 static_cast<LONG>(screen.dwHeight));
    if (!visible.visible) return DD_OK;
    RECT source = visible.source;
    RECT target = visible.target;
    return primarySurface->Blt(&target, blitSurface, &source, DDBLT_WAIT, nullptr);
}

HRESULT BlitPath::Show(bool show) {
    shown = show;
    return BlitPicture();
}

HRESULT BlitPath::MoveTo(int x, int y) {
    position = POINT{x, y};
    placed = true;
    return BlitPicture();
}

void BlitPath::Lock(uint32_t& height, uint32_t& width, int32_t& pitch, void*& surface) {
    height = pictureHeight;
    width = pictureWidth;
    pitch = picturePitch;
    surface = picture.data();
}

HRESULT BlitPath::Unlock() {
    // Passes that copied no frame (a dropped frame, one not yet due) cost no
    // conversion: the screen already shows the picture, or WM_PAINT redraws it.
    if (picture == shownPicture) return DD_OK;
    HRESULT result = ConvertPicture();
    if (SUCCEEDED(result)) result = BlitPicture();
    if (SUCCEEDED(result)) {
        shownPicture = picture;
        failedPresents = 0;
    } else if (result != DDERR_SURFACELOST && result != DDERR_WRONGMODE &&
               ++failedPresents >= kMostFailedPresents) {
        // Lost surfaces come back (after the lock screen), or are made again
        // (after a display-mode change); anything else would leave the window
        // black for good.
        throw kBltFailed;
    }
    return result;
}

HRESULT BlitPath::Repaint() { return BlitPicture(); }
