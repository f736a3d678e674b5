#include "X11Framebuffer.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

namespace platform_internal {

namespace {

struct Image {
    XImage* image = nullptr;
    XShmSegmentInfo segment = {};
    SDL_Surface* surface = nullptr;   // over the image's pixels
    SDL_Rect missing = {0, 0, 0, 0};  // sent from the other image since this one was
    int pending = 0;                  // puts the server has not finished reading
};

SDL_Rect Union(const SDL_Rect& a, const SDL_Rect& b) {
    if (SDL_RectEmpty(&a)) return b;
    if (SDL_RectEmpty(&b)) return a;
    SDL_Rect both;
    SDL_UnionRect(&a, &b, &both);
    return both;
}

}  // namespace

struct X11Framebuffer::XParts {
    Display* display = nullptr;  // the framebuffer's own connection
    ::Window window = 0;
    GC context = nullptr;
    bool shared = false;
    int completionType = -1;
    Image images[2];
    int count = 0;
    int next = 0;    // the image Next gives
    int shown = -1;  // the image last sent
    bool mapped = false;
    bool obscured = false;

    ~XParts() {
        for (int i = 0; i < count; ++i) {
            if (shared) XShmDetach(display, &images[i].segment);
        }
        if (display) XSync(display, False);
        for (int i = 0; i < count; ++i) {
            Image& image = images[i];
            if (image.surface) SDL_FreeSurface(image.surface);
            if (shared) {
                image.image->data = nullptr;  // the segment's, not Xlib's to free
                XDestroyImage(image.image);
                shmdt(image.segment.shmaddr);
            } else {
                XDestroyImage(image.image);  // frees its data too
            }
        }
        if (context) XFreeGC(display, context);
        if (display) XCloseDisplay(display);
    }

    void Handle(const XEvent& event) {
        if (event.type == completionType) {
            const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
            for (int i = 0; i < count; ++i) {
                if (images[i].segment.shmseg == done.shmseg && images[i].pending > 0) {
                    --images[i].pending;
                }
            }
        } else if (event.type == MapNotify) {
            mapped = true;
        } else if (event.type == UnmapNotify) {
            mapped = false;
        } else if (event.type == VisibilityNotify) {
            obscured = event.xvisibility.state == VisibilityFullyObscured;
        }
    }

