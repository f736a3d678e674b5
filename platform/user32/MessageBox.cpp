// MessageBoxA: the text on stderr, and in SDL's message box on a display.
#include <langinfo.h>
#include <locale.h>
#include <windows.h>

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
        const Utf8Environment utf8;
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, utf8Caption.c_str(), utf8Text.c_str(),
                                 nullptr);
    }
    return 1;  // IDOK
}
