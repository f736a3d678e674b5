#include "MainWindow.h"

#include <cstdint>
#include <cstring>

#include "resource.h"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(WNDCLASSEXA) == 48, "WNDCLASSEXA must be 48 bytes on 32-bit Windows");
#endif

char windowTitle[kWindowTextSize];
char windowClassName[kWindowTextSize];

namespace {

// Draws the last picture again, once the brush has erased a blitted one; after
// a display-mode change that makes the surfaces again, which may fail as at
// the start. No exception may leave a window procedure: the message comes
// back instead.
const char* RepaintPicture() {
    if (!overlayDisplay.ready) return nullptr;
    try {
        overlayDisplay.Repaint();
    } catch (const char* message) {
        return message;
    }
    return nullptr;
}

// Screen position of the client area's top-left corner.
POINT ClientOrigin(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    POINT corner = {client.left, client.top};
    ClientToScreen(window, &corner);
    return corner;
}

}  // namespace

ATOM RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXA windowClass;
    std::memset(&windowClass, 0, sizeof(windowClass));
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WndProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    windowClass.lpszMenuName = MAKEINTRESOURCEA(IDR_MAIN_MENU);
    windowClass.lpszClassName = windowClassName;
    windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP_SMALL));
    return RegisterClassExA(&windowClass);
}

int InitInstance(HINSTANCE instance, int showCommand) {
    RECT frame = {0, 0, kClientWidth, kClientHeight};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, TRUE);  // TRUE: the class has a menu bar
    HWND window = CreateWindowExA(0, windowClassName, windowTitle, WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (!window) return 0;
    ShowWindow(window, showCommand);
    UpdateWindow(window);

    // Messages sent while the window was created and shown found the overlay
    // not ready, so it is placed here once it exists, before it is shown.
    overlayDisplay.Init(window, kClientWidth, kClientHeight);
    if (overlayDisplay.ready) {
        POINT corner = ClientOrigin(window);
        overlayDisplay.MoveTo(corner.x, corner.y);
        overlayDisplay.Show(true);
    }
    return 1;
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOVE: {
            // The message's own position is not used: ClientToScreen gives the same
            // corner the overlay was first placed on.
            POINT corner = ClientOrigin(window);
            if (overlayDisplay.ready) overlayDisplay.MoveTo(corner.x, corner.y);
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            const char* failure = RepaintPicture();
            EndPaint(window, &paint);
            if (failure) {
                // Ends the program as an error in the loop does.
                MessageBoxA(nullptr, failure, windowTitle, MB_OK | MB_ICONERROR);
                PostQuitMessage(1);
            }
            return 0;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDM_EXIT) {
                DestroyWindow(window);
                return 0;
            }
            break;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
