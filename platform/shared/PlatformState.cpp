#include "PlatformState.h"

#include "MenuBar.h"
#include "X11Framebuffer.h"

namespace platform_internal {

Seam* seam = nullptr;

State& GetState() {
    static State* state = new State;
    return *state;
}

}  // namespace platform_internal
