// The surface path's window framebuffer on X, at any depth: the window is drawn
// in the screen's own pixel format into shared memory (MIT-SHM) and put on it
// without waiting for the server. Two images: the one last sent is drawn into
// again once the server's completion event says it has read it, the other
// meanwhile, so that a slow server never holds a frame back. Where the
// server cannot attach shared memory (a remote display), one image and plain
// XPutImage, which copies the pixels into the request. The framebuffer has a
// connection to the display of its own, so that its completion and visibility
// events come to it, not to SDL's loop.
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

    int Width() const;
    int Height() const;
    // The image to draw the next picture into, in the screen's format, once the
    // server has read it; *missing receives the bounds of what it lacks of the
    // window as last sent (empty when it holds all of it).
    SDL_Surface* Next(SDL_Rect* missing);
    // Sends these rectangles of the image Next gave; it is then what the window shows.
    void Send(const SDL_Rect* rects, int count);
    // The image last sent (null before the first), for the test seam to read.
    SDL_Surface* Shown() const;
    // The screen's pixel format, which SDL does not know at 30 bits.
    const RgbFormat& ScreenFormat() const { return format; }
    // Whether any of the window can be seen: mapped, and not fully covered.
    bool Visible();
    // Whether pictures go through shared memory.
    bool Shared() const;

    struct XParts;  // the display's objects, kept out of the layer's headers

private:
    X11Framebuffer(std::unique_ptr<XParts> parts, RgbFormat format);

    std::unique_ptr<XParts> x;
    RgbFormat format;  // the screen's
};

}  // namespace platform_internal
