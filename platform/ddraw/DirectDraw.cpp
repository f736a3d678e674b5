// DirectDraw on SDL2: one DirectDraw object type serving IDirectDraw and
// IDirectDraw2, a primary surface that stands for the screen, YV12 overlays
// whose memory this layer owns and shows through SDL textures, RGB offscreen
// surfaces blitted into windows, and clippers that name the window.
#include <ddraw.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ClipCopy.h"
#include "ComObject.h"
#include "Fingerprint.h"
#include "OverlayPlacement.h"
#include "PlatformState.h"
#include "Presenter.h"

const GUID IID_IDirectDraw2 = {
    0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

namespace platform_internal {

namespace {

constexpr DWORD kYv12 = MAKEFOURCC('Y', 'V', '1', '2');
constexpr DWORD kMaxOverlaySide = 8192;
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kNeutralChroma = 128;
// Drivers pad the pitch; so does this layer, so that code taking the width for
// the pitch shears the picture here as it would on Windows.
constexpr uint32_t kPitchAlignment = 64;
constexpr uint32_t kPitchPadding = 64;

// What a display driver of the overlay era reports (documented DDCAPS_* values):
// blits, clipping and colour keys always, the overlay bits where overlays exist.
constexpr DWORD kCapsAlignStride = 0x00000020;
constexpr DWORD kCapsBlt = 0x00000040;
constexpr DWORD kCapsBltStretch = 0x00000200;
constexpr DWORD kCapsOverlayFourCc = 0x00002000;
constexpr DWORD kCapsOverlayStretch = 0x00004000;
constexpr DWORD kCapsColorKey = 0x00400000;
constexpr DWORD kCapsBltColorFill = 0x04000000;
constexpr DWORD kCapsCanClip = 0x20000000;
constexpr DWORD kCapsCanBltSysMem = 0x80000000;
constexpr DWORD kDriverCaps = kCapsAlignStride | kCapsBlt | kCapsBltStretch | kCapsColorKey |
                              kCapsBltColorFill | kCapsCanClip | kCapsCanBltSysMem;
constexpr DWORD kOverlayCaps = DDCAPS_OVERLAY | kCapsOverlayFourCc | kCapsOverlayStretch;
constexpr uint8_t kLostMemory = 0xCD;

// The RGB layouts of surfaces: those of the screens this layer runs on.
struct RgbLayout {
    DWORD bits, red, green, blue;
};
constexpr RgbLayout kRgbLayouts[] = {{32, 0x00FF0000, 0x0000FF00, 0x000000FF},
                                     {24, 0x00FF0000, 0x0000FF00, 0x000000FF},
                                     {16, 0xF800, 0x07E0, 0x001F},
                                     {16, 0x7C00, 0x03E0, 0x001F},
                                     {32, 0x3FF00000, 0x000FFC00, 0x000003FF}};

bool IsRgbLayout(const DDPIXELFORMAT& format) {
    if (format.dwFlags != DDPF_RGB) return false;
    for (const RgbLayout& layout : kRgbLayouts) {
        if (format.dwRGBBitCount == layout.bits && format.dwRBitMask == layout.red &&
            format.dwGBitMask == layout.green && format.dwBBitMask == layout.blue) {
            return true;
        }
    }
    return false;
}

bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
    return a.dwFlags == b.dwFlags && a.dwRGBBitCount == b.dwRGBBitCount &&
           a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask &&
           a.dwBBitMask == b.dwBBitMask;
}

// Rows start at 4-byte boundaries, as DirectDraw lays out RGB surfaces.
int32_t RgbPitch(uint32_t width, const DDPIXELFORMAT& format) {
    return static_cast<int32_t>((width * (format.dwRGBBitCount / 8) + 3) & ~3u);
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

RECT RectOrEmpty(const RECT* rect) { return rect ? *rect : RECT{0, 0, 0, 0}; }

// Whether the window (or the last window made) can show YV12.
bool RendererShowsYv12(HWND preferred) {
    Window* window = LookUpWindow(preferred);
    if (!window) window = LastLiveWindow();
    return window && window->presenter->showsYv12(*window);
}

bool OverlaysSwitchedOff() {
    const char* value = std::getenv("BRINDLEX_PLATFORM_NO_OVERLAY");
    return value && std::strcmp(value, "1") == 0;
}

bool OverlaySupported(HWND window) {
    if (seam && seam->overlaySupport) return *seam->overlaySupport;
    if (OverlaysSwitchedOff()) return false;
    if (Headless()) return true;
    return RendererShowsYv12(window);
}

bool InsideSurface(const RECT& rect, LONG width, LONG height) {
    return rect.left >= 0 && rect.top >= 0 && rect.right > rect.left && rect.bottom > rect.top &&
           rect.right <= width && rect.bottom <= height;
}

class ClipperObject final : public ComObject<ClipperObject, IDirectDrawClipper> {
public:
    ClipperObject() { ++GetState().liveClippers; }
    ~ClipperObject() { --GetState().liveClippers; }

    HRESULT STDMETHODCALLTYPE SetHWnd(DWORD flags, HWND target) override {
        Record("SetHWnd");
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::SetHWnd, &forced)) return forced;
        if (flags != 0 || !LookUpWindow(target)) return DDERR_INVALIDPARAMS;
        window = target;
        return DD_OK;
    }

    HWND window = nullptr;
};

}  // namespace

