// The main window: its class, its creation with the overlay placed on its
// client area, and its window procedure.
#pragma once

#include <windows.h>

#include "OverlayDisplay.h"

constexpr int kWindowTextSize = 100;  // characters, terminator included
constexpr int kClientWidth = 640;     // the client area matches the overlay
constexpr int kClientHeight = 480;

// Filled from the string table before the class is registered.
extern char windowTitle[kWindowTextSize];
extern char windowClassName[kWindowTextSize];

// The one overlay of the program (defined with the entry point).
extern OverlayDisplay overlayDisplay;

ATOM RegisterMainWindowClass(HINSTANCE instance);
// 1 when the window exists, 0 when it could not be created. Overlay errors pass
// through as thrown const char* texts.
int InitInstance(HINSTANCE instance, int showCommand);
LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
