/*
 * Implements DirectDraw surfaces: RGB offscreen ones, YV12 overlays, and the primary, which is
 * described by the current screen. Pixels written between Lock and Unlock reach a window when
 * Unlock finds tiles whose fingerprints changed; UpdateOverlay decides whether and where an
 * overlay appears; Blt copies offscreen pixels to a window or to another surface. Surfaces enter
 * themselves in the list of the shared State, and the functions at the end walk it to find, detach
 * or lose them. Where a test seam is set, it can force a call to fail and is told of the results.
 */
#include "Surface.h"

#include <algorithm>
#include <cstring>

#include "ClipCopy.h"
#include "Clipper.h"
#include "Fingerprint.h"
#include "OverlayPlacement.h"
#include "Presenter.h"

namespace platform_internal {

namespace {

constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;
constexpr uint32_t kPitchPadding = 64;
// Fills a restored offscreen surface, so that its old pixels do not reappear.
constexpr uint8_t kLostMemory = 0xCD;

// Compares what matters for copying pixels unconverted: flags, depth and colour masks. The size
// field, the FourCC and the alpha mask are not looked at.
bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
    return a.dwFlags == b.dwFlags && a.dwRGBBitCount == b.dwRGBBitCount &&
           a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask &&
           a.dwBBitMask == b.dwBBitMask;
}

// Rows start at 4-byte boundaries, as DirectDraw lays out RGB surfaces.
int32_t RgbPitch(uint32_t width, const DDPIXELFORMAT& format) {
    // Rounds up to a multiple of 4: five 24-bit pixels take 15 bytes, and (15 + 3) & ~3 gives 16.
    return static_cast<int32_t>((width * (format.dwRGBBitCount / 8) + 3) & ~3u);
}

// For the records the seam keeps, where a null rect shows as an empty one.
RECT RectOrEmpty(const RECT* rect) { return rect ? *rect : RECT{0, 0, 0, 0}; }

// Refuses empty and inverted rectangles too; StretchInto relies on that when it divides by the
// target's width and height.
bool InsideSurface(const RECT& rect, LONG width, LONG height) {
    return rect.left >= 0 && rect.top >= 0 && rect.right > rect.left && rect.bottom > rect.top &&
           rect.right <= width && rect.bottom <= height;
}

}  // namespace

// Joins the list that the lookups walk. displayMode keeps the count of mode changes at creation,
// which Restore compares with the count at its own time.
SurfaceObject::SurfaceObject(Kind surfaceKind)
    : kind(surfaceKind), displayMode(seam ? seam->displayModeChanges : 0) {
    GetState().surfaces.push_back(this);
}

// Leaves the presenter, gives back the clipper's reference and drops out of the list, where an
// entry left behind would be a dangling pointer for the loops over the surfaces.
SurfaceObject::~SurfaceObject() {
    Detach();
    if (clipper) clipper->Release();
    std::vector<SurfaceObject*>& surfaces = GetState().surfaces;
    surfaces.erase(std::remove(surfaces.begin(), surfaces.end(), this), surfaces.end());
}

void SurfaceObject::AllocateRgb(uint32_t newWidth, uint32_t newHeight,
                                const DDPIXELFORMAT& newFormat, bool inVideoMemory) {
    width = newWidth;
    height = newHeight;
    // Built anew from the depth and the masks, so that size and flags are right whatever newFormat
    // holds in them.
    format = DDPIXELFORMAT{sizeof(DDPIXELFORMAT),
                           DDPF_RGB,
                           0,
                           newFormat.dwRGBBitCount,
                           newFormat.dwRBitMask,
                           newFormat.dwGBitMask,
                           newFormat.dwBBitMask,
                           0};
    pitch = RgbPitch(newWidth, format);
    videoMemory = inVideoMemory;
    // assign also clears what an earlier allocation left.
    memory.assign(static_cast<size_t>(pitch) * height, 0);
}

