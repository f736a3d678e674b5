/*
 * Keeps a window's menu as a small state machine and draws it into surfaces for the presenter.
 * Create reads the titles and items from the resource table, and FontArrived measures them and
 * fixes their rectangles; until then laidOut is false and input has no effect. Mouse and key
 * handlers then move between closed, bar selected and pop-up open, mark the pictures stale and
 * return what the caller must do: redraw, or carry out a command. Render redraws stale pictures
 * only. The font is shared by all bars and may be looked for on another thread, so code that needs
 * it first waits for that search or checks that it has ended.
 */
#include "MenuBar.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <future>

#include "Keyboard.h"
#include "PlatformResources.h"
#include "TextConversion.h"

namespace platform_internal {

namespace {

// Sizes as Windows draws a menu at 96 dpi.
constexpr int kFontPixels = 12;
constexpr int kTitlePadding = 7;
constexpr int kPopupBorder = 1;
constexpr int kPopupPadding = 2;
constexpr int kItemHeight = 22;
// Measured from the left edge of the item's rectangle, not from the pop-up's frame.
constexpr int kItemTextLeft = 28;  // room for a check mark, as on Windows
constexpr int kItemTextRight = 28;

constexpr SDL_Color kMenuColour = {240, 240, 240, 255};
constexpr SDL_Color kTextColour = {0, 0, 0, 255};
constexpr SDL_Color kHighlightColour = {0, 120, 215, 255};
constexpr SDL_Color kHighlightTextColour = {255, 255, 255, 255};
constexpr SDL_Color kBorderColour = {151, 151, 151, 255};

// Decodes UTF-8 into the code points that fontconfig's character sets are asked about. It expects
// well-formed text; a sequence cut off at the end yields a point from the bytes present.
std::vector<uint32_t> CodePoints(const std::string& utf8) {
    std::vector<uint32_t> points;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. The bytes E3 83 A1 give 3, then 0xC3, then 0x30E1.
        uint32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + k < utf8.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// The first font that fontconfig offers for Japanese sans-serif text and that
// has every character of text; empty (with the reason) when there is none.
std::string FindFont(const std::string& text, int* faceIndex, std::string* reason) {
    // A configuration of our own, not fontconfig's default: other libraries
    // in the process use that one (libdecor's title bar on Wayland), and
    // ending it here with FcFini while they do aborts the process.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        *reason = "fontconfig did not start";
        return {};
    }
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // The fonts come sorted by closeness to the pattern, so the first that passes the checks below
    // is the best match. FcFalse keeps fonts in the list even if earlier ones already cover their
    // characters.
    FcFontSet* fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    std::string file;
    const std::vector<uint32_t> needed = CodePoints(text);
    for (int i = 0; fonts && i < fonts->nfont && file.empty(); ++i) {
        // Both pointers will refer to data inside the font's pattern. They are not freed here, and
        // the path is copied into file before the set is destroyed.
        FcCharSet* characters = nullptr;
        FcChar8* path = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &characters) != FcResultMatch ||
            FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) != FcResultMatch) {
            continue;
        }
        const bool coversText = std::all_of(needed.begin(), needed.end(), [&](uint32_t point) {
            return FcCharSetHasChar(characters, point) != FcFalse;
        });
        if (!coversText) continue;
        // One font file can hold several faces. The index goes with the path to TTF_OpenFontIndex,
        // and stays 0 if the pattern has none.
        int index = 0;
        FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
        file = reinterpret_cast<const char*>(path);
        *faceIndex = index;
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcConfigDestroy(config);  // the font is chosen once
    if (file.empty()) *reason = "fontconfig knows no font with the menu's Japanese characters";
    return file;
}

