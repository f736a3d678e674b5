// The surface path's own window framebuffer, for X screens SDL makes no window
// surface for (30-bit colour, "Unknown window pixel format"): the window is
// composed in 32-bit XRGB memory as usual, and each rectangle sent is packed
// into the screen's own format and put with MIT-SHM (plain XPutImage where
// shared memory cannot be attached, as on a remote display).
#pragma once

#include <SDL.h>

#include <memory>

#include "Yv12ToRgb.h"

namespace platform_internal {

class X11Framebuffer {
public:
    // Null where the window is not on X, or its visual is not an RGB format the
    // converter writes.
    static std::unique_ptr<X11Framebuffer> Create(SDL_Window* window, int width, int height);
    ~X11Framebuffer();
    X11Framebuffer(const X11Framebuffer&) = delete;
    X11Framebuffer& operator=(const X11Framebuffer&) = delete;

    // Where the window is composed: XRGB8888, the window's size.
    SDL_Surface* Surface() const { return composed; }
    // The screen's pixel format, which SDL does not know.
    const RgbFormat& ScreenFormat() const { return format; }
    // Sends these rectangles of the composed picture to the screen.
    void Update(const SDL_Rect* rects, int count);

    struct XParts;  // the display's objects, kept out of the layer's headers

private:
    X11Framebuffer(std::unique_ptr<XParts> parts, SDL_Surface* composed, RgbFormat format);

    std::unique_ptr<XParts> x;
    SDL_Surface* composed;
    RgbFormat format;  // the screen's
};

}  // namespace platform_internal