class SurfaceObject final : public ComObject<SurfaceObject, IDirectDrawSurface> {
public:
    enum class Kind { Primary, Overlay, Offscreen };

    explicit SurfaceObject(Kind surfaceKind) : kind(surfaceKind) {
        GetState().surfaces.push_back(this);
    }

    ~SurfaceObject() {
        Detach();
        if (clipper) clipper->Release();
        std::vector<SurfaceObject*>& surfaces = GetState().surfaces;
        surfaces.erase(std::remove(surfaces.begin(), surfaces.end(), this), surfaces.end());
    }

    void AllocateRgb(uint32_t newWidth, uint32_t newHeight, const DDPIXELFORMAT& newFormat,
                     bool inVideoMemory) {
        width = newWidth;
        height = newHeight;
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
        memory.assign(static_cast<size_t>(pitch) * height, 0);
    }

    // Lays out Y, then V, then U, the chroma planes at half the pitch.
    void AllocateYv12(uint32_t newWidth, uint32_t newHeight) {
        width = newWidth;
        height = newHeight;
        pitch = static_cast<int32_t>(((newWidth + kPitchAlignment - 1) & ~(kPitchAlignment - 1)) +
                                     kPitchPadding);
        const size_t lumaSize = static_cast<size_t>(pitch) * height;
        const size_t chromaSize = static_cast<size_t>(pitch / 2) * ((height + 1) / 2);
        memory.resize(lumaSize + 2 * chromaSize);
        FillBlack();
        uploadedFingerprint = Fingerprint(memory.data(), memory.size());
    }

    void FillBlack() {
        const size_t lumaSize = static_cast<size_t>(pitch) * height;
        std::fill(std::fill_n(memory.begin(), lumaSize, kBlackLuma), memory.end(), kNeutralChroma);
    }

    // Video memory taken away by the system: the overlay no longer shows.
    // System memory stays.
    void Lose() {
        if (kind == Kind::Offscreen && !videoMemory) return;
        lost = true;
        shown = false;
        if (Window* target = LookUpWindow(window)) PresentWindow(*target);
    }

    // Binds the overlay to a window; on a display it gets its texture there.
    bool Attach(Window* target) {
        if (!target) return true;
        window = target->handle;
        if (!target->renderer) return true;
        texture =
            SDL_CreateTexture(target->renderer, SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING,
                              static_cast<int>(width), static_cast<int>(height));
        if (!texture) return false;
        UploadToTexture();
        return true;
    }

    bool IsOn(HWND target) const { return window == target; }

