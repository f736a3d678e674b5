// The pictures that Blts to the primary surface leave in a window.
#include <algorithm>
#include <cstring>

#include "OverlayPlacement.h"
#include "PlatformState.h"
#include "Presenter.h"

namespace platform_internal {

namespace {

// One channel of a pixel widened to 8 bits, its high bits repeated below, as
// the screen shows a channel of fewer bits.
uint32_t Channel(uint32_t pixel, DWORD mask) {
    // Palette formats have zero masks; without this test the search for the first set bit below
    // would never find one.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // The position and length of the run of set bits: mask 0xF800 gives shift 11 and 5 bits.
    int bits = 0;
    while ((mask >> (shift + bits)) & 1) ++bits;
    uint32_t value = (pixel & mask) >> shift;
    // Channels of 8 bits or more lose their low bits: the 10-bit value 0x3FF becomes 0x3FF >> 2 =
    // 255.
    if (bits >= 8) return value >> (bits - 8);
    uint32_t wide = 0;
    // Appends copies of the value until at least 8 bits are filled; the last line then drops the
    // excess. For the 5-bit value 16, two passes give the 10-bit number 528, and 528 >> 2 = 132.
    // Full intensity, 31, comes out as 255 and not as 248.
    for (int filled = 0; filled < 8; filled += bits) wide = (wide << bits) | value;
    return wide >> (((8 + bits - 1) / bits) * bits - 8);
}

// The pixel at bytes as 0x00RRGGBB.
uint32_t ToXrgb(const uint8_t* bytes, const DDPIXELFORMAT& format) {
    uint32_t pixel = 0;
    // The lowest byte comes first, so a 24-bit pixel stored as B, G, R reads as 0xRRGGBB and fits
    // its masks. Reading single bytes also works where a pixel does not start on a 4-byte
    // boundary.
    for (DWORD byte = 0; byte < format.dwRGBBitCount / 8; ++byte)
        pixel |= uint32_t{bytes[byte]} << (8 * byte);
    return Channel(pixel, format.dwRBitMask) << 16 | Channel(pixel, format.dwGBitMask) << 8 |
           Channel(pixel, format.dwBBitMask);
}

// Right and bottom are exclusive, so equal edges, like reversed ones, hold no pixel.
bool IsEmpty(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// The bounding box of both. Only a may be empty; b must be a real area, or its edges would still
// stretch the result.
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
    // At an unchanged size the earlier pictures stay, so several Blts can build up one canvas.
    if (canvas.width == width && canvas.height == height) return;
    // The version is carried over the reset and raised, so the counter goes on rising and does not
    // fall back to its initial value.
    const unsigned version = canvas.version + 1;
    canvas = BlitCanvas{};
    canvas.version = version;
    canvas.width = width;
    canvas.height = height;
    // Widened before multiplying, so that the product is not computed in int. Every pixel starts
    // as 0, black.
    canvas.pixels.assign(static_cast<size_t>(width) * height, 0);
}

}  // namespace

// source is the address of the surface's first pixel, not of sourceRect's corner, which is added
// further down. destinationOnScreen must not be empty, since its width and height are divisors
// here.
void BlitToWindow(Window& window, const uint8_t* source, int32_t pitch, const DDPIXELFORMAT& format,
                  const RECT& sourceRect, const RECT& destinationOnScreen) {
    FitCanvas(window);
    BlitCanvas& canvas = window.blits;
    const OverlayPlacement placement = PlaceOverlay(
        sourceRect, destinationOnScreen, ClientOrigin(window), canvas.width, canvas.height);
    if (!placement.visible) return;
    // Nearest source pixel for each target pixel, measured from the whole
    // destination so that a clipped part lines up with the unclipped picture.
    const POINT origin = ClientOrigin(window);
    // Negative when the picture begins left of or above the client area; the loops still start at
    // the clipped target.
    const LONG destinationLeft = destinationOnScreen.left - origin.x;
    const LONG destinationTop = destinationOnScreen.top - origin.y;
    // 64-bit, so that the products of offset and source size below have room before they are
    // divided.
    const int64_t destinationWidth = destinationOnScreen.right - destinationOnScreen.left;
    const int64_t destinationHeight = destinationOnScreen.bottom - destinationOnScreen.top;
    const int64_t sourceWidth = sourceRect.right - sourceRect.left;
    const int64_t sourceHeight = sourceRect.bottom - sourceRect.top;
    const bool unscaled = sourceWidth == destinationWidth && sourceHeight == destinationHeight;
    const bool xrgb = format.dwRGBBitCount == 32 && format.dwRBitMask == 0xFF0000 &&
                      format.dwGBitMask == 0xFF00 && format.dwBBitMask == 0xFF;
    const size_t pixelBytes = format.dwRGBBitCount / 8;
    const RECT& target = placement.target;
    for (LONG y = target.top; y < target.bottom; ++y) {
        // With 100 source rows from 0 stretched to 200 and a destination top of -50, client row 0
        // takes source row 50 * 100 / 200 = 25. The offset stays below the destination height, so
        // the result stays inside sourceRect.
        const int64_t sourceY =
            sourceRect.top + (y - destinationTop) * sourceHeight / destinationHeight;
        const uint8_t* row = source + static_cast<ptrdiff_t>(sourceY) * pitch;
        uint32_t* out = canvas.pixels.data() + static_cast<size_t>(y) * canvas.width;
        if (unscaled && xrgb) {
            // As the player blits on a 32-bit screen: no division for each pixel.
            const uint32_t* in =
                reinterpret_cast<const uint32_t*>(row) + sourceRect.left - destinationLeft;
            // Both pointers are indexed by client x, which is why destinationLeft was subtracted
            // from the input pointer. The mask clears the unused top byte, giving the same
            // 0x00RRGGBB that ToXrgb makes.
            for (LONG x = target.left; x < target.right; ++x) out[x] = in[x] & 0xFFFFFF;
            continue;
        }
        for (LONG x = target.left; x < target.right; ++x) {
            const int64_t sourceX =
                sourceRect.left + (x - destinationLeft) * sourceWidth / destinationWidth;
            out[x] = ToXrgb(row + sourceX * pixelBytes, format);
        }
    }
    canvas.painted = Union(canvas.painted, target);
    ++canvas.version;
}

// Only the painted area is forgotten. The pixels stay in memory, but DrawBlits draws nothing while
// the area is empty.
void EraseBlits(Window& window) { window.blits.painted = RECT{0, 0, 0, 0}; }

// Asks for an exact match: a canvas made for another client size does not count as covering, even
// if it was fully painted.
bool BlitsCover(const Window& window, int clientWidth, int clientHeight) {
    const RECT& painted = window.blits.painted;
    return window.blits.width == clientWidth && window.blits.height == clientHeight &&
           painted.left == 0 && painted.top == 0 && painted.right == clientWidth &&
           painted.bottom == clientHeight;
}

void DrawBlits(Window& window, SDL_Surface* surface) {
    BlitCanvas& canvas = window.blits;
    if (IsEmpty(canvas.painted)) return;
    SDL_Rect part = {canvas.painted.left, canvas.painted.top,
                     canvas.painted.right - canvas.painted.left,
                     canvas.painted.bottom - canvas.painted.top};
    // Wraps the canvas memory without copying it, so freeing the surface below leaves the pixels
    // alone. SDL's RGB888 is the 32-bit format with an unused top byte.
    SDL_Surface* pixels =
        SDL_CreateRGBSurfaceWithFormatFrom(canvas.pixels.data(), canvas.width, canvas.height, 32,
                                           canvas.width * 4, SDL_PIXELFORMAT_RGB888);
    if (!pixels) return;
    SDL_SetSurfaceBlendMode(pixels, SDL_BLENDMODE_NONE);
    // The source rectangle stays in canvas coordinates; only this copy is moved down to window
    // coordinates.
    SDL_Rect to = part;
    to.y += window.menuBarHeight;  // the canvas is the client area, below the bar
    SDL_BlitSurface(pixels, &part, surface, &to);
    SDL_FreeSurface(pixels);
}

DDPIXELFORMAT ScreenFormat() {
    Uint32 sdlFormat = SDL_PIXELFORMAT_RGB888;
    // A depth that is not listed keeps the 32-bit default set above.
    switch (seam ? seam->screenDepth : 32) {
        case 24:
            sdlFormat = SDL_PIXELFORMAT_BGR24;
            break;  // bytes B, G, R as on Windows
        case 16:
            sdlFormat = SDL_PIXELFORMAT_RGB565;
            break;
        case 15:
            sdlFormat = SDL_PIXELFORMAT_RGB555;
            break;
        case 30:
            sdlFormat = SDL_PIXELFORMAT_ARGB2101010;
            break;
        case 8:
            sdlFormat = SDL_PIXELFORMAT_INDEX8;
            break;
    }
    SDL_DisplayMode mode;
    // Once video has started, the desktop's real format replaces the one chosen by depth.
    if (GetState().videoStarted && SDL_GetDesktopDisplayMode(0, &mode) == 0)
        sdlFormat = mode.format;

    DDPIXELFORMAT format;
    std::memset(&format, 0, sizeof(format));
    format.dwSize = sizeof(format);
    // SDL knows no format for a 30-bit X screen; the framebuffer the layer
    // keeps for a window there does.
    Window* window = LastLiveWindow();
    // Filled by the presenter, and read only if it reports success.
    RgbFormat screen;
    if (sdlFormat == SDL_PIXELFORMAT_UNKNOWN && window &&
        window->presenter->screenFormat(*window, &screen)) {
        format.dwFlags = DDPF_RGB;
        format.dwRGBBitCount = screen.bitsPerPixel;
        format.dwRBitMask = screen.redMask;
        format.dwGBitMask = screen.greenMask;
        format.dwBBitMask = screen.blueMask;
        return format;
    }
    // DirectDraw counts the bits a pixel takes: 16 for X1R5G5B5, 32 for X8R8G8B8.
    format.dwRGBBitCount = SDL_BYTESPERPIXEL(sdlFormat) * 8;
    // The masks stay zero, and the palette flag makes IsRgbLayout refuse this format, so an
    // offscreen surface on such a screen has to name its own.
    if (SDL_ISPIXELFORMAT_INDEXED(sdlFormat)) {
        format.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
        return format;
    }
    format.dwFlags = DDPF_RGB;
    // SDL needs places for both values, but neither is kept: its bit count would be 15 for
    // X1R5G5B5, and without the alpha mask a desktop with alpha looks like X8R8G8B8.
    int bits = 0;
    Uint32 alpha = 0;
    SDL_PixelFormatEnumToMasks(sdlFormat, &bits, &format.dwRBitMask, &format.dwGBitMask,
                               &format.dwBBitMask, &alpha);
    return format;
}

void ScreenSize(int* width, int* height) {
    *width = platform_testing::kHeadlessScreenWidth;
    *height = platform_testing::kHeadlessScreenHeight;
    // The headless size stands until video has started, and also if SDL cannot tell the desktop
    // mode.
    SDL_DisplayMode mode;
    if (GetState().videoStarted && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    }
}

}  // namespace platform_internal
