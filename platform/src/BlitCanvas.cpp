// The pictures that Blts to the primary surface leave in a window.
#include <algorithm>

#include "OverlayPlacement.h"
#include "PlatformState.h"

namespace platform_internal {

namespace {

// An inverted rectangle counts as empty too, and so does the {0, 0, 0, 0} that EraseBlits sets.
bool IsEmpty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// The box around both rectangles. An empty a is left out, since its corner at 0, 0 would stretch
// the result: {0, 0, 0, 0} with {20, 20, 30, 30} must stay {20, 20, 30, 30}.
RECT Union(const RECT& a, const RECT& b) {
    if (IsEmpty(a)) return b;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// A new client size starts an empty canvas.
void FitCanvas(Window& window) {
    int width = 0;
    int height = 0;
    ClientSize(window, &width, &height);
    BlitCanvas& canvas = window.blits;
    // At an unchanged size the canvas is kept, so that successive blits add up.
    if (canvas.width == width && canvas.height == height) return;
    // The texture was made at the old size, and the reset below overwrites the pointer to it, so
    // it has to be destroyed first.
    if (canvas.texture) SDL_DestroyTexture(canvas.texture);
    canvas = BlitCanvas{};
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.assign(static_cast<size_t>(width) * height, 0);
}

}  // namespace

void BlitToWindow(Window& window, const uint8_t* source, int32_t pitch, const RECT& sourceRect,
                  const RECT& destinationOnScreen) {
    // Must come first: the placement is clipped to the canvas size, and that clipping keeps the
    // writes below inside canvas.pixels.
    FitCanvas(window);
    BlitCanvas& canvas = window.blits;
    const OverlayPlacement placement = PlaceOverlay(
        sourceRect, destinationOnScreen, ClientOrigin(window), canvas.width, canvas.height);
    // Rectangles without width or height end here as well, so the divisions below never divide by
    // zero.
    if (!placement.visible) return;
    // Nearest source pixel for each target pixel, measured from the whole
    // destination so that a clipped part lines up with the unclipped picture.
    const POINT origin = ClientOrigin(window);
    // Negative when the destination starts left of the client area.
    const LONG destinationLeft = destinationOnScreen.left - origin.x;
    const LONG destinationTop = destinationOnScreen.top - origin.y;
    const int64_t destinationWidth = destinationOnScreen.right - destinationOnScreen.left;
    const int64_t destinationHeight = destinationOnScreen.bottom - destinationOnScreen.top;
    const int64_t sourceWidth = sourceRect.right - sourceRect.left;
    const int64_t sourceHeight = sourceRect.bottom - sourceRect.top;
    const bool unscaled = sourceWidth == destinationWidth && sourceHeight == destinationHeight;
    const RECT& target = placement.target;
    for (LONG y = target.top; y < target.bottom; ++y) {
        // With a source 100 rows high, a destination 200 high and destinationTop at -20, row y = 0
        // reads source row 20 * 100 / 200 = 10.
        const int64_t sourceY =
            sourceRect.top + (y - destinationTop) * sourceHeight / destinationHeight;
        // The pitch counts bytes, so it is applied before the cast to 32-bit pixels.
        const uint32_t* row =
            reinterpret_cast<const uint32_t*>(source + static_cast<ptrdiff_t>(sourceY) * pitch);
        uint32_t* out = canvas.pixels.data() + static_cast<size_t>(y) * canvas.width;
        if (unscaled) {
            // As the player blits: no division for each pixel.
            const uint32_t* in = row + sourceRect.left - destinationLeft;
            // With sourceRect.left = 8 and destinationLeft = -5, x = 0 reads column 13. The mask
            // clears the top byte, leaving 24 bits of colour.
            for (LONG x = target.left; x < target.right; ++x) out[x] = in[x] & 0xFFFFFF;
            continue;
        }
        for (LONG x = target.left; x < target.right; ++x) {
            out[x] = row[sourceRect.left + (x - destinationLeft) * sourceWidth / destinationWidth] &
                     0xFFFFFF;
        }
    }
    // The box only grows here; DrawBlits draws all of it, and uploads it once however many blits
    // came before.
    canvas.painted = Union(canvas.painted, target);
    canvas.textureStale = true;
}

// Emptying the box is enough to hide the picture: DrawBlits returns at once, and the pixels need
// no clearing pass.
void EraseBlits(Window& window) { window.blits.painted = RECT{0, 0, 0, 0}; }

// The sizes are compared as well because the canvas is refitted only by the next blit; until then
// its box belongs to the old client size.
bool BlitsCover(const Window& window, int clientWidth, int clientHeight) {
    const RECT& painted = window.blits.painted;
    return window.blits.width == clientWidth && window.blits.height == clientHeight &&
           painted.left == 0 && painted.top == 0 && painted.right == clientWidth &&
           painted.bottom == clientHeight;
}

// Draws into the surface if one is given, otherwise through the window's renderer.
void DrawBlits(Window& window, SDL_Surface* surface) {
    BlitCanvas& canvas = window.blits;
    if (IsEmpty(canvas.painted)) return;
    SDL_Rect part = {canvas.painted.left, canvas.painted.top,
                     canvas.painted.right - canvas.painted.left,
                     canvas.painted.bottom - canvas.painted.top};
    if (surface) {
        // Wraps canvas.pixels without copying, so freeing this surface leaves the canvas intact.
        SDL_Surface* pixels =
            SDL_CreateRGBSurfaceWithFormatFrom(canvas.pixels.data(), canvas.width, canvas.height,
                                               32, canvas.width * 4, SDL_PIXELFORMAT_RGB888);
        if (!pixels) return;
        SDL_SetSurfaceBlendMode(pixels, SDL_BLENDMODE_NONE);
        SDL_Rect to = part;
        to.y += window.menuBarHeight;  // the canvas is the client area, below the bar
        SDL_BlitSurface(pixels, &part, surface, &to);
        SDL_FreeSurface(pixels);
        return;
    }
    if (!window.renderer) return;
    if (!canvas.texture) {
        canvas.texture =
            SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                              canvas.width, canvas.height);
        if (!canvas.texture) return;
        // A new texture holds nothing defined yet, so an upload must follow even if no blit came
        // since the last one.
        canvas.textureStale = true;
    }
    if (canvas.textureStale) {
        // Only the painted box is sent, but rows still step by the full canvas width. For a box at
        // 10, 20 on a canvas 640 wide, the first pixel is 20 * 640 + 10 = 12810.
        SDL_UpdateTexture(
            canvas.texture, &part,
            canvas.pixels.data() + static_cast<size_t>(part.y) * canvas.width + part.x,
            canvas.width * 4);
        canvas.textureStale = false;
    }
    const SDL_Rect to = {part.x, part.y + window.menuBarHeight, part.w, part.h};
    SDL_RenderCopy(window.renderer, canvas.texture, &part, &to);
}

void ScreenSize(int* width, int* height) {
    *width = platform_testing::kHeadlessScreenWidth;
    *height = platform_testing::kHeadlessScreenHeight;
    SDL_DisplayMode mode;
    // The headless size set above stands unless video has started and SDL can report the mode of
    // display 0.
    if (GetState().videoStarted && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    }
}

}  // namespace platform_internal