// The menu font, opened once for the process; null when there is none.
TTF_Font* MenuFont(const std::string& text) {
    // A failure is remembered as well, so the search and its message on stderr happen once, and
    // only the first call's text influences the choice. These statics have no lock of their own:
    // while a search thread may be running, wait for it before calling.
    static bool tried = false;
    static TTF_Font* font = nullptr;
    if (tried) return font;
    tried = true;
    std::string reason;
    if (TTF_Init() != 0) {
        reason = std::string("SDL_ttf did not start: ") + TTF_GetError();
    } else {
        int index = 0;
        const std::string file = FindFont(text, &index, &reason);
        if (!file.empty()) {
            font = TTF_OpenFontIndex(file.c_str(), kFontPixels, index);
            if (!font) reason = "cannot open " + file + ": " + TTF_GetError();
        }
    }
    if (!font) std::fprintf(stderr, "platform: the window has no menu bar: %s\n", reason.c_str());
    return font;
}

// Gives 0 for empty text and for text that cannot be measured, so the layout goes on with a zero
// width.
int TextWidth(TTF_Font* font, const std::string& text) {
    int width = 0;
    int height = 0;
    if (text.empty() || TTF_SizeUTF8(font, text.c_str(), &width, &height) != 0) return 0;
    return width;
}

// "ファイル(&F)" -> "ファイル(F)" with F to underline; "&&" is a plain "&".
MenuEntryLayout EntryOf(const char* cp932Text, UINT command) {
    const std::string text = Cp932ToUtf8(cp932Text);
    MenuEntryLayout entry = {};
    entry.mnemonicAt = std::string::npos;
    entry.command = command;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && entry.mnemonicAt == std::string::npos) {
                // The offset is taken before the letter is appended, so it points at that letter
                // in label. In "ファイル(&F)" four characters of three bytes and the bracket come
                // first, which gives 13. Later marks are removed from the label but do not move
                // it.
                entry.mnemonicAt = entry.label.size();
                const unsigned char letter = static_cast<unsigned char>(text[i]);
                // A marked character outside ASCII keeps its underline but has no mnemonic, so no
                // key can match it. Its remaining bytes are copied by the following passes.
                if (letter < 0x80) entry.mnemonic = static_cast<char>(std::toupper(letter));
            }
        }
        entry.label += text[i];
    }
    return entry;
}

// The right and bottom edges are outside, so neighbouring titles and items never both claim a
// pixel.
bool Inside(const SDL_Rect& rect, int x, int y) {
    return x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h;
}

Uint32 Mapped(const SDL_Surface* surface, SDL_Color colour) {
    return SDL_MapRGB(surface->format, colour.r, colour.g, colour.b);
}

// The virtual-key codes of letters and digits are their upper-case characters.
char LetterOf(UINT key) {
    const bool letter = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
    return letter ? static_cast<char>(key) : '\0';
}

// Set by FontArrived before laidOut, and read by the drawing code, which reaches it only for a bar
// that is laid out.
TTF_Font* loadedFont = nullptr;
// Kept for the life of the process: a future from std::async waits in its destructor, so dropping
// it would make the start of the search block.
std::future<TTF_Font*> fontBeingFound;

// The text of every menu in the table: what the font must cover.
std::string TextOfAllMenus() {
    std::string text;
    for (unsigned i = 0; i < kPlatformResourceMenuEntryCount; ++i) {
        if (kPlatformResourceMenuEntries[i].text) {
            text += EntryOf(kPlatformResourceMenuEntries[i].text, 0).label;
        }
    }
    return text;
}

}  // namespace

void MenuBar::StartFindingFont() {
    // A future stays valid after its thread ends, as long as get is not called, so the search is
    // started at most once.
    if (fontBeingFound.valid()) return;
    fontBeingFound = std::async(std::launch::async, [] {
        TTF_Font* font = MenuFont(TextOfAllMenus());
        // Wakes a loop waiting for messages, whose next pass lays the bars out.
        SDL_Event wake = {};
        wake.type = SDL_USEREVENT;
        SDL_PushEvent(&wake);
        return font;
    });
}

void MenuBar::FinishFindingFont() {
    // Uses wait rather than get, which would empty the future and let a second search start. The
    // font itself is then read through MenuFont's static.
    if (fontBeingFound.valid()) fontBeingFound.wait();
}

