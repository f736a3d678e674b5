// The surface presenter: the overlay memory is converted straight into a
// framebuffer in the screen's format, and a new frame sends only the rectangle
// it changed. On X the framebuffer is the layer's own (X11Framebuffer: MIT-SHM
// without a round trip, at any depth); elsewhere (Wayland) SDL's window surface.
#include <algorithm>
#include <cstring>

#include "Presenter.h"
#include "X11Framebuffer.h"

namespace platform_internal {

namespace {

struct SurfaceRecord final : PresenterData {
    bool onX = false;  // an X window: the layer's framebuffer, where one can be made
    std::unique_ptr<X11Framebuffer> framebuffer;
    // SDL's window surface as of the last full present, and its size (SDL may
    // put a new surface at the old address).
    SDL_Surface* surface = nullptr;
    int surfaceWidth = 0, surfaceHeight = 0;
    // New memory came while the window could not be seen: the next frame
    // redraws all of it.
    bool missedFrames = false;
};

SurfaceRecord& RecordOf(Window& window) {
    return static_cast<SurfaceRecord&>(*window.presenterData);
}

// Where the next picture is drawn, and what of the window as last sent it
// lacks; fresh: nothing of it was sent yet (new, or SDL's surface changed).
struct Target {
    SDL_Surface* surface;
    SDL_Rect missing;
    bool fresh;
};

Target NextTarget(Window& window) {
    SurfaceRecord& record = RecordOf(window);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window.sdlWindow, &width, &height);
    if (record.onX) {
        if (record.framebuffer &&
            (record.framebuffer->Width() != width || record.framebuffer->Height() != height)) {
            record.framebuffer.reset();
        }
        if (!record.framebuffer) {
            record.framebuffer = X11Framebuffer::Create(window.sdlWindow, width, height);
        }
        if (record.framebuffer) {
            Target target = {nullptr, {0, 0, 0, 0}, !record.framebuffer->Shown()};
            target.surface = record.framebuffer->Next(&target.missing);
            return target;
        }
    }
    SDL_Surface* surface = SDL_GetWindowSurface(window.sdlWindow);
    const bool same = surface && surface == record.surface && surface->w == record.surfaceWidth &&
                      surface->h == record.surfaceHeight;
    return {surface, same ? SDL_Rect{0, 0, 0, 0} : SDL_Rect{0, 0, width, height}, !same};
}

// Sends the rectangles (all of the surface for none) to the screen.
void Send(Window& window, SDL_Surface* surface, const SDL_Rect* rects, int count) {
    SurfaceRecord& record = RecordOf(window);
    const SDL_Rect whole = {0, 0, surface->w, surface->h};
    if (record.framebuffer) {
        record.framebuffer->Send(rects ? rects : &whole, rects ? count : 1);
    } else if (rects) {
        SDL_UpdateWindowSurfaceRects(window.sdlWindow, rects, count);
    } else {
        SDL_UpdateWindowSurface(window.sdlWindow);
    }
}

bool CanBeSeen(Window& window) {
    SurfaceRecord& record = RecordOf(window);
    if (HiddenBySdl(window)) return false;
    return !record.framebuffer || record.framebuffer->Visible();
}

// The whole window into the target; sends only changed where not null.
void ComposeAndSend(Window& window, const Target& target, const SDL_Rect* changed) {
    SurfaceRecord& record = RecordOf(window);
    record.surface = target.surface;
    record.surfaceWidth = target.surface->w;
    record.surfaceHeight = target.surface->h;
    record.missedFrames = false;
    ComposeInto(target.surface, window, PicturesInWindow(window));
    DrawMenuBarInto(target.surface, window, false);
    Send(window, target.surface, changed, changed ? 1 : 0);
}

void PresentToSurface(Window& window) {
    // Fetched on every present: a new one comes after a size change.
    const Target target = NextTarget(window);
    if (target.surface) ComposeAndSend(window, target, nullptr);
}

bool Inside(const SDL_Rect& part, const SDL_Rect& whole) {
    return SDL_RectEmpty(&part) ||
           (part.x >= whole.x && part.y >= whole.y && part.x + part.w <= whole.x + whole.w &&
            part.y + part.h <= whole.y + whole.h);
}

// The picture is shown at its own size (the only kind of which parts are converted).
bool SameSize(const OverlayPicture& picture) {
    const RECT& source = picture.placement.source;
    const RECT& target = picture.placement.target;
    return source.right - source.left == target.right - target.left &&
           source.bottom - source.top == target.bottom - target.top;
}

// A rectangle of the window in the overlay's pixels, for a picture at its own size.
RECT InOverlay(const OverlayPicture& picture, const SDL_Rect& rect) {
    const LONG dx = picture.placement.target.left - picture.placement.source.left;
    const LONG dy = picture.placement.target.top - picture.placement.source.top;
    return {rect.x - dx, rect.y - dy, rect.x + rect.w - dx, rect.y + rect.h - dy};
}

RECT Union(const RECT& a, const RECT& b) {
    if (a.right <= a.left || a.bottom <= a.top) return b;
    if (b.right <= b.left || b.bottom <= b.top) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// The part of an unscaled picture that lies in changed (overlay pixels), at its
// place in the window; a scaled picture whole. Empty where nothing of it changed.
OverlayPicture ChangedPart(const OverlayPicture& picture, const RECT& changed) {
    if (!SameSize(picture)) return picture;
    const RECT& source = picture.placement.source;
    const RECT& target = picture.placement.target;
    OverlayPicture part = picture;
    RECT& from = part.placement.source;
    from = {std::max(source.left, changed.left), std::max(source.top, changed.top),
            std::min(source.right, changed.right), std::min(source.bottom, changed.bottom)};
    if (from.right <= from.left || from.bottom <= from.top) from = {0, 0, 0, 0};
    const LONG dx = target.left - source.left;
    const LONG dy = target.top - source.top;
    part.placement.target = {from.left + dx, from.top + dy, from.right + dx, from.bottom + dy};
    return part;
}

void PresentChangedRectangle(Window& window, const SurfaceObject& overlay, const RECT& changed) {
    SurfaceRecord& record = RecordOf(window);
    if (!CanBeSeen(window)) {
        record.missedFrames = true;
        return;
    }
    if (seam) seam->NotePresent();
    const std::vector<OverlayPicture> pictures = PicturesInWindow(window);
    const Target target = NextTarget(window);
    if (!target.surface) return;
    // Sent whole: a surface of which nothing was sent yet, overlays that may
    // overlap, and the first frame after the window could not be seen.
    if (pictures.size() != 1 || record.missedFrames || target.fresh) {
        if (!pictures.empty() || record.missedFrames || target.fresh) {
            ComposeAndSend(window, target, nullptr);
        }
        return;
    }
    if (pictures.front().overlay != &overlay) return;
    // Only what changed of the picture (not the black border of a smaller clip).
    const OverlayPicture part = ChangedPart(pictures.front(), changed);
    SDL_Rect sent = ToSdlRect(part.placement.target);
    const SDL_Rect whole = {0, 0, target.surface->w, target.surface->h};
    if (!SDL_IntersectRect(&sent, &whole, &sent)) return;
    if (!Inside(target.missing, sent)) {
        // The other image was sent last with more than this part: this one is
        // brought up to date, but only the part goes out. What it lacks of the
        // picture alone is converted with the part (the overlay there is as
        // it was sent); anything else, the whole window.
        const OverlayPicture& picture = pictures.front();
        const SDL_Rect shown = ToSdlRect(picture.placement.target);
        if (!Inside(target.missing, shown)) {
            ComposeAndSend(window, target, &sent);
            return;
        }
        ConvertOverlayInto(
            target.surface,
            ChangedPart(picture, Union(changed, InOverlay(picture, target.missing))));
    } else {
        ConvertOverlayInto(target.surface, part);
    }
    // An open pop-up lies over the picture: it goes back on top (the bar's own
    // rows are not in the rectangle sent).
    DrawMenuBarInto(target.surface, window, true);
    Send(window, target.surface, &sent, 1);
}

// Where the surface's format is one the converter writes.
bool ShowsYv12(Window& window) {
    const SDL_Surface* surface = NextTarget(window).surface;
    return surface && CanConvertInto(*surface);
}

bool AttachOverlay(Window&, const SurfaceObject&, uint32_t, uint32_t) { return true; }

void DetachOverlay(Window&, const SurfaceObject&) {}

bool ScreenFormatOf(Window& window, RgbFormat* format) {
    SurfaceRecord& record = RecordOf(window);
    if (!record.framebuffer) NextTarget(window);
    if (!record.framebuffer) return false;
    *format = record.framebuffer->ScreenFormat();
    return true;
}

bool Read(Window& window, const SDL_Rect& rect, uint32_t* pixels) {
    SurfaceRecord& record = RecordOf(window);
    return ReadSurface(record.framebuffer ? record.framebuffer->Shown() : record.surface, rect,
                       pixels);
}

}  // namespace

bool SurfaceCanBeMade(Window& window) { return NextTarget(window).surface != nullptr; }

void MakeSurfaceRecord(Window& window) {
    auto record = std::make_unique<SurfaceRecord>();
    const char* driver = SDL_GetCurrentVideoDriver();
    record->onX = driver && std::strcmp(driver, "x11") == 0;
    window.presenterData = std::move(record);
}

const Presenter kSurfacePresenter = {
    PresentPath::Surface, PresentToSurface, PresentChangedRectangle, ShowsYv12, CanBeSeen,
    AttachOverlay,        DetachOverlay,    ScreenFormatOf,          Read};

}  // namespace platform_internal