// The memory is made black before its tiles are fingerprinted, so uploadedTiles starts as the
// values of a black picture, and an Unlock that finds the memory still black uploads nothing.
void SurfaceObject::AllocateYv12(uint32_t newWidth, uint32_t newHeight) {
    width = newWidth;
    height = newHeight;
    // Rounded up to kPitchAlignment, which has to be a power of two for the mask to work, then 64
    // bytes more. TileFingerprints needs the result to be a multiple of kTileWidth.
    pitch = static_cast<int32_t>(((newWidth + kPitchAlignment - 1) & ~(kPitchAlignment - 1)) +
                                 kPitchPadding);
    const size_t lumaSize = static_cast<size_t>(pitch) * height;
    // The chroma rows are rounded up for an odd height, just as TileFingerprints counts them; a
    // different rounding here would shift the U plane or end the memory too early.
    const size_t chromaSize = static_cast<size_t>(pitch / 2) * ((height + 1) / 2);
    memory.resize(lumaSize + 2 * chromaSize);
    FillBlack();
    TileFingerprints(memory.data(), pitch, height, &uploadedTiles);
}

// The smallest rectangle around the changed tiles, in pixels; unchanged tiles between them are
// included. Changed tiles at (0, 0) and (128, 64) give 0, 0, 192, 96. Both lists must have the
// same length, which holds while pitch and height stay the same.
RECT SurfaceObject::ChangedTiles() const {
    const size_t across = static_cast<size_t>(pitch) / kTileWidth;
    RECT changed = {0, 0, 0, 0};
    for (size_t i = 0; i < newTiles.size(); ++i) {
        if (newTiles[i] == uploadedTiles[i]) continue;
        // With a pitch of 704 there are 11 tiles a row: index 13 is column 2 of row 1, at left 128
        // and top 32.
        const LONG left = static_cast<LONG>(i % across * kTileWidth);
        const LONG top = static_cast<LONG>(i / across * kTileHeight);
        // Cut to the picture. With a width of 640 and a pitch of 704, column 10 starts at 640 and
        // is cut to nothing, so a change in the padding adds no area.
        const RECT tile = {
            left, top, std::min(left + static_cast<LONG>(kTileWidth), static_cast<LONG>(width)),
            std::min(top + static_cast<LONG>(kTileHeight), static_cast<LONG>(height))};
        if (tile.right <= tile.left || tile.bottom <= tile.top) continue;  // in the padding
        // right is 0 just as long as no tile was taken, since a tile that is kept ends to the
        // right of 0.
        changed =
            changed.right
                ? RECT{std::min(changed.left, tile.left), std::min(changed.top, tile.top),
                       std::max(changed.right, tile.right), std::max(changed.bottom, tile.bottom)}
                : tile;
    }
    return changed;
}

// Relies on the plane layout: what follows the luma is chroma, and V and U take the same value.
void SurfaceObject::FillBlack() {
    const size_t lumaSize = static_cast<size_t>(pitch) * height;
    std::fill(std::fill_n(memory.begin(), lumaSize, kBlackLuma), memory.end(), kNeutralChroma);
}

// An offscreen surface in system memory is passed over. The flags are set before the window is
// drawn again, because PlaceIn leaves out a surface that is not shown. Restore does not set shown
// back: the overlay needs another UpdateOverlay with DDOVER_SHOW.
void SurfaceObject::Lose() {
    if (kind == Kind::Offscreen && !videoMemory) return;
    lost = true;
    shown = false;
    if (Window* target = LookUpWindow(window)) PresentWindow(*target);
}

// No window is a success too, and the surface stays without one. The handle is kept only once the
// presenter has accepted the overlay, so a failure leaves window as it was.
bool SurfaceObject::Attach(Window* target) {
    if (!target) return true;
    if (!target->presenter->attachOverlay(*target, *this, width, height)) return false;
    window = target->handle;
    return true;
}

// The handle may outlive its window, hence the lookup; window is cleared either way.
void SurfaceObject::Detach() {
    if (Window* target = LookUpWindow(window)) target->presenter->detachOverlay(*target, *this);
    window = nullptr;
}