SDL_Surface* MenuBar::RenderText(const std::string& text, SDL_Color colour, int wrapWidth) {
    // Must come before MenuFont, or two threads could be inside its statics at once.
    FinishFindingFont();
    TTF_Font* font = MenuFont(TextOfAllMenus());
    return font ? TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), colour, wrapWidth) : nullptr;
}

std::unique_ptr<MenuBar> MenuBar::Create(unsigned menuId) {
    std::unique_ptr<MenuBar> bar(new MenuBar);
    std::string allText;
    for (unsigned i = 0; i < kPlatformResourceMenuEntryCount; ++i) {
        const PlatformResourceMenuEntry& entry = kPlatformResourceMenuEntries[i];
        if (entry.menu != menuId || !entry.text) continue;
        // The table's order carries the structure: depth 0 starts a new pop-up, and each deeper
        // entry joins the last one started. An item that comes before any title is left out.
        if (entry.depth == 0) {
            bar->popups.push_back({EntryOf(entry.text, 0), {}, {}});
            allText += bar->popups.back().title.label;
        } else if (!bar->popups.empty()) {
            bar->popups.back().items.push_back(EntryOf(entry.text, entry.command));
            allText += bar->popups.back().items.back().label;
        }
    }
    // Later code relies on at least one pop-up: the key handling divides by their number and
    // SelectBar(0) needs a first title.
    if (bar->popups.empty()) return nullptr;
    bar->allText = allText;
    // Laid out in the font later (FontArrived), where that cannot hold back
    // the window's first picture: it reads much of the font file.
    if (FontSearchEnded() && !MenuFont(allText)) return nullptr;
    return bar;
}

bool MenuBar::FontSearchEnded() {
    // A wait of zero seconds only asks for the thread's status, so this can be polled without
    // holding up the window.
    return !fontBeingFound.valid() ||
           fontBeingFound.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool MenuBar::FontArrived() {
    // The font found for every menu has this one's characters too.
    FinishFindingFont();
    loadedFont = MenuFont(allText);
    if (!loadedFont) return false;
    int x = 0;
    for (MenuPopupLayout& popup : popups) {
        MenuEntryLayout& heading = popup.title;
        heading.textWidth = TextWidth(loadedFont, heading.label);
        // Titles stand side by side from x 0. A text 40 pixels wide gives a title of 40 + 2 * 7 =
        // 54, and the next one starts at 54.
        heading.rect = {x, 0, heading.textWidth + 2 * kTitlePadding, kMenuBarHeight};
        x += heading.rect.w;
        int widest = 0;
        for (const MenuEntryLayout& entry : popup.items) {
            widest = std::max(widest, TextWidth(loadedFont, entry.label));
        }
        const int inner = kPopupBorder + kPopupPadding;
        // The frame is sized for the widest item. With a widest text of 100 and three items, inner
        // is 3, so the width is 100 + 28 + 28 + 6 = 162 and the height 3 * 22 + 6 = 72; the items
        // start at y 23, 45 and 67.
        popup.rect = {heading.rect.x, kMenuBarHeight,
                      widest + kItemTextLeft + kItemTextRight + 2 * inner,
                      static_cast<int>(popup.items.size()) * kItemHeight + 2 * inner};
        int y = popup.rect.y + inner;
        for (MenuEntryLayout& entry : popup.items) {
            entry.textWidth = TextWidth(loadedFont, entry.label);
            entry.rect = {popup.rect.x + inner, y, popup.rect.w - 2 * inner, kItemHeight};
            y += kItemHeight;
        }
    }
    // Set only after every rectangle is filled in, since it is what opens the bar to input and
    // lets its titles be drawn.
    laidOut = true;
    Changed();
    return true;
}

MenuBar::~MenuBar() {
    // The bar owns both surfaces; those handed out by Render are borrowed and end with it.
    if (barPicture) SDL_FreeSurface(barPicture);
    if (popupPicture) SDL_FreeSurface(popupPicture);
}

// Nothing is drawn here, so several changes between two calls of Render cost one redraw.
void MenuBar::Changed() { picturesStale = true; }

// Keyboard callers pass item 0, so that the first entry is highlighted at once, and the mouse
// passes -1. A pop-up without items gets -1 either way, which keeps item from naming an entry that
// does not exist.
MenuResponse MenuBar::Open(int newTitle, int newItem) {
    mode = Mode::PopupOpen;
    title = newTitle;
    item = popups[title].items.empty() ? -1 : newItem;
    Changed();
    return {true, 0};
}

MenuResponse MenuBar::SelectBar(int newTitle) {
    mode = Mode::BarSelected;
    title = newTitle;
    item = -1;
    Changed();
    return {true, 0};
}

MenuResponse MenuBar::Close() {
    // An empty response tells the caller that nothing needs redrawing, so Close can be called at
    // any time.
    if (mode == Mode::Closed) return {};
    mode = Mode::Closed;
    item = -1;
    altAlone = false;
    Changed();
    return {true, 0};
}

MenuResponse MenuBar::Choose(int chosenItem) {
    // The caller must pass a valid index into the open pop-up. The command travels in the response
    // to Close, so the menu is already closed when the caller acts on it.
    const UINT command = popups[title].items[chosenItem].command;
    MenuResponse response = Close();
    response.command = command;
    return response;
}

int MenuBar::TitleAt(int x, int y) const {
    for (size_t i = 0; i < popups.size(); ++i) {
        if (Inside(popups[i].title.rect, x, y)) return static_cast<int>(i);
    }
    return -1;
}

int MenuBar::ItemAt(int x, int y) const {
    if (mode != Mode::PopupOpen) return -1;
    const std::vector<MenuEntryLayout>& items = popups[title].items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (Inside(items[i].rect, x, y)) return static_cast<int>(i);
    }
    return -1;
}

