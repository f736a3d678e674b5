// The surface presenter: the overlay memory is converted straight into the
// window surface, which SDL sends through MIT-SHM, and a new frame sends only
// the rectangle it changed. Where SDL makes no window surface (a 30-bit X
// screen), the layer's own framebuffer stands in for it.
#include "MenuBar.h"
#include "Presenter.h"
#include "X11Framebuffer.h"

namespace platform_internal {

SDL_Surface* SurfaceOf(Window& window) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window.sdlWindow, &width, &height);
    if (window.framebuffer) {
        SDL_Surface* surface = window.framebuffer->Surface();
        if (surface->w == width && surface->h == height) return surface;
        window.framebuffer.reset();
    } else if (SDL_Surface* surface = SDL_GetWindowSurface(window.sdlWindow)) {
        return surface;
    }
    window.framebuffer = X11Framebuffer::Create(window.sdlWindow, width, height);
    return window.framebuffer ? window.framebuffer->Surface() : nullptr;
}

namespace {

// Sends the rectangles (all of the window for none) to the screen.
void UpdateWindow(Window& window, const SDL_Rect* rects, int count) {
    if (window.framebuffer) {
        const SDL_Rect whole = {0, 0, window.framebuffer->Surface()->w,
                                window.framebuffer->Surface()->h};
        window.framebuffer->Update(rects ? rects : &whole, rects ? count : 1);
    } else if (rects) {
        SDL_UpdateWindowSurfaceRects(window.sdlWindow, rects, count);
    } else {
        SDL_UpdateWindowSurface(window.sdlWindow);
    }
}

void PresentToSurface(Window& window) {
    const std::vector<OverlayPicture> pictures = PicturesInWindow(window);
    // Fetched on every present: SDL makes a new one after a size change.
    SDL_Surface* surface = SurfaceOf(window);
    window.surface = surface;
    if (!surface) return;
    window.surfaceWidth = surface->w;
    window.surfaceHeight = surface->h;
    ComposeInto(surface, window, pictures);
    DrawMenuBarOf(window);
    UpdateWindow(window, nullptr, 0);
}

void PresentChangedRectangle(Window& window, const SurfaceObject& overlay) {
    if (seam) seam->NotePresent();
    const std::vector<OverlayPicture> pictures = PicturesInWindow(window);
    SDL_Surface* surface = SurfaceOf(window);
    if (!surface) return;
    const bool sameSurface = surface == window.surface && surface->w == window.surfaceWidth &&
                             surface->h == window.surfaceHeight;
    if (pictures.size() != 1 || !sameSurface) {
        // Overlays may overlap, and a new surface holds nothing yet: all of it, in order.
        if (!pictures.empty() || !sameSurface) PresentToSurface(window);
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
        UpdateWindow(window, &changed, 1);
    }
}

// Where the window surface's format is one the converter writes.
bool ShowsYv12(Window& window) {
    const SDL_Surface* surface = SurfaceOf(window);
    return surface && CanConvertInto(*surface);
}

}  // namespace

const Presenter kSurfacePresenter = {PresentPath::Surface, PresentToSurface,
                                     PresentChangedRectangle, ShowsYv12};

}  // namespace platform_internal