    // The events queued as XEventsQueued counts them in mode: QueuedAlready,
    // those Xlib has read (no system call); QueuedAfterFlush, all that wait.
    void HandleQueued(int mode) {
        while (XEventsQueued(display, mode)) {
            XEvent event;
            XNextEvent(display, &event);
            Handle(event);
        }
    }
};

namespace {

bool attachFailed = false;

int NoteAttachFailure(Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

// A shared-memory image of the window's visual; null where the server cannot
// attach the segment (a remote display).
XImage* SharedImage(Display* display, XShmSegmentInfo* segment, Visual* visual, int depth,
                    int width, int height) {
    XImage* image =
        XShmCreateImage(display, visual, depth, ZPixmap, nullptr, segment, width, height);
    if (!image) return nullptr;
    segment->shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (segment->shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    segment->shmaddr = image->data = static_cast<char*>(shmat(segment->shmid, nullptr, 0));
    shmctl(segment->shmid, IPC_RMID, nullptr);  // gone once both sides detach
    if (segment->shmaddr == reinterpret_cast<char*>(-1)) {
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    segment->readOnly = False;
    XSync(display, False);
    attachFailed = false;
    XErrorHandler previous = XSetErrorHandler(NoteAttachFailure);
    XShmAttach(display, segment);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (attachFailed) {
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(segment->shmaddr);
        return nullptr;
    }
    return image;
}

XImage* PlainImage(Display* display, Visual* visual, int depth, int width, int height) {
    XImage* image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
    if (!image) return nullptr;
    image->data =
        static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * height));
    if (!image->data) {
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

// An SDL surface over the image's pixels in its format. SDL names no format
// for 2:10:10:10 without alpha: there the bits the colours leave are taken
// for alpha, which the screen ignores.
SDL_Surface* SurfaceOver(XImage* image, const RgbFormat& format) {
    const int bits = image->bits_per_pixel;
    const Uint32 colours = format.redMask | format.greenMask | format.blueMask;
    const Uint32 all = bits >= 32 ? ~Uint32{0} : (Uint32{1} << bits) - 1;
    Uint32 sdlFormat =
        SDL_MasksToPixelFormatEnum(bits, format.redMask, format.greenMask, format.blueMask, 0);
    if (sdlFormat == SDL_PIXELFORMAT_UNKNOWN) {
        sdlFormat = SDL_MasksToPixelFormatEnum(bits, format.redMask, format.greenMask,
                                               format.blueMask, all & ~colours);
    }
    if (sdlFormat == SDL_PIXELFORMAT_UNKNOWN) return nullptr;
    return SDL_CreateRGBSurfaceWithFormatFrom(image->data, image->width, image->height, bits,
                                              image->bytes_per_line, sdlFormat);
}

}  // namespace

X11Framebuffer::X11Framebuffer(std::unique_ptr<XParts> parts, RgbFormat screenFormat)
    : x(std::move(parts)), format(screenFormat) {}

X11Framebuffer::~X11Framebuffer() = default;

std::unique_ptr<X11Framebuffer> X11Framebuffer::Create(SDL_Window* window, int width, int height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (width <= 0 || height <= 0 || !SDL_GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    auto parts = std::make_unique<XParts>();
    // SDL's window must exist on the server before another connection uses it.
    XSync(info.info.x11.display, False);
    parts->display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!parts->display) return nullptr;
    parts->window = info.info.x11.window;
    // Selected before the window's state is read, so that no change is missed.
    XSelectInput(parts->display, parts->window, StructureNotifyMask | VisibilityChangeMask);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(parts->display, parts->window, &attributes)) return nullptr;
    parts->mapped = attributes.map_state != IsUnmapped;
    Visual* visual = attributes.visual;
    // SDL gives a DirectColor window (as it makes on a 30-bit Xvfb) a linear
    // colour map: its pixels are then the same as TrueColor ones.
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) return nullptr;
    if (XShmQueryExtension(parts->display)) {
        parts->completionType = XShmGetEventBase(parts->display) + ShmCompletion;
        for (Image& image : parts->images) {
            image.image = SharedImage(parts->display, &image.segment, visual, attributes.depth,
                                      width, height);
            if (!image.image) break;
            ++parts->count;
        }
        parts->shared = parts->count > 0;
    }
    if (!parts->shared) {
        parts->images[0].image =
            PlainImage(parts->display, visual, attributes.depth, width, height);
        if (!parts->images[0].image) return nullptr;
        parts->count = 1;
    }
    const XImage& first = *parts->images[0].image;
    const RgbFormat screenFormat = {
        static_cast<uint32_t>(first.bits_per_pixel), static_cast<uint32_t>(visual->red_mask),
        static_cast<uint32_t>(visual->green_mask), static_cast<uint32_t>(visual->blue_mask)};
    // The converter writes pixels little-endian.
    if (first.byte_order != LSBFirst || !CanConvertTo(screenFormat)) return nullptr;
    const SDL_Rect whole = {0, 0, width, height};
    for (int i = 0; i < parts->count; ++i) {
        Image& image = parts->images[i];
        image.surface = SurfaceOver(image.image, screenFormat);
        if (!image.surface) return nullptr;
        image.missing = whole;  // nothing drawn yet
    }
    parts->context = XCreateGC(parts->display, parts->window, 0, nullptr);
    return std::unique_ptr<X11Framebuffer>(new X11Framebuffer(std::move(parts), screenFormat));
}

int X11Framebuffer::Width() const { return x->images[0].image->width; }

int X11Framebuffer::Height() const { return x->images[0].image->height; }

bool X11Framebuffer::Shared() const { return x->shared; }

SDL_Surface* X11Framebuffer::Next(SDL_Rect* missing) {
    // The image last sent, once the server has read it, holds all of the
    // window: drawing into it again needs nothing brought up to date and keeps
    // one image in the cache. Its completion has come by the next frame but
    // on a busy server; until then the other image takes the picture.
    x->HandleQueued(QueuedAlready);
    if (x->shown >= 0 && x->images[x->shown].pending == 0) x->next = x->shown;
    Image& image = x->images[x->next];
    while (image.pending > 0) {
        XEvent event;
        XNextEvent(x->display, &event);
        x->Handle(event);
    }
    *missing = image.missing;
    return image.surface;
}

void X11Framebuffer::Send(const SDL_Rect* rects, int count) {
    Image& image = x->images[x->next];
    const SDL_Rect whole = {0, 0, Width(), Height()};
    SDL_Rect sent = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
        SDL_Rect rect;
        if (!SDL_IntersectRect(&rects[i], &whole, &rect)) continue;
        if (x->shared) {
            // The completion event tells when the image may be drawn into again.
            XShmPutImage(x->display, x->window, x->context, image.image, rect.x, rect.y, rect.x,
                         rect.y, rect.w, rect.h, True);
            ++image.pending;
        } else {
            XPutImage(x->display, x->window, x->context, image.image, rect.x, rect.y, rect.x,
                      rect.y, rect.w, rect.h);
        }
        sent = Union(sent, rect);
    }
    if (SDL_RectEmpty(&sent)) return;
    XFlush(x->display);
    image.missing = {0, 0, 0, 0};
    for (int i = 0; i < x->count; ++i) {
        if (i != x->next) x->images[i].missing = Union(x->images[i].missing, sent);
    }
    x->shown = x->next;
    x->next = (x->next + 1) % x->count;
}

SDL_Surface* X11Framebuffer::Shown() const {
    return x->shown < 0 ? nullptr : x->images[x->shown].surface;
}

bool X11Framebuffer::Visible() {
    x->HandleQueued(QueuedAfterFlush);
    return x->mapped && !x->obscured;
}

}  // namespace platform_internal
