// Events, timed waits, the multimedia timer and the clock that the test seam
// can replace.
#include <mmsystem.h>
#include <time.h>
#include <windows.h>

#include <cerrno>

#include "PlatformState.h"

namespace platform_internal {

namespace {

timespec MonotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

uint64_t MillisecondsOf(const timespec& time) {
    return static_cast<uint64_t>(time.tv_sec) * 1000 +
           static_cast<uint64_t>(time.tv_nsec) / 1000000;
}

// The millisecond that timeGetTime last reported, in full.
uint64_t lastReadMs = 0;

uint32_t MonotonicMs() {
    lastReadMs = MillisecondsOf(MonotonicNow());
    return static_cast<uint32_t>(lastReadMs);
}

// Passes a pending ES_DISPLAY_REQUIRED on to SDL. The program asks with its
// first picture, before that picture goes out; telling SDL talks to the X
// server and to the session bus's screen saver (0.25 ms without a bus, 0.8 ms
// with one here), so it waits for the program's next reading of the clock or
// wait, which its loop makes on every pass while the picture moves.
void TurnScreenSaverOffIfAsked() {
    State& state = GetState();
    if (!state.screenSaverOffPending) return;
    state.screenSaverOffPending = false;
    if (state.videoStarted && (state.executionState & ES_DISPLAY_REQUIRED)) {
        SDL_DisableScreenSaver();
    }
}

}  // namespace

// Sleeps to an absolute deadline, so that interruptions do not stretch the wait.
// Like a timer that ticks every millisecond, the wait counts from the start of
// a millisecond: the one timeGetTime last reported, if the clock has moved on
// by at most one since (the caller worked out ms from that reading), else the
// current one. So a wait of ms ends when timeGetTime has moved on by ms.
void SleepMs(uint32_t ms) {
    const uint64_t nowMs = MillisecondsOf(MonotonicNow());
    const uint64_t startMs = nowMs - lastReadMs <= 1 ? lastReadMs : nowMs;
    const uint64_t deadlineMs = startMs + ms;
    timespec deadline;
    deadline.tv_sec = static_cast<time_t>(deadlineMs / 1000);
    deadline.tv_nsec = static_cast<long>(deadlineMs % 1000) * 1000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

uint32_t CurrentTimeMs() {
    if (seam) {
        if (const std::optional<uint32_t> now = seam->VirtualNow()) return *now;
    }
    return MonotonicMs();
}

void PassTime(uint32_t ms) {
    if (!seam || !seam->PassVirtualTime(ms)) SleepMs(ms);
}

}  // namespace platform_internal

using namespace platform_internal;

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
    Record("CreateEventA");
    State& state = GetState();
    const uintptr_t id = state.nextEventId++;
    state.events[id] = Event{manualReset != FALSE, initialState != FALSE};
    return reinterpret_cast<HANDLE>(id);
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    Record("WaitForSingleObject");
    TurnScreenSaverOffIfAsked();
    if (seam) seam->NoteWait(milliseconds);
    State& state = GetState();
    const auto event = state.events.find(reinterpret_cast<uintptr_t>(handle));
    if (event == state.events.end()) return WAIT_FAILED;
    if (event->second.signalled) {
        if (!event->second.manualReset) event->second.signalled = false;
        return WAIT_OBJECT_0;
    }
    // Nothing in this single-threaded layer can signal an event during the wait.
    if (milliseconds == INFINITE) {
        if (seam) {
            seam->BlockedForever(
                "WaitForSingleObject(INFINITE) on an event nobody signals would block forever");
        }
        for (;;) SleepMs(1000000);
    }
    PassTime(milliseconds);
    return WAIT_TIMEOUT;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    Record("CloseHandle");
    return GetState().events.erase(reinterpret_cast<uintptr_t>(handle)) ? TRUE : FALSE;
}

MMRESULT WINAPI timeBeginPeriod(UINT) {
    Record("timeBeginPeriod");
    return 0;
}

MMRESULT WINAPI timeEndPeriod(UINT) {
    Record("timeEndPeriod");
    return 0;
}

DWORD WINAPI timeGetTime() {
    Record("timeGetTime");
    TurnScreenSaverOffIfAsked();
    return CurrentTimeMs();
}

EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags) {
    Record("SetThreadExecutionState");
    State& state = GetState();
    const EXECUTION_STATE before = ES_CONTINUOUS | state.executionState;
    if (!(flags & ES_CONTINUOUS)) return before;  // a one-off reset: nothing stays
    state.executionState = flags & ~ES_CONTINUOUS;
    if (!state.videoStarted) return before;
    // Held off after the picture that came with the request (TurnScreenSaverOffIfAsked).
    state.screenSaverOffPending = (state.executionState & ES_DISPLAY_REQUIRED) != 0;
    // SDL does nothing here where it does not hold the screen saver off.
    if (!state.screenSaverOffPending) SDL_EnableScreenSaver();
    return before;
}
