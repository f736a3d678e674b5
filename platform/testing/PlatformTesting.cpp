// platform_testing (PlatformTesting.h), a library of its own: what it records,
// the failures it makes, its virtual clock and scheduled actions, and the
// settings the layer obeys through its seam (Seam.h), kept here and not in the
// layer's state.
#include "PlatformTesting.h"

#include <ddraw.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "MenuBar.h"
#include "OverlayPlacement.h"
#include "PlatformState.h"
#include "Presenter.h"
#include "Seam.h"
#include "Surface.h"

using namespace platform_internal;

namespace platform_testing {

namespace {

struct ScheduledAction {
    // A point on the wrapping 32-bit millisecond clock, so two of these are compared through
    // DueIn, not with a plain less-than.
    uint32_t dueMs;
    uint64_t order;
    std::function<void()> action;
};

// Signed distance from now to the action, so that times just behind count as due.
int32_t DueIn(const ScheduledAction& action, uint32_t now) {
    // The unsigned difference wraps at 2^32 and the cast gives it a sign: due 100 at time 130
    // gives -30, and due 5 at time 0xFFFFFFFB gives 10, across the wrap.
    return static_cast<int32_t>(action.dueMs - now);
}

// An overlay as the layer holds it.
struct OverlayReport {
    // Borrowed from the surface's own buffer, so it is good only while that surface and its buffer
    // last.
    const uint8_t* memory;
    int32_t pitch;
    uint32_t width, height;
    size_t size;
    bool locked;
    bool onScreen;  // shown and placed (a lost overlay is hidden)
    RECT screen;    // its destination rectangle on the screen, when on it
    RECT source;    // the part of it on its window's client area,
    RECT client;    // and where, in client coordinates; both empty when none is
};

OverlayReport ReportOf(const SurfaceObject& surface) {
    OverlayReport report = {surface.memory.data(),
                            surface.pitch,
                            surface.width,
                            surface.height,
                            surface.memory.size(),
                            surface.locked,
                            surface.shown && surface.placed,
                            surface.overlayDestination,
                            {0, 0, 0, 0},
                            {0, 0, 0, 0}};
    // An overlay off the screen keeps the empty source and client rectangles set above.
    if (!report.onScreen) return report;
    if (const Window* target = LookUpWindow(surface.window)) {
        int clientWidth = 0;
        int clientHeight = 0;
        ClientSize(*target, &clientWidth, &clientHeight);
        // The destination is in screen coordinates, so the client area's origin and size are
        // needed to cut it to the window and turn the rest into client coordinates.
        const OverlayPlacement placement =
            PlaceOverlay(surface.overlaySource, surface.overlayDestination, ClientOrigin(*target),
                         clientWidth, clientHeight);
        if (placement.visible) {
            report.source = placement.source;
            report.client = placement.target;
        }
    }
    return report;
}

// Every overlay alive, oldest first.
std::vector<OverlayReport> OverlayReports() {
    std::vector<OverlayReport> reports;
    for (const SurfaceObject* surface : GetState().surfaces) {
        if (surface->kind == SurfaceObject::Kind::Overlay) reports.push_back(ReportOf(*surface));
    }
    return reports;
}

// The layer calls the overrides, while the free functions further down set and read the fields.
// All test settings and records live in this object or its Seam base, which is what lets Reset
// clear them with one assignment.
class TestSeam final : public Seam {
public:
    // A call missing from the map succeeds; FailCall removes the entry to lift a failure.
    std::map<Call, HRESULT> failures;
    std::vector<std::string> calls;
    std::function<void(const std::string&)> callHook;
    bool virtualClock = false;
    uint32_t virtualNowMs = 0;
    std::vector<uint32_t> waits;
    std::vector<ScheduledAction> actions;
    uint64_t nextActionOrder = 0;
    std::function<void()> idlePass;
    std::vector<OverlayUpdate> overlayUpdates;
    std::vector<Blit> blits;
    int uploads = 0;
    int presents = 0;

