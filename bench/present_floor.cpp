// The floor of playing a Theora clip in an X11 window: decode with libtheora,
// convert each picture from YV12 to XRGB (SDL_ConvertPixels, as fast as
// libyuv here), put it on the window with XShmPutImage, at the clip's frame
// rate, nothing else. The converter wants the planes in one block, so each
// picture is first copied there once. After the last frame the window stays
// until the process is killed, as a player's does.
//   present_floor FILE.ogg
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <theora/theora.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Clip {
    FILE* file = nullptr;
    ogg_sync_state sync;
    ogg_stream_state stream;
    bool haveStream = false;
    int headers = 0;
    theora_info info;
    theora_comment comment;
    theora_state decoder{};
};

bool ReadPage(Clip& clip, ogg_page* page) {
    while (ogg_sync_pageout(&clip.sync, page) <= 0) {
        char* buffer = ogg_sync_buffer(&clip.sync, 65536);
        const size_t count = std::fread(buffer, 1, 65536, clip.file);
        if (count == 0) return false;
        ogg_sync_wrote(&clip.sync, static_cast<long>(count));
    }
    return true;
}

// The next Theora packet (headers included), or false at the end.
bool NextPacket(Clip& clip, ogg_packet* packet) {
    for (;;) {
        if (clip.haveStream && ogg_stream_packetout(&clip.stream, packet) > 0) return true;
        ogg_page page;
        if (!ReadPage(clip, &page)) return false;
        if (!clip.haveStream && ogg_page_bos(&page)) {
            ogg_stream_state candidate;
            ogg_stream_init(&candidate, ogg_page_serialno(&page));
            ogg_stream_pagein(&candidate, &page);
            ogg_packet first;
            if (ogg_stream_packetout(&candidate, &first) > 0 &&
                theora_decode_header(&clip.info, &clip.comment, &first) == 0) {
                clip.stream = candidate;
                clip.haveStream = true;
                clip.headers = 1;
            } else {
                ogg_stream_clear(&candidate);
            }
            continue;
        }
        if (clip.haveStream) ogg_stream_pagein(&clip.stream, &page);
    }
}

void SleepUntil(const timespec& deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
}

timespec After(timespec start, double seconds) {
    const long long nanoseconds =
        start.tv_nsec + static_cast<long long>(seconds * 1e9) + start.tv_sec * 1000000000LL;
    return {static_cast<time_t>(nanoseconds / 1000000000LL),
            static_cast<long>(nanoseconds % 1000000000LL)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: present_floor FILE.ogg\n");
        return 2;
    }
    Clip clip;
    clip.file = std::fopen(argv[1], "rb");
    if (!clip.file) {
        std::perror(argv[1]);
        return 1;
    }
    ogg_sync_init(&clip.sync);
    theora_info_init(&clip.info);
    theora_comment_init(&clip.comment);
    ogg_packet packet;
    while (clip.headers < 3) {
        if (!NextPacket(clip, &packet)) {
            std::fprintf(stderr, "present_floor: no Theora headers\n");
            return 1;
        }
        if (theora_decode_header(&clip.info, &clip.comment, &packet) != 0) return 1;
        ++clip.headers;
    }
    theora_decode_init(&clip.decoder, &clip.info);
    const int width = static_cast<int>(clip.info.frame_width);
    const int height = static_cast<int>(clip.info.frame_height);
    const double frameSeconds =
        static_cast<double>(clip.info.fps_denominator) / clip.info.fps_numerator;

    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "present_floor: no X display with MIT-SHM\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    if (DefaultDepth(display, screen) != 24 || visual->red_mask != 0xff0000 ||
        visual->blue_mask != 0xff) {
        std::fprintf(stderr, "present_floor: needs a 24-bit XRGB visual\n");
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width,
                                              height, 0, 0, BlackPixel(display, screen));
    XStoreName(display, window, "present_floor");
    XMapWindow(display, window);
    XShmSegmentInfo segment;
    XImage* image = XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &segment, width, height);
    segment.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(display, &segment);
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    const GC context = DefaultGC(display, screen);

    std::vector<unsigned char> yv12(static_cast<size_t>(width) * height * 3 / 2);
    unsigned char* v = yv12.data() + static_cast<size_t>(width) * height;
    unsigned char* u = v + static_cast<size_t>(width / 2) * (height / 2);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    long frame = 0;
    while (NextPacket(clip, &packet)) {
        yuv_buffer yuv;
        if (theora_decode_packetin(&clip.decoder, &packet) != 0) continue;
        theora_decode_YUVout(&clip.decoder, &yuv);
        for (int row = 0; row < height; ++row) {
            std::memcpy(yv12.data() + static_cast<size_t>(row) * width,
                        yuv.y + static_cast<ptrdiff_t>(yuv.y_stride) * row, width);
        }
        for (int row = 0; row < height / 2; ++row) {
            const size_t to = static_cast<size_t>(row) * (width / 2);
            std::memcpy(v + to, yuv.v + static_cast<ptrdiff_t>(yuv.uv_stride) * row, width / 2);
            std::memcpy(u + to, yuv.u + static_cast<ptrdiff_t>(yuv.uv_stride) * row, width / 2);
        }
        SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_YV12, yv12.data(), width,
                          SDL_PIXELFORMAT_RGB888, image->data, image->bytes_per_line);
        SleepUntil(After(start, frame * frameSeconds));
        XShmPutImage(display, window, context, image, 0, 0, 0, 0, width, height, False);
        XSync(display, False);  // the server has read the picture before the next one
        ++frame;
    }
    std::printf("present_floor: %ld frames\n", frame);
    std::fflush(stdout);
    for (;;) pause();
}
