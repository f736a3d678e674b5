// The message queue and its waits: posted messages, the quit request, key
// input and paints, taken in the order Windows takes them.
#include <windows.h>

#include <algorithm>

#include "Keyboard.h"
#include "PlatformState.h"

namespace platform_internal {

namespace {

// Two zero bounds mean no filter; otherwise both ends are included.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

// Waits up to ms (INFINITE: no limit) for a message, running the test seam's
// scheduled actions on the way; true when one waits.
bool WaitForMessage(DWORD ms) {
    // Pending SDL events become messages first, so that the check below sees them. Passing true
    // also lets a late menu font be taken before a window's first picture.
    PumpSdlEvents(true);
    if (MessageWaiting()) return true;
    bool waiting = false;
    // A true result means the seam has settled the wait itself, with the outcome in waiting.
    if (seam && seam->WaitWithoutDisplay(ms, &waiting)) return waiting;
    const bool forever = ms == INFINITE;
    uint32_t left = forever ? 0 : ms;
    const uint32_t deadline = CurrentTimeMs() + left;
    for (;;) {
        const std::optional<uint32_t> next = seam ? seam->TimeToNextAction() : std::nullopt;
        // The sleep ends at the seam's next action if that comes sooner. With 100 ms left and an
        // action due in 30, it sleeps 30, runs the action and goes round with about 70.
        uint32_t timeout = forever ? next.value_or(INFINITE) : std::min(next.value_or(left), left);
        // Given a null pointer, SDL leaves the event in its queue, and the next PumpSdlEvents
        // turns it into messages. The event may yield no message at all, so true here only means
        // that it is worth peeking again.
        const bool event =
            timeout == INFINITE
                ? SDL_WaitEvent(nullptr) != 0
                : SDL_WaitEventTimeout(
                      nullptr, static_cast<int>(std::min<uint32_t>(timeout, INT32_MAX))) != 0;
        if (seam) seam->RunDueActions();
        if (event || MessageWaiting()) return true;
        if (!forever) {
            // The signed difference survives the clock's wrap: a deadline of 0x10 seen at
            // 0xFFFFFFF0 leaves 32 ms.
            const int32_t remaining = static_cast<int32_t>(deadline - CurrentTimeMs());
            if (remaining <= 0) return false;
            left = static_cast<uint32_t>(remaining);
        }
    }
}

}  // namespace

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG posted = {};
    posted.hwnd = window;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    posted.time = CurrentTimeMs();
    GetState().posted.push_back(posted);
}

// Calls the window procedure at once, past the queue. An unknown window gives 0, which
// CreateWindowExA takes as a refusal of WM_NCCREATE.
LRESULT Send(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = LookUpWindow(handle);
    return window ? window->procedure(handle, message, wParam, lParam) : 0;
}

// Ignores any filter. A visible window that still needs painting counts, so waits return at once
// until it is validated.
bool MessageWaiting() {
    const State& state = GetState();
    if (!state.posted.empty() || state.quitPosted || !state.input.empty()) return true;
    for (const auto& entry : state.windows) {
        if (entry.second->visible && entry.second->needsPaint) return true;
    }
    return false;
}

}  // namespace platform_internal

using namespace platform_internal;

void WINAPI PostQuitMessage(int exitCode) {
    Record("PostQuitMessage");
    State& state = GetState();
    // A flag and not a queued message, so PeekMessageA can deliver the posted messages first. A
    // second call replaces the exit code.
    state.quitPosted = true;
    state.quitCode = exitCode;
}

BOOL WINAPI PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Record("PostMessageA");
    // A null handle is accepted: such a message belongs to no window, and only a peek without a
    // window filter finds it.
    if (handle && !LookUpWindow(handle)) return FALSE;
    Post(handle, message, wParam, lParam);
    return TRUE;
}

BOOL WINAPI PeekMessageA(MSG* message, HWND handle, UINT filterMin, UINT filterMax,
                         UINT removeFlags) {
    Record("PeekMessageA");
    if (!message) return FALSE;
    // Actions and SDL events come before the search, so what they post can be returned by this
    // same call.
    if (seam) seam->RunDueActions();
    PumpSdlEvents();
    State& state = GetState();
    const bool remove = (removeFlags & PM_REMOVE) != 0;

    const auto wanted = [&](const MSG& queued) {
        return (!handle || queued.hwnd == handle) && InRange(queued.message, filterMin, filterMax);
    };
    // Goes round again only after the menu took a key, since a command it posted must be found
    // before the next key.
    for (;;) {
        const auto posted = std::find_if(state.posted.begin(), state.posted.end(), wanted);
        if (posted != state.posted.end()) {
            *message = *posted;
            if (remove) state.posted.erase(posted);
            return TRUE;
        }
        // Whatever the range, as Windows does.
        if (state.quitPosted && !handle) {
            *message = MSG{};
            message->message = WM_QUIT;
            message->wParam = static_cast<WPARAM>(state.quitCode);
            message->time = CurrentTimeMs();
            if (remove) state.quitPosted = false;
            return TRUE;
        }
        // Keys come after the posted messages, so that the characters TranslateMessage
        // posts come before the next key; the menu bar in use takes them first.
        const auto key = std::find_if(state.input.begin(), state.input.end(), wanted);
        if (key == state.input.end()) break;
        // Copied out because the erase invalidates the iterator; the index remembers the place, as
        // a filter may have skipped earlier keys.
        const MSG taken = *key;
        const auto at = key - state.input.begin();
        state.input.erase(key);
        // A key the menu takes is gone even when the caller only peeks.
        if (MenuTakesKey(taken)) {
            NoteKeyRetrieved(taken);
            continue;  // it may have posted a command
        }
        *message = taken;
        if (remove) {
            NoteKeyRetrieved(taken);
        } else {
            // A peek without PM_REMOVE puts the key back where it was, and it is not noted as
            // retrieved.
            state.input.insert(state.input.begin() + at, taken);
        }
        return TRUE;
    }
    // Paints are made up from the window's flags and come last, when no message, quit or key
    // matched.
    if (InRange(WM_PAINT, filterMin, filterMax)) {
        for (const auto& entry : state.windows) {
            const Window& window = *entry.second;
            if (!window.visible || !window.needsPaint) continue;
            if (handle && window.handle != handle) continue;
            // Stays pending until BeginPaint validates the window.
            *message = MSG{};
            message->hwnd = window.handle;
            message->message = WM_PAINT;
            message->time = CurrentTimeMs();
            return TRUE;
        }
    }
    if (seam) seam->IdlePass();
    return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* message) {
    Record("DispatchMessageA");
    if (!message) return 0;
    Window* window = LookUpWindow(message->hwnd);
    if (!window) return 0;
    const WNDPROC procedure = window->procedure;  // the window may be gone once it returns
    return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL WINAPI WaitMessage() {
    Record("WaitMessage");
    WaitForMessage(INFINITE);
    return TRUE;
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                       DWORD milliseconds, DWORD) {
    Record("MsgWaitForMultipleObjects");
    if (seam) seam->NoteWait(milliseconds);
    State& state = GetState();
    if (waitAll || (count > 0 && !handles)) return WAIT_FAILED;
    // Nothing in this single-threaded layer signals an event during the wait.
    for (DWORD i = 0; i < count; ++i) {
        const auto event = state.events.find(reinterpret_cast<uintptr_t>(handles[i]));
        if (event == state.events.end()) return WAIT_FAILED;
        if (event->second.signalled) {
            if (!event->second.manualReset) event->second.signalled = false;
            return WAIT_OBJECT_0 + i;
        }
    }
    return WaitForMessage(milliseconds) ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
}
