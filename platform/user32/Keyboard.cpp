/*
 * Carries a key press from SDL to its effect in the window. QueueKeyEvent builds the message and
 * appends it to the shared input queue; NoteKeyRetrieved records a retrieved key in keysDown,
 * MenuTakesKey gives it to a menu bar in use, TranslateMessage may post a character for it, and
 * DefaultKeyHandling supplies the default action. The key state must be noted before
 * TranslateMessage runs, because the characters depend on Shift and Ctrl there. A lone Alt is
 * tracked twice: altPressedAlone follows the events as they are queued, menuKeyAlone the messages
 * as they are handled.
 */
#include "Keyboard.h"

#include "MenuBar.h"
#include "PlatformState.h"

namespace platform_internal {

namespace {

// Returns 0 for a key without a code, which makes QueueKeyEvent drop the event. Left and right
// modifiers share one code, as do both Enter keys, so later code cannot tell them apart.
UINT VirtualKeyOf(SDL_Keycode key) {
    // SDL numbers letter keys by their lower-case characters and Windows by the upper-case ones,
    // so the offset from 'a' is added to 'A': SDLK_c is 2 past SDLK_a and gives 'C'.
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + static_cast<UINT>(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + static_cast<UINT>(key - SDLK_0);
    // The function keys run in sequence on both sides: SDLK_F4 is 3 past SDLK_F1, and 0x70 + 3 is
    // kVkF4.
    if (key >= SDLK_F1 && key <= SDLK_F12) return kVkF1 + static_cast<UINT>(key - SDLK_F1);
    switch (key) {
        case SDLK_BACKSPACE:
            return kVkBack;
        case SDLK_TAB:
            return kVkTab;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return kVkReturn;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return kVkShift;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return kVkControl;
        case SDLK_LALT:
        case SDLK_RALT:
            return kVkMenu;
        case SDLK_ESCAPE:
            return kVkEscape;
        case SDLK_SPACE:
            return kVkSpace;
        case SDLK_LEFT:
            return kVkLeft;
        case SDLK_UP:
            return kVkUp;
        case SDLK_RIGHT:
            return kVkRight;
        case SDLK_DOWN:
            return kVkDown;
        case SDLK_PAGEUP:
            return 0x21;
        case SDLK_PAGEDOWN:
            return 0x22;
        case SDLK_END:
            return 0x23;
        case SDLK_HOME:
            return 0x24;
        case SDLK_INSERT:
            return 0x2D;
        case SDLK_DELETE:
            return 0x2E;
        default:
            break;
    }
    // The punctuation keys of a US keyboard, by the character they give without Shift.
    static const struct {
        SDL_Keycode key;
        UINT virtualKey;
    } kPunctuation[] = {{SDLK_SEMICOLON, 0xBA},    {SDLK_EQUALS, 0xBB},      {SDLK_COMMA, 0xBC},
                        {SDLK_MINUS, 0xBD},        {SDLK_PERIOD, 0xBE},      {SDLK_SLASH, 0xBF},
                        {SDLK_BACKQUOTE, 0xC0},    {SDLK_LEFTBRACKET, 0xDB}, {SDLK_BACKSLASH, 0xDC},
                        {SDLK_RIGHTBRACKET, 0xDD}, {SDLK_QUOTE, 0xDE}};
    for (const auto& punctuation : kPunctuation) {
        if (punctuation.key == key) return punctuation.virtualKey;
    }
    return 0;
}

// The character of a key as the key state stands: letters in lower case
// unless Shift is down; none while Ctrl is down, none for punctuation (which
// needs the keyboard layout).
char CharacterOf(WPARAM virtualKey) {
    // This state follows the messages already retrieved, not the keyboard at this moment. A Shift
    // release still waiting in the queue therefore does not turn an earlier letter into lower
    // case.
    const State& state = GetState();
    if (state.keysDown[kVkControl]) return 0;
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        const char letter = static_cast<char>(virtualKey);
        return state.keysDown[kVkShift] ? letter : static_cast<char>(letter - 'A' + 'a');
    }
    if (virtualKey >= '0' && virtualKey <= '9') return static_cast<char>(virtualKey);
    switch (virtualKey) {
        case kVkBack:
        case kVkTab:
        case kVkEscape:
        case kVkSpace:
            return static_cast<char>(virtualKey);
        case kVkReturn:
            return '\r';
        default:
            return 0;
    }
}

bool IsKeyDown(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }
bool IsKeyUp(UINT message) { return message == WM_KEYUP || message == WM_SYSKEYUP; }

}  // namespace

bool IsKeyMessage(UINT message) {
    return IsKeyDown(message) || IsKeyUp(message) || message == WM_CHAR || message == WM_SYSCHAR;
}

// The choice between plain and system messages is made here, from the modifiers SDL stored with
// the event, so it holds however late the message is read.
void QueueKeyEvent(HWND window, const SDL_KeyboardEvent& key) {
    const UINT virtualKey = VirtualKeyOf(key.keysym.sym);
    if (!virtualKey) return;
    const bool down = key.type == SDL_KEYDOWN;
    // The press of Alt itself counts as a key with Alt, whether or not the event's modifiers
    // include it yet.
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0 || (down && virtualKey == kVkMenu);
    const bool control = (key.keysym.mod & KMOD_CTRL) != 0;
    State& state = GetState();
    // Each key-down rewrites this, so it is true only while Alt was the last key pressed. Alt down
    // then up ends in WM_SYSKEYUP; after Alt, F, the release of Alt finds it false and, with no
    // Alt left in the modifiers, becomes WM_KEYUP.
    if (down) state.altPressedAlone = virtualKey == kVkMenu;
    // Keys with Alt (but not with Ctrl and Alt), Alt itself unless it was released
    // after another key, and F10 are system keys.
    const bool altAlone = virtualKey == kVkMenu && (down || state.altPressedAlone);
    const bool system = virtualKey == kVkF10 || ((alt || altAlone) && !control);
    LPARAM lParam = 1;  // one press; no scan code
    if (alt) lParam |= kKeyAltDown;
    // A first press has neither this bit nor the released bit, a repeat has this one, and a
    // release has both. The menu code tells repeats from first presses by it.
    if (!down || key.repeat) lParam |= kKeyWasDown;
    if (!down) lParam |= kKeyReleased;
    MSG queued = {};
    queued.hwnd = window;
    queued.message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    queued.wParam = virtualKey;
    queued.lParam = lParam;
    queued.time = CurrentTimeMs();
    state.input.push_back(queued);
}

void NoteKeyRetrieved(const MSG& message) {
    // The bound keeps a message with an arbitrary wParam from indexing past the 256 key states.
    if ((IsKeyDown(message.message) || IsKeyUp(message.message)) && message.wParam < 256) {
        GetState().keysDown[message.wParam] = IsKeyDown(message.message);
    }
}

bool MenuTakesKey(const MSG& message) {
    if (!IsKeyMessage(message.message)) return false;
    Window* window = LookUpWindow(message.hwnd);
    if (!window || !window->menuBar || !window->menuBar->InUse()) return false;
    MenuBar& bar = *window->menuBar;
    if (IsKeyDown(message.message)) {
        ApplyMenuResponse(*window, bar.KeyDown(static_cast<UINT>(message.wParam),
                                               (message.lParam & kKeyWasDown) != 0));
    } else if (IsKeyUp(message.message)) {
        ApplyMenuResponse(*window, bar.KeyUp(static_cast<UINT>(message.wParam)));
    }
    // Character messages are swallowed too, without any action, so a key used in the menu does not
    // also reach the program as text.
    return true;
}

bool DefaultKeyHandling(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& state = GetState();
    switch (message) {
        // A plain key press between the press and the release of Alt or F10 cancels the pending
        // request for the menu bar.
        case WM_KEYDOWN:
            state.menuKeyAlone = 0;
            return true;
        case WM_SYSKEYDOWN:
            // Alt or F10 pressed with no other key until its release asks for the menu bar.
            if (wParam == kVkMenu || wParam == kVkF10) {
                // A repeat leaves the memory as it is: holding Alt does not bring back a request
                // that another key has cancelled.
                if (!(lParam & kKeyWasDown)) state.menuKeyAlone = static_cast<UINT>(wParam);
            } else {
                state.menuKeyAlone = 0;
            }
            if (wParam == kVkF4 && (lParam & kKeyAltDown)) Post(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            const bool alone = state.menuKeyAlone != 0 && wParam == state.menuKeyAlone;
            // Any release ends the wait. It is cleared before Send, so that handling the command
            // starts with no key pending.
            state.menuKeyAlone = 0;
            if (alone) Send(window, WM_SYSCOMMAND, SC_KEYMENU, 0);
            return true;
        }
        case WM_CHAR:
            return true;
        case WM_SYSCHAR:
            // Alt with a character asks for the menu of that letter; Alt+Tab and
            // Alt+Esc belong to the desktop.
            if ((lParam & kKeyAltDown) && wParam != kVkTab && wParam != kVkEscape) {
                Send(window, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
            }
            return true;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are not part of its identity, so they are
            // masked off before comparing.
            if ((wParam & 0xFFF0) == SC_KEYMENU) {
                Window* target = LookUpWindow(window);
                if (target && target->menuBar) {
                    // lParam is 0 after a lone Alt or F10, which selects the bar, and the typed
                    // character after Alt with a letter, which opens that title's pop-up.
                    ApplyMenuResponse(*target,
                                      target->menuBar->EnterByKey(static_cast<char>(lParam)));
                }
            } else if ((wParam & 0xFFF0) == SC_CLOSE) {
                Send(window, WM_CLOSE, 0, 0);
            }
            return true;
        default:
            return false;
    }
}

}  // namespace platform_internal

using namespace platform_internal;

// Reports TRUE for any key message, even a release or a key without a character; only a key-down
// posts one. The original lParam goes along, because DefaultKeyHandling looks for the Alt bit in
// WM_SYSCHAR.
BOOL WINAPI TranslateMessage(const MSG* message) {
    Record("TranslateMessage");
    if (!message || !(IsKeyDown(message->message) || IsKeyUp(message->message))) return FALSE;
    const char character = CharacterOf(message->wParam);
    if (IsKeyDown(message->message) && character) {
        Post(message->hwnd, message->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR,
             static_cast<unsigned char>(character), message->lParam);
    }
    return TRUE;
}
