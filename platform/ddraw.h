// brindlex's own stand-in for <ddraw.h> on Linux.
//
// Provides the part of DirectDraw the program uses: DirectDrawCreate for the
// active display, IDirectDraw (only to reach IDirectDraw2), IDirectDraw2 with
// GetCaps, SetCooperativeLevel, CreateSurface and CreateClipper,
// IDirectDrawSurface with Lock, Unlock, UpdateOverlay, Blt, SetClipper,
// GetSurfaceDesc and Restore, and IDirectDrawClipper with SetHWnd. Three kinds
// of surface: the primary surface (the screen, in the screen's own pixel
// format: 32-bit X8R8G8B8, 24-bit R8G8B8, 16-bit R5G6B5, 16-bit X1R5G5B5,
// 32-bit X2R10G10B10, or 8-bit palette indices), YV12 overlays, and RGB
// offscreen surfaces in one of those RGB formats (system or video memory).
// Blt copies between surfaces of one format only. The overlay's pitch
// is padded beyond its width, as drivers do. Overlay and offscreen memory
// belongs to this layer and keeps its contents between locks.
// After each Unlock that changed an overlay, and after each UpdateOverlay, the
// overlay is shown through an SDL YV12 texture at the destination rectangle,
// moved from screen to client coordinates of the cooperative window and
// clipped to its client area. A Blt to the primary surface draws into the
// client area of the clipper's window (of the cooperative window when no
// clipper is attached), where the window's class brush erases it again when
// the window is painted, as on Windows.
//
// Left out: every other interface and method, colour fills and other blit
// effects, flipping chains, palette objects, clip lists, colour keys, display modes,
// exclusive mode, partial locks, and surfaces of any other kind or pixel
// format. The structures keep the member order of Windows; only DDCAPS is
// guaranteed to have the Windows size (380 bytes), as the others hold pointers.
#pragma once

#include <windows.h>

#define MAKEFOURCC(c0, c1, c2, c3)                       \
    (static_cast<DWORD>(static_cast<BYTE>(c0)) |         \
     (static_cast<DWORD>(static_cast<BYTE>(c1)) << 8) |  \
     (static_cast<DWORD>(static_cast<BYTE>(c2)) << 16) | \
     (static_cast<DWORD>(static_cast<BYTE>(c3)) << 24))

#define DD_OK static_cast<HRESULT>(0)
#define DDERR_GENERIC static_cast<HRESULT>(0x80004005)
#define DDERR_UNSUPPORTED static_cast<HRESULT>(0x80004001)
#define DDERR_INVALIDPARAMS static_cast<HRESULT>(0x80070057)
#define DDERR_INVALIDPIXELFORMAT static_cast<HRESULT>(0x88760091)
#define DDERR_NOCOOPERATIVELEVELSET static_cast<HRESULT>(0x887600D4)
#define DDERR_NOOVERLAYHW static_cast<HRESULT>(0x88760104)
#define DDERR_SURFACEBUSY static_cast<HRESULT>(0x887601AE)
#define DDERR_NOTAOVERLAYSURFACE static_cast<HRESULT>(0x88760244)
#define DDERR_NOTLOCKED static_cast<HRESULT>(0x88760248)
#define DDERR_SURFACELOST static_cast<HRESULT>(0x887601C2)
#define DDERR_WRONGMODE static_cast<HRESULT>(0x8876024B)
#define DDERR_WASSTILLDRAWING static_cast<HRESULT>(0x8876021C)
#define DDERR_INVALIDRECT static_cast<HRESULT>(0x88760096)
#define DDERR_INVALIDCAPS static_cast<HRESULT>(0x88760064)
#define DDERR_NOCLIPLIST static_cast<HRESULT>(0x887600CD)
#define DDERR_OUTOFVIDEOMEMORY static_cast<HRESULT>(0x8876017C)

#define DDCAPS_OVERLAY 0x00000800u
#define DDSCL_NORMAL 0x00000008u
#define DDSD_CAPS 0x00000001u
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_PITCH 0x00000008u
#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_OVERLAY 0x00000080u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u
#define DDSCAPS_VIDEOMEMORY 0x00004000u
#define DDPF_FOURCC 0x00000004u
#define DDPF_PALETTEINDEXED8 0x00000020u
#define DDPF_RGB 0x00000040u
#define DDOVER_HIDE 0x00000200u
#define DDOVER_SHOW 0x00004000u
#define DDLOCK_WAIT 0x00000001u
#define DDLOCK_WRITEONLY 0x00000020u
#define DDBLT_WAIT 0x01000000u