int MenuBar::TitleWithMnemonic(char letter) const {
    for (size_t i = 0; i < popups.size(); ++i) {
        // Entries without a mnemonic hold 0, so without the test of letter a key that is no letter
        // would match the first of them.
        if (letter && popups[i].title.mnemonic == letter) return static_cast<int>(i);
    }
    return -1;
}

int MenuBar::ItemWithMnemonic(char letter) const {
    const std::vector<MenuEntryLayout>& items = popups[title].items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (letter && items[i].mnemonic == letter) return static_cast<int>(i);
    }
    return -1;
}

MenuResponse MenuBar::MouseDown(int x, int y) {
    if (!laidOut) return {};
    const int clicked = TitleAt(x, y);
    if (clicked >= 0) {
        // A second click on the open title closes the menu.
        if (mode == Mode::PopupOpen && clicked == title) return Close();
        return Open(clicked, -1);
    }
    // A press inside the pop-up waits for its release; one anywhere else closes the menu.
    if (mode == Mode::PopupOpen && Inside(popups[title].rect, x, y)) return {};
    // With the menu already closed this gives an empty response, so a click elsewhere in the
    // window changes nothing here.
    return Close();
}

MenuResponse MenuBar::MouseUp(int x, int y) {
    // The press need not have been on the item: pressing a title, dragging down and releasing on
    // an entry chooses it. A release on a title or outside the items leaves the pop-up open.
    const int released = ItemAt(x, y);
    if (released >= 0) return Choose(released);
    return {};
}

MenuResponse MenuBar::MouseMotion(int x, int y) {
    if (mode == Mode::Closed) return {};
    const int over = TitleAt(x, y);
    // While a pop-up is open, moving onto another title opens that one instead; when only the bar
    // is selected, just the selection moves.
    if (over >= 0 && over != title) {
        return mode == Mode::PopupOpen ? Open(over, -1) : SelectBar(over);
    }
    if (mode != Mode::PopupOpen || over >= 0) return {};
    const int hovered = ItemAt(x, y);
    if (hovered == item) return {};
    // Outside the items hovered is -1, which removes the highlight. The comparison above spares a
    // redraw for motion within one item.
    item = hovered;
    Changed();
    return {true, 0};
}

