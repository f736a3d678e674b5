// Where a new window goes on X.
#pragma once

#include <SDL.h>

namespace platform_internal {

// Leaves the place of a window not shown yet to the window manager, as Windows
// places a window made at CW_USEDEFAULT: SDL marks the position of every X
// window as the user's choice (the centre of the screen where none was given),
// so each new window would open over the last. Nothing elsewhere than on X.
void LeavePlacementToWindowManager(SDL_Window* window);

}  // namespace platform_internal