    void Record(const char* name) override {
        // Stored before the hook runs, so a hook that looks at Calls() finds the current call as
        // the last entry.
        calls.emplace_back(name);
        if (callHook) {
            // A copy: the hook may replace itself.
            const std::function<void(const std::string&)> hook = callHook;
            hook(calls.back());
        }
    }

    bool CallFails(Call call, HRESULT* result) override {
        const auto failure = failures.find(call);
        // Without a chosen failure, result is left untouched.
        if (failure == failures.end()) return false;
        *result = failure->second;
        return true;
    }

    void NoteWait(DWORD milliseconds) override { waits.push_back(milliseconds); }
    void NoteBlit(const Blit& blit) override { blits.push_back(blit); }
    void NoteOverlayUpdate(const OverlayUpdate& update) override {
        overlayUpdates.push_back(update);
    }
    void NoteUpload() override { ++uploads; }
    void NotePresent() override { ++presents; }

    std::optional<uint32_t> VirtualNow() override {
        return virtualClock ? std::optional<uint32_t>(virtualNowMs) : std::nullopt;
    }

    bool PassVirtualTime(uint32_t ms) override {
        // False tells the caller that no time has passed here and that the wait is still its own
        // to do.
        if (!virtualClock) return false;
        AdvanceVirtualClock(ms);
        return true;
    }

    void RunDueActions() override {
        for (;;) {
            // Clock and list are looked at afresh each round, because an action may move the clock
            // or schedule others. One scheduled for the current time or earlier still runs in this
            // same call, so an action that repeats itself must pick a later time.
            const int index = NextActionWithin(CurrentTimeMs(), 0);
            if (index < 0) return;
            RunAction(index);
        }
    }

    // Moves the virtual clock forward by ms, running actions on the way.
    void AdvanceVirtualClock(uint32_t ms) {
        // Clears what is already due, so every action left lies ahead and the steps below are
        // positive.
        RunDueActions();
        uint32_t remaining = ms;
        for (;;) {
            // From 1000 with ms 50 and actions at 1020 and 1040, the clock stops at 1020 and 1040,
            // then takes the last 10 to 1050. Time that an action itself advances is not taken off
            // remaining, so it comes on top.
            const int index = NextActionWithin(virtualNowMs, remaining);
            if (index < 0) break;
            const uint32_t step = static_cast<uint32_t>(DueIn(actions[index], virtualNowMs));
            virtualNowMs += step;
            remaining -= step;
            RunDueActions();
        }
        virtualNowMs += remaining;
        RunDueActions();
    }

    std::optional<uint32_t> TimeToNextAction() override {
        const uint32_t now = CurrentTimeMs();
        // DueIn cannot exceed INT32_MAX, so this limit lets every scheduled action through.
        const int index = NextActionWithin(now, INT32_MAX);
        if (index < 0) return std::nullopt;
        const int32_t due = DueIn(actions[index], now);
        // An overdue action counts as due now; its negative distance must not turn into a huge
        // unsigned wait.
        return due > 0 ? static_cast<uint32_t>(due) : 0u;
    }

    // Returns false, with waiting untouched, when a real display is running on the real clock and
    // the wait has to be done there. True means the wait was handled here, and waiting then tells
    // whether a message arrived or the time ran out.
    bool WaitWithoutDisplay(DWORD ms, bool* waiting) override {
        if (!virtualClock && GetState().videoStarted && RealVideoDriver()) return false;
        // Nothing outside can post a message: only the scheduled actions can.
        *waiting = true;
        // An event already there ends the wait before the virtual clock moves.
        if (virtualClock && SdlEventWaiting()) return true;
        const bool forever = ms == INFINITE;
        uint32_t left = forever ? 0 : ms;
        for (;;) {
            const std::optional<uint32_t> next = TimeToNextAction();
            if (forever && !next) BlockedForever("WaitMessage would block forever");
            // Reached only after the message check at the loop's end, so a message that arrives on
            // the last millisecond still counts. A wait of 0 ends here at once and runs no action.
            if (!forever && left == 0) {
                *waiting = false;
                return true;
            }
            // With ms 100 and one action 30 ahead, the first step is 30; if that leaves no
            // message, the second is the remaining 70. An endless wait has an action to go to,
            // since BlockedForever does not return.
            const uint32_t step = forever ? *next : std::min(next.value_or(left), left);
            if (virtualClock) {
                AdvanceVirtualClock(step);
            } else {
                SleepMs(step);
                // Sleeping runs nothing by itself, whereas AdvanceVirtualClock runs the actions on
                // its way.
                RunDueActions();
            }
            left -= forever ? 0 : step;
            if (MessageWaiting()) return true;
        }
    }

