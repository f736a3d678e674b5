// Keys as Windows delivers them: SDL key events become WM_KEYDOWN / WM_SYSKEYDOWN
// and their key-up messages in the window's input queue; TranslateMessage adds
// the characters; DefWindowProcA turns Alt, F10, Alt+letter and Alt+F4 into
// WM_SYSCOMMAND. The menu bar, while it is in use, takes the key messages
// before the program sees them, as Windows' menu loop does.
#pragma once

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <windows.h>

namespace platform_internal {

// The virtual-key codes of the keys this layer knows.
constexpr UINT kVkBack = 0x08;
constexpr UINT kVkTab = 0x09;
constexpr UINT kVkReturn = 0x0D;
constexpr UINT kVkShift = 0x10;
constexpr UINT kVkControl = 0x11;
constexpr UINT kVkMenu = 0x12;  // Alt
constexpr UINT kVkEscape = 0x1B;
constexpr UINT kVkSpace = 0x20;
constexpr UINT kVkLeft = 0x25;
constexpr UINT kVkUp = 0x26;
constexpr UINT kVkRight = 0x27;
constexpr UINT kVkDown = 0x28;
constexpr UINT kVkF1 = 0x70;
constexpr UINT kVkF4 = 0x73;
constexpr UINT kVkF10 = 0x79;

// lParam bits of a key message.
constexpr LPARAM kKeyAltDown = LPARAM{1} << 29;
constexpr LPARAM kKeyWasDown = LPARAM{1} << 30;
constexpr LPARAM kKeyReleased = LPARAM{1} << 31;

bool IsKeyMessage(UINT message);
// Queues the key message of an SDL key event for the window; keys without a
// virtual-key code here queue nothing.
void QueueKeyEvent(HWND window, const SDL_KeyboardEvent& key);
// Called for each key message taken from the queue: the key state Shift is read from.
void NoteKeyRetrieved(const MSG& message);
// The menu bar in use takes the key message (true), as Windows' menu loop would.
bool MenuTakesKey(const MSG& message);
// DefWindowProcA's part for the key and system-command messages; true when the
// message is one of them.
bool DefaultKeyHandling(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform_internal