// Hands out the surface's own memory, not a copy, so Unlock finds the new pixels already in place.
// A rect is refused because just the whole surface can be locked.
HRESULT STDMETHODCALLTYPE SurfaceObject::Lock(LPRECT rect, LPDDSURFACEDESC description, DWORD flags,
                                              HANDLE) {
    Record("Lock");
    HRESULT forced;
    if (seam && seam->CallFails(platform_testing::Call::Lock, &forced)) return forced;
    if (kind == Kind::Primary || rect) return DDERR_UNSUPPORTED;
    if (!description || description->dwSize != sizeof(DDSURFACEDESC)) {
        return DDERR_INVALIDPARAMS;
    }
    if (lost) return DDERR_SURFACELOST;
    // Without DDLOCK_WAIT a busy surface is refused at once; with it the busy time passes inside
    // this call.
    if (const uint32_t busy = seam ? seam->lockBusyMs : 0) {
        if (!(flags & DDLOCK_WAIT)) return DDERR_WASSTILLDRAWING;
        PassTime(busy);
        if (lost) return DDERR_SURFACELOST;  // lost while waiting
    }
    // One lock at a time: a second Lock before Unlock is refused, and so is a Blt from or to the
    // locked surface.
    if (locked) return DDERR_SURFACEBUSY;
    Describe(description);
    description->lpSurface = memory.data();
    locked = true;
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE SurfaceObject::GetSurfaceDesc(LPDDSURFACEDESC description) {
    Record("GetSurfaceDesc");
    if (!description || description->dwSize != sizeof(DDSURFACEDESC)) {
        return DDERR_INVALIDPARAMS;
    }
    Describe(description);
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE SurfaceObject::SetClipper(LPDIRECTDRAWCLIPPER newClipper) {
    Record("SetClipper");
    HRESULT forced;
    if (seam && seam->CallFails(platform_testing::Call::SetClipper, &forced)) return forced;
    // AddRef comes before Release: when the same clipper is set again, releasing first could drop
    // its last reference. A null newClipper just takes the old one away.
    if (newClipper) newClipper->AddRef();
    if (clipper) clipper->Release();
    clipper = static_cast<ClipperObject*>(newClipper);
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE SurfaceObject::Blt(LPRECT destinationRect,
                                             LPDIRECTDRAWSURFACE sourceSurface, LPRECT sourceRect,
                                             DWORD flags, LPDDBLTFX effects) {
    Record("Blt");
    // The checks and the copy sit in a function of their own so that each of its early returns
    // still reaches the record below.
    const HRESULT result = BltChecked(destinationRect, sourceSurface, sourceRect, flags, effects);
    if (seam) {
        seam->NoteBlit({RectOrEmpty(sourceRect), RectOrEmpty(destinationRect), flags,
                        kind == Kind::Primary, clipper && clipper->window, result});
    }
    return result;
}

HRESULT STDMETHODCALLTYPE SurfaceObject::Unlock(LPVOID) {
    Record("Unlock");
    HRESULT forced;
    if (seam && seam->CallFails(platform_testing::Call::Unlock, &forced)) {
        // A forced failure still ends the lock, so the next Lock is not refused as busy.
        locked = false;
        return forced;
    }
    if (!locked) return DDERR_NOTLOCKED;
    locked = false;
    // Set even if the pixels turn out unchanged; from here on FirstFrameToCome no longer counts
    // this overlay.
    if (shown) framePresented = true;
    Window* target = LookUpWindow(window);
    if (!target) return DD_OK;
    // A pass that wrote nothing new (a dropped frame) costs no upload, and
    // one that wrote part of it (a picture smaller than the overlay) only that part.
    TileFingerprints(memory.data(), pitch, height, &newTiles);
    if (newTiles == uploadedTiles) return DD_OK;
    const RECT changed = ChangedTiles();
    // The new values become the reference for the next Unlock. newTiles gets the old buffer, which
    // has the right length and is filled again without allocating.
    uploadedTiles.swap(newTiles);
    if (seam) seam->NoteUpload();
    PresentOverlayChange(*target, *this, changed);
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE SurfaceObject::UpdateOverlay(LPRECT sourceRect,
                                                       LPDIRECTDRAWSURFACE destination,
                                                       LPRECT destinationRect, DWORD flags,
                                                       LPDDOVERLAYFX effects) {
    Record("UpdateOverlay");
    State& state = GetState();
    const SurfaceObject* primary = nullptr;
    // The destination is searched for in the list before it is used, so a pointer that is not one
    // of these surfaces is not followed. It leaves primary null, which UpdateOverlayChecked
    // refuses.
    for (SurfaceObject* surface : state.surfaces) {
        if (surface == destination && surface->kind == Kind::Primary) primary = surface;
    }
    const HRESULT result =
        UpdateOverlayChecked(sourceRect, primary, destinationRect, flags, effects);
    if (seam) {
        seam->NoteOverlayUpdate({RectOrEmpty(sourceRect), RectOrEmpty(destinationRect), flags,
                                 primary != nullptr, effects != nullptr, result});
    }
    return result;
}

HRESULT STDMETHODCALLTYPE SurfaceObject::Restore() {
    Record("Restore");
    HRESULT forced;
    if (seam && seam->CallFails(platform_testing::Call::Restore, &forced)) return forced;
    // As on Windows: a surface of another display mode must be made again.
    if (seam && displayMode != seam->displayModeChanges) return DDERR_WRONGMODE;
    // A surface that was not lost keeps its contents, but the check of the display mode above
    // applies to it as well.
    if (!lost) return DD_OK;
    lost = false;
    // The old contents are gone.
    if (kind == Kind::Overlay) FillBlack();
    if (kind == Kind::Offscreen) std::fill(memory.begin(), memory.end(), kLostMemory);
    return DD_OK;
}

// True when the overlay is shown, has been given a destination, belongs to this window and is
// visible in it. picture points into memory instead of copying it, so it is good only while the
// surface and its allocation last.
bool SurfaceObject::PlaceIn(const Window& target, OverlayPicture* picture) const {
    if (!shown || !placed || target.handle != window) return false;
    int clientWidth = 0;
    int clientHeight = 0;
    ClientSize(target, &clientWidth, &clientHeight);
    *picture = {this,
                PlaceOverlay(overlaySource, overlayDestination, ClientOrigin(target), clientWidth,
                             clientHeight),
                memory.data(),
                pitch,
                width,
                height};
    return picture->placement.visible;
}

HRESULT SurfaceObject::UpdateOverlayChecked(LPRECT sourceRect, const SurfaceObject* primary,
                                            LPRECT destinationRect, DWORD flags,
                                            LPDDOVERLAYFX effects) {
    HRESULT forced;
    if (seam && seam->CallFails(platform_testing::Call::UpdateOverlay, &forced)) return forced;
    if (kind != Kind::Overlay) return DDERR_NOTAOVERLAYSURFACE;
    if (lost || (primary && primary->lost)) return DDERR_SURFACELOST;
    if (!primary || ((flags & DDOVER_SHOW) && (flags & DDOVER_HIDE))) {
        return DDERR_INVALIDPARAMS;
    }
    if (effects && effects->dwSize != sizeof(DDOVERLAYFX)) return DDERR_INVALIDPARAMS;
    // No source rect means the whole surface; one that is given must be non-empty and lie inside
    // it.
    const RECT newSource =
        sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    if (newSource.left < 0 || newSource.top < 0 || newSource.right <= newSource.left ||
        newSource.bottom <= newSource.top || newSource.right > static_cast<LONG>(width) ||
        newSource.bottom > static_cast<LONG>(height)) {
        return DDERR_INVALIDPARAMS;
    }
    // The destination has to be non-empty but may reach off the screen. Leaving it out is accepted
    // just for hiding.
    if (destinationRect) {
        if (destinationRect->right <= destinationRect->left ||
            destinationRect->bottom <= destinationRect->top) {
            return DDERR_INVALIDPARAMS;
        }
    } else if (!(flags & DDOVER_HIDE)) {
        return DDERR_INVALIDPARAMS;  // nowhere to show it
    }

    // The checks are over and the state changes only from here, so a refused call leaves the
    // overlay as it was. wasShown is kept so that the window is drawn again when this call hides
    // the overlay.
    const bool wasShown = shown;
    overlaySource = newSource;
    if (destinationRect) {
        overlayDestination = *destinationRect;
        placed = true;
    }
    // With neither flag the overlay stays shown or hidden as it was and merely moves.
    if (flags & DDOVER_SHOW) shown = true;
    if (flags & DDOVER_HIDE) shown = false;
    // Placing a hidden overlay changes nothing on the screen.
    Window* target = LookUpWindow(window);
    if (target && (wasShown || shown)) PresentWindow(*target);
    return DD_OK;
}

void SurfaceObject::Describe(LPDDSURFACEDESC description) const {
    std::memset(description, 0, sizeof(*description));
    description->dwSize = sizeof(DDSURFACEDESC);
    description->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
    // Asked of the screen at each call, so the description follows a change of display mode.
    if (kind == Kind::Primary) {
        int screenWidth = 0;
        int screenHeight = 0;
        ScreenSize(&screenWidth, &screenHeight);
        description->dwWidth = screenWidth;
        description->dwHeight = screenHeight;
        description->ddpfPixelFormat = ScreenFormat();
        description->lPitch = RgbPitch(screenWidth, description->ddpfPixelFormat);
        description->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
        return;
    }
    description->dwWidth = width;
    description->dwHeight = height;
    description->lPitch = pitch;
    // An overlay is described by its FourCC; the RGB depth and masks stay zero from the memset.
    if (kind == Kind::Overlay) {
        description->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        description->ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        description->ddpfPixelFormat.dwFourCC = kYv12;
        description->ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    } else {
        description->ddpfPixelFormat = format;
        description->ddsCaps.dwCaps =
            DDSCAPS_OFFSCREENPLAIN | (videoMemory ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
    }
}

// Goes through Describe because the primary's size is that of the screen, not the width member.
LONG SurfaceObject::DescribedWidth() const {
    DDSURFACEDESC description;
    Describe(&description);
    return static_cast<LONG>(description.dwWidth);
}

LONG SurfaceObject::DescribedHeight() const {
    DDSURFACEDESC description;
    Describe(&description);
    return static_cast<LONG>(description.dwHeight);
}

// With a clipper its window decides and nothing else is tried; without one the surface's own
// window comes first, then the last live one.
Window* SurfaceObject::BlitTarget() const {
    if (clipper) return LookUpWindow(clipper->window);
    Window* target = LookUpWindow(window);
    return target ? target : LastLiveWindow();
}

HRESULT SurfaceObject::BltChecked(LPRECT destinationRect, LPDIRECTDRAWSURFACE sourceSurface,
                                  LPRECT sourceRect, DWORD flags, LPDDBLTFX effects) {
    HRESULT forced;
    if (seam && seam->CallFails(platform_testing::Call::Blt, &forced)) return forced;
    // Found in the list before it is used as a SurfaceObject. It may be this very surface.
    SurfaceObject* source = nullptr;
    for (SurfaceObject* surface : GetState().surfaces) {
        if (surface == sourceSurface) source = surface;
    }
    if (!source || effects || (flags & ~DDBLT_WAIT) != 0) return DDERR_INVALIDPARAMS;
    // Pixels come from offscreen surfaces and go to the primary or to an offscreen surface; an
    // overlay gets its pixels through Lock.
    if (source->kind != Kind::Offscreen || kind == Kind::Overlay) return DDERR_UNSUPPORTED;
    if (lost || source->lost) return DDERR_SURFACELOST;
    if (locked || source->locked) return DDERR_SURFACEBUSY;
    if (clipper && !clipper->window) return DDERR_NOCLIPLIST;
    // No conversion between pixel formats, as display drivers have none.
    if (!SameFormat(source->format, kind == Kind::Primary ? ScreenFormat() : format)) {
        return DDERR_INVALIDPIXELFORMAT;
    }
    const RECT from = sourceRect ? *sourceRect
                                 : RECT{0, 0, static_cast<LONG>(source->width),
                                        static_cast<LONG>(source->height)};
    const RECT to =
        destinationRect ? *destinationRect : RECT{0, 0, DescribedWidth(), DescribedHeight()};
    if (!InsideSurface(from, static_cast<LONG>(source->width), static_cast<LONG>(source->height))) {
        return DDERR_INVALIDRECT;
    }
    // Null for an offscreen destination, which therefore goes to the plain bounds check below even
    // when a clipper is set.
    Window* target = kind == Kind::Primary ? BlitTarget() : nullptr;
    if (clipper && target) {
        // As Wine does: the destination is cut to the clipper's window, and
        // only what is left of it has to lie on the screen.
        if (to.right <= to.left || to.bottom <= to.top) return DDERR_INVALIDRECT;
        const POINT origin = ClientOrigin(*target);
        int clientWidth = 0;
        int clientHeight = 0;
        ClientSize(*target, &clientWidth, &clientHeight);
        // to is in screen coordinates: with the client area's origin at (100, 50), a left edge of
        // 50 becomes -50, outside the window.
        const RECT inClient = {to.left - origin.x, to.top - origin.y, to.right - origin.x,
                               to.bottom - origin.y};
        const ClippedCopy part = ClipCopy(from, inClient, clientWidth, clientHeight);
        // Nothing of it falls into the window: a success without drawing.
        if (!part.visible) return DD_OK;
        const RECT onScreen = {part.target.left + origin.x, part.target.top + origin.y,
                               part.target.right + origin.x, part.target.bottom + origin.y};
        if (!InsideSurface(onScreen, DescribedWidth(), DescribedHeight())) {
            return DDERR_INVALIDRECT;
        }
    } else if (!InsideSurface(to, DescribedWidth(), DescribedHeight())) {
        return DDERR_INVALIDRECT;
    }
    if (kind == Kind::Primary) {
        // The uncut rectangles are passed on, as the clipping above served the check alone.
        // Without a window the call succeeds and draws nothing.
        if (target) {
            BlitToWindow(*target, source->memory.data(), source->pitch, source->format, from, to);
            PresentWindow(*target);
        }
        return DD_OK;
    }
    StretchInto(*source, from, to);
    return DD_OK;
}

// Takes one source pixel for each target pixel, without blending: the offset times the source size
// over the target size, rounded down. From 2 pixels to 4, offsets 0, 1, 2, 3 read 0, 0, 1, 1. An
// offset is below the target size, so the read stays inside from. BltChecked has made sure that
// both rectangles are non-empty and inside their surfaces.
void SurfaceObject::StretchInto(const SurfaceObject& source, const RECT& from, const RECT& to) {
    // 64-bit, so that an offset times a size does not overflow a 32-bit LONG.
    const int64_t fromWidth = from.right - from.left;
    const int64_t fromHeight = from.bottom - from.top;
    const int64_t toWidth = to.right - to.left;
    const int64_t toHeight = to.bottom - to.top;
    // Serves for both surfaces, as BltChecked has found their formats to be the same.
    const size_t pixelBytes = format.dwRGBBitCount / 8;
    std::vector<uint8_t> copy = source.memory;  // source and destination may be one surface
    for (LONG y = to.top; y < to.bottom; ++y) {
        const int64_t sourceY = from.top + (y - to.top) * fromHeight / toHeight;
        const uint8_t* in = copy.data() + sourceY * source.pitch;
        uint8_t* out = memory.data() + static_cast<ptrdiff_t>(y) * pitch;
        for (LONG x = to.left; x < to.right; ++x) {
            const int64_t sourceX = from.left + (x - to.left) * fromWidth / toWidth;
            std::memcpy(out + x * pixelBytes, in + sourceX * pixelBytes, pixelBytes);
        }
    }
}

// The pictures come in the order of the shared list and borrow the surfaces' memory, so the result
// is for use at once, not for keeping.
std::vector<OverlayPicture> OverlaysShownIn(const Window& window) {
    std::vector<OverlayPicture> pictures;
    for (const SurfaceObject* surface : GetState().surfaces) {
        OverlayPicture picture;
        if (surface->kind == SurfaceObject::Kind::Overlay && surface->PlaceIn(window, &picture)) {
            pictures.push_back(picture);
        }
    }
    return pictures;
}

// True while an overlay visible in the window has had no Unlock while shown. picture is just
// scratch room for PlaceIn.
bool FirstFrameToCome(const Window& window) {
    OverlayPicture picture;
    return std::any_of(GetState().surfaces.begin(), GetState().surfaces.end(),
                       [&](const SurfaceObject* surface) {
                           return surface->kind == SurfaceObject::Kind::Overlay &&
                                  !surface->framePresented && surface->PlaceIn(window, &picture);
                       });
}

// Detach leaves the list itself alone, so it can be called while the loop walks it.
void DetachOverlaysFrom(HWND window) {
    for (SurfaceObject* surface : GetState().surfaces) {
        if (surface->kind == SurfaceObject::Kind::Overlay && surface->IsOn(window)) {
            surface->Detach();
        }
    }
}

// Lose itself passes over the offscreen surfaces in system memory, so no choice is made here.
void LoseAllSurfaces() {
    for (SurfaceObject* surface : GetState().surfaces) surface->Lose();
}

}  // namespace platform_internal
