// The ways a window's picture reaches the screen, one table of functions each,
// as SDL's own video drivers fill one: headless (kept in memory for the test
// seam), through an SDL renderer and YV12 textures, or converted into the
// window surface. SetUpPresenting picks one when the window is made.
#pragma once

#include <vector>

#include "GpuProbe.h"
#include "PlatformState.h"

namespace platform_internal {

struct Presenter {
    PresentPath path;
    // Draws the whole window: the class brush where no overlay shows, then the
    // overlays, then what was blitted to the primary surface, then the menu
    // bar with an open pop-up.
    void (*present)(Window& window);
    // Shows new memory of one of the window's overlays (already in its texture
    // on the texture path).
    void (*presentOverlayChange)(Window& window, const SurfaceObject& overlay);
    // Whether the window can show YV12 overlays.
    bool (*showsYv12)(Window& window);
};

extern const Presenter kHeadlessPresenter;
extern const Presenter kTexturePresenter;
extern const Presenter kSurfacePresenter;

// Makes the texture path's renderer: one the environment chose (any, else
// SDL's software renderer), or else an accelerated one that makes YV12
// textures; false when there is none.
bool MakeRenderer(Window& window, bool chosenByEnvironment);

// The surface presenter's surface: SDL's window surface, or else the layer's
// framebuffer of the window's size.
SDL_Surface* SurfaceOf(Window& window);

// What the presenters share.
// For an overlay change: the whole window again, as PresentWindow.
void PresentWholeWindow(Window& window, const SurfaceObject& overlay);
Uint8 BrushLevel(const Window& window);
SDL_Rect ToSdlRect(const RECT& rect);
// The overlays with their targets in the SDL window, whose client area starts
// below the menu bar: nothing is ever drawn over the bar.
std::vector<OverlayPicture> PicturesInWindow(const Window& window);
// The brush, the overlays and the blitted picture, in the surface's own format.
void ComposeInto(SDL_Surface* surface, Window& window, const std::vector<OverlayPicture>& pictures);

}  // namespace platform_internal
