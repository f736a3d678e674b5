// MessageBoxA: the text on stderr, and in SDL's message box on a display.
#include <windows.h>

#include <cstdio>
#include <string>

#include "MenuBar.h"
#include "PlatformState.h"
#include "TextConversion.h"

using namespace platform_internal;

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
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, utf8Caption.c_str(), utf8Text.c_str(),
                                 nullptr);
    }
    return 1;  // IDOK
}
