// A window's picture, whatever presents it: what the presenters share (the
// brush, the overlays converted into a surface, what was blitted), the choice
// of presenter when the window is made, and the calls that go to it.
#include <cstdlib>
#include <utility>
#include <vector>

#include "MenuBar.h"
#include "Presenter.h"
#include "Yv12ToRgb.h"

namespace platform_internal {

namespace {

// The overlay's planes from column left and row top, both even, on: where the
// chroma samples of that part begin.
Yv12Planes PlanesFrom(const OverlayPicture& picture, int left, int top) {
    const int32_t chromaPitch = picture.pitch / 2;
    const uint8_t* v = picture.memory + static_cast<size_t>(picture.pitch) * picture.height;
    const uint8_t* u = v + static_cast<size_t>(chromaPitch) * ((picture.height + 1) / 2);
    const size_t chromaOffset = static_cast<size_t>(top / 2) * chromaPitch + left / 2;
    return {picture.memory + static_cast<size_t>(top) * picture.pitch + left, u + chromaOffset,
            v + chromaOffset, picture.pitch, chromaPitch};
}

// The surface's pixel format for the converter, by the bytes a pixel takes:
// SDL counts 24 bits for XRGB8888, as X does for its depth.
RgbFormat FormatOf(const SDL_Surface& surface) {
    const SDL_PixelFormat& format = *surface.format;
    return {format.BytesPerPixel * 8u, format.Rmask, format.Gmask, format.Bmask};
}

// The class brush over the client area but where a single overlay shows.
void FillBrush(SDL_Surface* surface, const Window& window,
               const std::vector<OverlayPicture>& pictures) {
    const Uint8 level = BrushLevel(window);
    const Uint32 colour = SDL_MapRGB(surface->format, level, level, level);
    if (pictures.size() != 1) {
        SDL_FillRect(surface, nullptr, colour);
        return;
    }
    const RECT& target = pictures.front().placement.target;
    const SDL_Rect bands[] = {
        {0, 0, surface->w, target.top},
        {0, target.bottom, surface->w, surface->h - target.bottom},
        {0, target.top, target.left, target.bottom - target.top},
        {target.right, target.top, surface->w - target.right, target.bottom - target.top}};
    for (const SDL_Rect& band : bands) {
        if (band.w > 0 && band.h > 0) SDL_FillRect(surface, &band, colour);
    }
}

}  // namespace

Uint8 BrushLevel(const Window& window) {
    return reinterpret_cast<uintptr_t>(window.background) == COLOR_WINDOW + 1 ? 255 : 0;
}

SDL_Rect ToSdlRect(const RECT& rect) {
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

std::vector<OverlayPicture> PicturesInWindow(const Window& window) {
    std::vector<OverlayPicture> pictures = OverlaysShownIn(window);
    for (OverlayPicture& picture : pictures) {
        picture.placement.target.top += window.menuBarHeight;
        picture.placement.target.bottom += window.menuBarHeight;
    }
    return pictures;
}

bool CanConvertInto(const SDL_Surface& surface) { return CanConvertTo(FormatOf(surface)); }

void ConvertOverlayInto(SDL_Surface* surface, const OverlayPicture& picture) {
    const RECT& source = picture.placement.source;
    const RECT& target = picture.placement.target;
    const int sourceWidth = source.right - source.left;
    const int sourceHeight = source.bottom - source.top;
    // Chroma samples start at even coordinates.
    const bool evenStart = source.left % 2 == 0 && source.top % 2 == 0;
    const bool unscaled =
        sourceWidth == target.right - target.left && sourceHeight == target.bottom - target.top;
    const bool inside = target.left >= 0 && target.top >= 0 && target.right <= surface->w &&
                        target.bottom <= surface->h;
    const RgbFormat format = FormatOf(*surface);
    if (!CanConvertTo(format)) return;
    if (evenStart && unscaled && inside) {
        // The common case: one conversion, straight into place.
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        uint8_t* to = static_cast<uint8_t*>(surface->pixels) +
                      static_cast<ptrdiff_t>(target.top) * surface->pitch +
                      static_cast<ptrdiff_t>(target.left) * surface->format->BytesPerPixel;
        ConvertYv12ToRgb(PlanesFrom(picture, source.left, source.top), sourceWidth, sourceHeight,
                         format, to, surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        return;
    }
    // A part, or a scaled picture: the part, from even coordinates where the
    // chroma samples begin, is converted on its own, then blitted.
    const int left = source.left & ~1;
    const int top = source.top & ~1;
    const int width = source.right - left;
    const int height = source.bottom - top;
    SDL_Surface* converted = SDL_CreateRGBSurfaceWithFormat(
        0, width, height, surface->format->BitsPerPixel, surface->format->format);
    if (!converted) return;
    SDL_SetSurfaceBlendMode(converted, SDL_BLENDMODE_NONE);
    ConvertYv12ToRgb(PlanesFrom(picture, left, top), width, height, format, converted->pixels,
                     converted->pitch);
    SDL_Rect from = {source.left - left, source.top - top, sourceWidth, sourceHeight};
    SDL_Rect to = ToSdlRect(target);
    SDL_BlitScaled(converted, &from, surface, &to);
    SDL_FreeSurface(converted);
}

void DrawMenuBarInto(SDL_Surface* surface, Window& window, bool popupOnly) {
    if (!window.menuBar) return;
    const MenuBar::Pictures pictures = window.menuBar->Render(surface->w);
    if (pictures.bar && !popupOnly) {
        SDL_Rect at = {0, 0, pictures.bar->w, pictures.bar->h};
        SDL_BlitSurface(pictures.bar, nullptr, surface, &at);
    }
    if (pictures.popup) {
        SDL_Rect at = pictures.popupAt;
        SDL_BlitSurface(pictures.popup, nullptr, surface, &at);
    }
}

bool HiddenBySdl(const Window& window) {
    return window.sdlWindow &&
           (SDL_GetWindowFlags(window.sdlWindow) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

bool ReadSurface(const SDL_Surface* surface, const SDL_Rect& rect, uint32_t* pixels) {
    if (!surface || rect.x < 0 || rect.y < 0 || rect.x + rect.w > surface->w ||
        rect.y + rect.h > surface->h) {
        return false;
    }
    const uint8_t* from = static_cast<const uint8_t*>(surface->pixels) +
                          static_cast<ptrdiff_t>(rect.y) * surface->pitch +
                          static_cast<ptrdiff_t>(rect.x) * surface->format->BytesPerPixel;
    if (SDL_ConvertPixels(rect.w, rect.h, surface->format->format, from, surface->pitch,
                          SDL_PIXELFORMAT_XRGB8888, pixels, rect.w * 4) != 0) {
        return false;
    }
    for (int i = 0; i < rect.w * rect.h; ++i) pixels[i] &= 0xFFFFFF;
    return true;
}

void ComposeInto(SDL_Surface* surface, Window& window,
                 const std::vector<OverlayPicture>& pictures) {
    if (!BlitsCover(window, surface->w, surface->h - window.menuBarHeight)) {
        FillBrush(surface, window, pictures);
    }
    for (const OverlayPicture& picture : pictures) ConvertOverlayInto(surface, picture);
    DrawBlits(window, surface);
}

bool SetUpPresenting(Window& window) {
    const std::optional<PresentPath> forced = PathForcedByEnvironment(
        std::getenv("SDL_RENDER_DRIVER"), std::getenv("SDL_FRAMEBUFFER_ACCELERATION"));
    const PresentPath path =
        forced.value_or(GetState().gpuConverts ? PresentPath::Texture : PresentPath::Surface);
    // Where the renderer cannot be made after all, the window surface shows the picture.
    if (path == PresentPath::Texture && MakeTextureRecord(window, forced.has_value())) {
        window.presenter = &kTexturePresenter;
        return true;
    }
    window.presenter = &kSurfacePresenter;
    MakeSurfaceRecord(window);
    // The surface path needs a surface, which SDL may not make (Wayland with
    // framebuffer acceleration off) and the layer's framebuffer makes only on
    // X. A screen whose format nothing here writes (a palette) has neither,
    // but the program learns of it from DirectDraw's primary surface and says
    // so itself.
    if (SurfaceCanBeMade(window)) return true;
    const DDPIXELFORMAT screen = ScreenFormat();
    return (screen.dwFlags & DDPF_PALETTEINDEXED8) ||
           !CanConvertTo(
               {screen.dwRGBBitCount, screen.dwRBitMask, screen.dwGBitMask, screen.dwBBitMask});
}

void PresentWindow(Window& window) {
    if (seam) seam->NotePresent();
    window.presenter->present(window);
}

void PresentWholeWindow(Window& window, const SurfaceObject&, const RECT&) {
    PresentWindow(window);
}

void PresentOverlayChange(Window& window, const SurfaceObject& overlay, const RECT& changed) {
    window.presenter->presentOverlayChange(window, overlay, changed);
}

}  // namespace platform_internal