    void IdlePass() override {
        if (!idlePass) return;
        // Run from a copy, so that a hook calling OnIdlePass does not destroy the function it is
        // running in.
        const std::function<void()> hook = idlePass;
        hook();
    }

    [[noreturn]] void BlockedForever(const char* what) override {
        std::fprintf(stderr, "platform: %s\n", what);
        // Abort need not flush streams, so the message is pushed out first.
        std::fflush(stderr);
        std::abort();
    }

private:
    // Index of the earliest action due within limitMs of now, or -1.
    int NextActionWithin(uint32_t now, int64_t limitMs) const {
        int best = -1;
        for (size_t i = 0; i < actions.size(); ++i) {
            const ScheduledAction& action = actions[i];
            // Overdue actions have a negative distance and pass any limit used here; a limit of 0
            // picks just those due by now. The limit is 64-bit because a remaining time above 2^31
            // would turn negative in an int32_t.
            if (DueIn(action, now) > limitMs) continue;
            if (best < 0) {
                best = static_cast<int>(i);
                continue;
            }
            const ScheduledAction& current = actions[best];
            const int32_t due = DueIn(action, now);
            const int32_t currentDue = DueIn(current, now);
            // Equal times fall back to the scheduling order, which keeps runs repeatable.
            if (due < currentDue || (due == currentDue && action.order < current.order)) {
                best = static_cast<int>(i);
            }
        }
        return best;
    }

