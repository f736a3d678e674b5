// An X11 window with one MIT-SHM image of its size, in the 24-bit XRGB visual:
// what the floor programs put their pictures on.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>

struct ShmWindow {
    Display* display = nullptr;
    Window window = 0;
    XImage* image = nullptr;  // image->data: rows of bytes_per_line, B, G, R, X
    XShmSegmentInfo segment;
    GC context;
    bool pending = false;  // put without waiting, and not yet read by the server
};

// Opens the display and maps the window, windowWidth x windowHeight (the
// image's size where 0), black where the image is not put. Says why on
// standard error and returns false without MIT-SHM or a 24-bit XRGB visual.
inline bool OpenShmWindow(int width, int height, const char* name, ShmWindow& out,
                          int windowWidth = 0, int windowHeight = 0) {
    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "%s: no X display with MIT-SHM\n", name);
        return false;
    }
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    if (DefaultDepth(display, screen) != 24 || visual->red_mask != 0xff0000 ||
        visual->blue_mask != 0xff) {
        std::fprintf(stderr, "%s: needs a 24-bit XRGB visual\n", name);
        return false;
    }
    out.display = display;
    out.window = XCreateSimpleWindow(
        display, RootWindow(display, screen), 0, 0, windowWidth ? windowWidth : width,
        windowHeight ? windowHeight : height, 0, 0, BlackPixel(display, screen));
    XStoreName(display, out.window, name);
    XMapWindow(display, out.window);
    out.image = XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &out.segment, width, height);
    out.segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(out.image->bytes_per_line) * height,
                               IPC_CREAT | 0600);
    out.segment.shmaddr = out.image->data =
        static_cast<char*>(shmat(out.segment.shmid, nullptr, 0));
    out.segment.readOnly = False;
    XShmAttach(display, &out.segment);
    XSync(display, False);
    shmctl(out.segment.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    out.context = DefaultGC(display, screen);
    return true;
}

// Puts the whole image on the window and waits until the server has read it.
inline void PutShmImage(ShmWindow& shm) {
    XShmPutImage(shm.display, shm.window, shm.context, shm.image, 0, 0, 0, 0,
                 static_cast<unsigned>(shm.image->width), static_cast<unsigned>(shm.image->height),
                 False);
    XSync(shm.display, False);
}

// Puts the whole image on the window without waiting for the server, which
// reports when it has read it: WaitShmCompletion before writing it again.
inline void PutShmImageNoWait(ShmWindow& shm) {
    XShmPutImage(shm.display, shm.window, shm.context, shm.image, 0, 0, 0, 0,
                 static_cast<unsigned>(shm.image->width), static_cast<unsigned>(shm.image->height),
                 True);
    XFlush(shm.display);
    shm.pending = true;
}

// Waits for the server to have read the image last put by PutShmImageNoWait.
inline void WaitShmCompletion(ShmWindow& shm) {
    const int completion = XShmGetEventBase(shm.display) + ShmCompletion;
    while (shm.pending) {
        XEvent event;
        XNextEvent(shm.display, &event);
        if (event.type == completion) shm.pending = false;
    }
}
