/*
 * Holds the seam pointer and the one State, built on GetState's first call.
 */
#include "PlatformState.h"

#include "MenuBar.h"

namespace platform_internal {

Seam* seam = nullptr;

State& GetState() {
    static State* state = new State;
    return *state;
}

}  // namespace platform_internal