    void RunAction(int index) {
        // Taken out of the list before it runs: the action may call At, which can move the list's
        // storage, or advance the clock, which would otherwise find and run it again.
        std::function<void()> action = std::move(actions[index].action);
        actions.erase(actions.begin() + index);
        action();
    }
};

// Never destroyed, as the layer's state: static objects of the program
// release DirectDraw interfaces during exit, and the layer reports to it.
TestSeam& TheSeam() {
    static TestSeam* const instance = new TestSeam;
    // Installing the seam is what starts test mode, and it happens on every call. That is why
    // functions below call TheSeam() even when they don't use its result.
    seam = instance;
    return *instance;
}

// Right and bottom are exclusive, as usual for a RECT: x 10 and width 20 give right 30.
RECT ToRect(const SDL_Rect& rect) { return RECT{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h}; }

// The window's client area as last presented, as its presenter holds it.
ClientPicture ReadClientArea(Window& window) {
    ClientPicture picture;
    int width = 0;
    int height = 0;
    ClientSize(window, &width, &height);
    // Nothing to read, so the picture stays empty with size 0 x 0.
    if (width <= 0 || height <= 0) return picture;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    // The presenter's picture includes the menu bar, so client row 0 is read from row
    // menuBarHeight. If the read fails, the buffer is dropped and an empty picture is returned.
    if (!window.presenter->read(window, SDL_Rect{0, window.menuBarHeight, width, height},
                                pixels.data())) {
        return picture;
    }
    picture.pixels = std::move(pixels);
    picture.width = width;
    picture.height = height;
    return picture;
}

}  // namespace

void Reset() {
    TestSeam& test = TheSeam();
    State& state = GetState();
    DestroyAllWindows();
    StopVideo();
    // Comes after the teardown, so windows and video end under the settings they ran with, and
    // whatever the teardown recorded is wiped too. The object is assigned in place, which keeps
    // the seam pointer valid.
    test = TestSeam();
    // The layer's state, but for what outlives a reset: the DirectDraw objects
    // the program still holds, and the numbering of handles.
    state.classes.clear();
    state.lastCreated = nullptr;
    state.posted.clear();
    state.input.clear();
    state.keysDown.reset();
    state.altPressedAlone = false;
    state.menuKeyAlone = 0;
    state.quitPosted = false;
    state.quitCode = 0;
    state.events.clear();
    state.executionState = 0;
}

void UseHeadless(bool headless) {
    TestSeam& test = TheSeam();
    // Only the switch to headless stops video; switching back merely clears the flag.
    if (headless) StopVideo();
    test.headless = headless;
}

void SetOverlaySupport(bool supported) { TheSeam().overlaySupport = supported; }

void SetVideoMemory(bool available) { TheSeam().videoMemory = available; }

void SetScreenDepth(int depth) { TheSeam().screenDepth = depth; }

void FailCall(Call call, HRESULT result) {
    TestSeam& test = TheSeam();
    // Failing HRESULTs are negative, so DD_OK and any other success code lift the failure.
    if (result >= 0) {
        test.failures.erase(call);
    } else {
        test.failures[call] = result;
    }
}

void UseVirtualClock(uint32_t startMs) {
    TestSeam& test = TheSeam();
    // Only sets the clock. Actions that a new start time leaves behind run at the next check, not
    // here.
    test.virtualClock = true;
    test.virtualNowMs = startMs;
}

uint32_t Now() {
    // Installed before the time is read, so that the clock is asked for with the seam in place.
    TheSeam();
    return CurrentTimeMs();
}

void Advance(uint32_t ms) {
    TestSeam& test = TheSeam();
    if (test.virtualClock) test.AdvanceVirtualClock(ms);
}

// A reference to the live list: it grows with later waits and is emptied by Reset, so copy it to
// keep a snapshot.
const std::vector<uint32_t>& Waits() { return TheSeam().waits; }

void At(uint32_t virtualMs, std::function<void()> action) {
    TestSeam& test = TheSeam();
    // Only queued, even when the time has already come; it runs at the next check of the clock.
    test.actions.push_back({virtualMs, test.nextActionOrder++, std::move(action)});
}

void OnIdlePass(std::function<void()> hook) { TheSeam().idlePass = std::move(hook); }

HWND MainWindow() {
    TheSeam();
    Window* window = LastLiveWindow();
    return window ? window->handle : nullptr;
}

void MoveWindowTo(int x, int y) {
    TheSeam();
    Window* window = LastLiveWindow();
    if (!window) return;
    window->clientX = x;
    window->clientY = y;
    // The SDL window also holds the menu bar above the client area: for y 200 and a bar of 20 rows
    // its top goes to 180.
    if (window->sdlWindow) SDL_SetWindowPosition(window->sdlWindow, x, y - window->menuBarHeight);
    MSG moved = {};
    moved.hwnd = window->handle;
    moved.message = WM_MOVE;
    // The masks keep a negative coordinate within its own 16 bits: x -5 and y 10 give 0x000AFFFB,
    // where an unmasked x would overwrite y.
    moved.lParam = static_cast<LPARAM>((static_cast<uint32_t>(y) & 0xffff) << 16 |
                                       (static_cast<uint32_t>(x) & 0xffff));
    moved.time = CurrentTimeMs();
    GetState().posted.push_back(moved);
}

void Resize(int w, int h) {
    TheSeam();
    Window* window = LastLiveWindow();
    if (!window) return;
    window->clientWidth = w;
    window->clientHeight = h;
    if (window->sdlWindow) SDL_SetWindowSize(window->sdlWindow, w, h + window->menuBarHeight);
    // Set before presenting, so that this present already sees the whole window as needing paint.
    // No message is posted here.
    window->needsPaint = true;
    PresentWindow(*window);
}

void RequestClose() {
    TheSeam();
    Window* window = LastLiveWindow();
    if (!window) return;
    MSG close = {};
    close.hwnd = window->handle;
    close.message = WM_CLOSE;
    close.time = CurrentTimeMs();
    GetState().posted.push_back(close);
}

MenuBarState MainMenuBar() {
    TheSeam();
    MenuBarState menu = {false, -1, false, -1, 0, {}};
    Window* window = LastLiveWindow();
    if (!window || !window->menuBar) return menu;
    const MenuBar& bar = *window->menuBar;
    // The pop-up list starts empty and is filled from the bar's layout below.
    menu = {!bar.WaitingForFont(), bar.SelectedTitle(),   bar.PopupOpen(),
            bar.HighlightedItem(), window->menuBarHeight, {}};
    for (const MenuPopupLayout& popup : bar.Layout()) {
        MenuBarState::Popup entry;
        entry.title = ToRect(popup.title.rect);
        entry.frame = ToRect(popup.rect);
        for (const MenuEntryLayout& item : popup.items) entry.items.push_back(ToRect(item.rect));
        menu.popups.push_back(entry);
    }
    return menu;
}

const std::vector<OverlayUpdate>& OverlayUpdates() { return TheSeam().overlayUpdates; }

std::vector<ShownOverlay> ShownOverlays() {
    TheSeam();
    std::vector<ShownOverlay> shown;
    for (const OverlayReport& overlay : OverlayReports()) {
        // An overlay lying wholly outside its window's client area still counts as shown; only its
        // source and client rectangles are empty.
        if (overlay.onScreen) {
            shown.push_back({overlay.memory, overlay.screen, overlay.source, overlay.client});
        }
    }
    return shown;
}

uint32_t ClientPicture::At(int x, int y) const {
    // Also covers the empty picture, where width and height are 0. Real pixels have a zero top
    // byte, so ~0u cannot be mistaken for one.
    if (x < 0 || y < 0 || x >= width || y >= height) return ~0u;
    return pixels[static_cast<size_t>(y) * width + x];
}

ClientPicture ShownClientArea() {
    TheSeam();
    Window* window = LastLiveWindow();
    return window ? ReadClientArea(*window) : ClientPicture{};
}

// Reads back the whole client area for one pixel; to test many, take ShownClientArea() once and
// use its At.
uint32_t ClientPixel(int x, int y) { return ShownClientArea().At(x, y); }

void KeepShownPictures(bool keep) { TheSeam().keepShownPictures = keep; }

int LiveInterfaces() {
    TheSeam();
    const State& state = GetState();
    return state.liveDirectDrawObjects + static_cast<int>(state.surfaces.size()) +
           state.liveClippers;
}

const std::vector<Blit>& Blits() { return TheSeam().blits; }

BlittedPicture Blitted() {
    TheSeam();
    Window* window = LastLiveWindow();
    if (!window) return {nullptr, 0, 0, {0, 0, 0, 0}};
    const BlitCanvas& canvas = window->blits;
    // The pointer is borrowed from the window's canvas, so copy the pixels to keep them past later
    // blits or the window's end.
    return {canvas.pixels.empty() ? nullptr : canvas.pixels.data(), canvas.width, canvas.height,
            canvas.painted};
}

OverlayMemory Overlay() {
    TheSeam();
    const std::vector<OverlayReport> overlays = OverlayReports();
    if (overlays.empty()) return {nullptr, 0, 0, 0, 0, false};
    // The list runs oldest first, so the last is the newest. It is reported even when hidden or
    // not placed.
    const OverlayReport& newest = overlays.back();
    return {newest.memory, newest.pitch, newest.width, newest.height, newest.size, newest.locked};
}

void LoseSurfaces() {
    TheSeam();
    LoseAllSurfaces();
}

void ChangeDisplayMode(int depth) {
    TheSeam().screenDepth = depth;
    ++TheSeam().displayModeChanges;
    LoseAllSurfaces();
    // Windows repaints the desktop in the new mode.
    if (Window* window = LastLiveWindow()) window->needsPaint = true;
}

void SetLockBusyTime(uint32_t ms) { TheSeam().lockBusyMs = ms; }

int Uploads() { return TheSeam().uploads; }

int Presents() { return TheSeam().presents; }

// Returned by value, so calls made while the caller walks the list do not disturb it.
std::vector<std::string> Calls() { return TheSeam().calls; }

uint32_t ExecutionState() { return GetState().executionState; }

void OnCall(std::function<void(const std::string& name)> hook) {
    TheSeam().callHook = std::move(hook);
}

}  // namespace platform_testing
