// The floor of playing a Theora clip in an X11 window: decode with libtheora,
// copy each picture once into one YV12 block (as the player copies it into its
// overlay), convert it to XRGB, put it on the window with XShmPutImage, at the
// clip's frame rate, nothing else. Built twice: converting with SDL's
// SDL_ConvertPixels (present_floor) and with libyuv's I420ToARGB, the fastest
// converter here (present_floor_libyuv). After the last frame the window stays
// until the process is killed, as a player's does.
//   present_floor FILE.ogg
#if BRINDLEX_FLOOR_LIBYUV
#include <libyuv.h>
#else
#include <SDL.h>
#endif
#include <time.h>
#include <unistd.h>

#include <cstdio>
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.ogg\n", argv[0]);
        return 2;
    }
    TheoraFile clip;
    if (!OpenTheoraFile(argv[1], "present_floor", clip)) return 1;
    ogg_packet packet;
    const int width = static_cast<int>(clip.info.frame_width);
    const int height = static_cast<int>(clip.info.frame_height);
    const double frameSeconds =
        static_cast<double>(clip.info.fps_denominator) / clip.info.fps_numerator;

    ShmWindow shm;
    if (!OpenShmWindow(width, height, "present_floor", shm)) return 1;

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
        ++frame;
    }
    std::printf("%s: %ld frames\n", argv[0], frame);
    std::fflush(stdout);
    for (;;) pause();
}
