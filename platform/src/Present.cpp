// A window's picture on its present path: the class brush where no overlay
// shows, then the overlays, then what was blitted to the primary surface, then
// the menu bar with an open pop-up. The texture path redraws
// everything through the renderer; the surface path converts YV12 into the window surface and sends
// only the rectangles that changed.
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "PlatformState.h"
#include "PresentPath.h"
#include "Yv12ToRgb.h"

namespace platform_internal {

namespace {

Uint8 BrushLevel(const Window& window) {
    return reinterpret_cast<uintptr_t>(window.background) == COLOR_WINDOW + 1 ? 255 : 0;
}

SDL_Rect ToSdlRect(const RECT& rect) {
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

bool CoversClientArea(const RECT& target, int clientTop, int clientWidth, int clientHeight) {
    return target.left == 0 && target.top == clientTop && target.right == clientWidth &&
           target.bottom == clientTop + clientHeight;
}

// The overlays with their targets in the SDL window, whose client area starts
// below the menu bar: nothing is ever drawn over the bar.
std::vector<OverlayPicture> PicturesInWindow(const Window& window) {
    std::vector<OverlayPicture> pictures = OverlaysShownIn(window);
    for (OverlayPicture& picture : pictures) {
        picture.placement.target.top += window.menuBarHeight;
        picture.placement.target.bottom += window.menuBarHeight;
    }
    return pictures;
}

void PresentTextures(Window& window, const std::vector<OverlayPicture>& pictures, int clientWidth,
                     int clientHeight) {
    bool covered = false;
    for (const OverlayPicture& picture : pictures) {
        covered = covered || CoversClientArea(picture.placement.target, window.menuBarHeight,
                                              clientWidth, clientHeight);
    }
    // An overlay or a blitted picture over the whole client area saves a full
    // clear for every frame.
    if (!covered && !BlitsCover(window, clientWidth, clientHeight)) {
        const Uint8 level = BrushLevel(window);
        SDL_SetRenderDrawColor(window.renderer, level, level, level, 255);
        SDL_RenderClear(window.renderer);
    }
    for (const OverlayPicture& picture : pictures) {
        const SDL_Rect from = ToSdlRect(picture.placement.source);
        const SDL_Rect to = ToSdlRect(picture.placement.target);
        SDL_RenderCopy(window.renderer, picture.texture, &from, &to);
    }
    DrawBlits(window, nullptr);
    DrawMenuBarOf(window);
    SDL_RenderPresent(window.renderer);
}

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

}  // namespace

bool CanConvertInto(const SDL_Surface& surface) { return CanConvertTo(FormatOf(surface)); }

void ConvertOverlayInto(SDL_Surface* surface, const OverlayPicture& picture) {
    const RECT& source = picture.placement.source;
    const RECT& target = picture.placement.target;
    const int sourceWidth = source.right - source.left;
    const int sourceHeight = source.bottom - source.top;
    const bool whole = source.left == 0 && source.top == 0 &&
                       sourceWidth == static_cast<int>(picture.width) &&
                       sourceHeight == static_cast<int>(picture.height);
    const bool unscaled =
        sourceWidth == target.right - target.left && sourceHeight == target.bottom - target.top;
    const bool inside = target.left >= 0 && target.top >= 0 && target.right <= surface->w &&
                        target.bottom <= surface->h;
    const RgbFormat format = FormatOf(*surface);
    if (!CanConvertTo(format)) return;
    if (whole && unscaled && inside) {
        // The common case: one conversion, straight into place.
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        uint8_t* to = static_cast<uint8_t*>(surface->pixels) +
                      static_cast<ptrdiff_t>(target.top) * surface->pitch +
                      static_cast<ptrdiff_t>(target.left) * surface->format->BytesPerPixel;
        ConvertYv12ToRgb(PlanesFrom(picture, 0, 0), sourceWidth, sourceHeight, format, to,
                         surface->pitch);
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

namespace {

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

// The brush, the overlays and the blitted picture, in the surface's own format.
void ComposeInto(SDL_Surface* surface, Window& window,
                 const std::vector<OverlayPicture>& pictures) {
    if (!BlitsCover(window, surface->w, surface->h - window.menuBarHeight)) {
        FillBrush(surface, window, pictures);
    }
    for (const OverlayPicture& picture : pictures) ConvertOverlayInto(surface, picture);
    DrawBlits(window, surface);
}

void PresentToSurface(Window& window, const std::vector<OverlayPicture>& pictures) {
    // Fetched on every present: SDL makes a new one after a size change.
    SDL_Surface* surface = SDL_GetWindowSurface(window.sdlWindow);
    window.surface = surface;
    if (!surface) return;
    window.surfaceWidth = surface->w;
    window.surfaceHeight = surface->h;
    ComposeInto(surface, window, pictures);
    DrawMenuBarOf(window);
    SDL_UpdateWindowSurface(window.sdlWindow);
}

// A headless window in test mode keeps what a display would show, for the seam to read.
void PresentToMemory(Window& window, const std::vector<OverlayPicture>& pictures) {
    ClientSize(window, &window.shownWidth, &window.shownHeight);
    window.shownPixels.assign(static_cast<size_t>(window.shownWidth) * window.shownHeight, 0);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        window.shownPixels.data(), window.shownWidth, window.shownHeight, 32, window.shownWidth * 4,
        SDL_PIXELFORMAT_XRGB8888);
    if (!surface) return;
    ComposeInto(surface, window, pictures);
    SDL_FreeSurface(surface);
}

// The texture path that the device nodes chose needs an accelerated renderer
// that makes YV12 textures.
bool MakeAcceleratedRenderer(Window& window) {
    window.renderer = SDL_CreateRenderer(window.sdlWindow, -1, SDL_RENDERER_ACCELERATED);
    if (!window.renderer) return false;
    SDL_Texture* texture = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_YV12,
                                             SDL_TEXTUREACCESS_STREAMING, 16, 16);
    if (texture) {
        SDL_DestroyTexture(texture);
        return true;
    }
    SDL_DestroyRenderer(window.renderer);
    window.renderer = nullptr;
    return false;
}

}  // namespace

void SetUpPresenting(Window& window) {
    const std::optional<PresentPath> forced = PathForcedByEnvironment(
        std::getenv("SDL_RENDER_DRIVER"), std::getenv("SDL_FRAMEBUFFER_ACCELERATION"));
    window.presentPath =
        forced.value_or(GetState().gpuConverts ? PresentPath::Texture : PresentPath::Surface);
    if (window.presentPath == PresentPath::Surface) return;
    if (!forced) {
        // Where the GPU's renderer cannot be made after all, the window surface shows the picture.
        if (!MakeAcceleratedRenderer(window)) window.presentPath = PresentPath::Surface;
        return;
    }
    window.renderer = SDL_CreateRenderer(window.sdlWindow, -1, 0);
    if (!window.renderer) {
        window.renderer = SDL_CreateRenderer(window.sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    }
    // With no renderer at all the window surface still shows the picture.
    if (!window.renderer) window.presentPath = PresentPath::Surface;
}

void PresentWindow(Window& window) {
    ++GetState().presents;
    if (window.presentPath == PresentPath::None) {
        if (GetState().testMode) PresentToMemory(window, PicturesInWindow(window));
        return;
    }
    const std::vector<OverlayPicture> pictures = PicturesInWindow(window);
    if (window.presentPath == PresentPath::Texture) {
        int clientWidth = 0;
        int clientHeight = 0;
        ClientSize(window, &clientWidth, &clientHeight);
        PresentTextures(window, pictures, clientWidth, clientHeight);
    } else {
        PresentToSurface(window, pictures);
    }
}

void PresentOverlayChange(Window& window, const SurfaceObject& overlay) {
    if (window.presentPath != PresentPath::Surface) {
        PresentWindow(window);
        return;
    }
    ++GetState().presents;
    const std::vector<OverlayPicture> pictures = PicturesInWindow(window);
    SDL_Surface* surface = SDL_GetWindowSurface(window.sdlWindow);
    if (!surface) return;
    const bool sameSurface = surface == window.surface && surface->w == window.surfaceWidth &&
                             surface->h == window.surfaceHeight;
    if (pictures.size() != 1 || !sameSurface) {
        // Overlays may overlap, and a new surface holds nothing yet: all of it, in order.
        if (!pictures.empty() || !sameSurface) PresentToSurface(window, pictures);
        return;
    }
    if (pictures.front().overlay != &overlay) return;
    ConvertOverlayInto(surface, pictures.front());
    // An open pop-up lies over the picture: it goes back on top (the bar's own
    // rows are not in the rectangle sent).
    if (window.menuBar && window.menuBar->PopupOpen()) DrawMenuBarOf(window);
    SDL_Rect changed = ToSdlRect(pictures.front().placement.target);
    const SDL_Rect whole = {0, 0, surface->w, surface->h};
    if (SDL_IntersectRect(&changed, &whole, &changed)) {
        SDL_UpdateWindowSurfaceRects(window.sdlWindow, &changed, 1);
    }
}

platform_testing::ClientPicture ReadClientArea(Window& window) {
    platform_testing::ClientPicture picture;
    if (window.presentPath == PresentPath::None) {
        picture.pixels = window.shownPixels;
        picture.width = window.shownWidth;
        picture.height = window.shownHeight;
        for (uint32_t& pixel : picture.pixels) pixel &= 0xFFFFFF;
        return picture;
    }
    int width = 0;
    int height = 0;
    ClientSize(window, &width, &height);
    if (width <= 0 || height <= 0) return picture;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    const SDL_Rect client = {0, window.menuBarHeight, width, height};
    bool read = false;
    if (window.presentPath == PresentPath::Texture) {
        read = window.renderer &&
               SDL_RenderReadPixels(window.renderer, &client, SDL_PIXELFORMAT_XRGB8888,
                                    pixels.data(), width * 4) == 0;
    } else if (SDL_Surface* surface = SDL_GetWindowSurface(window.sdlWindow)) {
        read = client.y + height <= surface->h && width <= surface->w &&
               SDL_ConvertPixels(width, height, surface->format->format,
                                 static_cast<const uint8_t*>(surface->pixels) +
                                     static_cast<ptrdiff_t>(client.y) * surface->pitch,
                                 surface->pitch, SDL_PIXELFORMAT_XRGB8888, pixels.data(),
                                 width * 4) == 0;
    }
    if (!read) return picture;
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    picture.pixels = std::move(pixels);
    picture.width = width;
    picture.height = height;
    return picture;
}

}  // namespace platform_internal
