// The test seam (PlatformTesting.h).
#include <ddraw.h>

#include "PlatformState.h"
#include "PlatformTesting.h"

using namespace platform_internal;

namespace platform_testing {

namespace {

// Fetching the state through here switches test mode on, so functions that need nothing else from
// it still call this first.
State& TestState() {
    State& state = GetState();
    state.testMode = true;
    return state;
}

// SDL's width and height become exclusive edges: {10, 20, 30, 40} gives {10, 20, 40, 60}.
RECT ToRect(const SDL_Rect& rect) { return RECT{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h}; }

}  // namespace

void Reset() {
    State& state = TestState();
    // Windows go before StopVideo, so that their renderers and SDL windows are destroyed while
    // SDL's video is still up.
    DestroyAllWindows();
    StopVideo();
    state.headless = false;
    state.keepShownPictures = true;
    // Unset, which is different from false: SetOverlaySupport stores a forced answer and this
    // takes it away.
    state.overlaySupport.reset();
    state.videoMemory = true;
    state.screenDepth = 32;
    state.failures.clear();
    state.calls.clear();
    state.callHook = nullptr;
    state.lockBusyMs = 0;
    state.virtualClock = false;
    state.virtualNowMs = 0;
    state.waits.clear();
    state.actions.clear();
    state.idlePass = nullptr;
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
    state.overlayUpdates.clear();
    state.blits.clear();
    state.uploads = 0;
    state.presents = 0;
}

void UseHeadless(bool headless) {
    State& state = TestState();
    // StartVideo refuses while headless is set. Switching back starts nothing here; the next
    // CreateWindowExA does.
    if (headless) StopVideo();
    state.headless = headless;
}

void SetOverlaySupport(bool supported) { TestState().overlaySupport = supported; }

void SetVideoMemory(bool available) { TestState().videoMemory = available; }

void SetScreenDepth(int depth) { TestState().screenDepth = depth; }

// A success code such as S_OK (0) lifts the failure; failing HRESULTs have the top bit set and so
// are negative. A stored failure stays until lifted or Reset.
void FailCall(Call call, HRESULT result) {
    State& state = TestState();
    if (result >= 0) {
        state.failures.erase(call);
    } else {
        state.failures[call] = result;
    }
}

void UseVirtualClock(uint32_t startMs) {
    State& state = TestState();
    state.virtualClock = true;
    state.virtualNowMs = startMs;
}

uint32_t Now() {
    TestState();
    return CurrentTimeMs();
}

void Advance(uint32_t ms) {
    // On the real clock this does nothing.
    if (TestState().virtualClock) AdvanceVirtualClock(ms);
}

const std::vector<uint32_t>& Waits() { return TestState().waits; }

void At(uint32_t virtualMs, std::function<void()> action) {
    State& state = TestState();
    // The rising order number tells apart actions set for the same millisecond.
    state.actions.push_back({virtualMs, state.nextActionOrder++, std::move(action)});
}

void OnIdlePass(std::function<void()> hook) { TestState().idlePass = std::move(hook); }

HWND MainWindow() {
    TestState();
    Window* window = LastLiveWindow();
    return window ? window->handle : nullptr;
}

// x and y are where the client area goes. The SDL window starts higher by the menu bar: with a
// 20-row bar, y = 100 puts it at 80. The stored clientX and clientY serve windows that have no SDL
// window.
void MoveWindowTo(int x, int y) {
    TestState();
    Window* window = LastLiveWindow();
    if (!window) return;
    window->clientX = x;
    window->clientY = y;
    if (window->sdlWindow) SDL_SetWindowPosition(window->sdlWindow, x, y - window->menuBarHeight);
    MSG moved = {};
    moved.hwnd = window->handle;
    moved.message = WM_MOVE;
    // Each coordinate keeps its low 16 bits: x = -5, y = 100 packs to 0x0064FFFB. The mask stops a
    // negative x from overwriting y.
    moved.lParam = static_cast<LPARAM>((static_cast<uint32_t>(y) & 0xffff) << 16 |
                                       (static_cast<uint32_t>(x) & 0xffff));
    moved.time = CurrentTimeMs();
    GetState().posted.push_back(moved);
}

// Queues no message itself; needsPaint makes PeekMessageA report WM_PAINT once the window is
// visible.
void Resize(int w, int h) {
    TestState();
    Window* window = LastLiveWindow();
    if (!window) return;
    window->clientWidth = w;
    window->clientHeight = h;
    if (window->sdlWindow) SDL_SetWindowSize(window->sdlWindow, w, h + window->menuBarHeight);
    window->needsPaint = true;
    PresentWindow(*window);
}

// Queues the same message as SDL's close event. The window lives on until the program's procedure
// acts on it.
void RequestClose() {
    TestState();
    Window* window = LastLiveWindow();
    if (!window) return;
    MSG close = {};
    close.hwnd = window->handle;
    close.message = WM_CLOSE;
    close.time = CurrentTimeMs();
    GetState().posted.push_back(close);
}

MenuBarState MainMenuBar() {
    TestState();
    // The answer when there is no window or no bar: nothing selected, nothing open, no popups.
    MenuBarState menu = {false, -1, false, -1, 0, {}};
    Window* window = LastLiveWindow();
    if (!window || !window->menuBar) return menu;
    const MenuBar& bar = *window->menuBar;
    menu = {
        true, bar.SelectedTitle(), bar.PopupOpen(), bar.HighlightedItem(), window->menuBarHeight,
        {}};
    for (const MenuPopupLayout& popup : bar.Layout()) {
        MenuBarState::Popup entry;
        entry.title = ToRect(popup.title.rect);
        entry.frame = ToRect(popup.rect);
        for (const MenuEntryLayout& item : popup.items) entry.items.push_back(ToRect(item.rect));
        menu.popups.push_back(entry);
    }
    return menu;
}

const std::vector<OverlayUpdate>& OverlayUpdates() { return TestState().overlayUpdates; }

std::vector<ShownOverlay> ShownOverlays() {
    TestState();
    return OverlaysOnScreen();
}

uint32_t ClientPicture::At(int x, int y) const {
    // Outside the picture the answer is 0xFFFFFFFF, which no pixel from ReadMemory can equal,
    // since those are masked to 24 bits.
    if (x < 0 || y < 0 || x >= width || y >= height) return ~0u;
    return pixels[static_cast<size_t>(y) * width + x];
}

ClientPicture ShownClientArea() {
    TestState();
    Window* window = LastLiveWindow();
    return window ? ReadClientArea(*window) : ClientPicture{};
}

// Reads the whole client area for one pixel; to check many, keep one ShownClientArea and call At
// on it.
uint32_t ClientPixel(int x, int y) { return ShownClientArea().At(x, y); }

void KeepShownPictures(bool keep) { TestState().keepShownPictures = keep; }

int LiveInterfaces() {
    const State& state = TestState();
    return state.liveDirectDrawObjects + static_cast<int>(state.surfaces.size()) +
           state.liveClippers;
}

const std::vector<Blit>& Blits() { return TestState().blits; }

// The pixels still belong to the window's canvas: the pointer is good only while the window lives
// and its canvas is not reallocated. It is null when there is no window or the canvas is empty.
BlittedPicture Blitted() {
    TestState();
    Window* window = LastLiveWindow();
    if (!window) return {nullptr, 0, 0, {0, 0, 0, 0}};
    const BlitCanvas& canvas = window->blits;
    return {canvas.pixels.empty() ? nullptr : canvas.pixels.data(), canvas.width, canvas.height,
            canvas.painted};
}

OverlayMemory Overlay() {
    TestState();
    return NewestOverlayMemory();
}

void LoseSurfaces() {
    TestState();
    LoseAllSurfaces();
}

void SetLockBusyTime(uint32_t ms) { TestState().lockBusyMs = ms; }

int Uploads() { return TestState().uploads; }

int Presents() { return TestState().presents; }

// Returns a copy, which later calls leave alone, while Waits, Blits and OverlayUpdates return
// references to the live lists that Reset empties.
std::vector<std::string> Calls() { return TestState().calls; }

void OnCall(std::function<void(const std::string& name)> hook) {
    TestState().callHook = std::move(hook);
}

}  // namespace platform_testing