    // Without a clipper, a Blt to the primary shows in this window.
    void BindTo(HWND target) { window = target; }

    void Detach() {
        if (texture) SDL_DestroyTexture(texture);
        texture = nullptr;
        window = nullptr;
    }

    HRESULT STDMETHODCALLTYPE Lock(LPRECT rect, LPDDSURFACEDESC description, DWORD flags,
                                   HANDLE) override {
        Record("Lock");
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::Lock, &forced)) return forced;
        if (kind == Kind::Primary || rect) return DDERR_UNSUPPORTED;
        if (!description || description->dwSize != sizeof(DDSURFACEDESC)) {
            return DDERR_INVALIDPARAMS;
        }
        if (lost) return DDERR_SURFACELOST;
        if (const uint32_t busy = seam ? seam->lockBusyMs : 0) {
            if (!(flags & DDLOCK_WAIT)) return DDERR_WASSTILLDRAWING;
            PassTime(busy);
            if (lost) return DDERR_SURFACELOST;  // lost while waiting
        }
        if (locked) return DDERR_SURFACEBUSY;
        Describe(description);
        description->lpSurface = memory.data();
        locked = true;
        return DD_OK;
    }

    HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC description) override {
        Record("GetSurfaceDesc");
        if (!description || description->dwSize != sizeof(DDSURFACEDESC)) {
            return DDERR_INVALIDPARAMS;
        }
        Describe(description);
        return DD_OK;
    }

    HRESULT STDMETHODCALLTYPE SetClipper(LPDIRECTDRAWCLIPPER newClipper) override {
        Record("SetClipper");
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::SetClipper, &forced)) return forced;
        if (newClipper) newClipper->AddRef();
        if (clipper) clipper->Release();
        clipper = static_cast<ClipperObject*>(newClipper);
        return DD_OK;
    }

    HRESULT STDMETHODCALLTYPE Blt(LPRECT destinationRect, LPDIRECTDRAWSURFACE sourceSurface,
                                  LPRECT sourceRect, DWORD flags, LPDDBLTFX effects) override {
        Record("Blt");
        const HRESULT result =
            BltChecked(destinationRect, sourceSurface, sourceRect, flags, effects);
        if (seam) {
            seam->NoteBlit({RectOrEmpty(sourceRect), RectOrEmpty(destinationRect), flags,
                            kind == Kind::Primary, clipper && clipper->window, result});
        }
        return result;
    }

    HRESULT STDMETHODCALLTYPE Unlock(LPVOID) override {
        Record("Unlock");
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::Unlock, &forced)) {
            locked = false;
            return forced;
        }
        if (!locked) return DDERR_NOTLOCKED;
        locked = false;
        Window* target = LookUpWindow(window);
        if (!target) return DD_OK;
        // A pass that wrote nothing new (a dropped frame) costs no upload.
        const uint64_t fingerprint = Fingerprint(memory.data(), memory.size());
        if (fingerprint == uploadedFingerprint) return DD_OK;
        uploadedFingerprint = fingerprint;
        UploadToTexture();
        if (seam) seam->NoteUpload();
        PresentOverlayChange(*target, *this);
        return DD_OK;
    }

    HRESULT STDMETHODCALLTYPE UpdateOverlay(LPRECT sourceRect, LPDIRECTDRAWSURFACE destination,
                                            LPRECT destinationRect, DWORD flags,
                                            LPDDOVERLAYFX effects) override {
        Record("UpdateOverlay");
        State& state = GetState();
        const SurfaceObject* primary = nullptr;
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

    HRESULT STDMETHODCALLTYPE Restore() override {
        Record("Restore");
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::Restore, &forced)) return forced;
        if (!lost) return DD_OK;
        lost = false;
        // The old contents are gone.
        if (kind == Kind::Overlay) FillBlack();
        if (kind == Kind::Offscreen) std::fill(memory.begin(), memory.end(), kLostMemory);
        return DD_OK;
    }

    // Where this overlay shows in the window, if it shows there at all.
    bool PlaceIn(const Window& target, OverlayPicture* picture) const {
        if (!shown || !placed || target.handle != window) return false;
        if (target.renderer && !texture) return false;  // a texture the renderer lost
        int clientWidth = 0;
        int clientHeight = 0;
        ClientSize(target, &clientWidth, &clientHeight);
        *picture = {this,
                    PlaceOverlay(overlaySource, overlayDestination, ClientOrigin(target),
                                 clientWidth, clientHeight),
                    memory.data(),
                    pitch,
                    width,
                    height,
                    texture};
        return picture->placement.visible;
    }

    OverlayReport Report() const {
        OverlayReport report = {memory.data(), pitch,       width,           height,
                                memory.size(), locked,      shown && placed, overlayDestination,
                                {0, 0, 0, 0},  {0, 0, 0, 0}};
        if (!report.onScreen) return report;
        if (const Window* target = LookUpWindow(window)) {
            int clientWidth = 0;
            int clientHeight = 0;
            ClientSize(*target, &clientWidth, &clientHeight);
            const OverlayPlacement placement =
                PlaceOverlay(overlaySource, overlayDestination, ClientOrigin(*target), clientWidth,
                             clientHeight);
            if (placement.visible) {
                report.source = placement.source;
                report.client = placement.target;
            }
        }
        return report;
    }

    const Kind kind;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> memory;
    bool locked = false;
    bool lost = false;

