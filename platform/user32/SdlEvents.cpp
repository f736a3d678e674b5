// SDL's events turned into the window's messages: keys to its input queue,
// the mouse to its menu bar, window events to WM_CLOSE, WM_MOVE and repaints.
#include <windows.h>

#include <algorithm>

#include "Keyboard.h"
#include "MenuBar.h"
#include "PlatformState.h"

namespace platform_internal {

namespace {

Window* WindowOfSdlId(Uint32 id) {
    SDL_Window* sdlWindow = SDL_GetWindowFromID(id);
    if (!sdlWindow) return nullptr;
    for (auto& entry : GetState().windows) {
        if (entry.second->sdlWindow == sdlWindow) return entry.second.get();
    }
    return nullptr;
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

void HandleSdlEvent(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT) {
        HandleInput(event);
        return;
    }
    Window* window = WindowOfSdlId(event.window.windowID);
    if (!window) return;
    switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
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
            if (window->menuBar && window->menuBar->Close().redraw) PresentWindow(*window);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            window->needsPaint = true;
            PresentWindow(*window);
            break;
        default:
            break;
    }
}

// The menu font came after the window was made: its bar is laid out and
// drawn, or, with no font, taken away as SetMenu(NULL) takes it on Windows:
// the window is shorter by the bar, its client area where the bar was. Out of
// a wait, not before the window's first picture: laying the bar out reads the
// font file and the whole window is presented again.
void TakeMenuFont(bool waiting) {
    for (auto& entry : GetState().windows) {
        Window& window = *entry.second;
        if (!window.menuBar || !window.menuBar->WaitingForFont()) continue;
        if (!MenuBar::FontSearchEnded()) return;
        if (!waiting && FirstFrameToCome(window)) continue;
        if (window.menuBar->FontArrived()) {
            PresentWindow(window);
            continue;
        }
        window.menuBar.reset();
        const int barHeight = window.menuBarHeight;
        window.menuBarHeight = 0;
        if (window.sdlWindow) {
            int width = 0;
            int height = 0;
            SDL_GetWindowSize(window.sdlWindow, &width, &height);
            SDL_SetWindowSize(window.sdlWindow, width, std::max(height - barHeight, 1));
        }
        const POINT origin = ClientOrigin(window);
        Post(window.handle, WM_MOVE, 0, PackPoint(origin.x, origin.y));
        PresentWindow(window);
    }
}

}  // namespace

void PumpSdlEvents(bool waiting) {
    if (!GetState().videoStarted) return;
    TakeMenuFont(waiting);
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleSdlEvent(event);
}

void ApplyMenuResponse(Window& window, const MenuResponse& response) {
    // The command goes through the program's own loop, as a chosen menu item does on Windows:
    // the identifier in the low word, 0 (a menu, not an accelerator) in the high word.
    if (response.command) Post(window.handle, WM_COMMAND, response.command, 0);
    if (response.redraw) PresentWindow(window);
}

bool SdlEventWaiting() {
    if (!GetState().videoStarted) return false;
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

}  // namespace platform_internal
