// The floor of showing a Theora clip's first picture in an X11 window: read
// the headers, decode the first frame with libtheora, convert it to XRGB
// (BT.601, limited range) and put it on the window with XShmPutImage; no SDL,
// no toolkit. The window then stays until the process is killed. Built a
// second time as first_picture_floor_sdl: the same through SDL 2, a window
// and its window surface in X's own framebuffer, the least any program that
// starts SDL's video can do.
//   first_picture_floor FILE.ogg
#if BRINDLEX_FLOOR_SDL
#include <SDL.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#if !BRINDLEX_FLOOR_SDL
#include "ShmWindow.h"
#endif
#include "TheoraFile.h"

namespace {

uint8_t Clamp(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

void ConvertToXrgb(const yuv_buffer& yuv, char* pixels, int pitch, int width, int height) {
    for (int row = 0; row < yuv.y_height && row < height; ++row) {
        const unsigned char* luma = yuv.y + static_cast<ptrdiff_t>(yuv.y_stride) * row;
        const unsigned char* u = yuv.u + static_cast<ptrdiff_t>(yuv.uv_stride) * (row / 2);
        const unsigned char* v = yuv.v + static_cast<ptrdiff_t>(yuv.uv_stride) * (row / 2);
        auto* out = reinterpret_cast<uint8_t*>(pixels + static_cast<ptrdiff_t>(pitch) * row);
        for (int column = 0; column < yuv.y_width && column < width; ++column) {
            const int c = 298 * (luma[column] - 16) + 128;
            const int d = u[column / 2] - 128;
            const int e = v[column / 2] - 128;
            out[4 * column] = Clamp((c + 516 * d) >> 8);
            out[4 * column + 1] = Clamp((c - 100 * d - 208 * e) >> 8);
            out[4 * column + 2] = Clamp((c + 409 * e) >> 8);
            out[4 * column + 3] = 0;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: first_picture_floor FILE.ogg\n");
        return 2;
    }
    TheoraFile clip;
    if (!OpenTheoraFile(argv[1], "first_picture_floor", clip)) return 1;
    if (clip.info.pixelformat != OC_PF_420) {
        std::fprintf(stderr, "first_picture_floor: needs 4:2:0 pictures\n");
        return 1;
    }
    ogg_packet packet;
    yuv_buffer yuv;
    do {
        if (!NextPacket(clip, &packet)) {
            std::fprintf(stderr, "first_picture_floor: no picture\n");
            return 1;
        }
    } while (theora_decode_packetin(&clip.decoder, &packet) != 0);
    theora_decode_YUVout(&clip.decoder, &yuv);

#if BRINDLEX_FLOOR_SDL
    // As the player asks: SIGTERM ends it, and no renderer stands in for X's framebuffer.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) == 0) {
        window = SDL_CreateWindow("first_picture_floor_sdl", SDL_WINDOWPOS_UNDEFINED,
                                  SDL_WINDOWPOS_UNDEFINED, static_cast<int>(clip.info.frame_width),
                                  static_cast<int>(clip.info.frame_height), SDL_WINDOW_SHOWN);
    }
    if (window) surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->format != SDL_PIXELFORMAT_RGB888) {
        std::fprintf(stderr, "first_picture_floor_sdl: no XRGB window surface: %s\n",
                     SDL_GetError());
        return 1;
    }
    ConvertToXrgb(yuv, static_cast<char*>(surface->pixels), surface->pitch, surface->w, surface->h);
    SDL_UpdateWindowSurface(window);
    for (;;) {
        SDL_Event event;
        if (SDL_WaitEvent(&event) && event.type == SDL_WINDOWEVENT &&
            event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            SDL_UpdateWindowSurface(window);
        }
    }
#else
    ShmWindow shm;
    if (!OpenShmWindow(static_cast<int>(clip.info.frame_width),
                       static_cast<int>(clip.info.frame_height), "first_picture_floor", shm)) {
        return 1;
    }
    ConvertToXrgb(yuv, shm.image->data, shm.image->bytes_per_line, shm.image->width,
                  shm.image->height);
    PutShmImage(shm);
    for (;;) pause();
#endif
}
