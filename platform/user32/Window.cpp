// Window classes and windows on SDL2 (or virtual ones when headless), SDL's
// video started for them, and painting.
#include <errno.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DisplayLoss.h"
#include "GpuProbe.h"
#include "IconFile.h"
#include "Keyboard.h"
#include "MenuBar.h"
#include "PlatformResources.h"
#include "PlatformState.h"
#include "TextConversion.h"
#include "X11Framebuffer.h"
#include "X11Placement.h"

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

constexpr DWORD kVisibleStyle = 0x10000000;
constexpr DWORD kThickFrameStyle = 0x00040000;

int FrameTop(bool hasMenu) { return kBorder + kCaption + (hasMenu ? kMenuBar : 0); }

void SetWindowIcon(SDL_Window* sdlWindow, HICON icon) {
    const PlatformResourceIcon* resource = IconOf(icon);
    if (!resource) return;
    std::vector<uint8_t> rgba = DecodeWindowIcon(resource->data, resource->size);
    if (rgba.empty()) return;
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), kWindowIconSize, kWindowIconSize, 32,
                                           kWindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(sdlWindow, surface);
    SDL_FreeSurface(surface);
}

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

void DestroyWindowNow(HWND handle) {
    State& state = GetState();
    const auto found = state.windows.find(reinterpret_cast<uintptr_t>(handle));
    if (found == state.windows.end()) return;
    std::unique_ptr<Window> window = std::move(found->second);
    state.windows.erase(found);
    DetachOverlaysFrom(handle);
    window->presenterData.reset();  // its renderer or framebuffer, before the SDL window goes
    if (window->sdlWindow) SDL_DestroyWindow(window->sdlWindow);
    for (std::deque<MSG>* queue : {&state.posted, &state.input}) {
        queue->erase(
            std::remove_if(queue->begin(), queue->end(),
                           [handle](const MSG& message) { return message.hwnd == handle; }),
            queue->end());
    }
}

// SDL's drivers that draw into memory only: nobody sees their windows.
bool ShowsNothing(const char* driver) {
    return !driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

// Whether SDL tries X11 before Wayland: the first of the two that
// SDL_VIDEODRIVER lists (names compared as SDL does, without case), or, with
// none listed, wherever DISPLAY is set (X11 comes first in SDL 2's order).
bool X11TriedFirst(const char* chosen, const char* display) {
    if (!chosen || !*chosen) return display && *display;
    std::string list = chosen;
    for (size_t start = 0; start <= list.size();) {
        const size_t end = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, end - start);
        if (SDL_strcasecmp(name.c_str(), "x11") == 0) return true;
        if (SDL_strcasecmp(name.c_str(), "wayland") == 0) return false;
        start = end + 1;
    }
    return false;
}

// Whether libdbus finds a session bus: one named in the environment, or the
// user's own at $XDG_RUNTIME_DIR/bus.
bool SessionBusRuns(const char* address, const char* runtimeDirectory) {
    if (address && *address) return true;
    if (!runtimeDirectory || !*runtimeDirectory) return false;
    struct stat bus;
    return stat((std::string(runtimeDirectory) + "/bus").c_str(), &bus) == 0 &&
           S_ISSOCK(bus.st_mode);
}

}  // namespace

LPARAM PackPoint(int x, int y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(y) & 0xffff) << 16 |
                               (static_cast<uint32_t>(x) & 0xffff));
}

bool RealVideoDriver() { return StartVideo(true) && !ShowsNothing(SDL_GetCurrentVideoDriver()); }

