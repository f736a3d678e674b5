// Window classes, windows on SDL2 (or virtual ones when headless), the message
// queue, painting, resources and message boxes.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DisplayLoss.h"
#include "IconFile.h"
#include "Keyboard.h"
#include "PlatformResources.h"
#include "PlatformState.h"
#include "TextConversion.h"

namespace platform_internal {

namespace {

// The frame AdjustWindowRect adds and CreateWindowExA takes off again.
constexpr int kBorder = 8;
constexpr int kCaption = 23;
constexpr int kMenuBar = kMenuBarHeight;
constexpr int kHeadlessDefaultX = 100;
constexpr int kHeadlessDefaultY = 100;
constexpr int kDefaultClientWidth = 640;
constexpr int kDefaultClientHeight = 480;

// An icon handle is this base plus the icon's index in the resource table; LoadIconA makes it and
// IconOf turns it back.
constexpr uintptr_t kIconHandleBase = 0x30000;
constexpr uintptr_t kArrowCursorHandle = 0x40000;
constexpr uintptr_t kSystemArrowId = 32512;
constexpr DWORD kVisibleStyle = 0x10000000;
constexpr DWORD kThickFrameStyle = 0x00040000;

// Height of the frame above the client area: 8 + 23 = 31 without a menu, plus the bar with one.
// AdjustWindowRect and CreateWindowExA must both use it, or the client size a program asks for
// would not come back.
int FrameTop(bool hasMenu) { return kBorder + kCaption + (hasMenu ? kMenuBar : 0); }

// Win32 passes a 16-bit number in place of a string pointer. Test this before reading the name as
// text. Null passes too.
bool IsIntResource(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

const PlatformResourceIcon* IconOf(HICON icon) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(icon);
    // Handles that LoadIconA did not make, null included, fall outside the range and give no icon.
    if (value < kIconHandleBase || value >= kIconHandleBase + kPlatformResourceIconCount) {
        return nullptr;
    }
    return &kPlatformResourceIcons[value - kIconHandleBase];
}

void SetWindowIcon(SDL_Window* sdlWindow, HICON icon) {
    const PlatformResourceIcon* resource = IconOf(icon);
    if (!resource) return;
    std::vector<uint8_t> rgba = DecodeWindowIcon(resource->data, resource->size);
    if (rgba.empty()) return;
    // The surface borrows rgba, which must stay alive until SDL_FreeSurface. SDL_SetWindowIcon
    // takes its own copy.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), kWindowIconSize, kWindowIconSize, 32,
                                           kWindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(sdlWindow, surface);
    SDL_FreeSurface(surface);
}

// Finds a class by atom or by exact name, case included. The result points into state.classes, so
// it should not be kept across a registration.
const WindowClass* FindClass(LPCSTR name) {
    const State& state = GetState();
    for (const WindowClass& windowClass : state.classes) {
        if (IsIntResource(name) ? windowClass.atom == reinterpret_cast<uintptr_t>(name)
                                : windowClass.name == name) {
            return &windowClass;
        }
    }
    return nullptr;
}

// Null for an event that was queued before its window was destroyed.
Window* WindowOfSdlId(Uint32 id) {
    SDL_Window* sdlWindow = SDL_GetWindowFromID(id);
    if (!sdlWindow) return nullptr;
    for (auto& entry : GetState().windows) {
        if (entry.second->sdlWindow == sdlWindow) return entry.second.get();
    }
    return nullptr;
}

// Low 16 bits of x below, of y above: 640 by 480 packs to 0x01E00280. The mask keeps a negative x
// out of y's half.
LPARAM PackPoint(int x, int y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(y) & 0xffff) << 16 |
                               (static_cast<uint32_t>(x) & 0xffff));
}