private:
    HRESULT UpdateOverlayChecked(LPRECT sourceRect, const SurfaceObject* primary,
                                 LPRECT destinationRect, DWORD flags, LPDDOVERLAYFX effects) {
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::UpdateOverlay, &forced)) return forced;
        if (kind != Kind::Overlay) return DDERR_NOTAOVERLAYSURFACE;
        if (lost || (primary && primary->lost)) return DDERR_SURFACELOST;
        if (!primary || ((flags & DDOVER_SHOW) && (flags & DDOVER_HIDE))) {
            return DDERR_INVALIDPARAMS;
        }
        if (effects && effects->dwSize != sizeof(DDOVERLAYFX)) return DDERR_INVALIDPARAMS;
        const RECT newSource =
            sourceRect ? *sourceRect
                       : RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        if (newSource.left < 0 || newSource.top < 0 || newSource.right <= newSource.left ||
            newSource.bottom <= newSource.top || newSource.right > static_cast<LONG>(width) ||
            newSource.bottom > static_cast<LONG>(height)) {
            return DDERR_INVALIDPARAMS;
        }
        if (destinationRect) {
            if (destinationRect->right <= destinationRect->left ||
                destinationRect->bottom <= destinationRect->top) {
                return DDERR_INVALIDPARAMS;
            }
        } else if (!(flags & DDOVER_HIDE)) {
            return DDERR_INVALIDPARAMS;  // nowhere to show it
        }

        overlaySource = newSource;
        if (destinationRect) {
            overlayDestination = *destinationRect;
            placed = true;
        }
        if (flags & DDOVER_SHOW) shown = true;
        if (flags & DDOVER_HIDE) shown = false;
        if (Window* target = LookUpWindow(window)) PresentWindow(*target);
        return DD_OK;
    }

    void Describe(LPDDSURFACEDESC description) const {
        std::memset(description, 0, sizeof(*description));
        description->dwSize = sizeof(DDSURFACEDESC);
        description->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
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

    LONG DescribedWidth() const {
        DDSURFACEDESC description;
        Describe(&description);
        return static_cast<LONG>(description.dwWidth);
    }

    LONG DescribedHeight() const {
        DDSURFACEDESC description;
        Describe(&description);
        return static_cast<LONG>(description.dwHeight);
    }

    // The window a Blt to the primary draws into.
    Window* BlitTarget() const {
        if (clipper) return LookUpWindow(clipper->window);
        Window* target = LookUpWindow(window);
        return target ? target : LastLiveWindow();
    }

    HRESULT BltChecked(LPRECT destinationRect, LPDIRECTDRAWSURFACE sourceSurface, LPRECT sourceRect,
                       DWORD flags, LPDDBLTFX effects) {
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::Blt, &forced)) return forced;
        SurfaceObject* source = nullptr;
        for (SurfaceObject* surface : GetState().surfaces) {
            if (surface == sourceSurface) source = surface;
        }
        if (!source || effects || (flags & ~DDBLT_WAIT) != 0) return DDERR_INVALIDPARAMS;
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
        if (!InsideSurface(from, static_cast<LONG>(source->width),
                           static_cast<LONG>(source->height))) {
            return DDERR_INVALIDRECT;
        }
        Window* target = kind == Kind::Primary ? BlitTarget() : nullptr;
        if (clipper && target) {
            // As Wine does: the destination is cut to the clipper's window, and
            // only what is left of it has to lie on the screen.
            if (to.right <= to.left || to.bottom <= to.top) return DDERR_INVALIDRECT;
            const POINT origin = ClientOrigin(*target);
            int clientWidth = 0;
            int clientHeight = 0;
            ClientSize(*target, &clientWidth, &clientHeight);
            const RECT inClient = {to.left - origin.x, to.top - origin.y, to.right - origin.x,
                                   to.bottom - origin.y};
            const ClippedCopy part = ClipCopy(from, inClient, clientWidth, clientHeight);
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
            if (target) {
                BlitToWindow(*target, source->memory.data(), source->pitch, source->format, from,
                             to);
                PresentWindow(*target);
            }
            return DD_OK;
        }
        StretchInto(*source, from, to);
        return DD_OK;
    }

    // Offscreen to offscreen of the same format, nearest pixel.
    void StretchInto(const SurfaceObject& source, const RECT& from, const RECT& to) {
        const int64_t fromWidth = from.right - from.left;
        const int64_t fromHeight = from.bottom - from.top;
        const int64_t toWidth = to.right - to.left;
        const int64_t toHeight = to.bottom - to.top;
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

    void UploadToTexture() {
        if (!texture) return;
        const int chromaPitch = pitch / 2;
        const uint8_t* luma = memory.data();
        const uint8_t* v = luma + static_cast<size_t>(pitch) * height;
        const uint8_t* u = v + static_cast<size_t>(chromaPitch) * ((height + 1) / 2);
        SDL_UpdateYUVTexture(texture, nullptr, luma, pitch, u, chromaPitch, v, chromaPitch);
    }

    uint64_t uploadedFingerprint = 0;  // of what the texture or the window shows
    DDPIXELFORMAT format = {};         // of an offscreen surface
    bool videoMemory = true;
    ClipperObject* clipper = nullptr;
    bool shown = false;
    bool placed = false;
    RECT overlaySource = {0, 0, 0, 0};
    RECT overlayDestination = {0, 0, 0, 0};  // in screen coordinates
    HWND window = nullptr;
    SDL_Texture* texture = nullptr;
};

