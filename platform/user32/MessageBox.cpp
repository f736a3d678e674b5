// MessageBoxA: the text on stderr, and in a message box on a display: SDL's
// on X11, elsewhere (Wayland, where SDL's box needs an outside program) one
// the layer draws itself in the menu bar's font.
#include <langinfo.h>
#include <locale.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "MenuBar.h"
#include "PlatformState.h"
#include "TextConversion.h"

using namespace platform_internal;

namespace {

// While it lives, the environment names a UTF-8 character type where the
// user's locale has none (LANG=C, env -i): SDL's X11 message box sets its
// locale from the environment and drops every character the locale cannot
// encode, the Japanese half of each message. C.UTF-8 is always there.
class Utf8Environment {
public:
    Utf8Environment() {
        const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        const bool utf8 = user && std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0;
        if (user) freelocale(user);
        if (utf8) return;
        changed = true;
        if (const char* all = std::getenv("LC_ALL")) previous = all;
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    ~Utf8Environment() {
        if (!changed) return;
        if (previous) {
            setenv("LC_ALL", previous->c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }
    Utf8Environment(const Utf8Environment&) = delete;
    Utf8Environment& operator=(const Utf8Environment&) = delete;

private:
    bool changed = false;
    std::optional<std::string> previous;
};

constexpr int kBoxMargin = 16;
constexpr int kBoxMinimumWidth = 240;
constexpr int kTextWrapWidth = 560;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 24;
constexpr SDL_Color kBoxColour = {240, 240, 240, 255};
constexpr SDL_Color kTextColour = {0, 0, 0, 255};
constexpr SDL_Color kButtonColour = {225, 225, 225, 255};
constexpr SDL_Color kButtonBorder = {173, 173, 173, 255};

Uint32 Mapped(const SDL_Surface* surface, SDL_Color colour) {
    return SDL_MapRGB(surface->format, colour.r, colour.g, colour.b);
}

// The box's picture: the text at the top left, an OK button at the bottom
// centre. False where the window has no surface to draw in.
bool DrawBox(SDL_Window* window, SDL_Surface* text, SDL_Surface* ok, const SDL_Rect& button) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return false;
    SDL_FillRect(surface, nullptr, Mapped(surface, kBoxColour));
    SDL_Rect at = {kBoxMargin, kBoxMargin, text->w, text->h};
    SDL_BlitSurface(text, nullptr, surface, &at);
    SDL_FillRect(surface, &button, Mapped(surface, kButtonBorder));
    const SDL_Rect inside = {button.x + 1, button.y + 1, button.w - 2, button.h - 2};
    SDL_FillRect(surface, &inside, Mapped(surface, kButtonColour));
    at = {button.x + (button.w - ok->w) / 2, button.y + (button.h - ok->h) / 2, ok->w, ok->h};
    SDL_BlitSurface(ok, nullptr, surface, &at);
    return SDL_UpdateWindowSurface(window) == 0;
}

bool Inside(const SDL_Rect& rect, int x, int y) {
    return x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h;
}

// Waits until the box is closed: its close box, Enter, Esc or Space, or a
// click on OK.
void WaitForTheUser(SDL_Window* window, SDL_Surface* text, SDL_Surface* ok,
                    const SDL_Rect& button) {
    const Uint32 id = SDL_GetWindowID(window);
    SDL_Event event;
    while (SDL_WaitEvent(&event)) {
        if (event.type == SDL_QUIT) return;
        if (event.type == SDL_WINDOWEVENT && event.window.windowID == id) {
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) return;
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                DrawBox(window, text, ok, button);
            }
        } else if (event.type == SDL_KEYDOWN && event.key.windowID == id) {
            const SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE ||
                key == SDLK_SPACE) {
                return;
            }
        } else if (event.type == SDL_MOUSEBUTTONUP && event.button.windowID == id &&
                   event.button.button == SDL_BUTTON_LEFT &&
                   Inside(button, event.button.x, event.button.y)) {
            return;
        }
    }
}

// The layer's own box; false, with nothing shown, where it cannot be made.
bool ShowOwnMessageBox(const std::string& caption, const std::string& text) {
    SDL_Surface* rendered = MenuBar::RenderText(text, kTextColour, kTextWrapWidth);
    SDL_Surface* ok = MenuBar::RenderText("OK", kTextColour, kTextWrapWidth);
    SDL_Window* window = nullptr;
    bool shown = false;
    if (rendered && ok) {
        const int width = std::max(rendered->w + 2 * kBoxMargin, kBoxMinimumWidth);
        const int height = rendered->h + kButtonHeight + 3 * kBoxMargin;
        const SDL_Rect button = {(width - kButtonWidth) / 2, height - kBoxMargin - kButtonHeight,
                                 kButtonWidth, kButtonHeight};
        window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  width, height, 0);
        shown = window && DrawBox(window, rendered, ok, button);
        if (shown) WaitForTheUser(window, rendered, ok, button);
    }
    if (window) SDL_DestroyWindow(window);
    SDL_FreeSurface(ok);
    SDL_FreeSurface(rendered);
    return shown;
}

}  // namespace

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    Record("MessageBoxA");
    const std::string utf8Text = Cp932ToUtf8(text ? text : "");
    const std::string utf8Caption = Cp932ToUtf8(caption ? caption : "Error");
    std::fprintf(stderr, "%s: %s\n", utf8Caption.c_str(), utf8Text.c_str());
    std::fflush(stderr);
    if (!seam && RealVideoDriver()) {
        // SDL's X11 message box forks. A thread inside malloc at that moment
        // leaves the child's allocator locked for ever (seen under
        // AddressSanitizer with an error raised before the window exists), so
        // the font search ends first.
        MenuBar::FinishFindingFont();
        if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0 &&
            ShowOwnMessageBox(utf8Caption, utf8Text)) {
            return 1;
        }
        const Utf8Environment utf8;
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, utf8Caption.c_str(), utf8Text.c_str(),
                                 nullptr);
    }
    return 1;  // IDOK
}
