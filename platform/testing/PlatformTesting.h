// The test seam of the Linux platform layer: lets tests run the real program
// (WinMain, WndProc, OverlayDisplay, the playback loop) with no display, on a
// virtual clock, with chosen DirectDraw failures, and inspect what it did. It
// is a library of its own (platform_testing) that tests, benchmarks and
// fuzzers link; the program as shipped holds none of it.
//
// Calling any function here puts the process in test mode: calls, waits and
// overlay updates are recorded (outside test mode nothing is, so a long run
// keeps its memory flat) and MessageBoxA never opens a dialog.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The headless screen size, the calls FailCall takes (Call) and the records of
// OverlayUpdates() and Blits(), in which the layer reports to the seam.
#include "Seam.h"

namespace platform_testing {

// Back to defaults: real clock, real display driver choice, no failures, no
// recorded calls, shown pictures kept, no scheduled actions, no idle-pass hook, message queue empty
// (quit request included), no windows or classes, no events, no lost or busy
// surfaces, no call hook. DirectDraw objects
// still referenced stay alive (their holders release them later) but lose their
// window; LiveInterfaces() keeps counting them. Also shuts SDL's video down, so
// the next window picks the driver from SDL_VIDEODRIVER again.
void Reset();

// true: no SDL video at all. Windows are virtual (a window created at
// CW_USEDEFAULT has its outer top-left at (100, 100), so the client area of a
// window with a menu starts at (108, 151)); nothing is drawn, but overlay
// memory, uploads and presents are counted as on a display. Call right after
// Reset().
void UseHeadless(bool headless);

// GetCaps reports DDCAPS_OVERLAY or not, and CreateSurface refuses overlays
// without it (DDERR_NOOVERLAYHW). Default: false when the environment variable
// BRINDLEX_PLATFORM_NO_OVERLAY is 1 (outside tests too); otherwise true when
// headless; on a display true on the window-surface path, and on the texture
// path whether the window's renderer can make a YV12 texture.
void SetOverlaySupport(bool supported);
// false: offscreen surfaces asked for in video memory fail with
// DDERR_OUTOFVIDEOMEMORY (system memory still works). Default true.
void SetVideoMemory(bool available);

// The primary surface's pixel format in a headless run, as the screen depth:
// 32 (X8R8G8B8, the default), 24 (R8G8B8), 16 (R5G6B5), 15 (X1R5G5B5), 30
// (X2R10G10B10) or 8 (palette indices). On a display it is the screen's own.
void SetScreenDepth(int depth);

// From now on that call fails with result, with no other effect (out-pointers
// of DirectDrawCreate, QueryInterface and CreateSurface are set to null; a
// failing Unlock still ends the lock but uploads nothing; a failing
// UpdateOverlay is listed in OverlayUpdates() with its result). CreateWindowEx returns a
// null HWND whatever result says. A result that is not negative (DD_OK) lifts
// the failure again.
void FailCall(Call call, HRESULT result);

// timeGetTime returns virtual time starting at startMs (wrapping at 2^32);
// WaitForSingleObject returns at once and advances it by its time-out
// (INFINITE on an unsignalled event aborts the test instead of hanging);
// MsgWaitForMultipleObjects advances it up to its time-out, and returns early
// once a scheduled action has left a message waiting.
void UseVirtualClock(uint32_t startMs);
// Current virtual time (the real timeGetTime when no virtual clock is used).
uint32_t Now();
// Moves the virtual clock forward, stopping at every scheduled action on the
// way so that the action sees Now() equal to its time. Does nothing on the
// real clock.
void Advance(uint32_t ms);
// The time-out of every WaitForSingleObject and MsgWaitForMultipleObjects
// since Reset, in order.
const std::vector<uint32_t>& Waits();
// Runs action once the clock (virtual, or real timeGetTime) reaches virtualMs;
// times up to 2^31 ms in the past count as reached. Checked whenever the
// virtual clock moves and in every PeekMessageA and WaitMessage. Actions due
// together run in time order, then in the order they were scheduled.
void At(uint32_t virtualMs, std::function<void()> action);
// Called on every PeekMessageA that finds no message (an empty function clears it).
void OnIdlePass(std::function<void()> hook);
// WaitMessage returns at once when a message is queued. Otherwise, on the
// virtual clock, it runs the due actions, or jumps the clock to the next
// scheduled action and runs it; with nothing scheduled it aborts the process
// with "WaitMessage would block forever". Headless on the real clock it sleeps
// until the next action, and aborts the same way if there is none.

// The last window created while it exists; null before any or once destroyed.
HWND MainWindow();
// As if the user moved MainWindow(): its client area's screen position becomes
// (x, y), and WM_MOVE (lParam: x in the low, y in the high 16 bits) is posted.
void MoveWindowTo(int x, int y);
// MainWindow()'s client size becomes w x h; the whole window needs painting.
void Resize(int w, int h);
// As the close box of MainWindow(): WM_CLOSE is posted.
void RequestClose();

// The menu bar of MainWindow() on a display. Rectangles are in the SDL window,
// whose top rows (height) hold the bar; the client area starts below them.
struct MenuBarState {
    bool drawn;           // false: headless, no menu, no usable font, or its font not there yet
    int selectedTitle;    // -1 when the menu is not in use
    bool popupOpen;       // the pop-up of selectedTitle
    int highlightedItem;  // in that pop-up, -1 for none
    int height;
    struct Popup {
        RECT title;
        RECT frame;
        std::vector<RECT> items;
    };
    std::vector<Popup> popups;
};
MenuBarState MainMenuBar();

const std::vector<OverlayUpdate>& OverlayUpdates();

// An overlay on the screen: shown, placed and not lost.
struct ShownOverlay {
    const uint8_t* memory;  // as OverlayMemory::base
    RECT screen;            // its destination rectangle on the screen
    RECT source;            // the part of it that lies on its window's client area,
    RECT client;            // and where, in client coordinates; both empty when none does
};
// Every overlay on the screen, oldest first.
std::vector<ShownOverlay> ShownOverlays();

// MainWindow()'s client area as it was last presented, 0x00RRGGBB, width a row:
// the class brush, the overlays and what was blitted, as on the screen. Headless
// and on the window-surface path every present is read back exactly; on the
// texture path what the renderer shows now. Empty without a window.
struct ClientPicture {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    // ~0u outside the picture.
    uint32_t At(int x, int y) const;
};
ClientPicture ShownClientArea();
// false: headless presents keep no picture (ShownClientArea is then empty),
// which saves a full conversion each; for runs that never look, such as the
// player fuzzer. Default true.
void KeepShownPictures(bool keep);
// One pixel of it, ~0u outside the client area.
uint32_t ClientPixel(int x, int y);

const std::vector<Blit>& Blits();

// What Blts to the primary surface drew in MainWindow()'s client area since it
// was last painted: pixels 0x00RRGGBB (channels of fewer than 8 bits widened
// by repeating their high bits), width a row, for the client size; the
// part drawn lies within painted (empty when nothing shows). pixels is null
// without a window and before its first Blt.
struct BlittedPicture {
    const uint32_t* pixels;
    int width, height;
    RECT painted;
};
BlittedPicture Blitted();

// DirectDraw objects plus surfaces and clippers whose reference count is above 0.
int LiveInterfaces();

// As after a display-mode change, the lock screen or a driver reset: every
// surface alive is lost but offscreen surfaces in system memory. Lock,
// UpdateOverlay and Blt on a lost surface (or onto a lost primary, or from a
// lost source) fail with DDERR_SURFACELOST until its Restore; a lost overlay
// is hidden, and Restore gives it back black, an offscreen surface filled with
// 0xCD bytes.
void LoseSurfaces();
// As a display-mode change on Windows: the headless screen takes depth (as
// SetScreenDepth), every surface alive is lost as by LoseSurfaces, and for
// good: Restore on a surface made before the change answers DDERR_WRONGMODE.
// Surfaces made after it work. MainWindow() then needs painting.
void ChangeDisplayMode(int depth);

// Every Lock finds the hardware still drawing for ms: with DDLOCK_WAIT it waits
// that long (the clock moves on, virtual or real), without it fails with
// DDERR_WASSTILLDRAWING. 0, the default: never busy.
void SetLockBusyTime(uint32_t ms);

// The most recently created overlay surface still alive: Y plane (pitch x
// height), then V, then U (pitch / 2 bytes a row, (height + 1) / 2 rows each).
// The pitch is padded as drivers pad it: the width rounded up to 64, plus 64.
// A new overlay is black: Y 16, V and U 128. base is null when there is no
// overlay; locked tells whether it is locked now.
struct OverlayMemory {
    const uint8_t* base;
    int32_t pitch;
    uint32_t width, height;
    size_t size;
    bool locked;
};
OverlayMemory Overlay();

// Uploads of overlay memory so far (to the texture, or converted into the
// window surface, by the window's present path). Unlock uploads only when the
// memory differs from what was last uploaded (by a fingerprint of it, no copy),
// so a lock/unlock pair that writes nothing new costs nothing; an overlay
// without a live window uploads nothing.
int Uploads();
// Pictures presented to windows so far (after an upload, an UpdateOverlay,
// ShowWindow, an expose, a move on the display or a resize).
int Presents();

// Names of the Win32, DirectDraw and timer calls the program made, in order:
// the function or method name ("DirectDrawCreate", "QueryInterface", "AddRef",
// "Release", "GetCaps", "SetCooperativeLevel", "CreateSurface", "Lock",
// "Unlock", "UpdateOverlay", "CreateClipper", "SetHWnd", "SetClipper", "Blt",
// "GetSurfaceDesc", "Restore", "LoadStringA", "LoadIconA", "LoadCursorA",
// "RegisterClassExA", "AdjustWindowRect", "CreateWindowExA", "ShowWindow",
// "UpdateWindow", "GetClientRect", "ClientToScreen", "BeginPaint", "EndPaint",
// "DefWindowProcA", "DestroyWindow", "PostQuitMessage", "PostMessageA",
// "PeekMessageA", "TranslateMessage", "DispatchMessageA", "WaitMessage",
// "CreateEventA", "WaitForSingleObject", "CloseHandle", "timeBeginPeriod",
// "timeEndPeriod", "timeGetTime", "MessageBoxA", "Restore",
// "MsgWaitForMultipleObjects", "SetThreadExecutionState"). What the layer does by
// itself (DefWindowProcA destroying a window, the messages it sends) is not
// listed; the seam's own functions are not either.
std::vector<std::string> Calls();
// What the program last asked SetThreadExecutionState to keep, ES_CONTINUOUS
// left out: ES_DISPLAY_REQUIRED while it keeps the display on, 0 otherwise.
uint32_t ExecutionState();
// Called with the name of each of those calls as it is made (also during the
// exit processing, after the tests' own checks have ended); empty clears it.
void OnCall(std::function<void(const std::string& name)> hook);

}  // namespace platform_testing