namespace {

class DirectDrawObject final : public ComObject<DirectDrawObject, IDirectDraw, IDirectDraw2> {
public:
    DirectDrawObject() { ++GetState().liveDirectDrawObjects; }
    ~DirectDrawObject() { --GetState().liveDirectDrawObjects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        Record("QueryInterface");
        if (!object) return DDERR_INVALIDPARAMS;
        *object = nullptr;
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::QueryInterface, &forced)) return forced;
        if (!SameGuid(riid, IID_IDirectDraw2)) return E_NOINTERFACE;
        *object = static_cast<IDirectDraw2*>(this);
        ++references;
        return DD_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) override {
        Record("GetCaps");
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::GetCaps, &forced)) return forced;
        if (!driverCaps && !emulationCaps) return DDERR_INVALIDPARAMS;
        if ((driverCaps && driverCaps->dwSize != sizeof(DDCAPS)) ||
            (emulationCaps && emulationCaps->dwSize != sizeof(DDCAPS))) {
            return DDERR_INVALIDPARAMS;
        }
        if (driverCaps) {
            std::memset(driverCaps, 0, sizeof(*driverCaps));
            driverCaps->dwSize = sizeof(DDCAPS);
            driverCaps->dwCaps = kDriverCaps;
            driverCaps->dwAlignStrideAlign = kPitchAlignment;
            driverCaps->ddsOldCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
            if (OverlaySupported(cooperativeWindow)) {
                driverCaps->dwCaps |= kOverlayCaps;
                driverCaps->ddsOldCaps.dwCaps |= DDSCAPS_OVERLAY;
                driverCaps->dwMaxVisibleOverlays = 1;
                driverCaps->dwNumFourCCCodes = 1;
            }
        }
        if (emulationCaps) {
            // Software emulation has no overlays.
            std::memset(emulationCaps, 0, sizeof(*emulationCaps));
            emulationCaps->dwSize = sizeof(DDCAPS);
        }
        return DD_OK;
    }

    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override {
        Record("SetCooperativeLevel");
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::SetCooperativeLevel, &forced))
            return forced;
        if (!(flags & DDSCL_NORMAL) || (window && !LookUpWindow(window))) {
            return DDERR_INVALIDPARAMS;
        }
        cooperativeWindow = window;
        cooperativeLevelSet = true;
        return DD_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC description,
                                            LPDIRECTDRAWSURFACE* surface,
                                            IUnknown* outer) override {
        Record("CreateSurface");
        if (!surface) return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        if (!description || description->dwSize != sizeof(DDSURFACEDESC) || outer ||
            !(description->dwFlags & DDSD_CAPS)) {
            return DDERR_INVALIDPARAMS;
        }
        const DWORD caps = description->ddsCaps.dwCaps;
        const bool primary = (caps & DDSCAPS_PRIMARYSURFACE) != 0;
        const bool overlay = (caps & DDSCAPS_OVERLAY) != 0;
        const bool offscreen = (caps & DDSCAPS_OFFSCREENPLAIN) != 0;
        const int kinds = primary + overlay + offscreen;
        if (kinds != 1) return kinds ? DDERR_INVALIDPARAMS : DDERR_UNSUPPORTED;
        HRESULT forced;
        if (seam && seam->CallFails(primary   ? platform_testing::Call::CreatePrimarySurface
                                    : overlay ? platform_testing::Call::CreateOverlaySurface
                                              : platform_testing::Call::CreateOffscreenSurface,
                                    &forced)) {
            return forced;
        }
        if (!cooperativeLevelSet) return DDERR_NOCOOPERATIVELEVELSET;
        if (primary) return CreatePrimary(*description, surface);
        if (overlay) return CreateOverlay(*description, surface);
        return CreateOffscreen(*description, surface);
    }

    HRESULT STDMETHODCALLTYPE CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper,
                                            IUnknown* outer) override {
        Record("CreateClipper");
        if (!clipper) return DDERR_INVALIDPARAMS;
        *clipper = nullptr;
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::CreateClipper, &forced)) return forced;
        if (flags != 0 || outer) return DDERR_INVALIDPARAMS;
        *clipper = new ClipperObject;
        return DD_OK;
    }

