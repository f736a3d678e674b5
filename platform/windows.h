// brindlex's own stand-in for <windows.h> on Linux.
//
// Provides only what the program uses of Win32: the basic integer and handle
// types, RECT/POINT/MSG/PAINTSTRUCT/WNDCLASSEXA, GUID and IUnknown for the
// DirectDraw interfaces, window classes, windows on SDL2 (one SDL window per
// CreateWindowExA), a posted-message queue fed by SDL's window events (close,
// move, expose), string and icon resources from the table generated out of the
// resource script, manual-reset events used for timed waits, MessageBoxA
// (text converted from CP932), and the menu bar of the class's menu resource,
// drawn above the client area, whose chosen items post WM_COMMAND. Keys come
// as on Windows: WM_KEYDOWN / WM_SYSKEYDOWN and their key-ups, characters from
// TranslateMessage, the keyboard menu and Alt+F4 from DefWindowProcA.
//
// Left out: everything else. There is no GDI (BeginPaint hands out a token
// device context that draws nothing; the class brush colour fills the client
// area where no overlay is shown), no menu functions (LoadMenu, SetMenu...),
// no mouse messages (the mouse works only the menu bar), no sent messages other
// than WM_NCCREATE and WM_CREATE from CreateWindowExA, WM_SHOWWINDOW (and
// WM_SIZE and WM_MOVE on the first show) from ShowWindow, WM_PAINT from
// UpdateWindow, WM_DESTROY from DestroyWindow and the system commands of
// DefWindowProcA, no
// wide-character functions, no threads. Handles are opaque tokens of this
// layer, not kernel objects.
#pragma once

#include <cstdint>

// Calling conventions mean nothing on Linux.
#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE

typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef int BOOL;
typedef WORD ATOM;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef LONG HRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;

// Distinct handle types, so that one kind cannot be passed for another.
struct HINSTANCE__;
struct HWND__;
struct HICON__;
struct HCURSOR__;
struct HBRUSH__;
struct HMENU__;
struct HDC__;
typedef HINSTANCE__* HINSTANCE;
typedef HWND__* HWND;
typedef HICON__* HICON;
typedef HCURSOR__* HCURSOR;
typedef HBRUSH__* HBRUSH;
typedef HMENU__* HMENU;
typedef HDC__* HDC;

#define TRUE 1
#define FALSE 0

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef const IID& REFIID;

// The COM base of the DirectDraw interfaces. Objects are freed by their last
// Release, never through this type.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

// Only ever passed as null.
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

#define MAKEINTRESOURCEA(id) \
    (reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<WORD>(id))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define LOWORD(value) (static_cast<WORD>(static_cast<uintptr_t>(value) & 0xffff))
#define HIWORD(value) (static_cast<WORD>((static_cast<uintptr_t>(value) >> 16) & 0xffff))
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)

#define E_NOINTERFACE static_cast<HRESULT>(0x80004002)

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define COLOR_WINDOW 5
#define WS_OVERLAPPEDWINDOW 0x00CF0000u
#define CW_USEDEFAULT (static_cast<int>(0x80000000))
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_NCCREATE 0x0081
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define PM_REMOVE 0x0001
#define SIZE_RESTORED 0
#define QS_ALLINPUT 0x04FF

#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 static_cast<DWORD>(0)
#define WAIT_TIMEOUT static_cast<DWORD>(258)
#define WAIT_FAILED static_cast<DWORD>(0xFFFFFFFF)

typedef DWORD EXECUTION_STATE;
#define ES_DISPLAY_REQUIRED static_cast<EXECUTION_STATE>(0x00000002)
#define ES_CONTINUOUS static_cast<EXECUTION_STATE>(0x80000000)

#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u

// Defined by the program; called by the platform's main().
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);

// Strings: the text is CP932 as in the resource script. Copies at most
// bufferMax - 1 bytes without splitting a double-byte character, always
// terminates, returns the bytes copied; 0 (and an empty buffer) for an
// unknown id.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
// Icon groups of the resource table, by number; null for anything else.
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
// Only the system arrow (null instance, IDC_ARROW); null otherwise.
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass);
// Widens the rectangle by a fixed frame: 8 pixels left, right and bottom, a
// 23-pixel caption above and a 20-pixel menu bar when menu is TRUE.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
// The window size includes that frame (the menu bar when the class names a
// menu or a menu handle is given); the client area gets the rest. Sends
// WM_NCCREATE (FALSE fails the creation) and WM_CREATE (-1 destroys the window
// again), each with a CREATESTRUCTA.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID parameter);
// Sends WM_SHOWWINDOW when the visibility changes and, on the first show,
// WM_SIZE and WM_MOVE with the client size and position, before it returns.
BOOL WINAPI ShowWindow(HWND window, int showCommand);
BOOL WINAPI UpdateWindow(HWND window);
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
BOOL WINAPI ClientToScreen(HWND window, POINT* point);
HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
// WM_CLOSE destroys the window; WM_PAINT validates it; WM_NCCREATE returns
// TRUE. Alt or F10 pressed and released alone, and WM_SYSCHAR (Alt with a
// character), send WM_SYSCOMMAND with SC_KEYMENU (lParam: the character, or 0);
// Alt+F4 posts WM_SYSCOMMAND with SC_CLOSE. SC_KEYMENU works the menu bar
// (0 selects it, a title's letter opens its pop-up); SC_CLOSE sends WM_CLOSE.
// All return 0.
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI DestroyWindow(HWND window);
void WINAPI PostQuitMessage(int exitCode);
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_QUIT comes whatever the message range, after the posted messages, and key
// messages after it. While the window's menu bar is in use it takes the keys
// first, as Windows' menu loop does, but the program's loop goes on meanwhile:
// the menu is not modal.
BOOL WINAPI PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax,
                         UINT removeFlags);
// WM_KEYDOWN posts WM_CHAR, WM_SYSKEYDOWN WM_SYSCHAR, with the key's character:
// letters (capitals with Shift), digits, Space, Enter ('\r'), Esc, Tab,
// Backspace; none with Ctrl. Nonzero for any key message.
BOOL WINAPI TranslateMessage(const MSG* message);
LRESULT WINAPI DispatchMessageA(const MSG* message);
BOOL WINAPI WaitMessage();

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCSTR name);
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Returns WAIT_OBJECT_0 + i for the first signalled event, WAIT_OBJECT_0 + count
// as soon as a message waits (any wakeMask counts as QS_ALLINPUT), or
// WAIT_TIMEOUT. waitAll is not supported.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                       DWORD milliseconds, DWORD wakeMask);
BOOL WINAPI CloseHandle(HANDLE handle);
// ES_CONTINUOUS with ES_DISPLAY_REQUIRED keeps the screen saver off (SDL's
// screen-saver calls, on a display) until a call with ES_CONTINUOUS alone.
// Returns the state before, ES_CONTINUOUS among it.
EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags);

// Writes "caption: text" (UTF-8) to standard error; a message box appears
// only on a real display outside tests. Returns 1 (OK).
int WINAPI MessageBoxA(HWND window, LPCSTR text, LPCSTR caption, UINT type);
