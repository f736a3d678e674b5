// The texture presenter: an SDL renderer redraws the whole window on every
// present, the overlays from their YV12 textures; the GPU converts and scales.
#include <map>

#include "MenuBar.h"
#include "Presenter.h"

namespace platform_internal {

namespace {

struct OverlayTexture {
    SDL_Texture* texture = nullptr;
    bool stale = true;  // the overlay's memory changed since it was uploaded
};

// A picture of memory's, as a texture of its own, made again when the
// memory's version moves on.
struct CopiedPicture {
    SDL_Texture* texture = nullptr;
    unsigned version = 0;
    // Tells whether version means anything yet. It can be true with a null texture: TextureOf then
    // has nothing to draw for that version.
    bool made = false;

    void Drop() {
        if (texture) SDL_DestroyTexture(texture);
        texture = nullptr;
        made = false;
    }
};

// Owns the renderer and every texture made with it. The handles are plain pointers, so whatever
// removes or replaces one has to destroy it first.
struct TextureRecord final : PresenterData {
    SDL_Renderer* renderer = nullptr;
    // Keyed by the overlay's address, which is only compared and never followed. DetachOverlay
    // removes an entry; AttachOverlay replaces the texture of one already there.
    std::map<const SurfaceObject*, OverlayTexture> overlays;
    CopiedPicture blits;
    CopiedPicture bar;
    CopiedPicture popup;

