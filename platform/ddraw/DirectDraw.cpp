// DirectDraw on SDL2: one DirectDraw object type serving IDirectDraw and
// IDirectDraw2, which makes the surfaces (Surface.h) and clippers (Clipper.h).
#include <ddraw.h>

#include <cstdlib>
#include <cstring>

#include "Clipper.h"
#include "ComObject.h"
#include "PlatformState.h"
#include "Presenter.h"
#include "Surface.h"

const GUID IID_IDirectDraw2 = {
    0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

namespace platform_internal {

namespace {

// The limit for each side of overlays and offscreen surfaces alike; 8192 itself is still accepted.
constexpr DWORD kMaxOverlaySide = 8192;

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
// Reported whether or not overlays are available; GetCaps adds kOverlayCaps when they are.
constexpr DWORD kDriverCaps = kCapsAlignStride | kCapsBlt | kCapsBltStretch | kCapsColorKey |
                              kCapsBltColorFill | kCapsCanClip | kCapsCanBltSysMem;
constexpr DWORD kOverlayCaps = DDCAPS_OVERLAY | kCapsOverlayFourCc | kCapsOverlayStretch;

// The RGB layouts of surfaces: those of the screens this layer runs on.
struct RgbLayout {
    DWORD bits, red, green, blue;
};
// Bit counts repeat, 16 for R5G6B5 and X1R5G5B5 and 32 for two others, so a layout is known only
// by its count and masks together.
constexpr RgbLayout kRgbLayouts[] = {{32, 0x00FF0000, 0x0000FF00, 0x000000FF},
                                     {24, 0x00FF0000, 0x0000FF00, 0x000000FF},
                                     {16, 0xF800, 0x07E0, 0x001F},
                                     {16, 0x7C00, 0x03E0, 0x001F},
                                     {32, 0x3FF00000, 0x000FFC00, 0x000003FF}};

// The flags must be exactly DDPF_RGB: a palette or FourCC flag beside it is refused. The alpha
// mask and the FourCC member are not looked at.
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

// Comparing raw memory works because a GUID's 16 bytes have no padding between the members.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Whether the window (or the last window made) can show YV12.
bool RendererShowsYv12(HWND preferred) {
    // A handle that names no window falls back to the last live one; with no window at all the
    // answer is no.
    Window* window = LookUpWindow(preferred);
    if (!window) window = LastLiveWindow();
    return window && window->presenter->showsYv12(*window);
}

bool OverlaysSwitchedOff() {
    const char* value = std::getenv("BRINDLEX_PLATFORM_NO_OVERLAY");
    // Only the exact text "1" switches overlays off; an unset variable or any other text leaves
    // them on.
    return value && std::strcmp(value, "1") == 0;
}

bool OverlaySupported(HWND window) {
    // The order decides who wins: an answer set in the seam beats the environment variable, which
    // beats headless mode, where no renderer is asked. The window's presenter is consulted last.
    if (seam && seam->overlaySupport) return *seam->overlaySupport;
    if (OverlaysSwitchedOff()) return false;
    if (Headless()) return true;
    return RendererShowsYv12(window);
}

// Both interfaces share one object and one reference count, so a caller may release the
// IDirectDraw pointer and go on with IDirectDraw2; the last Release through either one deletes the
// object.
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
        // The new reference belongs to the caller. The count is raised directly because AddRef
        // would also record a call that the program did not make. The cast above matters: the two
        // interfaces are separate bases, so their pointers differ.
        ++references;
        return DD_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) override {
        Record("GetCaps");
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::GetCaps, &forced)) return forced;
        if (!driverCaps && !emulationCaps) return DDERR_INVALIDPARAMS;
        // Both sizes are checked before anything is written, so a bad second record leaves the
        // first untouched.
        if ((driverCaps && driverCaps->dwSize != sizeof(DDCAPS)) ||
            (emulationCaps && emulationCaps->dwSize != sizeof(DDCAPS))) {
            return DDERR_INVALIDPARAMS;
        }
        if (driverCaps) {
            // Clearing wipes the caller's dwSize as well, so it is set again.
            std::memset(driverCaps, 0, sizeof(*driverCaps));
            driverCaps->dwSize = sizeof(DDCAPS);
            driverCaps->dwCaps = kDriverCaps;
            driverCaps->dwAlignStrideAlign = kPitchAlignment;
            driverCaps->ddsOldCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY;
            // Asked anew at each call, for the window known at that moment, so the result may
            // differ before and after SetCooperativeLevel.
            if (OverlaySupported(cooperativeWindow)) {
                driverCaps->dwCaps |= kOverlayCaps;
                driverCaps->ddsOldCaps.dwCaps |= DDSCAPS_OVERLAY;
                // One overlay at a time, and one FourCC code: YV12, which is what CreateOverlay
                // accepts.
                driverCaps->dwMaxVisibleOverlays = 1;
                driverCaps->dwNumFourCCCodes = 1;
            }
        }
        if (emulationCaps) {
            // Software emulation has no overlays.
            std::memset(emulationCaps, 0, sizeof(*emulationCaps));
            // Everything but the size stays zero, so the emulation record promises no capability
            // at all.
            emulationCaps->dwSize = sizeof(DDCAPS);
        }
        return DD_OK;
    }

    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override {
        Record("SetCooperativeLevel");
        HRESULT forced;
        if (seam && seam->CallFails(platform_testing::Call::SetCooperativeLevel, &forced))
            return forced;
        // Other flags may accompany DDSCL_NORMAL and are ignored. A null window is allowed, but a
        // handle that is not null must name a known window.
        if (!(flags & DDSCL_NORMAL) || (window && !LookUpWindow(window))) {
            return DDERR_INVALIDPARAMS;
        }
        // Reached only after the checks, so a failed call keeps the earlier window and level. The
        // separate flag is needed because a null window is a valid choice and cannot mean "not
        // set".
        cooperativeWindow = window;
        cooperativeLevelSet = true;
        return DD_OK;
    }

    HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC description,
                                            LPDIRECTDRAWSURFACE* surface,
                                            IUnknown* outer) override {
        Record("CreateSurface");
        // The result pointer is cleared before the other checks, so that each later failure leaves
        // the caller with null.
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
        // Counts the kinds asked for: primary with overlay gives 2 and is a contradiction, while 0
        // means a kind of surface that this layer does not make.
        const int kinds = primary + overlay + offscreen;
        if (kinds != 1) return kinds ? DDERR_INVALIDPARAMS : DDERR_UNSUPPORTED;
        HRESULT forced;
        // Each kind has its own forced failure, so this has to come after the kind is known. It
        // also comes before the cooperative level is checked, and so wins over that error.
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

    // The new clipper starts with one reference, which the caller owns, and names no window until
    // SetHWnd succeeds.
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
        // Uses the window of the latest SetCooperativeLevel, which may be null.
        created->BindTo(cooperativeWindow);
        *surface = created;
        return DD_OK;
    }

    HRESULT CreateOverlay(const DDSURFACEDESC& description, LPDIRECTDRAWSURFACE* surface) {
        const DWORD needed = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        // The flags say which members the caller filled in, so they are tested before the members
        // are read. Zero sides are refused as well as those over the limit.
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
        // Asked only once the description is known to be valid, so a wrong size or format is
        // reported as such even where overlays do not exist.
        if (!OverlaySupported(cooperativeWindow)) return DDERR_NOOVERLAYHW;
        auto* created = new SurfaceObject(SurfaceObject::Kind::Overlay);
        created->AllocateYv12(description.dwWidth, description.dwHeight);
        // The same choice of window as in RendererShowsYv12, so the overlay goes to the window
        // whose support was checked. It may still be null when no window exists.
        Window* target = LookUpWindow(cooperativeWindow);
        if (!target) target = LastLiveWindow();
        if (!created->Attach(target)) {
            // Gives up the reference held since creation. The caller's pointer has not been set
            // yet and stays null.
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
        // The default for a description without a pixel format; one given by the caller replaces
        // it whole.
        DDPIXELFORMAT format = ScreenFormat();
        if (description.dwFlags & DDSD_PIXELFORMAT) {
            if (description.ddpfPixelFormat.dwSize != sizeof(DDPIXELFORMAT)) {
                return DDERR_INVALIDPARAMS;
            }
            format = description.ddpfPixelFormat;
        }
        // Checks the screen's format and the caller's alike, so on a palette screen a description
        // without a format fails here.
        if (!IsRgbLayout(format)) return DDERR_INVALIDPIXELFORMAT;
        const DWORD caps = description.ddsCaps.dwCaps;
        const bool system = (caps & DDSCAPS_SYSTEMMEMORY) != 0;
        // A surface cannot be asked for in both memories. With neither flag it counts as video
        // memory from here on.
        if (system && (caps & DDSCAPS_VIDEOMEMORY)) return DDERR_INVALIDCAPS;
        // The seam can act as a card without free video memory; system memory surfaces are still
        // made then.
        if (!system && seam && !seam->videoMemory) return DDERR_OUTOFVIDEOMEMORY;
        auto* created = new SurfaceObject(SurfaceObject::Kind::Offscreen);
        created->AllocateRgb(description.dwWidth, description.dwHeight, format, !system);
        *surface = created;
        return DD_OK;
    }

    // While this is null, overlays go to the last live window.
    HWND cooperativeWindow = nullptr;
    bool cooperativeLevelSet = false;
};

}  // namespace

}  // namespace platform_internal

using namespace platform_internal;

// The caller owns the single reference of the object it gets, and has to call SetCooperativeLevel
// before CreateSurface will work.
HRESULT WINAPI DirectDrawCreate(GUID* driver, LPDIRECTDRAW* directDraw, IUnknown* outer) {
    Record("DirectDrawCreate");
    if (!directDraw) return DDERR_INVALIDPARAMS;
    *directDraw = nullptr;
    HRESULT forced;
    if (seam && seam->CallFails(platform_testing::Call::DirectDrawCreate, &forced)) return forced;
    if (driver || outer) return DDERR_INVALIDPARAMS;
    // Video is started only after the arguments have passed, so a refused call does not start it.
    // Headless mode needs none.
    if (!Headless() && !StartVideo()) return DDERR_GENERIC;
    *directDraw = static_cast<IDirectDraw*>(new DirectDrawObject);
    return DD_OK;
}
