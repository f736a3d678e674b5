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
// DirectDraw objects last.
OverlayDisplay overlayDisplay;
OggDecoder oggDecoder;

namespace {

#include "ShellMessages.h"  // the error texts in code page 932

const char kErrorCaption[] = "brindlex";

// The window never goes longer than this without handling its messages: a frame
// due later waits in the message wait, decoded, until its time.
constexpr int64_t kLongestMessageDelayMs = 100;
// While the overlay cannot be locked (lost surfaces that cannot be restored
// yet, busy hardware), the loop retries this often instead of spinning.
constexpr uint32_t kLockRetryMs = 10;
// A pass reads on for a frame this long at most, then the loop handles its
// messages: half the longest message delay, so that a slow read begun just before the
// end still ends within it.
constexpr uint32_t kLongestReadingMs = kLongestMessageDelayMs / 2;

// What the loop carries from one idle pass to the next.
struct Playback {
    bool moreFrames;    // frames may still come
    bool framePending;  // the frame last decoded waits to be copied
    bool frameDropped;  // the frame last decoded was dropped
    PacingClock clock;
    bool displayKeptOn = false;  // asked of the system while pictures move
};

// Asks the system to keep the display on while pictures move, so that a long
// clip neither blanks nor locks the screen, and lets it go once they stop.
void KeepDisplayOn(Playback& playback, bool on) {
    if (playback.displayKeptOn == on) return;
    SetThreadExecutionState(on ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED : ES_CONTINUOUS);
    playback.displayKeptOn = on;
}

// Decodes on until a frame, the end, or kLongestReadingMs of reading without
// a frame (junk, a hole of zeros, a slow disk).
OggDecoder::FrameResult DecodeNextFrame() {
    const uint32_t start = timeGetTime();
    OggDecoder::FrameResult result = oggDecoder.NextFrame();
    while (result == OggDecoder::FrameResult::kMoreToRead &&
           timeGetTime() - start < kLongestReadingMs) {
        result = oggDecoder.NextFrame();
    }
    return result;
}

// One idle pass: with the overlay locked, decode the next frame unless one is
// pending, and copy it when its time is at most kLongestMessageDelayMs away. Returns
// how long the loop may then wait for messages (0: go on at once).
uint32_t PlayPass(HANDLE frameWaitEvent, Playback& playback) {
    uint32_t height;
    uint32_t width;
    int32_t pitch;
    void* surface;
    if (!overlayDisplay.Lock(height, width, pitch, surface)) return kLockRetryMs;
    int64_t dueInMs = 0;
    if (playback.framePending) {
        dueInMs = TimeUntilFrame(oggDecoder.frameTimeMs, timeGetTime(), playback.clock.startTime);
    } else {
        const OggDecoder::FrameResult result = DecodeNextFrame();
        playback.moreFrames = result != OggDecoder::FrameResult::kEnd;
        if (result == OggDecoder::FrameResult::kFrame) {
            // The clock is read after decoding, so that decoding counts against the frame.
            const FrameSchedule schedule =
                ScheduleFrame(oggDecoder.frameTimeMs, timeGetTime(), oggDecoder.FrameDurationMs(),
                              playback.clock);
            playback.framePending = schedule.copy;
            playback.frameDropped = !schedule.copy;
            dueInMs = schedule.waitMs;
        } else if (result == OggDecoder::FrameResult::kEnd && playback.frameDropped) {
            // The picture that stays is the clip's last, late as it is.
            playback.framePending = true;
        }
    }
    uint32_t messageWaitMs = 0;
    if (playback.framePending) {
        if (dueInMs > kLongestMessageDelayMs) {
            messageWaitMs = kLongestMessageDelayMs;
        } else {
            if (dueInMs > 0) WaitForSingleObject(frameWaitEvent, static_cast<DWORD>(dueInMs));
            oggDecoder.CopyFrame(pitch, surface, height, width);
            KeepDisplayOn(playback, true);
            playback.framePending = false;
        }
    }
    overlayDisplay.Unlock();
    return messageWaitMs;
}

int Play(HINSTANCE instance, int showCommand) {
    LoadStringA(instance, IDS_WINDOW_TITLE, windowTitle, kWindowTextSize);
    LoadStringA(instance, IDS_WINDOW_CLASS, windowClassName, kWindowTextSize);
    RegisterMainWindowClass(instance);
    Playback playback = {oggDecoder.Open("test.ogg"), false, false, {}};
    if (!InitInstance(instance, showCommand)) throw kWindowNotCreated;

    HANDLE frameWaitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);  // never signalled
    timeBeginPeriod(1);
    playback.clock.startTime = timeGetTime();
    playback.clock.doneAt = playback.clock.startTime;
    MSG message;
    std::memset(&message, 0, sizeof(message));
    while (message.message != WM_QUIT) {
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else if (!overlayDisplay.ready || !playback.moreFrames) {
            // Nothing can be shown any more: sleep until the window has work.
            KeepDisplayOn(playback, false);
            WaitMessage();
        } else if (const uint32_t messageWaitMs = PlayPass(frameWaitEvent, playback)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, messageWaitMs, QS_ALLINPUT);
        }
    }

    KeepDisplayOn(playback, false);
    oggDecoder.Close();
    CloseHandle(frameWaitEvent);
    timeEndPeriod(1);
    return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    // Header, window and DirectDraw set-up errors arrive here as their message text.
    try {
        return Play(instance, showCommand);
    } catch (const char* message) {
        SetThreadExecutionState(ES_CONTINUOUS);  // the screen may blank while the box waits
        MessageBoxA(nullptr, message, kErrorCaption, MB_OK | MB_ICONERROR);
        return 1;
    }
}