struct IDirectDraw;
struct IDirectDraw2;
struct IDirectDrawSurface;
struct IDirectDrawClipper;
typedef IDirectDraw* LPDIRECTDRAW;
typedef IDirectDraw2* LPDIRECTDRAW2;
typedef IDirectDrawSurface* LPDIRECTDRAWSURFACE;
typedef IDirectDrawClipper* LPDIRECTDRAWCLIPPER;

// Blit effects; only ever passed as null here.
struct DDBLTFX;
typedef DDBLTFX* LPDDBLTFX;

struct DDSCAPS {
    DWORD dwCaps;
};
typedef DDSCAPS* LPDDSCAPS;

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
};
typedef DDPIXELFORMAT* LPDDPIXELFORMAT;

// The DirectX 7 capability record: 95 DWORDs.
struct DDCAPS {
    DWORD dwSize;
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCKeyCaps;
    DWORD dwFXCaps;
    DWORD dwFXAlphaCaps;
    DWORD dwPalCaps;
    DWORD dwSVCaps;
    DWORD dwAlphaBltConstBitDepths;
    DWORD dwAlphaBltPixelBitDepths;
    DWORD dwAlphaBltSurfaceBitDepths;
    DWORD dwAlphaOverlayConstBitDepths;
    DWORD dwAlphaOverlayPixelBitDepths;
    DWORD dwAlphaOverlaySurfaceBitDepths;
    DWORD dwZBufferBitDepths;
    DWORD dwVidMemTotal;
    DWORD dwVidMemFree;
    DWORD dwMaxVisibleOverlays;
    DWORD dwCurrVisibleOverlays;
    DWORD dwNumFourCCCodes;
    DWORD dwAlignBoundarySrc;
    DWORD dwAlignSizeSrc;
    DWORD dwAlignBoundaryDest;
    DWORD dwAlignSizeDest;
    DWORD dwAlignStrideAlign;
    DWORD dwRops[8];
    DDSCAPS ddsOldCaps;
    DWORD dwMinOverlayStretch;
    DWORD dwMaxOverlayStretch;
    DWORD dwMinLiveVideoStretch;
    DWORD dwMaxLiveVideoStretch;
    DWORD dwMinHwCodecStretch;
    DWORD dwMaxHwCodecStretch;
    DWORD dwReserved1;
    DWORD dwReserved2;
    DWORD dwReserved3;
    DWORD dwSVBCaps;
    DWORD dwSVBCKeyCaps;
    DWORD dwSVBFXCaps;
    DWORD dwSVBRops[8];
    DWORD dwVSBCaps;
    DWORD dwVSBCKeyCaps;
    DWORD dwVSBFXCaps;
    DWORD dwVSBRops[8];
    DWORD dwSSBCaps;
    DWORD dwSSBCKeyCaps;
    DWORD dwSSBFXCaps;
    DWORD dwSSBRops[8];
    DWORD dwMaxVideoPorts;
    DWORD dwCurrVideoPorts;
    DWORD dwSVBCaps2;
    DWORD dwNLVBCaps;
    DWORD dwNLVBCaps2;
    DWORD dwNLVBCKeyCaps;
    DWORD dwNLVBFXCaps;
    DWORD dwNLVBRops[8];
    DWORD ddsCaps[4];  // a DDSCAPS2 on Windows; unused here
};
typedef DDCAPS* LPDDCAPS;

struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwMipMapCount;
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DWORD ddckCKDestOverlay[2];  // colour keys (low, high value): unused here
    DWORD ddckCKDestBlt[2];
    DWORD ddckCKSrcOverlay[2];
    DWORD ddckCKSrcBlt[2];
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
typedef DDSURFACEDESC* LPDDSURFACEDESC;