// Keys go to the window's input queue; the mouse works only the menu bar.
void HandleInput(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        if (Window* window = WindowOfSdlId(event.key.windowID)) {
            QueueKeyEvent(window->handle, event.key);
        }
        return;
    }
    Uint32 windowId = 0;
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.button != SDL_BUTTON_LEFT) return;
            windowId = event.button.windowID;
            break;
        case SDL_MOUSEMOTION:
            windowId = event.motion.windowID;
            break;
        default:
            return;
    }
    Window* window = WindowOfSdlId(windowId);
    if (!window || !window->menuBar) return;
    MenuBar& bar = *window->menuBar;
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
            ApplyMenuResponse(*window, bar.MouseDown(event.button.x, event.button.y));
            break;
        case SDL_MOUSEBUTTONUP:
            ApplyMenuResponse(*window, bar.MouseUp(event.button.x, event.button.y));
            break;
        default:
            ApplyMenuResponse(*window, bar.MouseMotion(event.motion.x, event.motion.y));
            break;
    }
}

// Turns SDL window events into queued messages and repaints; the rest goes to HandleInput.
void HandleSdlEvent(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT) {
        HandleInput(event);
        return;
    }
    Window* window = WindowOfSdlId(event.window.windowID);
    if (!window) return;
    switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // Only a request: the program's procedure decides, and DefWindowProcA destroys the
            // window if the message reaches it.
            Post(window->handle, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_MOVED:
            // The overlay stays where it is on the screen until the program moves
            // it, so it shows elsewhere in the client area now. SDL gives the
            // window's position; the client area starts below the bar.
            Post(window->handle, WM_MOVE, 0,
                 PackPoint(event.window.data1, event.window.data2 + window->menuBarHeight));
            PresentWindow(*window);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // An open menu does not outlive the focus. Nothing is presented again unless closing
            // it changed the picture.
            if (window->menuBar && window->menuBar->Close().redraw) PresentWindow(*window);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // The flag makes PeekMessageA hand out WM_PAINT for a visible window; the present
            // below shows the current contents until the program answers.
            window->needsPaint = true;
            PresentWindow(*window);
            break;
        default:
            break;
    }
}

void PumpSdlEvents() {
    if (!GetState().videoStarted) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleSdlEvent(event);
}

// A range of 0 to 0 means no filter; otherwise both ends are included.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

// Sends no message: a caller that owes the program WM_DESTROY sends it first. A handle no longer
// in the table is ignored, which covers a window already destroyed by its own WM_DESTROY handler.
void DestroyWindowNow(HWND handle) {
    State& state = GetState();
    const auto found = state.windows.find(reinterpret_cast<uintptr_t>(handle));
    if (found == state.windows.end()) return;
    // Taken out of the table before the teardown, so LookUpWindow no longer finds it while its
    // parts go. The object itself is freed on return.
    std::unique_ptr<Window> window = std::move(found->second);
    state.windows.erase(found);
    DetachOverlaysFrom(handle);
    window->menuBar.reset();  // its textures die with the renderer
    // The renderer belongs to the SDL window, so it goes first.
    if (window->renderer) SDL_DestroyRenderer(window->renderer);
    if (window->sdlWindow) SDL_DestroyWindow(window->sdlWindow);
    // Messages still queued for the window go with it; otherwise PeekMessageA would hand out a
    // dead handle. Messages without a window stay.
    for (std::deque<MSG>* queue : {&state.posted, &state.input}) {
        queue->erase(
            std::remove_if(queue->begin(), queue->end(),
                           [handle](const MSG& message) { return message.hwnd == handle; }),
            queue->end());
    }
}

