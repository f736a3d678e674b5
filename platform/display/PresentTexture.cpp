// The texture presenter: an SDL renderer redraws the whole window on every
// present, the overlays from their YV12 textures; the GPU converts and scales.
#include "Presenter.h"

namespace platform_internal {

namespace {

bool CoversClientArea(const RECT& target, int clientTop, int clientWidth, int clientHeight) {
    return target.left == 0 && target.top == clientTop && target.right == clientWidth &&
           target.bottom == clientTop + clientHeight;
}

void PresentTextures(Window& window) {
    const std::vector<OverlayPicture> pictures = PicturesInWindow(window);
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

// The renderer itself, where the screen is not a palette one.
bool ShowsYv12(Window& window) {
    if (ScreenFormat().dwFlags & DDPF_PALETTEINDEXED8) return false;
    if (!window.renderer) return false;
    SDL_Texture* probe = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_YV12,
                                           SDL_TEXTUREACCESS_STREAMING, 16, 16);
    if (!probe) return false;
    SDL_DestroyTexture(probe);
    return true;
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

bool MakeRenderer(Window& window, bool chosenByEnvironment) {
    if (!chosenByEnvironment) return MakeAcceleratedRenderer(window);
    window.renderer = SDL_CreateRenderer(window.sdlWindow, -1, 0);
    if (!window.renderer) {
        window.renderer = SDL_CreateRenderer(window.sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    }
    return window.renderer != nullptr;
}

const Presenter kTexturePresenter = {PresentPath::Texture, PresentTextures, PresentWholeWindow,
                                     ShowsYv12};

}  // namespace platform_internal
