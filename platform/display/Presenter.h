// The ways a window's picture reaches the screen, one table of functions each,
// as SDL's own video drivers fill one: headless (kept in memory for the test
// seam), through an SDL renderer and YV12 textures, or converted into a
// framebuffer (the layer's own on X, SDL's window surface elsewhere).
// SetUpPresenting picks one when the window is made. Each keeps what it needs
// in its own record (Window::presenterData), and everything drawn in a window
// (picture, blits, menu bar and pop-up) goes through it.
#pragma once

#include <vector>

#include "GpuProbe.h"
#include "PlatformState.h"
#include "Yv12ToRgb.h"

namespace platform_internal {

struct Presenter {
    PresentPath path;
    // Draws the whole window: the class brush where no overlay shows, then the
    // overlays, then what was blitted to the primary surface, then the menu
    // bar with an open pop-up.
    void (*present)(Window& window);
    // Shows new memory of one of the window's overlays, changed within its
    // part changed (overlay pixels); nothing while the window cannot be seen,
    // and then the whole window once it can again.
    void (*presentOverlayChange)(Window& window, const SurfaceObject& overlay, const RECT& changed);
    // Whether the window can show YV12 overlays.
    bool (*showsYv12)(Window& window);
    // Whether any of the window can be seen (not hidden, minimised, unmapped or
    // fully covered, as far as the presenter can tell).
    bool (*canBeSeen)(Window& window);
    // An overlay of width x height is bound to the window, or lets go of it
    // (on the texture path: its texture); false when it cannot be shown there.
    bool (*attachOverlay)(Window& window, const SurfaceObject& overlay, uint32_t width,
                          uint32_t height);
    void (*detachOverlay)(Window& window, const SurfaceObject& overlay);
    // The screen's format where SDL names none (a 30-bit X screen); false where
    // the presenter does not know it either.
    bool (*screenFormat)(Window& window, RgbFormat* format);
    // For the test seam: a rectangle of the SDL window (the bar at its top) as
    // last presented, as XRGB, rect.w a row; false when it cannot be read.
    bool (*read)(Window& window, const SDL_Rect& rect, uint32_t* pixels);
};

extern const Presenter kHeadlessPresenter;
extern const Presenter kTexturePresenter;
extern const Presenter kSurfacePresenter;

// Makes the texture presenter's record with its renderer: one the environment
// chose (any, else SDL's software renderer), or else an accelerated one that
// makes YV12 textures; false when there is none.
bool MakeTextureRecord(Window& window, bool chosenByEnvironment);
// Makes the surface presenter's record.
void MakeSurfaceRecord(Window& window);
// Whether the surface presenter has a surface to draw the window into.
bool SurfaceCanBeMade(Window& window);

// What the presenters share.
// For an overlay change: the whole window again, as PresentWindow.
void PresentWholeWindow(Window& window, const SurfaceObject& overlay, const RECT& changed);
Uint8 BrushLevel(const Window& window);
SDL_Rect ToSdlRect(const RECT& rect);
// The overlays with their targets in the SDL window, whose client area starts
// below the menu bar: nothing is ever drawn over the bar.
std::vector<OverlayPicture> PicturesInWindow(const Window& window);
// The brush, the overlays and the blitted picture, in the surface's own format.
void ComposeInto(SDL_Surface* surface, Window& window, const std::vector<OverlayPicture>& pictures);
// The menu bar and an open pop-up blitted onto a surface of the SDL window's
// size; popupOnly: the pop-up alone (it lies over the picture).
void DrawMenuBarInto(SDL_Surface* surface, Window& window, bool popupOnly);
// Whether the window is hidden or minimised, as SDL knows it.
bool HiddenBySdl(const Window& window);
// A rectangle of a surface as XRGB, for the test seam.
bool ReadSurface(const SDL_Surface* surface, const SDL_Rect& rect, uint32_t* pixels);

}  // namespace platform_internal