// Starts the video if it is not up yet, without reporting a failure. SDL's dummy and offscreen
// drivers start normally but show nothing to a user, so they do not count.
bool RealVideoDriver() {
    if (!StartVideo(true)) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

// Waits up to ms (INFINITE: no limit) for a message, running scheduled actions
// on the way; true when one waits.
bool WaitForMessage(DWORD ms) {
    State& state = GetState();
    // Events SDL already holds become messages first, and the wait begins only if that leaves
    // nothing to fetch.
    PumpSdlEvents();
    if (MessageWaiting()) return true;
    const bool forever = ms == INFINITE;
    uint32_t left = forever ? 0 : ms;
    // Chooses the simulated wait for a virtual clock, and for tests without a real display.
    // videoStarted is tested before RealVideoDriver, which would otherwise start the video.
    if (state.virtualClock || (state.testMode && (!state.videoStarted || !RealVideoDriver()))) {
        // Nothing outside can post a message: only the scheduled actions can.
        if (state.virtualClock && SdlEventWaiting()) return true;
        for (;;) {
            const std::optional<uint32_t> next = TimeToNextAction();
            // With no time limit and nothing scheduled the loop could not end, so the test is
            // stopped instead of hanging.
            if (forever && !next) AbortTest("WaitMessage would block forever");
            if (!forever && left == 0) return false;
            // Goes no further than the next action. With 50 ms left and an action due in 20, the
            // first step is 20; if that brings no message and nothing else is scheduled, the
            // second is 30.
            const uint32_t step = forever ? *next : std::min(next.value_or(left), left);
            if (state.virtualClock) {
                AdvanceVirtualClock(step);
            } else {
                SleepMs(step);
                RunDueActions();
            }
            // A limited step is never longer than what is left, so the unsigned subtraction cannot
            // wrap.
            left -= forever ? 0 : step;
            if (MessageWaiting()) return true;
        }
    }
    // This sum may wrap past 32 bits. The signed difference below still comes out right for waits
    // under 2^31 ms: deadline 5 at time 0xFFFFFFFB leaves 10.
    const uint32_t deadline = CurrentTimeMs() + left;
    for (;;) {
        const std::optional<uint32_t> next = TimeToNextAction();
        // The wait is cut short at the next scheduled action, so that it runs on time; INFINITE
        // remains only if there is neither a limit nor an action.
        uint32_t timeout = forever ? next.value_or(INFINITE) : std::min(next.value_or(left), left);
        // With a null pointer SDL leaves the event in its queue, where PumpSdlEvents finds it
        // later. The cap keeps a long timeout from turning negative in the cast to int.
        const bool event =
            timeout == INFINITE
                ? SDL_WaitEvent(nullptr) != 0
                : SDL_WaitEventTimeout(
                      nullptr, static_cast<int>(std::min<uint32_t>(timeout, INT32_MAX))) != 0;
        RunDueActions();
        // An SDL event ends the wait even if it yields no message, so a caller may find nothing
        // when it then peeks.
        if (event || MessageWaiting()) return true;
        if (!forever) {
            const int32_t remaining = static_cast<int32_t>(deadline - CurrentTimeMs());
            if (remaining <= 0) return false;
            left = static_cast<uint32_t>(remaining);
        }
    }
}

}  // namespace

// Queues behind what is already posted, stamped with the current time. The handle is not checked
// here; PostMessageA does that for the program.
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG posted = {};
    posted.hwnd = window;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    posted.time = CurrentTimeMs();
    GetState().posted.push_back(posted);
}

// Calls the procedure at once, past the queue, and returns its result. A window that is gone gives
// 0, so a caller can go on sending after a handler destroyed it. A Window pointer held across this
// call may dangle and must be looked up again.
LRESULT Send(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = LookUpWindow(handle);
    return window ? window->procedure(handle, message, wParam, lParam) : 0;
}

void ApplyMenuResponse(Window& window, const MenuResponse& response) {
    // The command goes through the program's own loop, as a chosen menu item does on Windows:
    // the identifier in the low word, 0 (a menu, not an accelerator) in the high word.
    if (response.command) Post(window.handle, WM_COMMAND, response.command, 0);
    if (response.redraw) PresentWindow(window);
}

// Checks the sources PeekMessageA draws on, but without its filters. A hidden window's needsPaint
// does not count, because PeekMessageA would not report it either and a waiting loop would spin.
bool MessageWaiting() {
    const State& state = GetState();
    if (!state.posted.empty() || state.quitPosted || !state.input.empty()) return true;
    for (const auto& entry : state.windows) {
        if (entry.second->visible && entry.second->needsPaint) return true;
    }
    return false;
}

