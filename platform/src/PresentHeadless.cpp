// The headless presenter: no display; in test mode the window keeps what a
// display would show, for the seam to read.
#include "Presenter.h"

namespace platform_internal {

namespace {

// Redraws the kept picture from nothing on each call: the buffer is refilled with zeros at the
// current client size, then ComposeInto draws over it. When pictures are not kept, it is emptied,
// so ReadMemory returns a 0 by 0 picture and not a stale one.
void PresentToMemory(Window& window) {
    const State& state = GetState();
    if (!state.testMode || !state.keepShownPictures) {
        window.shownPixels.clear();
        window.shownWidth = window.shownHeight = 0;
        return;
    }
    ClientSize(window, &window.shownWidth, &window.shownHeight);
    window.shownPixels.assign(static_cast<size_t>(window.shownWidth) * window.shownHeight, 0);
    // The surface borrows shownPixels, so the drawing lands in the vector and outlives
    // SDL_FreeSurface. The vector must not be resized in between.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        window.shownPixels.data(), window.shownWidth, window.shownHeight, 32, window.shownWidth * 4,
        SDL_PIXELFORMAT_XRGB8888);
    if (!surface) return;
    ComposeInto(surface, window, PicturesInWindow(window));
    SDL_FreeSurface(surface);
}

bool ShowsYv12(Window&) { return true; }

platform_testing::ClientPicture ReadMemory(Window& window) {
    platform_testing::ClientPicture picture;
    picture.pixels = window.shownPixels;
    picture.width = window.shownWidth;
    picture.height = window.shownHeight;
    // The top byte of XRGB8888 carries no colour; clearing it turns 0xFF102030 into 0x102030.
    for (uint32_t& pixel : picture.pixels) pixel &= 0xFFFFFF;
    return picture;
}

}  // namespace

const Presenter kHeadlessPresenter = {PresentPath::None, PresentToMemory, PresentWholeWindow,
                                      ShowsYv12, ReadMemory};

}  // namespace platform_internal
