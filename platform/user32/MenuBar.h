// The menu bar of a window on SDL: the menu of the resource table that the
// window's class names, driven by the mouse and the keyboard as on Windows, and
// drawn with SDL2_ttf in a Japanese font that fontconfig finds.
#pragma once

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace platform_internal {

// The height AdjustWindowRect allows for a menu bar.
constexpr int kMenuBarHeight = 20;

struct MenuEntryLayout {
    std::string label;  // UTF-8, without the & marks
    size_t mnemonicAt;  // byte offset of the underlined character in label, or npos
    char mnemonic;      // that character in upper case, 0 if none or not ASCII
    UINT command;       // 0 for a pop-up's title
    SDL_Rect rect;      // in the window: the bar starts at y 0
    int textWidth;
};

struct MenuPopupLayout {
    MenuEntryLayout title;
    std::vector<MenuEntryLayout> items;
    SDL_Rect rect;  // the pop-up's frame, below its title
};

// What an input event did to the menu.
struct MenuResponse {
    bool redraw = false;
    UINT command = 0;  // the item chosen, or 0
};

class MenuBar {
public:
    // The bar of resource menu menuId; null when the table has no such menu,
    // or when the font search has ended without a usable font (the reason
    // goes to stderr, once). Until FontArrived the bar is a plain strip that
    // takes no input.
    static std::unique_ptr<MenuBar> Create(unsigned menuId);
    // Starts looking for the font of every menu in the table on a thread of
    // its own, so that fontconfig's work overlaps the display's set-up and the
    // first pictures; its end wakes a wait for SDL's events.
    static void StartFindingFont();
    // Waits until that search has ended, if one was started.
    static void FinishFindingFont();
    // Text drawn in the menus' font (waiting for its search), wrapped at
    // wrapWidth pixels, for the layer's own message box; null without a font.
    static SDL_Surface* RenderText(const std::string& text, SDL_Color colour, int wrapWidth);
    // Whether the search has ended, or none was started.
    static bool FontSearchEnded();
    // Lays the bar out in the font once the search has ended; false when
    // there is none (the window is then to lose its bar).
    bool FontArrived();
    bool WaitingForFont() const { return !laidOut; }
    ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    // Coordinates are the SDL window's: the bar's top-left corner is (0, 0).
    MenuResponse MouseDown(int x, int y);
    MenuResponse MouseUp(int x, int y);
    MenuResponse MouseMotion(int x, int y);
    // Keys by virtual-key code, while the menu is in use (the layer hands them
    // over before the program sees them).
    MenuResponse KeyDown(UINT virtualKey, bool repeat);
    MenuResponse KeyUp(UINT virtualKey);
    // WM_SYSCOMMAND with SC_KEYMENU: character 0 selects the bar, a title's
    // letter opens its pop-up, any other does nothing.
    MenuResponse EnterByKey(char character);
    MenuResponse Close();
    bool InUse() const { return mode != Mode::Closed; }

    // What the window's presenter puts on the window, in XRGB8888: the bar,
    // width pixels wide, at (0, 0), and an open pop-up (null when none) at
    // popupAt. Each is rendered again only when the menu's state or the width
    // has changed; version counts those changes.
    struct Pictures {
        SDL_Surface* bar;
        SDL_Surface* popup;
        SDL_Rect popupAt;
        unsigned version;
    };
    Pictures Render(int width);

    int SelectedTitle() const { return mode == Mode::Closed ? -1 : title; }
    bool PopupOpen() const { return mode == Mode::PopupOpen; }
    int HighlightedItem() const { return mode == Mode::PopupOpen ? item : -1; }
    const std::vector<MenuPopupLayout>& Layout() const { return popups; }

private:
    enum class Mode { Closed, BarSelected, PopupOpen };

    MenuBar() = default;
    void Changed();
    MenuResponse Open(int newTitle, int newItem);
    MenuResponse SelectBar(int newTitle);
    MenuResponse Choose(int chosenItem);
    int TitleAt(int x, int y) const;
    int ItemAt(int x, int y) const;
    int TitleWithMnemonic(char letter) const;
    int ItemWithMnemonic(char letter) const;
    void RenderBar(int width);
    void RenderPopup();
    void DrawEntry(SDL_Surface* target, const MenuEntryLayout& entry, int textX, bool highlighted);

    std::vector<MenuPopupLayout> popups;
    Mode mode = Mode::Closed;
    int title = 0;
    int item = -1;
    bool altAlone = false;  // Alt went down in the menu and no other key came since
    std::string allText;    // the font must have each of its characters
    bool laidOut = false;   // in the font, once it has arrived

    SDL_Surface* barPicture = nullptr;
    SDL_Surface* popupPicture = nullptr;
    bool picturesStale = true;
    unsigned version = 0;
};

}  // namespace platform_internal