private:
    HRESULT CreatePrimary(const DDSURFACEDESC& description, LPDIRECTDRAWSURFACE* surface) {
        // The primary surface is the screen: its size is not the caller's to choose.
        if (description.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
        auto* created = new SurfaceObject(SurfaceObject::Kind::Primary);
        created->BindTo(cooperativeWindow);
        *surface = created;
        return DD_OK;
    }

    HRESULT CreateOverlay(const DDSURFACEDESC& description, LPDIRECTDRAWSURFACE* surface) {
        const DWORD needed = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        if ((description.dwFlags & needed) != needed || description.dwWidth == 0 ||
            description.dwHeight == 0 || description.dwWidth > kMaxOverlaySide ||
            description.dwHeight > kMaxOverlaySide ||
            description.ddpfPixelFormat.dwSize != sizeof(DDPIXELFORMAT)) {
            return DDERR_INVALIDPARAMS;
        }
        if (!(description.ddpfPixelFormat.dwFlags & DDPF_FOURCC) ||
            description.ddpfPixelFormat.dwFourCC != kYv12) {
            return DDERR_INVALIDPIXELFORMAT;
        }
        if (!OverlaySupported(cooperativeWindow)) return DDERR_NOOVERLAYHW;
        auto* created = new SurfaceObject(SurfaceObject::Kind::Overlay);
        created->AllocateYv12(description.dwWidth, description.dwHeight);
        Window* target = LookUpWindow(cooperativeWindow);
        if (!target) target = LastLiveWindow();
        if (!created->Attach(target)) {
            created->Release();
            return DDERR_NOOVERLAYHW;
        }
        *surface = created;
        return DD_OK;
    }

    HRESULT CreateOffscreen(const DDSURFACEDESC& description, LPDIRECTDRAWSURFACE* surface) {
        const DWORD needed = DDSD_WIDTH | DDSD_HEIGHT;
        if ((description.dwFlags & needed) != needed || description.dwWidth == 0 ||
            description.dwHeight == 0 || description.dwWidth > kMaxOverlaySide ||
            description.dwHeight > kMaxOverlaySide) {
            return DDERR_INVALIDPARAMS;
        }
        DDPIXELFORMAT format = ScreenFormat();
        if (description.dwFlags & DDSD_PIXELFORMAT) {
            if (description.ddpfPixelFormat.dwSize != sizeof(DDPIXELFORMAT)) {
                return DDERR_INVALIDPARAMS;
            }
            format = description.ddpfPixelFormat;
        }
        if (!IsRgbLayout(format)) return DDERR_INVALIDPIXELFORMAT;
        const DWORD caps = description.ddsCaps.dwCaps;
        const bool system = (caps & DDSCAPS_SYSTEMMEMORY) != 0;
        if (system && (caps & DDSCAPS_VIDEOMEMORY)) return DDERR_INVALIDCAPS;
        if (!system && seam && !seam->videoMemory) return DDERR_OUTOFVIDEOMEMORY;
        auto* created = new SurfaceObject(SurfaceObject::Kind::Offscreen);
        created->AllocateRgb(description.dwWidth, description.dwHeight, format, !system);
        *surface = created;
        return DD_OK;
    }

    HWND cooperativeWindow = nullptr;
    bool cooperativeLevelSet = false;
};

}  // namespace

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

