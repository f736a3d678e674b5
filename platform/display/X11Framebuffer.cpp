#include "X11Framebuffer.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

namespace platform_internal {

struct X11Framebuffer::XParts {
    Display* display = nullptr;
    ::Window window = 0;
    GC context = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment = {};
    bool shared = false;

    ~XParts() {
        if (image && shared) {
            XShmDetach(display, &segment);
            XSync(display, False);
            image->data = nullptr;  // the segment's, not Xlib's to free
            XDestroyImage(image);
            shmdt(segment.shmaddr);
        } else if (image) {
            XDestroyImage(image);  // frees its data too
        }
        if (context) XFreeGC(display, context);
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
XImage* SharedImage(X11Framebuffer::XParts& x, Visual* visual, int depth, int width, int height) {
    if (!XShmQueryExtension(x.display)) return nullptr;
    XImage* image =
        XShmCreateImage(x.display, visual, depth, ZPixmap, nullptr, &x.segment, width, height);
    if (!image) return nullptr;
    x.segment.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (x.segment.shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    x.segment.shmaddr = image->data = static_cast<char*>(shmat(x.segment.shmid, nullptr, 0));
    shmctl(x.segment.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    if (x.segment.shmaddr == reinterpret_cast<char*>(-1)) {
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    x.segment.readOnly = False;
    XSync(x.display, False);
    attachFailed = false;
    XErrorHandler previous = XSetErrorHandler(NoteAttachFailure);
    XShmAttach(x.display, &x.segment);
    XSync(x.display, False);
    XSetErrorHandler(previous);
    if (attachFailed) {
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(x.segment.shmaddr);
        return nullptr;
    }
    return image;
}

}  // namespace

X11Framebuffer::X11Framebuffer(std::unique_ptr<XParts> parts, SDL_Surface* composedSurface,
                               RgbFormat screenFormat)
    : x(std::move(parts)), composed(composedSurface), format(screenFormat) {}

X11Framebuffer::~X11Framebuffer() { SDL_FreeSurface(composed); }

std::unique_ptr<X11Framebuffer> X11Framebuffer::Create(SDL_Window* window, int width, int height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (width <= 0 || height <= 0 || !SDL_GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    auto parts = std::make_unique<XParts>();
    parts->display = info.info.x11.display;
    parts->window = info.info.x11.window;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(parts->display, parts->window, &attributes)) return nullptr;
    Visual* visual = attributes.visual;
    // SDL gives a DirectColor window (as it makes on a 30-bit Xvfb) a linear
    // colour map: its pixels are then the same as TrueColor ones.
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) return nullptr;
    parts->image = SharedImage(*parts, visual, attributes.depth, width, height);
    parts->shared = parts->image != nullptr;
    if (!parts->image) {
        parts->image = XCreateImage(parts->display, visual, attributes.depth, ZPixmap, 0, nullptr,
                                    width, height, 32, 0);
        if (!parts->image) return nullptr;
        parts->image->data = static_cast<char*>(
            std::malloc(static_cast<size_t>(parts->image->bytes_per_line) * height));
        if (!parts->image->data) return nullptr;
    }
    const RgbFormat screenFormat = {static_cast<uint32_t>(parts->image->bits_per_pixel),
                                    static_cast<uint32_t>(visual->red_mask),
                                    static_cast<uint32_t>(visual->green_mask),
                                    static_cast<uint32_t>(visual->blue_mask)};
    // The converter writes pixels little-endian.
    if (parts->image->byte_order != LSBFirst || !CanConvertTo(screenFormat)) return nullptr;
    parts->context = XCreateGC(parts->display, parts->window, 0, nullptr);
    SDL_Surface* composed =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_XRGB8888);
    if (!composed) return nullptr;
    return std::unique_ptr<X11Framebuffer>(
        new X11Framebuffer(std::move(parts), composed, screenFormat));
}

void X11Framebuffer::Update(const SDL_Rect* rects, int count) {
    XImage* image = x->image;
    const int bytesPerPixel = image->bits_per_pixel / 8;
    const SDL_Rect whole = {0, 0, composed->w, composed->h};
    for (int i = 0; i < count; ++i) {
        SDL_Rect rect;
        if (!SDL_IntersectRect(&rects[i], &whole, &rect)) continue;
        for (int row = rect.y; row < rect.y + rect.h; ++row) {
            const uint8_t* from = static_cast<const uint8_t*>(composed->pixels) +
                                  static_cast<ptrdiff_t>(row) * composed->pitch;
            char* to = image->data + static_cast<ptrdiff_t>(row) * image->bytes_per_line;
            ConvertXrgbToRgb(reinterpret_cast<const uint32_t*>(from) + rect.x, rect.w, format,
                             to + static_cast<ptrdiff_t>(rect.x) * bytesPerPixel);
        }
        if (x->shared) {
            XShmPutImage(x->display, x->window, x->context, image, rect.x, rect.y, rect.x, rect.y,
                         rect.w, rect.h, False);
        } else {
            XPutImage(x->display, x->window, x->context, image, rect.x, rect.y, rect.x, rect.y,
                      rect.w, rect.h);
        }
    }
    // The server has read the shared image before the next picture goes into it.
    XSync(x->display, False);
}

}  // namespace platform_internal