bool StartVideo(bool quiet) {
    State& state = GetState();
    if (Headless()) return false;
    if (state.videoStarted) return true;
    // Ctrl+C must still end the program: SDL would turn it into an ignored SDL_QUIT.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The program asks for the screen to stay on while pictures move
    // (SetThreadExecutionState); SDL would hold it on as long as video runs.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Named to the desktop as what it is, not SDL's "Playing a game".
    SDL_SetHint(SDL_HINT_APP_NAME, program_invocation_short_name);
    SDL_SetHint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, "Playing a video");
    // Nothing takes text input here: Xlib's input method would read the whole
    // compose table at every start. Wayland's keyboard reads the same variable
    // and complains of /dev/null, so only where X11 is to be tried first.
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool composeSet = std::getenv("XCOMPOSEFILE") != nullptr;
    if (X11TriedFirst(chosen, std::getenv("DISPLAY"))) setenv("XCOMPOSEFILE", "/dev/null", 0);
    // Where no session bus runs, SDL would have one started (dbus-launch) for
    // an input method and a screen saver that are not there; libdbus finds a
    // running one at $XDG_RUNTIME_DIR/bus by itself.
    if (!SessionBusRuns(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"))) {
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    }
    state.gpuConverts =
        !PathForcedByEnvironment(std::getenv("SDL_RENDER_DRIVER"),
                                 std::getenv("SDL_FRAMEBUFFER_ACCELERATION")) &&
        GpuConverts(GpuFromDeviceNodes(), [] { return ProbeAcceleratedRenderer(); });
    // fontconfig's work overlaps SDL's. Not earlier: a process with threads
    // forks (the probe) and sets its environment badly.
    MenuBar::StartFindingFont();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (!quiet) std::fprintf(stderr, "platform: no display: %s\n", SDL_GetError());
        return false;
    }
    // Where no display answers, SDL falls back to a driver that shows nothing:
    // a window there could never be seen or closed. Chosen in SDL_VIDEODRIVER
    // (as the layer's own tests choose "dummy"), such a driver is what was asked for.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (ShowsNothing(driver) && !(chosen && *chosen)) {
        if (!quiet) {
            std::fprintf(stderr,
                         "platform: no display: SDL found none and fell back to its %s driver\n",
                         driver ? driver : "null");
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (driver && std::strcmp(driver, "x11") == 0) {
        // The surface path presents through MIT-SHM, not a GL texture; the
        // environment variable still wins. Elsewhere (Wayland) SDL makes a
        // window surface only with acceleration on.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else if (!composeSet) {
        unsetenv("XCOMPOSEFILE");  // for programs started from here
    }
    // Theora pictures are BT.601, limited range, at any height.
    SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT601);
    state.videoStarted = true;
    WatchForLostDisplay();
    return true;
}

void StopVideo() {
    State& state = GetState();
    if (!state.videoStarted) return;
    // Ours came after SDL's set-up, so it goes before SDL's clean-up.
    StopWatchingForLostDisplay();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    state.videoStarted = false;
}

Window* LookUpWindow(HWND handle) {
    State& state = GetState();
    const auto found = state.windows.find(reinterpret_cast<uintptr_t>(handle));
    return found == state.windows.end() ? nullptr : found->second.get();
}

Window* LastLiveWindow() { return LookUpWindow(GetState().lastCreated); }

void DestroyAllWindows() {
    State& state = GetState();
    while (!state.windows.empty()) DestroyWindowNow(state.windows.begin()->second->handle);
}

POINT ClientOrigin(const Window& window) {
    POINT origin = {window.clientX, window.clientY};
    if (window.sdlWindow) {
        int x = 0;
        int y = 0;
        SDL_GetWindowPosition(window.sdlWindow, &x, &y);  // the SDL window's inside
        origin = {x, y + window.menuBarHeight};
    }
    return origin;
}

void ClientSize(const Window& window, int* width, int* height) {
    *width = window.clientWidth;
    *height = window.clientHeight;
    if (window.sdlWindow) {
        SDL_GetWindowSize(window.sdlWindow, width, height);
        *height = std::max(*height - window.menuBarHeight, 0);
    }
}

}  // namespace platform_internal