// Only peeks: the events stay queued for PumpSdlEvents to translate.
bool SdlEventWaiting() {
    if (!GetState().videoStarted) return false;
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

// Can be called repeatedly: once started it returns true at once. A failed start leaves
// videoStarted false, so the next call tries again. Quiet silences only the message about the
// failure.
bool StartVideo(bool quiet) {
    State& state = GetState();
    if (state.headless) return false;
    if (state.videoStarted) return true;
    // Ctrl+C must still end the program: SDL would turn it into an ignored SDL_QUIT.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The surface path presents through MIT-SHM, not a GL texture; the
    // environment variable still wins.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Must come before SDL_InitSubSystem, since the probe has to run before video starts in this
    // process. A path forced by the environment skips the device check and the probe; the probe is
    // passed as a function, so it costs nothing unless GpuConverts calls it.
    state.gpuConverts =
        !PathForcedByEnvironment(std::getenv("SDL_RENDER_DRIVER"),
                                 std::getenv("SDL_FRAMEBUFFER_ACCELERATION")) &&
        GpuConverts(GpuFromDeviceNodes(), [] { return ProbeAcceleratedRenderer(); });
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (!quiet) std::fprintf(stderr, "platform: no display: %s\n", SDL_GetError());
        return false;
    }
    // Theora pictures are BT.601, limited range, at any height.
    SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT601);
    state.videoStarted = true;
    WatchForLostDisplay();
    return true;
}

// Does not destroy windows. Callers that still have some must do that first, as Reset does.
void StopVideo() {
    State& state = GetState();
    if (!state.videoStarted) return;
    // Ours came after SDL's set-up, so it goes before SDL's clean-up.
    StopWatchingForLostDisplay();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    state.videoStarted = false;
}

// The pointer is good until the window is destroyed, which any call into a window procedure can
// bring about.
Window* LookUpWindow(HWND handle) {
    State& state = GetState();
    const auto found = state.windows.find(reinterpret_cast<uintptr_t>(handle));
    return found == state.windows.end() ? nullptr : found->second.get();
}

// Null once the newest window is destroyed, even if older ones are still open.
Window* LastLiveWindow() { return LookUpWindow(GetState().lastCreated); }

// Sends no WM_DESTROY. Each pass erases the first entry, so the loop starts again from begin and
// keeps no iterator.
void DestroyAllWindows() {
    State& state = GetState();
    while (!state.windows.empty()) DestroyWindowNow(state.windows.begin()->second->handle);
}

POINT ClientOrigin(const Window& window) {
    POINT origin = {window.clientX, window.clientY};
    if (window.sdlWindow) {
        int x = 0;
        int y = 0;
        // SDL is asked because the user may have moved the window; the stored position serves only
        // windows without an SDL window.
        SDL_GetWindowPosition(window.sdlWindow, &x, &y);  // the SDL window's inside
        origin = {x, y + window.menuBarHeight};
    }
    return origin;
}

void ClientSize(const Window& window, int* width, int* height) {
    *width = window.clientWidth;
    *height = window.clientHeight;
    // The SDL window includes the menu bar: 640 by 500 with a 20-row bar is a client area of 640
    // by 480. A window shorter than its bar gives height 0.
    if (window.sdlWindow) {
        SDL_GetWindowSize(window.sdlWindow, width, height);
        *height = std::max(*height - window.menuBarHeight, 0);
    }
}

void DrawMenuBarOf(Window& window) {
    if (!window.menuBar || !window.sdlWindow) return;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window.sdlWindow, &width, &height);
    // SDL does not allow a window surface on a window that has a renderer, so the surface is
    // fetched only when there is none.
    window.menuBar->Draw(window.renderer,
                         window.renderer ? nullptr : SDL_GetWindowSurface(window.sdlWindow), width);
}

}  // namespace platform_internal

using namespace platform_internal;

// Returns the bytes copied, without the terminator. An unknown id gives an empty string and 0; a
// null or zero-sized buffer is left alone.
int WINAPI LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int bufferMax) {
    Record("LoadStringA");
    if (!buffer || bufferMax <= 0) return 0;
    for (unsigned i = 0; i < kPlatformResourceStringCount; ++i) {
        if (kPlatformResourceStrings[i].id != id) continue;
        const char* text = kPlatformResourceStrings[i].text;
        // One byte is kept for the terminator: a bufferMax of 16 leaves 15 for the text.
        const size_t length = Cp932PrefixLength(text, std::strlen(text), bufferMax - 1);
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
        return static_cast<int>(length);
    }
    buffer[0] = '\0';
    return 0;
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) {
    Record("LoadIconA");
    // Icons are found by number only; a textual name gets null.
    if (!IsIntResource(name)) return nullptr;
    for (unsigned i = 0; i < kPlatformResourceIconCount; ++i) {
        if (kPlatformResourceIcons[i].id == reinterpret_cast<uintptr_t>(name)) {
            return reinterpret_cast<HICON>(kIconHandleBase + i);
        }
    }
    return nullptr;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    Record("LoadCursorA");
    if (instance || reinterpret_cast<uintptr_t>(name) != kSystemArrowId) return nullptr;
    return reinterpret_cast<HCURSOR>(kArrowCursorHandle);
}

