// Events, timed waits, the multimedia timer and the clock that the test seam
// can replace.
#include <mmsystem.h>
#include <time.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

namespace {

// Signed distance from now to the action, so that times just behind count as due.
int32_t DueIn(const ScheduledAction& action, uint32_t now) {
    return static_cast<int32_t>(action.dueMs - now);
}

// Index of the earliest action due within limitMs of now, or -1.
int NextActionWithin(const State& state, uint32_t now, int64_t limitMs) {
    int best = -1;
    for (size_t i = 0; i < state.actions.size(); ++i) {
        const ScheduledAction& action = state.actions[i];
        if (DueIn(action, now) > limitMs) continue;
        if (best < 0) {
            best = static_cast<int>(i);
            continue;
        }
        const ScheduledAction& current = state.actions[best];
        const int32_t due = DueIn(action, now);
        const int32_t currentDue = DueIn(current, now);
        if (due < currentDue || (due == currentDue && action.order < current.order)) {
            best = static_cast<int>(i);
        }
    }
    return best;
}

void RunAction(State& state, int index) {
    std::function<void()> action = std::move(state.actions[index].action);
    state.actions.erase(state.actions.begin() + index);
    action();
}

}  // namespace

State& GetState() {
    static State* state = new State;
    return *state;
}

void Record(const char* name) {
    State& state = GetState();
    if (!state.testMode) return;
    state.calls.emplace_back(name);
    if (state.callHook) {
        // A copy: the hook may replace itself.
        const std::function<void(const std::string&)> hook = state.callHook;
        hook(state.calls.back());
    }
}

bool CallFails(platform_testing::Call call, HRESULT* result) {
    const State& state = GetState();
    const auto failure = state.failures.find(call);
    if (failure == state.failures.end()) return false;
    *result = failure->second;
    return true;
}

void AbortTest(const char* message) {
    std::fprintf(stderr, "platform: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

uint32_t CurrentTimeMs() {
    const State& state = GetState();
    return state.virtualClock ? state.virtualNowMs : MonotonicMs();
}

void RunDueActions() {
    State& state = GetState();
    for (;;) {
        const int index = NextActionWithin(state, CurrentTimeMs(), 0);
        if (index < 0) return;
        RunAction(state, index);
    }
}

void AdvanceVirtualClock(uint32_t ms) {
    State& state = GetState();
    RunDueActions();
    uint32_t remaining = ms;
    for (;;) {
        const int index = NextActionWithin(state, state.virtualNowMs, remaining);
        if (index < 0) break;
        const uint32_t step =
            static_cast<uint32_t>(DueIn(state.actions[index], state.virtualNowMs));
        state.virtualNowMs += step;
        remaining -= step;
        RunDueActions();
    }
    state.virtualNowMs += remaining;
    RunDueActions();
}

void PassTime(uint32_t ms) {
    if (GetState().virtualClock) {
        AdvanceVirtualClock(ms);
    } else {
        SleepMs(ms);
    }
}

std::optional<uint32_t> TimeToNextAction() {
    const State& state = GetState();
    const uint32_t now = CurrentTimeMs();
    const int index = NextActionWithin(state, now, INT32_MAX);
    if (index < 0) return std::nullopt;
    const int32_t due = DueIn(state.actions[index], now);
    return due > 0 ? static_cast<uint32_t>(due) : 0u;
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
    State& state = GetState();
    if (state.testMode) state.waits.push_back(milliseconds);
    const auto event = state.events.find(reinterpret_cast<uintptr_t>(handle));
    if (event == state.events.end()) return WAIT_FAILED;
    if (event->second.signalled) {
        if (!event->second.manualReset) event->second.signalled = false;
        return WAIT_OBJECT_0;
    }
    // Nothing in this single-threaded layer can signal an event during the wait.
    if (milliseconds == INFINITE) {
        if (state.virtualClock || state.testMode) {
            AbortTest(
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
    return CurrentTimeMs();
}