void DetachOverlaysFrom(HWND window) {
    for (SurfaceObject* surface : GetState().surfaces) {
        // Textures die with the renderer, so let go of them first.
        if (surface->kind == SurfaceObject::Kind::Overlay && surface->IsOn(window)) {
            surface->Detach();
        }
    }
}

}  // namespace platform_internal

using namespace platform_internal;

HRESULT WINAPI DirectDrawCreate(GUID* driver, LPDIRECTDRAW* directDraw, IUnknown* outer) {
    Record("DirectDrawCreate");
    if (!directDraw) return DDERR_INVALIDPARAMS;
    *directDraw = nullptr;
    HRESULT forced;
    if (seam && seam->CallFails(platform_testing::Call::DirectDrawCreate, &forced)) return forced;
    if (driver || outer) return DDERR_INVALIDPARAMS;
    if (!Headless() && !StartVideo()) return DDERR_GENERIC;
    *directDraw = static_cast<IDirectDraw*>(new DirectDrawObject);
    return DD_OK;
}

namespace platform_internal {

std::vector<OverlayReport> OverlayReports() {
    std::vector<OverlayReport> reports;
    for (const SurfaceObject* surface : GetState().surfaces) {
        if (surface->kind == SurfaceObject::Kind::Overlay) reports.push_back(surface->Report());
    }
    return reports;
}

void LoseAllSurfaces() {
    for (SurfaceObject* surface : GetState().surfaces) surface->Lose();
}

}  // namespace platform_internal