MenuResponse MenuBar::KeyDown(UINT key, bool repeat) {
    if (key == kVkMenu) {
        // Only a fresh press arms the exit by Alt. After Alt+F has opened a pop-up, Alt is still
        // held: its repeats are ignored here and its release does not close the menu.
        if (!repeat) altAlone = true;
        return {};
    }
    altAlone = false;
    if (mode == Mode::Closed) return {};
    if (key == kVkF10) return Close();
    const char letter = LetterOf(key);
    const int count = static_cast<int>(popups.size());
    if (mode == Mode::BarSelected) {
        // Adding count - 1 steps back without going negative: with three titles, Left from 0 gives
        // (0 + 2) % 3 = 2, the last one.
        if (key == kVkLeft) return SelectBar((title + count - 1) % count);
        if (key == kVkRight) return SelectBar((title + 1) % count);
        if (key == kVkDown || key == kVkUp || key == kVkReturn) return Open(title, 0);
        if (key == kVkEscape) return Close();
        const int titled = TitleWithMnemonic(letter);
        if (titled >= 0) return Open(titled, 0);
        return {};
    }
    const int items = static_cast<int>(popups[title].items.size());
    if (key == kVkEscape) return SelectBar(title);  // back to the bar, as on Windows
    if (key == kVkLeft) return Open((title + count - 1) % count, 0);
    if (key == kVkRight) return Open((title + 1) % count, 0);
    // The test for items also keeps the remainder below from dividing by zero.
    if ((key == kVkDown || key == kVkUp) && items > 0) {
        const int step = key == kVkDown ? 1 : items - 1;
        // Without a highlight, Down starts at the first item and Up at the last. Otherwise Up adds
        // items - 1: with four items it goes from 2 to 5 % 4 = 1 and from 0 to 3.
        item = item < 0 ? (key == kVkDown ? 0 : items - 1) : (item + step) % items;
        Changed();
        return {true, 0};
    }
    if (key == kVkReturn && item >= 0) return Choose(item);
    // A letter chooses its item at once, without Enter; if two items share a letter, the first
    // wins.
    const int lettered = ItemWithMnemonic(letter);
    if (lettered >= 0) return Choose(lettered);
    return {};
}

MenuResponse MenuBar::KeyUp(UINT key) {
    if (key != kVkMenu || !altAlone) return {};
    altAlone = false;
    // Alt pressed and released alone leaves the menu.
    return Close();
}

MenuResponse MenuBar::EnterByKey(char character) {
    if (!laidOut) return {};
    if (character == 0) return SelectBar(0);
    const int titled =
        TitleWithMnemonic(static_cast<char>(std::toupper(static_cast<unsigned char>(character))));
    return titled >= 0 ? Open(titled, 0) : MenuResponse{};
}

void MenuBar::DrawEntry(SDL_Surface* target, const MenuEntryLayout& entry, int textX,
                        bool highlighted) {
    const SDL_Color colour = highlighted ? kHighlightTextColour : kTextColour;
    SDL_Surface* text = TTF_RenderUTF8_Blended(loadedFont, entry.label.c_str(), colour);
    if (!text) return;
    // Centres the text vertically: 16 pixels of text in an item of 22 start 3 pixels down.
    SDL_Rect at = {textX, entry.rect.y + (entry.rect.h - text->h) / 2, text->w, text->h};
    SDL_BlitSurface(text, nullptr, target, &at);
    SDL_FreeSurface(text);
    if (entry.mnemonicAt == std::string::npos) return;
    const std::string before = entry.label.substr(0, entry.mnemonicAt);
    size_t length = 1;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. Collecting them measures the whole
    // marked character and never cuts it in the middle.
    while (entry.mnemonicAt + length < entry.label.size() &&
           (static_cast<unsigned char>(entry.label[entry.mnemonicAt + length]) & 0xC0) == 0x80) {
        ++length;
    }
    const std::string letter = entry.label.substr(entry.mnemonicAt, length);
    // The line starts where the text before the letter ends and lies one pixel below the baseline,
    // which is the font's ascent below the top of the text.
    SDL_Rect underline = {textX + TextWidth(loadedFont, before),
                          at.y + TTF_FontAscent(loadedFont) + 1, TextWidth(loadedFont, letter), 1};
    SDL_FillRect(target, &underline, Mapped(target, colour));
}