// Returns 0 for a wrong cbSize, a missing procedure or name, a number in place of the name, or a
// name already registered. The number test must come before FindClass, which would take the value
// for an atom.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass) {
    Record("RegisterClassExA");
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXA) || !windowClass->lpfnWndProc ||
        !windowClass->lpszClassName || IsIntResource(windowClass->lpszClassName) ||
        FindClass(windowClass->lpszClassName)) {
        return 0;
    }
    State& state = GetState();
    WindowClass registered;
    registered.name = windowClass->lpszClassName;
    registered.atom = state.nextAtom++;
    registered.procedure = windowClass->lpfnWndProc;
    registered.icon = windowClass->hIcon;
    registered.smallIcon = windowClass->hIconSm;
    registered.background = windowClass->hbrBackground;
    // A menu named by text still counts for the frame height, but its menuId stays 0, so
    // CreateWindowExA makes no bar for it.
    registered.hasMenu = windowClass->lpszMenuName != nullptr;
    registered.menuId =
        registered.hasMenu && IsIntResource(windowClass->lpszMenuName)
            ? static_cast<unsigned>(reinterpret_cast<uintptr_t>(windowClass->lpszMenuName))
            : 0;
    state.classes.push_back(registered);
    return registered.atom;
}

// Grows a client rectangle to the outer one; the style is ignored. Without a menu, {0, 0, 640,
// 480} becomes {-8, -31, 648, 488}. That is 656 by 519, from which CreateWindowExA takes 16 and 39
// to reach 640 by 480 again.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD, BOOL menu) {
    Record("AdjustWindowRect");
    if (!rect) return FALSE;
    rect->left -= kBorder;
    rect->right += kBorder;
    rect->top -= FrameTop(menu != FALSE);
    rect->bottom += kBorder;
    return TRUE;
}