    ~TextureRecord() override {
        // Textures go first: they belong to the renderer.
        for (auto& entry : overlays) {
            if (entry.second.texture) SDL_DestroyTexture(entry.second.texture);
        }
        blits.Drop();
        bar.Drop();
        popup.Drop();
        if (renderer) SDL_DestroyRenderer(renderer);
    }
};

// Needs MakeTextureRecord to have succeeded for this window: neither the pointer nor the type is
// checked.
TextureRecord& RecordOf(Window& window) {
    return static_cast<TextureRecord&>(*window.presenterData);
}

// The target is in window coordinates, so the bar's height is added: with a bar of 20 and a client
// area of 640 x 480 it must be exactly {0, 20, 640, 500}. A target reaching beyond that counts as
// not covering, which costs a clear but leaves the picture right.
bool CoversClientArea(const RECT& target, int clientTop, int clientWidth, int clientHeight) {
    return target.left == 0 && target.top == clientTop && target.right == clientWidth &&
           target.bottom == clientTop + clientHeight;
}

void Upload(SDL_Texture* texture, const OverlayPicture& picture) {
    const int chromaPitch = picture.pitch / 2;
    const uint8_t* luma = picture.memory;
    // The planes lie one after another: luma, V, then U. With a pitch of 640 and a height of 480,
    // V starts at 307200 and U at 307200 + 320 * 240 = 384000. An odd height rounds the chroma
    // rows up. SDL takes U before V, so the two pointers change places in the call.
    const uint8_t* v = luma + static_cast<size_t>(picture.pitch) * picture.height;
    const uint8_t* u = v + static_cast<size_t>(chromaPitch) * ((picture.height + 1) / 2);
    SDL_UpdateYUVTexture(texture, nullptr, luma, picture.pitch, u, chromaPitch, v, chromaPitch);
}

// A surface as a texture, made again when its version has moved on.
SDL_Texture* TextureOf(SDL_Renderer* renderer, CopiedPicture& copy, SDL_Surface* surface,
                       unsigned version) {
    if (copy.made && copy.version == version) return copy.texture;
    copy.Drop();
    copy.texture = surface ? SDL_CreateTextureFromSurface(renderer, surface) : nullptr;
    copy.version = version;
    // Set even when no texture came out, so a missing surface or a failed creation is not tried
    // again on each present, only once the version changes.
    copy.made = true;
    return copy.texture;
}

// The texture has the size of the whole canvas, but only the painted rectangle is filled and
// drawn. The rest of it is never shown, so its contents do not matter.
void DrawBlitsWith(Window& window, TextureRecord& record) {
    const BlitCanvas& canvas = window.blits;
    const RECT& painted = canvas.painted;
    if (painted.right <= painted.left || painted.bottom <= painted.top) return;
    CopiedPicture& copy = record.blits;
    int width = 0;
    int height = 0;
    if (copy.texture) SDL_QueryTexture(copy.texture, nullptr, nullptr, &width, &height);
    if (!copy.texture || width != canvas.width || height != canvas.height) {
        // Drop also clears made, which forces the upload below even if the canvas version is the
        // same as before.
        copy.Drop();
        copy.texture = SDL_CreateTexture(record.renderer, SDL_PIXELFORMAT_RGB888,
                                         SDL_TEXTUREACCESS_STREAMING, canvas.width, canvas.height);
        if (!copy.texture) return;
    }
    const SDL_Rect part = ToSdlRect(painted);
    if (!copy.made || copy.version != canvas.version) {
        // The pointer is moved to the rectangle's first pixel while the pitch stays that of a full
        // canvas row. On a canvas 640 wide, a part at (10, 2) starts at pixel 2 * 640 + 10 = 1290.
        SDL_UpdateTexture(
            copy.texture, &part,
            canvas.pixels.data() + static_cast<size_t>(part.y) * canvas.width + part.x,
            canvas.width * 4);
        copy.version = canvas.version;
        copy.made = true;
    }
    // Canvas coordinates start at the client area, window coordinates at the bar, so only the
    // destination is shifted down.
    const SDL_Rect to = {part.x, part.y + window.menuBarHeight, part.w, part.h};
    SDL_RenderCopy(record.renderer, copy.texture, &part, &to);
}

void DrawMenuBarWith(Window& window, TextureRecord& record) {
    if (!window.menuBar) return;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window.sdlWindow, &width, &height);
    // Bar and pop-up share one version, so a change to either makes both textures again. The
    // pop-up is drawn second and lies over the bar where they meet.
    const MenuBar::Pictures pictures = window.menuBar->Render(width);
    if (SDL_Texture* bar = TextureOf(record.renderer, record.bar, pictures.bar, pictures.version)) {
        const SDL_Rect at = {0, 0, pictures.bar->w, pictures.bar->h};
        SDL_RenderCopy(record.renderer, bar, nullptr, &at);
    }
    if (SDL_Texture* popup =
            TextureOf(record.renderer, record.popup, pictures.popup, pictures.version)) {
        SDL_RenderCopy(record.renderer, popup, nullptr, &pictures.popupAt);
    }
}

// Each step paints over the one before: brush, overlays, blits, then bar and pop-up. All are drawn
// every time because SDL does not promise that the back buffer survives SDL_RenderPresent.
void PresentTextures(Window& window) {
    TextureRecord& record = RecordOf(window);
    std::vector<OverlayPicture> pictures = PicturesInWindow(window);
    int clientWidth = 0;
    int clientHeight = 0;
    ClientSize(window, &clientWidth, &clientHeight);
    bool covered = false;
    for (const OverlayPicture& picture : pictures) {
        covered = covered || CoversClientArea(picture.placement.target, window.menuBarHeight,
                                              clientWidth, clientHeight);
    }
    // An overlay or a blitted picture over the whole client area saves a full
    // clear for every frame.
    if (!covered && !BlitsCover(window, clientWidth, clientHeight)) {
        const Uint8 level = BrushLevel(window);
        SDL_SetRenderDrawColor(record.renderer, level, level, level, 255);
        SDL_RenderClear(record.renderer);
    }
    for (const OverlayPicture& picture : pictures) {
        const auto found = record.overlays.find(picture.overlay);
        if (found == record.overlays.end() || !found->second.texture) continue;
        // Memory is uploaded at most once per change; presents for other reasons reuse the
        // texture. An overlay that is not among the pictures stays stale and is uploaded when it
        // next appears.
        if (found->second.stale) Upload(found->second.texture, picture);
        found->second.stale = false;
        const SDL_Rect from = ToSdlRect(picture.placement.source);
        const SDL_Rect to = ToSdlRect(picture.placement.target);
        SDL_RenderCopy(record.renderer, found->second.texture, &from, &to);
    }
    DrawBlitsWith(window, record);
    DrawMenuBarWith(window, record);
    SDL_RenderPresent(record.renderer);
}

void PresentChangedTexture(Window& window, const SurfaceObject& overlay, const RECT& changed) {
    TextureRecord& record = RecordOf(window);
    const auto found = record.overlays.find(&overlay);
    // Marked before the visibility test, so a frame that arrives while the window is hidden is not
    // lost. The changed rectangle does not narrow the upload: the flag covers the whole overlay.
    if (found != record.overlays.end()) found->second.stale = true;
    // Uploaded and drawn once the window can be seen again.
    if (!HiddenBySdl(window)) PresentWholeWindow(window, overlay, changed);
}

// The renderer itself, where the screen is not a palette one.
bool ShowsYv12(Window& window) {
    if (ScreenFormat().dwFlags & DDPF_PALETTEINDEXED8) return false;
    // Creating a small texture is the test itself; it is thrown away at once and no overlay needs
    // to exist yet.
    SDL_Texture* probe = SDL_CreateTexture(RecordOf(window).renderer, SDL_PIXELFORMAT_YV12,
                                           SDL_TEXTUREACCESS_STREAMING, 16, 16);
    if (!probe) return false;
    SDL_DestroyTexture(probe);
    return true;
}

bool AttachOverlay(Window& window, const SurfaceObject& overlay, uint32_t width, uint32_t height) {
    TextureRecord& record = RecordOf(window);
    SDL_Texture* texture =
        SDL_CreateTexture(record.renderer, SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING,
                          static_cast<int>(width), static_cast<int>(height));
    // The new texture is made before the old one is touched, so after a failure an overlay already
    // attached keeps the texture it had.
    if (!texture) return false;
    OverlayTexture& entry = record.overlays[&overlay];
    if (entry.texture) SDL_DestroyTexture(entry.texture);
    // Starts stale, so the first present fills the texture before drawing it.
    entry = {texture, true};
    return true;
}

void DetachOverlay(Window& window, const SurfaceObject& overlay) {
    TextureRecord& record = RecordOf(window);
    const auto found = record.overlays.find(&overlay);
    // An overlay that was never attached, or was already detached, is quietly ignored.
    if (found == record.overlays.end()) return;
    if (found->second.texture) SDL_DestroyTexture(found->second.texture);
    record.overlays.erase(found);
}

bool NoScreenFormat(Window&, RgbFormat*) { return false; }

// The caller's buffer must hold rect.w * rect.h pixels, packed without padding. The top byte is
// cleared afterwards, as in the headless presenter, so both give the same form.
bool Read(Window& window, const SDL_Rect& rect, uint32_t* pixels) {
    if (SDL_RenderReadPixels(RecordOf(window).renderer, &rect, SDL_PIXELFORMAT_XRGB8888, pixels,
                             rect.w * 4) != 0) {
        return false;
    }
    for (int i = 0; i < rect.w * rect.h; ++i) pixels[i] &= 0xFFFFFF;
    return true;
}

// The texture path that the device nodes chose needs an accelerated renderer
// that makes YV12 textures.
SDL_Renderer* MakeAcceleratedRenderer(SDL_Window* window) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) return nullptr;
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING, 16, 16);
    if (texture) {
        SDL_DestroyTexture(texture);
        return renderer;
    }
    // SDL allows one renderer to a window, so an unsuitable one has to go before the window can be
    // presented in another way.
    SDL_DestroyRenderer(renderer);
    return nullptr;
}

}  // namespace

// Has to succeed before any function of the texture table is called. On failure presenterData is
// left as it was.
bool MakeTextureRecord(Window& window, bool chosenByEnvironment) {
    SDL_Renderer* renderer = nullptr;
    if (!chosenByEnvironment) {
        renderer = MakeAcceleratedRenderer(window.sdlWindow);
    } else {
        // Without flags SDL may pick any driver; the software renderer is asked for by name only
        // when that fails.
        renderer = SDL_CreateRenderer(window.sdlWindow, -1, 0);
        if (!renderer) renderer = SDL_CreateRenderer(window.sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) return false;
    auto record = std::make_unique<TextureRecord>();
    // From here the record's destructor destroys the renderer.
    record->renderer = renderer;
    window.presenterData = std::move(record);
    return true;
}

// Goes by SDL's hidden and minimised state alone, so a window fully covered by others still counts
// as seen.
bool CanBeSeen(Window& window) { return !HiddenBySdl(window); }

const Presenter kTexturePresenter = {
    PresentPath::Texture, PresentTextures, PresentChangedTexture, ShowsYv12, CanBeSeen,
    AttachOverlay,        DetachOverlay,   NoScreenFormat,        Read};

}  // namespace platform_internal
