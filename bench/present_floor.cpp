// The floor of playing a Theora clip in an X11 window: decode with libtheora,
// copy each picture once into one YV12 block (as the player copies it into its
// overlay), convert it to XRGB, put it on the window with XShmPutImage, at the
// clip's frame rate, nothing else. Built three times: converting with SDL's
// SDL_ConvertPixels (present_floor); with libyuv's I420ToARGB, the fastest
// converter here (present_floor_libyuv); and the strictest,
// present_floor_direct: libyuv straight from the decoder's planes, no copy,
// and no round trip (the next picture waits for MIT-SHM's completion event
// instead). Given a window size, present_floor_direct puts the picture at its
// top-left corner and converts and sends only the picture: the black rest is
// the window's own background. After the last frame the window stays until
// the process is killed, as a player's does.
//   present_floor FILE.ogg
//   present_floor_direct FILE.ogg [WINDOW_WIDTH WINDOW_HEIGHT]
#if BRINDLEX_FLOOR_LIBYUV || BRINDLEX_FLOOR_DIRECT
#include <libyuv.h>
#else
#include <SDL.h>
#endif
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ShmWindow.h"
#include "TheoraFile.h"

namespace {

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
#if BRINDLEX_FLOOR_DIRECT
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s FILE.ogg [WINDOW_WIDTH WINDOW_HEIGHT]\n", argv[0]);
        return 2;
    }
    const int windowWidth = argc == 4 ? std::atoi(argv[2]) : 0;
    const int windowHeight = argc == 4 ? std::atoi(argv[3]) : 0;
#else
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.ogg\n", argv[0]);
        return 2;
    }
    const int windowWidth = 0, windowHeight = 0;
#endif
    TheoraFile clip;
    if (!OpenTheoraFile(argv[1], "present_floor", clip)) return 1;
    ogg_packet packet;
    const int width = static_cast<int>(clip.info.frame_width);
    const int height = static_cast<int>(clip.info.frame_height);
    const double frameSeconds =
        static_cast<double>(clip.info.fps_denominator) / clip.info.fps_numerator;

    ShmWindow shm;
    if (!OpenShmWindow(width, height, "present_floor", shm, windowWidth, windowHeight)) return 1;

#if !BRINDLEX_FLOOR_DIRECT
    std::vector<unsigned char> yv12(static_cast<size_t>(width) * height * 3 / 2);
    unsigned char* v = yv12.data() + static_cast<size_t>(width) * height;
    unsigned char* u = v + static_cast<size_t>(width / 2) * (height / 2);
#endif
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    long frame = 0;
    while (NextPacket(clip, &packet)) {
        yuv_buffer yuv;
        if (theora_decode_packetin(&clip.decoder, &packet) != 0) continue;
        theora_decode_YUVout(&clip.decoder, &yuv);
#if BRINDLEX_FLOOR_DIRECT
        const ptrdiff_t luma =
            static_cast<ptrdiff_t>(yuv.y_stride) * clip.info.offset_y + clip.info.offset_x;
        const ptrdiff_t chroma = static_cast<ptrdiff_t>(yuv.uv_stride) * (clip.info.offset_y / 2) +
                                 clip.info.offset_x / 2;
        WaitShmCompletion(shm);
        libyuv::I420ToARGB(yuv.y + luma, yuv.y_stride, yuv.u + chroma, yuv.uv_stride,
                           yuv.v + chroma, yuv.uv_stride,
                           reinterpret_cast<uint8_t*>(shm.image->data), shm.image->bytes_per_line,
                           width, height);
        SleepUntil(After(start, frame * frameSeconds));
        PutShmImageNoWait(shm);
#else
        for (int row = 0; row < height; ++row) {
            std::memcpy(yv12.data() + static_cast<size_t>(row) * width,
                        yuv.y + static_cast<ptrdiff_t>(yuv.y_stride) * row, width);
        }
        for (int row = 0; row < height / 2; ++row) {
            const size_t to = static_cast<size_t>(row) * (width / 2);
            std::memcpy(v + to, yuv.v + static_cast<ptrdiff_t>(yuv.uv_stride) * row, width / 2);
            std::memcpy(u + to, yuv.u + static_cast<ptrdiff_t>(yuv.uv_stride) * row, width / 2);
        }
#if BRINDLEX_FLOOR_LIBYUV
        libyuv::I420ToARGB(yv12.data(), width, u, width / 2, v, width / 2,
                           reinterpret_cast<uint8_t*>(shm.image->data), shm.image->bytes_per_line,
                           width, height);
#else
        SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_YV12, yv12.data(), width,
                          SDL_PIXELFORMAT_RGB888, shm.image->data, shm.image->bytes_per_line);
#endif
        SleepUntil(After(start, frame * frameSeconds));
        PutShmImage(shm);  // the server has read the picture before the next one
#endif
        ++frame;
    }
    std::printf("%s: %ld frames\n", argv[0], frame);
    std::fflush(stdout);
    for (;;) pause();
}