void MenuBar::RenderBar(int width) {
    // The surface is reused while the width stays the same. If creating it fails, barPicture is
    // null, and that makes the next Render try again.
    if (!barPicture || barPicture->w != width) {
        if (barPicture) SDL_FreeSurface(barPicture);
        barPicture = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), kMenuBarHeight, 32,
                                                    SDL_PIXELFORMAT_XRGB8888);
        if (!barPicture) return;
    }
    SDL_FillRect(barPicture, nullptr, Mapped(barPicture, kMenuColour));
    // Before the layout exists the loop does not run, which leaves a plain strip and keeps
    // DrawEntry away from a missing font.
    for (size_t i = 0; laidOut && i < popups.size(); ++i) {
        const MenuEntryLayout& entry = popups[i].title;
        const bool highlighted = SelectedTitle() == static_cast<int>(i);
        if (highlighted)
            SDL_FillRect(barPicture, &entry.rect, Mapped(barPicture, kHighlightColour));
        DrawEntry(barPicture, entry, entry.rect.x + kTitlePadding, highlighted);
    }
}

void MenuBar::RenderPopup() {
    // The old picture is always dropped, since another pop-up may have another size. A closed menu
    // then leaves null, which Render reports as no pop-up.
    if (popupPicture) SDL_FreeSurface(popupPicture);
    popupPicture = nullptr;
    if (mode != Mode::PopupOpen) return;
    const MenuPopupLayout& popup = popups[title];
    popupPicture =
        SDL_CreateRGBSurfaceWithFormat(0, popup.rect.w, popup.rect.h, 32, SDL_PIXELFORMAT_XRGB8888);
    if (!popupPicture) return;
    // The whole surface gets the border colour first; filling all but the outer pixel with the
    // menu colour then leaves the frame.
    SDL_FillRect(popupPicture, nullptr, Mapped(popupPicture, kBorderColour));
    SDL_Rect inside = {kPopupBorder, kPopupBorder, popup.rect.w - 2 * kPopupBorder,
                       popup.rect.h - 2 * kPopupBorder};
    SDL_FillRect(popupPicture, &inside, Mapped(popupPicture, kMenuColour));
    for (size_t i = 0; i < popup.items.size(); ++i) {
        // The entries' rectangles are in the window; the picture starts at the pop-up.
        MenuEntryLayout entry = popup.items[i];
        // Works on a copy, because the layout must keep window coordinates for the mouse. In a
        // pop-up at (54, 20) the first item moves from (57, 23) to (3, 3).
        entry.rect.x -= popup.rect.x;
        entry.rect.y -= popup.rect.y;
        const bool highlighted = item == static_cast<int>(i);
        if (highlighted) {
            SDL_FillRect(popupPicture, &entry.rect, Mapped(popupPicture, kHighlightColour));
        }
        DrawEntry(popupPicture, entry, entry.rect.x + kItemTextLeft, highlighted);
    }
}

// The surfaces returned stay the menu bar's: use them before the next call, which may free or
// redraw them. An unchanged version means that neither was rendered again.
MenuBar::Pictures MenuBar::Render(int width) {
    if (picturesStale || !barPicture || barPicture->w != width) {
        RenderBar(width);
        RenderPopup();
        picturesStale = false;
        ++version;
    }
    return {barPicture, popupPicture, popupPicture ? popups[title].rect : SDL_Rect{0, 0, 0, 0},
            version};
}

}  // namespace platform_internal