// ShowWindow without the record of a call, for a window created visible.
static BOOL ShowWindowNow(HWND handle, int showCommand) {
    Window* window = LookUpWindow(handle);
    if (!window) return FALSE;
    const BOOL wasVisible = window->visible ? TRUE : FALSE;
    const bool show = showCommand != 0;  // 0 is SW_HIDE
    window->visible = show;
    if (window->sdlWindow) {
        if (show) {
            SDL_ShowWindow(window->sdlWindow);
        } else {
            SDL_HideWindow(window->sdlWindow);
        }
    }
    if (show) {
        // Showing a window that is already visible presents it again but asks for no new WM_PAINT.
        if (!wasVisible) window->needsPaint = true;
        PresentWindow(*window);
    }
    // Messages go out only when the visibility really changes. The handlers may destroy the
    // window, so the pointer fetched above is not used after the first Send.
    if (show != (wasVisible != FALSE)) {
        const bool firstShow = show && !window->shownBefore;
        // Recorded before WM_SHOWWINDOW is sent, so a handler that hides and shows the window
        // again does not cause a second first show.
        window->shownBefore = window->shownBefore || show;
        Send(handle, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        if (firstShow) {
            // The window has had no size or position message yet.
            int width = 0;
            int height = 0;
            if (Window* shown = LookUpWindow(handle)) {
                ClientSize(*shown, &width, &height);
                // Size and origin are both read before WM_SIZE goes out, since its handler may
                // move or destroy the window.
                const POINT origin = ClientOrigin(*shown);
                Send(handle, WM_SIZE, SIZE_RESTORED, PackPoint(width, height));
                Send(handle, WM_MOVE, 0, PackPoint(origin.x, origin.y));
            }
        }
    }
    return wasVisible;
}

// Builds the window, puts it in the table, then sends WM_NCCREATE and WM_CREATE, so that handlers
// can already use the handle. Null comes back if the class is unknown, a test forces a failure,
// SDL fails, or the program refuses or destroys the window during these messages.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID parameter) {
    Record("CreateWindowExA");
    HRESULT ignored;
    // Lets a test force a failure through FailCall. The code is dropped because this function can
    // only report null.
    if (CallFails(platform_testing::Call::CreateWindowEx, &ignored)) return nullptr;
    const WindowClass* windowClass = FindClass(className);
    if (!windowClass) return nullptr;

    State& state = GetState();
    auto window = std::make_unique<Window>();
    // Handles are rising numbers, not pointers, so a stale one is looked up in the table and never
    // dereferenced.
    window->handle = reinterpret_cast<HWND>(state.nextWindowId++);
    window->procedure = windowClass->procedure;
    window->background = windowClass->background;
    window->hasMenu = windowClass->hasMenu || menu != nullptr;
    const int frameWidth = 2 * kBorder;
    const int frameHeight = FrameTop(window->hasMenu) + kBorder;
    // The caller gives the outer size. The frame is taken off, and a size smaller than the frame
    // ends at 0.
    window->clientWidth =
        width == CW_USEDEFAULT ? kDefaultClientWidth : std::max(width - frameWidth, 0);
    window->clientHeight =
        height == CW_USEDEFAULT ? kDefaultClientHeight : std::max(height - frameHeight, 0);
    // A default x makes the y argument count for nothing. Without a menu, the stored client origin
    // is then 108, 131: 100 plus the border of 8, and 100 plus the frame top of 31.
    const bool defaultPosition = x == CW_USEDEFAULT;
    window->clientX = (defaultPosition ? kHeadlessDefaultX : x) + kBorder;
    window->clientY = (defaultPosition ? kHeadlessDefaultY : y) + FrameTop(window->hasMenu);

    if (!state.headless) {
        // On this and the other early returns the window is not in the table yet, so the
        // unique_ptr frees it.
        if (!StartVideo()) return nullptr;
        // A bar comes only from the class's numbered menu. The menu argument affects the frame
        // height alone. If no bar is created, menuBarHeight is left as it was and no rows are
        // added for one.
        if (windowClass->menuId) window->menuBar = MenuBar::Create(windowClass->menuId);
        if (window->menuBar) window->menuBarHeight = kMenuBarHeight;
        const std::string title = Cp932ToUtf8(windowName ? windowName : "");
        // Hidden at first, so that nothing appears before the program has handled WM_CREATE.
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (style & kThickFrameStyle) flags |= SDL_WINDOW_RESIZABLE;
        // SDL draws no menu bar: the window is taller by the bar's height and the
        // bar is drawn in its top rows.
        window->sdlWindow = SDL_CreateWindow(
            title.c_str(), defaultPosition ? SDL_WINDOWPOS_UNDEFINED : window->clientX,
            defaultPosition ? SDL_WINDOWPOS_UNDEFINED : window->clientY - window->menuBarHeight,
            std::max(window->clientWidth, 1),
            std::max(window->clientHeight, 1) + window->menuBarHeight, flags);
        if (!window->sdlWindow) {
            std::fprintf(stderr, "platform: cannot create a window: %s\n", SDL_GetError());
            return nullptr;
        }
        SetUpPresenting(*window);
        SetWindowIcon(window->sdlWindow,
                      windowClass->icon ? windowClass->icon : windowClass->smallIcon);
    }

    // Copied out because the next line moves the window into the table.
    const HWND handle = window->handle;
    state.windows[reinterpret_cast<uintptr_t>(handle)] = std::move(window);
    state.lastCreated = handle;

    // Follows the Win32 field order, height before width and y before x. The values are the
    // caller's own, CW_USEDEFAULT included. The structure lives on the stack, so handlers may use
    // it only during the two messages.
    CREATESTRUCTA creation = {
        parameter,  instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    const LPARAM creationParam = reinterpret_cast<LPARAM>(&creation);
    // Zero from WM_NCCREATE stops the creation, with no WM_DESTROY sent from here.
    if (!Send(handle, WM_NCCREATE, 0, creationParam)) {
        DestroyWindowNow(handle);
        return nullptr;
    }
    // Here -1 means failure and the window counts as created, so the program gets WM_DESTROY to
    // release what it had set up.
    if (Send(handle, WM_CREATE, 0, creationParam) == -1) {
        Send(handle, WM_DESTROY, 0, 0);
        DestroyWindowNow(handle);
        return nullptr;
    }
    // A window that its WM_CREATE destroyed is not handed out, as on Windows.
    if (!LookUpWindow(handle)) return nullptr;
    // A visible style shows it as ShowWindow would, with the same messages.
    if (style & kVisibleStyle) ShowWindowNow(handle, SW_SHOW);
    return handle;
}

BOOL WINAPI ShowWindow(HWND handle, int showCommand) {
    Record("ShowWindow");
    return ShowWindowNow(handle, showCommand);
}

BOOL WINAPI UpdateWindow(HWND handle) {
    Record("UpdateWindow");
    Window* window = LookUpWindow(handle);
    if (!window) return FALSE;
    // Calls the procedure directly, ahead of everything queued. With nothing to paint, the call
    // still succeeds.
    if (window->visible && window->needsPaint) window->procedure(handle, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND handle, LPRECT rect) {
    Record("GetClientRect");
    Window* window = LookUpWindow(handle);
    if (!window || !rect) return FALSE;
    int width = 0;
    int height = 0;
    ClientSize(*window, &width, &height);
    *rect = RECT{0, 0, width, height};
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND handle, POINT* point) {
    Record("ClientToScreen");
    Window* window = LookUpWindow(handle);
    if (!window || !point) return FALSE;
    // The origin is below the menu bar, so point 0, 0 maps to the first client pixel and not to
    // the bar.
    const POINT origin = ClientOrigin(*window);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

HDC WINAPI BeginPaint(HWND handle, PAINTSTRUCT* paint) {
    Record("BeginPaint");
    Window* window = LookUpWindow(handle);
    if (!window || !paint) return nullptr;
    std::memset(paint, 0, sizeof(*paint));
    // A token: there is nothing to draw with.
    paint->hdc = reinterpret_cast<HDC>(handle);
    paint->fErase = FALSE;  // the class brush is applied with every present
    int width = 0;
    int height = 0;
    ClientSize(*window, &width, &height);
    paint->rcPaint = RECT{0, 0, width, height};
    // The brush erases what was blitted; the program must draw it again.
    if (window->needsPaint) EraseBlits(*window);
    // This is what stops PeekMessageA from returning WM_PAINT for the window again.
    window->needsPaint = false;
    return paint->hdc;
}

BOOL WINAPI EndPaint(HWND handle, const PAINTSTRUCT*) {
    Record("EndPaint");
    // Nothing to release: BeginPaint has already validated the window, and its HDC is only the
    // handle.
    return LookUpWindow(handle) ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Record("DefWindowProcA");
    // Keys get their default treatment first; a message handled there goes no further.
    if (DefaultKeyHandling(handle, message, wParam, lParam)) return 0;
    switch (message) {
        case WM_NCCREATE:
            // CreateWindowExA gives up on zero here, whereas the 0 that WM_CREATE gets from the
            // default branch lets creation go on.
            return TRUE;
        case WM_CLOSE:
            if (Window* window = LookUpWindow(handle)) {
                // Sent while the window is still in the table, so the handler can use the handle.
                // The pointer is not touched afterwards, as the handler may have destroyed the
                // window.
                window->procedure(handle, WM_DESTROY, 0, 0);
                DestroyWindowNow(handle);
            }
            return 0;
        case WM_PAINT:
            // Validate, or WM_PAINT would come back on every PeekMessageA. The
            // brush erases what was blitted, as in BeginPaint.
            if (Window* window = LookUpWindow(handle)) {
                if (window->needsPaint) EraseBlits(*window);
                window->needsPaint = false;
            }
            return 0;
        default:
            return 0;
    }
}

BOOL WINAPI DestroyWindow(HWND handle) {
    Record("DestroyWindow");
    Window* window = LookUpWindow(handle);
    if (!window) return FALSE;
    // The program hears of it before the window leaves the table, as with WM_CLOSE in
    // DefWindowProcA.
    window->procedure(handle, WM_DESTROY, 0, 0);
    DestroyWindowNow(handle);
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
    Record("PostQuitMessage");
    State& state = GetState();
    // A flag and not a queue entry: PeekMessageA gives WM_QUIT only when no wanted posted message
    // is left. A second call before that replaces the exit code.
    state.quitPosted = true;
    state.quitCode = exitCode;
}

BOOL WINAPI PostMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Record("PostMessageA");
    // A null handle is accepted and queued; DispatchMessageA later drops such a message, as it has
    // no window. A stale handle is refused.
    if (handle && !LookUpWindow(handle)) return FALSE;
    Post(handle, message, wParam, lParam);
    return TRUE;
}

BOOL WINAPI PeekMessageA(MSG* message, HWND handle, UINT filterMin, UINT filterMax,
                         UINT removeFlags) {
    Record("PeekMessageA");
    if (!message) return FALSE;
    // Due actions and SDL events come first, so what they post can be returned by this same call.
    // The order after that is posted messages, WM_QUIT, keys, WM_PAINT, and the idle hook if
    // nothing was found.
    RunDueActions();
    PumpSdlEvents();
    State& state = GetState();
    const bool remove = (removeFlags & PM_REMOVE) != 0;

    // A null handle accepts messages for every window and also those without one.
    const auto wanted = [&](const MSG& queued) {
        return (!handle || queued.hwnd == handle) && InRange(queued.message, filterMin, filterMax);
    };
    // Runs again after the menu takes a key, so a command it posted is returned before the next
    // key.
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
        const MSG taken = *key;
        // The place is remembered so that a key only peeked at goes back where it was, behind the
        // keys before it.
        const auto at = key - state.input.begin();
        state.input.erase(key);
        // The menu takes its key for good, even when the caller did not ask for removal.
        if (MenuTakesKey(taken)) {
            NoteKeyRetrieved(taken);
            continue;  // it may have posted a command
        }
        *message = taken;
        if (remove) {
            // Noted only when the key really leaves the queue; a peeked key will be seen again.
            NoteKeyRetrieved(taken);
        } else {
            state.input.insert(state.input.begin() + at, taken);
        }
        return TRUE;
    }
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
    if (state.idlePass) {
        // Called through a copy, because the hook may replace itself through OnIdlePass while it
        // runs.
        std::function<void()> hook = state.idlePass;
        hook();
    }
    // FALSE even if the hook posted something; the next call will find it.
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
    // The result is not needed: without a limit the wait ends only when there is something to look
    // at, though that may yield no message.
    WaitForMessage(INFINITE);
    return TRUE;
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                       DWORD milliseconds, DWORD) {
    Record("MsgWaitForMultipleObjects");
    State& state = GetState();
    // Recorded before the arguments are checked, so waits that fail show up in Waits as well.
    if (state.testMode) state.waits.push_back(milliseconds);
    if (waitAll || (count > 0 && !handles)) return WAIT_FAILED;
    // Nothing in this single-threaded layer signals an event during the wait.
    for (DWORD i = 0; i < count; ++i) {
        const auto event = state.events.find(reinterpret_cast<uintptr_t>(handles[i]));
        if (event == state.events.end()) return WAIT_FAILED;
        // The lowest signalled index wins. An auto-reset event is used up by this wait, while a
        // manual one stays signalled. With two handles, the second event returns WAIT_OBJECT_0 + 1
        // and a message WAIT_OBJECT_0 + 2.
        if (event->second.signalled) {
            if (!event->second.manualReset) event->second.signalled = false;
            return WAIT_OBJECT_0 + i;
        }
    }
    // Events are looked at before messages, so a signalled event is reported even while messages
    // are queued. A timeout of 0 makes this a plain poll.
    return WaitForMessage(milliseconds) ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
}

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    Record("MessageBoxA");
    const std::string utf8Text = Cp932ToUtf8(text ? text : "");
    const std::string utf8Caption = Cp932ToUtf8(caption ? caption : "Error");
    // Written to stderr before any box opens, so the text is there even when no display can be
    // had.
    std::fprintf(stderr, "%s: %s\n", utf8Caption.c_str(), utf8Text.c_str());
    std::fflush(stderr);
    // Test mode is checked first: a test must not block on a box, nor start the video just to show
    // one.
    if (!GetState().testMode && RealVideoDriver()) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, utf8Caption.c_str(), utf8Text.c_str(),
                                 nullptr);
    }
    return 1;  // IDOK
}
