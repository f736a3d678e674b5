// The headless presenter: no display; in test mode the window keeps what a
// display would show, for the seam to read.
#include "Presenter.h"

namespace platform_internal {

namespace {

// The client area as last presented, in test mode only.
struct HeadlessRecord final : PresenterData {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
};

// The record is made on first use, so a present or a read can come first without any set-up call.
// The cast is unchecked: presenterData must hold nothing but a HeadlessRecord here.
HeadlessRecord& RecordOf(Window& window) {
    if (!window.presenterData) window.presenterData = std::make_unique<HeadlessRecord>();
    return static_cast<HeadlessRecord&>(*window.presenterData);
}

void PresentToMemory(Window& window) {
    HeadlessRecord& shown = RecordOf(window);
    if (!seam || !seam->keepShownPictures) {
        // With the size back at zero, Read refuses any rectangle that has an area, rather than
        // handing out an older picture.
        shown.pixels.clear();
        shown.width = shown.height = 0;
        return;
    }
    ClientSize(window, &shown.width, &shown.height);
    shown.pixels.assign(static_cast<size_t>(shown.width) * shown.height, 0);
    // The surface borrows the vector's memory, so composing writes straight into the record and
    // freeing the surface leaves the pixels there. The vector must not be resized in between. Rows
    // are packed, hence the pitch of four bytes a pixel.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(shown.pixels.data(), shown.width, shown.height, 32,
                                           shown.width * 4, SDL_PIXELFORMAT_XRGB8888);
    if (!surface) return;
    ComposeInto(surface, window, PicturesInWindow(window));
    SDL_FreeSurface(surface);
}

bool ShowsYv12(Window&) { return true; }

bool CanBeSeen(Window&) { return true; }

bool AttachOverlay(Window&, const SurfaceObject&, uint32_t, uint32_t) { return true; }

void DetachOverlay(Window&, const SurfaceObject&) {}

bool NoScreenFormat(Window&, RgbFormat*) { return false; }

bool Read(Window& window, const SDL_Rect& rect, uint32_t* pixels) {
    HeadlessRecord& shown = RecordOf(window);
    // The rectangle must lie wholly inside the kept picture; nothing is clipped. With 640 x 480
    // kept, x = 600 and w = 40 just fits, while x = 601 is refused.
    if (rect.x < 0 || rect.y < 0 || rect.x + rect.w > shown.width ||
        rect.y + rect.h > shown.height) {
        return false;
    }
    for (int row = 0; row < rect.h; ++row) {
        const uint32_t* from =
            shown.pixels.data() + static_cast<size_t>(rect.y + row) * shown.width + rect.x;
        for (int column = 0; column < rect.w; ++column) {
            // The top byte of XRGB carries no colour, so it is cleared to make values comparable.
            pixels[static_cast<size_t>(row) * rect.w + column] = from[column] & 0xFFFFFF;
        }
    }
    return true;
}

}  // namespace

const Presenter kHeadlessPresenter = {PresentPath::None, PresentToMemory, PresentWholeWindow,
                                      ShowsYv12,         CanBeSeen,       AttachOverlay,
                                      DetachOverlay,     NoScreenFormat,  Read};

}  // namespace platform_internal
