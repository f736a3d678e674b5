// Entry point: start-up, the one loop that pumps messages and paces the frames,
// and shutdown.
// clang-format off
#include <windows.h>  // first: the other Windows headers need its types
#include <mmsystem.h>
// clang-format on

#include <cstdint>
#include <cstring>

#include "FramePacing.h"
#include "MainWindow.h"
#include "OggDecoder.h"
#include "resource.h"

// Defined in this order so that at exit the decoder is torn down first and the
// DirectDraw objects last. The decoder has no constructor: its static storage
// starts out zero, which is the state its Close relies on.
OverlayDisplay overlayDisplay;
OggDecoder oggDecoder;

namespace {

const char kErrorCaption[] = "brindlex";

// One idle pass with the overlay locked: decode the next frame and copy it at
// its time. Returns whether frames may still come.
bool PlayNextFrame(HANDLE frameWaitEvent, uint32_t& startTime) {
    uint32_t height;
    uint32_t width;
    int32_t pitch;
    void* surface;
    if (!overlayDisplay.Lock(height, width, pitch, surface)) return true;  // next pass retries
    const bool moreFrames = oggDecoder.NextFrame();
    if (moreFrames) {
        const FrameSchedule schedule = ScheduleFrame(oggDecoder.frameTimeMs, timeGetTime(),
                                                     oggDecoder.FrameDurationMs(), startTime);
        if (schedule.copy) {
            WaitForSingleObject(frameWaitEvent, schedule.waitMs);
            oggDecoder.CopyFrame(pitch, surface, height, width);
        }
    }
    overlayDisplay.Unlock();
    return moreFrames;
}

int Play(HINSTANCE instance, int showCommand) {
    LoadStringA(instance, IDS_WINDOW_TITLE, windowTitle, kWindowTextSize);
    LoadStringA(instance, IDS_WINDOW_CLASS, windowClassName, kWindowTextSize);
    RegisterMainWindowClass(instance);
    bool moreFrames = oggDecoder.Open("test.ogg");
    if (!InitInstance(instance, showCommand)) return 0;

    HANDLE frameWaitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // never signalled
    timeBeginPeriod(1);
    uint32_t startTime = timeGetTime();
    MSG message;
    std::memset(&message, 0, sizeof(message));
    while (message.message != WM_QUIT) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else if (!overlayDisplay.ready || !moreFrames) {
            // Nothing can be shown any more: sleep until the window has work.
            WaitMessage();
        } else {
            moreFrames = PlayNextFrame(frameWaitEvent, startTime);
        }
    }

    oggDecoder.Close();
    CloseHandle(frameWaitEvent);
    timeEndPeriod(1);
    return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    // Header and DirectDraw set-up errors arrive here as their message text.
    try {
        return Play(instance, showCommand);
    } catch (const char* message) {
        MessageBoxA(nullptr, message, kErrorCaption, MB_OK | MB_ICONERROR);
        return 1;
    }
}