using namespace platform_internal;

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
    registered.hasMenu = windowClass->lpszMenuName != nullptr;
    registered.menuId =
        registered.hasMenu && IsIntResource(windowClass->lpszMenuName)
            ? static_cast<unsigned>(reinterpret_cast<uintptr_t>(windowClass->lpszMenuName))
            : 0;
    state.classes.push_back(registered);
    return registered.atom;
}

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
        if (!wasVisible) window->needsPaint = true;
        PresentWindow(*window);
    }
    if (show != (wasVisible != FALSE)) {
        const bool firstShow = show && !window->shownBefore;
        window->shownBefore = window->shownBefore || show;
        Send(handle, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        if (firstShow) {
            // The window has had no size or position message yet.
            int width = 0;
            int height = 0;
            if (Window* shown = LookUpWindow(handle)) {
                ClientSize(*shown, &width, &height);
                const POINT origin = ClientOrigin(*shown);
                Send(handle, WM_SIZE, SIZE_RESTORED, PackPoint(width, height));
                Send(handle, WM_MOVE, 0, PackPoint(origin.x, origin.y));
            }
        }
    }
    return wasVisible;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID parameter) {
    Record("CreateWindowExA");
    HRESULT ignored;
    if (seam && seam->CallFails(platform_testing::Call::CreateWindowEx, &ignored)) return nullptr;
    const WindowClass* windowClass = FindClass(className);
    if (!windowClass) return nullptr;

    State& state = GetState();
    auto window = std::make_unique<Window>();
    window->handle = reinterpret_cast<HWND>(state.nextWindowId++);
    window->procedure = windowClass->procedure;
    window->background = windowClass->background;
    window->hasMenu = windowClass->hasMenu || menu != nullptr;
    const int frameWidth = 2 * kBorder;
    const int frameHeight = FrameTop(window->hasMenu) + kBorder;
    window->clientWidth =
        width == CW_USEDEFAULT ? kDefaultClientWidth : std::max(width - frameWidth, 0);
    window->clientHeight =
        height == CW_USEDEFAULT ? kDefaultClientHeight : std::max(height - frameHeight, 0);
    const bool defaultPosition = x == CW_USEDEFAULT;
    window->clientX = (defaultPosition ? kHeadlessDefaultX : x) + kBorder;
    window->clientY = (defaultPosition ? kHeadlessDefaultY : y) + FrameTop(window->hasMenu);

    if (!Headless()) {
        if (!StartVideo()) return nullptr;
        if (windowClass->menuId) window->menuBar = MenuBar::Create(windowClass->menuId);
        if (window->menuBar) window->menuBarHeight = kMenuBarHeight;
        const std::string title = Cp932ToUtf8(windowName ? windowName : "");
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (style & kThickFrameStyle) flags |= SDL_WINDOW_RESIZABLE;
        // SDL draws no menu bar: the window is taller by the bar's height and the
        // bar is drawn in its top rows.
        window->sdlWindow = SDL_CreateWindow(
            title.c_str(),
            defaultPosition ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : window->clientX,
            defaultPosition ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED)
                            : window->clientY - window->menuBarHeight,
            std::max(window->clientWidth, 1),
            std::max(window->clientHeight, 1) + window->menuBarHeight, flags);
        if (!window->sdlWindow) {
            std::fprintf(stderr, "platform: cannot create a window: %s\n", SDL_GetError());
            return nullptr;
        }
        if (!SetUpPresenting(*window)) {
            // A window nobody could see, play in or close: as without a display.
            const std::string reason = SDL_GetError();
            std::fprintf(stderr,
                         "platform: no display: a window on SDL's %s driver can show no "
                         "picture%s%s\n",
                         SDL_GetCurrentVideoDriver(), reason.empty() ? "" : ": ", reason.c_str());
            std::fflush(stderr);
            window->presenterData.reset();
            SDL_DestroyWindow(window->sdlWindow);
            std::exit(1);
        }
        if (defaultPosition) LeavePlacementToWindowManager(window->sdlWindow);
        SetWindowIcon(window->sdlWindow,
                      windowClass->icon ? windowClass->icon : windowClass->smallIcon);
    }

    const HWND handle = window->handle;
    state.windows[reinterpret_cast<uintptr_t>(handle)] = std::move(window);
    state.lastCreated = handle;

    CREATESTRUCTA creation = {
        parameter,  instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    const LPARAM creationParam = reinterpret_cast<LPARAM>(&creation);
    if (!Send(handle, WM_NCCREATE, 0, creationParam)) {
        DestroyWindowNow(handle);
        return nullptr;
    }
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
    window->needsPaint = false;
    return paint->hdc;
}

BOOL WINAPI EndPaint(HWND handle, const PAINTSTRUCT*) {
    Record("EndPaint");
    return LookUpWindow(handle) ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Record("DefWindowProcA");
    if (DefaultKeyHandling(handle, message, wParam, lParam)) return 0;
    switch (message) {
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            if (Window* window = LookUpWindow(handle)) {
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
    window->procedure(handle, WM_DESTROY, 0, 0);
    DestroyWindowNow(handle);
    return TRUE;
}
