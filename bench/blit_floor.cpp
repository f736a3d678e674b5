// The floor of brindlex.exe's blit path on a display without overlays: decode
// with libtheora, convert each picture with the same converter straight from
// the decoder's planes into a system-memory 32-bit RGB surface, and Blt it
// through a clipper onto the primary surface at the window's client area, at
// the clip's frame rate, nothing else. After the last frame the window stays
// until it is closed or the process is killed, as a player's does.
//   blit_floor.exe FILE.ogg
// clang-format off
#include <windows.h>  // first: the other Windows headers need its types
#include <ddraw.h>
#include <mmsystem.h>
// clang-format on

#include <cstdio>
#include <cstring>

#include "TheoraFile.h"
#include "Yv12ToRgb.h"

namespace {

// The window's client area, the RGB surface and the converter call all use this one size, and
// WinMain turns away clips of any other, so no step ever scales.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

LRESULT CALLBACK FloorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Closing the window ends in WM_QUIT on this thread's queue, which is how PumpUntil learns of
    // it.
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeWindow(HINSTANCE instance) {
    WNDCLASSEXA windowClass;
    std::memset(&windowClass, 0, sizeof(windowClass));
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = FloorWindowProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = "blit_floor";
    RegisterClassExA(&windowClass);
    // Grown from the wanted client area to the outer window size. The left and top edges become
    // negative, so width and height are taken as differences.
    RECT frame = {0, 0, kWidth, kHeight};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, "blit_floor", "blit_floor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                  nullptr, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

// Handles the window's messages until deadline (timeGetTime); false once it is closed.
bool PumpUntil(DWORD deadline) {
    // The queue is emptied before the time is checked, so the window gets its messages handled
    // even when the deadline has already passed.
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return false;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Signed difference, so it holds when the 32-bit clock wraps: deadline 5 at clock
        // 0xFFFFFFFB leaves 10 ms, while deadline 1000 at clock 1010 gives -10 and returns at
        // once.
        const LONG left = static_cast<LONG>(deadline - timeGetTime());
        if (left <= 0) return true;
        // A message ends this wait early, so the loop handles it and works out the remaining time
        // anew.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
}

struct Blitter {
    IDirectDraw* directDraw = nullptr;
    IDirectDrawSurface* primary = nullptr;
    IDirectDrawClipper* clipper = nullptr;
    IDirectDrawSurface* picture = nullptr;

    // The cooperative level has to be set before any surface is created. The clipper takes its
    // visible region from the window, so the window must exist first. Show relies on all four
    // objects, so it may be called only after this returned true.
    bool Open(HWND window) {
        if (FAILED(DirectDrawCreate(nullptr, &directDraw, nullptr)) ||
            FAILED(directDraw->SetCooperativeLevel(window, DDSCL_NORMAL))) {
            return false;
        }
        DDSURFACEDESC description;
        std::memset(&description, 0, sizeof(description));
        description.dwSize = sizeof(description);
        description.dwFlags = DDSD_CAPS;
        description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        if (FAILED(directDraw->CreateSurface(&description, &primary, nullptr)) ||
            FAILED(directDraw->CreateClipper(0, &clipper, nullptr)) ||
            FAILED(clipper->SetHWnd(0, window)) || FAILED(primary->SetClipper(clipper))) {
            return false;
        }
        std::memset(&description, 0, sizeof(description));
        description.dwSize = sizeof(description);
        // The pixel format is asked for explicitly, so that the surface has the layout Show tells
        // the converter to write.
        description.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        description.dwWidth = kWidth;
        description.dwHeight = kHeight;
        description.ddpfPixelFormat.dwSize = sizeof(description.ddpfPixelFormat);
        description.ddpfPixelFormat.dwFlags = DDPF_RGB;
        description.ddpfPixelFormat.dwRGBBitCount = kXrgb8888.bitsPerPixel;
        description.ddpfPixelFormat.dwRBitMask = kXrgb8888.redMask;
        description.ddpfPixelFormat.dwGBitMask = kXrgb8888.greenMask;
        description.ddpfPixelFormat.dwBBitMask = kXrgb8888.blueMask;
        description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        return SUCCEEDED(directDraw->CreateSurface(&description, &picture, nullptr));
    }

    void Show(const yuv_buffer& frame, const theora_info& info, HWND window) {
        DDSURFACEDESC locked;
        std::memset(&locked, 0, sizeof(locked));
        locked.dwSize = sizeof(locked);
        // Without the lock this picture is skipped and the one before stays; the timing of later
        // frames is unaffected.
        if (FAILED(picture->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) {
            return;
        }
        // The planes hold the whole coded frame, with the visible picture starting at the offset.
        // Chroma has half the resolution both ways, so a luma offset of 16 is 8 here.
        const long chromaX = info.offset_x / 2;
        const long chromaY = info.offset_y / 2;
        const Yv12Planes planes = {frame.y + info.offset_y * frame.y_stride + info.offset_x,
                                   frame.u + chromaY * frame.uv_stride + chromaX,
                                   frame.v + chromaY * frame.uv_stride + chromaX, frame.y_stride,
                                   frame.uv_stride};
        // Rows are stepped by the surface's own pitch, which may be more than the 2560 bytes of
        // 640 pixels.
        ConvertYv12ToRgb(planes, kWidth, kHeight, kXrgb8888, locked.lpSurface, locked.lPitch);
        // Must come before the Blt, which cannot read a locked surface.
        picture->Unlock(nullptr);
        POINT corner = {0, 0};
        // The primary surface is the whole screen, so the destination is in screen coordinates,
        // worked out for each frame because the window may have moved.
        ClientToScreen(window, &corner);
        RECT destination = {corner.x, corner.y, corner.x + kWidth, corner.y + kHeight};
        primary->Blt(&destination, picture, nullptr, DDBLT_WAIT, nullptr);
    }
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    TheoraFile clip;
    if (!OpenTheoraFile(commandLine, "blit_floor", clip)) return 1;
    if (clip.info.frame_width != kWidth || clip.info.frame_height != kHeight) {
        std::fprintf(stderr, "blit_floor: the clip must be %dx%d\n", kWidth, kHeight);
        return 1;
    }
    HWND window = MakeWindow(instance);
    Blitter blitter;
    if (!blitter.Open(window)) {
        std::fprintf(stderr, "blit_floor: DirectDraw set-up failed\n");
        return 1;
    }
    timeBeginPeriod(1);
    // Read after set-up, so that opening the file and DirectDraw does not make the first frame
    // late.
    const DWORD start = timeGetTime();
    ogg_packet packet;
    bool open = true;
    for (ogg_int64_t frame = 0; open && NextPacket(clip, &packet); ++frame) {
        // Decoding comes before the wait, so its time is taken out of the wait. The planes belong
        // to the decoder and must be used before the next packet goes in.
        theora_decode_packetin(&clip.decoder, &packet);
        yuv_buffer picture;
        theora_decode_YUVout(&clip.decoder, &picture);
        // Counted from the start rather than added up, so rounding never accumulates: at
        // 30000/1001 frames a second, frame 1 is due at 33 ms, frame 3 at 100 and frame 30 at
        // 1001. No frame is dropped; late ones follow each other without a wait until the clock is
        // caught up.
        const DWORD due = start + static_cast<DWORD>(frame * 1000 * clip.info.fps_denominator /
                                                     clip.info.fps_numerator);
        open = PumpUntil(due);
        if (open) blitter.Show(picture, clip.info, window);
    }
    while (open) open = PumpUntil(timeGetTime() + 1000);
    timeEndPeriod(1);
    return 0;
}