struct DDOVERLAYFX {
    DWORD dwSize;
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    union {
        DWORD dwAlphaDestConst;
        LPDIRECTDRAWSURFACE lpDDSAlphaDest;
    };
    DWORD dwAlphaSrcConstBitDepth;
    union {
        DWORD dwAlphaSrcConst;
        LPDIRECTDRAWSURFACE lpDDSAlphaSrc;
    };
    DWORD dckDestColorkey[2];  // colour keys (low, high value): unused here
    DWORD dckSrcColorkey[2];
    DWORD dwDDFX;
    DWORD dwFlags;
};
typedef DDOVERLAYFX* LPDDOVERLAYFX;

static_assert(sizeof(DDCAPS) == 380, "DDCAPS must keep the Windows size");
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT must keep the Windows size");

// Identifies IDirectDraw2 to QueryInterface.
extern const GUID IID_IDirectDraw2;

struct IDirectDraw : IUnknown {};

struct IDirectDraw2 : IUnknown {
    // Either pointer may be null; a given record must have dwSize = sizeof(DDCAPS).
    virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driverCaps, LPDDCAPS emulationCaps) = 0;
    // Only DDSCL_NORMAL; the window (or, if null, the last window created)
    // is where overlays made afterwards are shown.
    virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) = 0;
    // The primary surface (caps only), a YV12 overlay, or an offscreen plain
    // surface in system or video memory in one of the RGB formats above; one
    // without a pixel format gets the primary's (none on a palette screen).
    virtual HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC description,
                                                    LPDIRECTDRAWSURFACE* surface,
                                                    IUnknown* outer) = 0;
    // flags must be 0; no aggregation.
    virtual HRESULT STDMETHODCALLTYPE CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper,
                                                    IUnknown* outer) = 0;
};

struct IDirectDrawClipper : IUnknown {
    // Clips to the window's client area; flags must be 0.
    virtual HRESULT STDMETHODCALLTYPE SetHWnd(DWORD flags, HWND window) = 0;
};

struct IDirectDrawSurface : IUnknown {
    // Whole-surface locks of overlays and offscreen surfaces only (rect null);
    // description->dwSize must be set. Without DDLOCK_WAIT a lock while the hardware still draws
    // fails with DDERR_WASSTILLDRAWING; a lost surface fails with DDERR_SURFACELOST.
    virtual HRESULT STDMETHODCALLTYPE Lock(LPRECT rect, LPDDSURFACEDESC description, DWORD flags,
                                           HANDLE event) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unlock(LPVOID surfaceData) = 0;
    // Overlays only; the destination must be the primary surface. A null
    // source is the whole overlay; the destination rectangle is needed to show.
    virtual HRESULT STDMETHODCALLTYPE UpdateOverlay(LPRECT sourceRect,
                                                    LPDIRECTDRAWSURFACE destination,
                                                    LPRECT destinationRect, DWORD flags,
                                                    LPDDOVERLAYFX effects) = 0;
    // From an offscreen surface to the primary or another offscreen surface,
    // stretched as needed. Null rectangles are whole surfaces; a rectangle that
    // is empty or not inside its surface gives DDERR_INVALIDRECT, a locked
    // surface DDERR_SURFACEBUSY, surfaces of two pixel formats
    // DDERR_INVALIDPIXELFORMAT. flags: DDBLT_WAIT only; effects null. With a
    // clipper on the primary, as under Wine, the destination is first cut to
    // the clipper window's client area: nothing left gives DD_OK, and only
    // what is left must lie on the screen.
    virtual HRESULT STDMETHODCALLTYPE Blt(LPRECT destinationRect, LPDIRECTDRAWSURFACE source,
                                          LPRECT sourceRect, DWORD flags, LPDDBLTFX effects) = 0;
    // Holds a reference to the clipper; null detaches it.
    virtual HRESULT STDMETHODCALLTYPE SetClipper(LPDIRECTDRAWCLIPPER clipper) = 0;
    // Size, pitch, pixel format and caps; description->dwSize must be set.
    virtual HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC description) = 0;
    // Gives a lost surface its memory back (the contents are not kept); a
    // restored overlay stays hidden until UpdateOverlay shows it again.
    virtual HRESULT STDMETHODCALLTYPE Restore() = 0;
};

// Only the active display (driver null) and no aggregation (outer null).
HRESULT WINAPI DirectDrawCreate(GUID* driver, LPDIRECTDRAW* directDraw, IUnknown* outer);
