// State shared by the parts of the layer: windows, the message queue, events
// and DirectDraw surfaces. What the test seam sets and records is its own
// (Seam.h).
#pragma once

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <ddraw.h>
#include <windows.h>

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OverlayPlacement.h"
#include "Seam.h"

struct PlatformResourceIcon;

namespace platform_internal {

class MenuBar;  // user32's, which a window with a menu owns
struct MenuResponse;
class SurfaceObject;
struct Presenter;
class X11Framebuffer;
extern const Presenter kHeadlessPresenter;

struct WindowClass {
    std::string name;
    ATOM atom;
    WNDPROC procedure;
    HICON icon;
    HICON smallIcon;
    HBRUSH background;
    bool hasMenu;
    unsigned menuId;  // of the resource table; 0 when the class names none by number
};

// What Blts to the primary surface drew in a window's client area.
struct BlitCanvas {
    int width = 0, height = 0;     // the client size it was made for
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, width a row
    RECT painted = {0, 0, 0, 0};   // bounds of what was drawn since the last erase
    unsigned version = 0;          // counts the changes, for presenters that keep a copy
};

// A presenter's own record of a window, as SDL's drivers keep theirs in
// driverdata: each presenter derives its own and alone looks inside.
struct PresenterData {
    virtual ~PresenterData() = default;
};

struct Window {
    HWND handle;
    WNDPROC procedure;
    HBRUSH background;
    bool hasMenu;
    // Client area in screen coordinates; kept here for headless windows, read
    // from SDL for real ones.
    int clientX, clientY;
    int clientWidth, clientHeight;
    bool visible = false;
    bool shownBefore = false;  // WM_SIZE and WM_MOVE come with the first show
    bool needsPaint = false;
    SDL_Window* sdlWindow = nullptr;
    const Presenter* presenter = &kHeadlessPresenter;  // chosen when the window is made
    std::unique_ptr<PresenterData> presenterData;      // the presenter's, made with it
    BlitCanvas blits;
    // Drawn at the top of the SDL window, which is taller by its height; the
    // client area starts below it.
    std::unique_ptr<MenuBar> menuBar;
    int menuBarHeight = 0;
};

// An overlay as the present paths draw it.
struct OverlayPicture {
    const SurfaceObject* overlay;
    OverlayPlacement placement;
    const uint8_t* memory;  // YV12: Y (pitch x height), then V and U at half the pitch
    int32_t pitch;
    uint32_t width, height;
};

struct Event {
    bool manualReset;
    bool signalled;
};

struct State {
    std::vector<WindowClass> classes;
    ATOM nextAtom = 0xC000;
    std::map<uintptr_t, std::unique_ptr<Window>> windows;
    uintptr_t nextWindowId = 0x10000;
    HWND lastCreated = nullptr;
    std::deque<MSG> posted;
    bool quitPosted = false;
    int quitCode = 0;
    // Key messages, taken after the posted ones as Windows takes input.
    std::deque<MSG> input;
    std::bitset<256> keysDown;     // as of the key messages taken from the queue
    bool altPressedAlone = false;  // the last key pressed was Alt
    UINT menuKeyAlone = 0;         // Alt or F10 pressed, no other key since (DefWindowProcA)

    std::map<uintptr_t, Event> events;
    uintptr_t nextEventId = 0x20000;

    bool videoStarted = false;
    // What SetThreadExecutionState last asked to keep, without ES_CONTINUOUS.
    EXECUTION_STATE executionState = 0;
    // ES_DISPLAY_REQUIRED asked, not yet passed on to SDL (kernel32).
    bool screenSaverOffPending = false;
    bool gpuConverts = false;  // probed when video starts, unless SDL's variables decide
    int liveDirectDrawObjects = 0;
    std::vector<SurfaceObject*> surfaces;  // alive, in creation order
    int liveClippers = 0;
};

// Never destroyed: static objects of the program release DirectDraw
// interfaces during exit, after other statics may be gone.
State& GetState();

// Starts SDL video once; false (with the reason on stderr unless quiet) when
// headless or there is no display.
bool StartVideo(bool quiet = false);
void StopVideo();
// Whether SDL video runs on a driver that shows windows (not dummy or offscreen).
bool RealVideoDriver();

Window* LookUpWindow(HWND handle);
// Queues a message for the program's loop, as PostMessageA does.
void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once, as SendMessage does.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Posts the command the menu chose and redraws the window when the menu changed.
void ApplyMenuResponse(Window& window, const MenuResponse& response);
// Whether a posted message, a quit request or a paint waits.
bool MessageWaiting();
// Whether SDL has an event queued (false without SDL video).
bool SdlEventWaiting();
// Turns SDL's queued events into the windows' messages; waiting: before a
// wait, where a menu font that has arrived may be taken whatever is to come.
void PumpSdlEvents(bool waiting = false);
// x in the low, y in the high 16 bits, as WM_MOVE and WM_SIZE carry them.
LPARAM PackPoint(int x, int y);
// Whether a resource name is a number (MAKEINTRESOURCE), not a string.
bool IsIntResource(LPCSTR name);
// The icon of the resource table that a LoadIconA handle stands for, or null.
const PlatformResourceIcon* IconOf(HICON icon);
Window* LastLiveWindow();
void DestroyAllWindows();
// Picks the window's presenter (textures or the window surface) and makes
// what it needs; a window without it is headless. False where it can put no
// picture in the window.
bool SetUpPresenting(Window& window);
// Redraws a window: class brush, then its visible overlays.
void PresentWindow(Window& window);
// Shows new memory of an overlay of the window (already uploaded on the
// texture path): on the surface path only its own rectangle is redrawn.
void PresentOverlayChange(Window& window, const SurfaceObject& overlay, const RECT& changed);
// Draws the overlay's part at its target in the surface (clipped to it), in
// the surface's own pixel format, BT.601 limited range.
void ConvertOverlayInto(SDL_Surface* surface, const OverlayPicture& picture);
// Whether the surface path can convert into the surface's format: any RGB
// format, not a palette.
bool CanConvertInto(const SDL_Surface& surface);
// The overlays showing in the window, in creation order.
std::vector<OverlayPicture> OverlaysShownIn(const Window& window);
// Whether an overlay shows in the window that has had no frame since it was
// shown (no Unlock yet).
bool FirstFrameToCome(const Window& window);
// Client area origin in screen coordinates.
POINT ClientOrigin(const Window& window);
void ClientSize(const Window& window, int* width, int* height);

// Called before a window and its presenter's record go away.
void DetachOverlaysFrom(HWND window);

// Draws the source rectangle of an RGB picture (in format, pitch bytes a row)
// at a screen rectangle, stretched, into the part of it that lies in the
// window's client area.
void BlitToWindow(Window& window, const uint8_t* source, int32_t pitch, const DDPIXELFORMAT& format,
                  const RECT& sourceRect, const RECT& destinationOnScreen);
// The class brush painting over the client area takes the blitted picture away.
void EraseBlits(Window& window);
bool BlitsCover(const Window& window, int clientWidth, int clientHeight);
// Draws what was blitted into a surface of the SDL window's size.
void DrawBlits(Window& window, SDL_Surface* surface);
// Screen size in pixels.
void ScreenSize(int* width, int* height);
// The screen's pixel format: the desktop's on a display, the test seam's
// depth when headless.
DDPIXELFORMAT ScreenFormat();
void LoseAllSurfaces();

uint32_t CurrentTimeMs();
void SleepMs(uint32_t ms);
// Lets time pass: the seam's virtual clock moves on (running its actions on
// the way), or the thread sleeps.
void PassTime(uint32_t ms);

}  // namespace platform_internal
