// The floor of playing a Theora clip in an X11 window: decode with libtheora,
// convert each picture from YV12 to XRGB (SDL_ConvertPixels, as fast as
// libyuv here), put it on the window with XShmPutImage, at the clip's frame
// rate, nothing else. The converter wants the planes in one block, so each
// picture is first copied there once. After the last frame the window stays
// until the process is killed, as a player's does.
//   present_floor FILE.ogg
#include <SDL.h>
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
        std::fprintf(stderr, "usage: present_floor FILE.ogg\n");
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
        SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_YV12, yv12.data(), width,
                          SDL_PIXELFORMAT_RGB888, shm.image->data, shm.image->bytes_per_line);
        SleepUntil(After(start, frame * frameSeconds));
        PutShmImage(shm);  // the server has read the picture before the next one
        ++frame;
    }
    std::printf("present_floor: %ld frames\n", frame);
    std::fflush(stdout);
    for (;;) pause();
}
