// The headless presenter: no display; in test mode the window keeps what a
// display would show, for the seam to read.
#include "Presenter.h"

namespace platform_internal {

namespace {

void PresentToMemory(Window& window) {
    if (!seam || !seam->keepShownPictures) {
        window.shownPixels.clear();
        window.shownWidth = window.shownHeight = 0;
        return;
    }
    ClientSize(window, &window.shownWidth, &window.shownHeight);
    window.shownPixels.assign(static_cast<size_t>(window.shownWidth) * window.shownHeight, 0);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        window.shownPixels.data(), window.shownWidth, window.shownHeight, 32, window.shownWidth * 4,
        SDL_PIXELFORMAT_XRGB8888);
    if (!surface) return;
    ComposeInto(surface, window, PicturesInWindow(window));
    SDL_FreeSurface(surface);
}

bool ShowsYv12(Window&) { return true; }

}  // namespace

const Presenter kHeadlessPresenter = {PresentPath::None, PresentToMemory, PresentWholeWindow,
                                      ShowsYv12};

}  // namespace platform_internal
