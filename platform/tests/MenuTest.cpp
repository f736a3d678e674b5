// The menu bar on SDL's dummy video driver: SDL mouse and key events go in,
// WM_COMMAND messages and the bar's pixels come out. The test resource table's
// menu 109: "ファイル(&F)" with "開く(&O)" (201) and "終了(&X)" (202), then
// "ヘルプ(&H)" with "情報(&A)" (203).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MenuBar.h"
#include "PlatformState.h"
#include "PlatformTesting.h"
#include "TestSupport.h"

namespace {

using platform_testing::MainMenuBar;
using platform_testing::MenuBarState;

// The channels are ints, each from 0 to 255, so that sums such as those in DarkPixels cannot wrap.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& other) const { return r == other.r && g == other.g && b == other.b; }
};

// GoogleTest finds this by the namespace of its argument, so it must stay beside Rgb. Without it a
// failed comparison would print the raw bytes of the struct.
void PrintTo(const Rgb& colour, std::ostream* out) {
    *out << "(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
}

constexpr Rgb kMenuGrey = {240, 240, 240};
constexpr Rgb kHighlight = {0, 120, 215};
constexpr Rgb kWhite = {255, 255, 255};

// Both present paths, forced as a user would: textures on a renderer, or the window surface.
enum class Path { Texture, Surface };

// GoogleTest appends this to each test's name, so the names must differ and hold only letters,
// digits or underscores.
std::string PathName(const ::testing::TestParamInfo<Path>& info) {
    return info.param == Path::Texture ? "Texture" : "Surface";
}

class MenuTest : public ::testing::TestWithParam<Path> {
protected:
    // The variables come first because they decide the present path of the window created further
    // down. A render driver name leads to Texture, the framebuffer variable to Surface. The
    // ASSERTs stop here if a step fails, as the tests cannot work without a window and a drawn
    // bar.
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (GetParam() == Path::Texture) {
            setenv("SDL_RENDER_DRIVER", "software", 1);
        } else {
            setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        }
        platform_testing::Reset();
        // The list of received messages is shared between tests, so it is emptied before this
        // window sends its first.
        test_support::Received().clear();
        ASSERT_NE(test_support::RegisterTestClass("TEST", true), 0);
        window = test_support::CreateTestWindow("TEST", 320, 240, true);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        ASSERT_TRUE(test_support::WaitForMenuBar()) << "no menu bar: is a Japanese font installed?";
        // Kept for Mouse and Key, which address their events by the SDL window's id.
        sdlWindow = platform_internal::LookUpWindow(window)->sdlWindow;
        Commands();  // the first paint
    }
    // Both variables are cleared whichever was set. A render driver left over from a Texture run
    // would win over the framebuffer variable and turn the next Surface run into a Texture one.
    void TearDown() override {
        platform_testing::Reset();
        unsetenv("SDL_RENDER_DRIVER");
        unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    }

    // SDL_PushEvent copies the event and returns 1 when it was queued, 0 when a filter dropped it
    // and a negative value on an error. The ASSERT leaves only this function; the caller goes on.
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    // Queues one mouse event at a point of the SDL window, so y counts from the top of the bar and
    // not of the client area. SDL_Event is a union: a motion and a button event keep their
    // position in different members, and only the one that fits the type may be filled in.
    void Mouse(Uint32 type, int x, int y) {
        SDL_Event event = {};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.windowID = SDL_GetWindowID(sdlWindow);
            event.motion.x = x;
            event.motion.y = y;
        } else {
            event.button.windowID = SDL_GetWindowID(sdlWindow);
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            // Fixed at 1, so that two clicks in quick succession are two single clicks.
            event.button.clicks = 1;
            event.button.x = x;
            event.button.y = y;
        }
        Push(event);
    }

    // A move there and a left click, as a user's.
    void Click(POINT at) {
        // The three events only wait in SDL's queue; Commands has to run before the menu's new
        // state can be read.
        Mouse(SDL_MOUSEMOTION, at.x, at.y);
        Mouse(SDL_MOUSEBUTTONDOWN, at.x, at.y);
        Mouse(SDL_MOUSEBUTTONUP, at.x, at.y);
    }

    // The modifiers are the state that the event reports, not something SDL works out here, so the
    // caller has to keep them right. The event starts zeroed, which also leaves its repeat count
    // at 0: a fresh press.
    void Key(Uint32 type, SDL_Keycode key, Uint16 modifiers) {
        SDL_Event event = {};
        event.type = type;
        event.key.windowID = SDL_GetWindowID(sdlWindow);
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = modifiers;
        Push(event);
    }

    // Keys pressed and released one after another; "alt+", "ctrl+" and "shift+" hold
    // that modifier around the next key; "down KEY" and "up KEY" press or release a
    // key alone (a modifier stays held in between).
    void Type(const std::vector<std::string>& keys) {
        // held is the modifier mask sent with the events; heldKeys lists the keys pressed by a "+"
        // entry, to be released after the next plain key. For {"alt+", "F", "X"}: Alt goes down, F
        // goes down and up with Alt in the mask, Alt goes up, then X goes down and up without it.
        Uint16 held = KMOD_NONE;
        std::vector<SDL_Keycode> heldKeys;
        for (const std::string& name : keys) {
            if (name == "alt+" || name == "ctrl+" || name == "shift+") {
                const SDL_Keycode modifier = KeyCode(name == "alt+"    ? "Left Alt"
                                                     : name == "ctrl+" ? "Left Ctrl"
                                                                       : "Left Shift");
                // The bit is added before the event is sent, so the modifier's own press already
                // reports it as held.
                held |= ModifierOf(modifier);
                Key(SDL_KEYDOWN, modifier, held);
                heldKeys.push_back(modifier);
                continue;
            }
            // Finds the word only at the start of the name; the 5 and 3 below are the lengths of
            // "down " and "up ".
            const bool down = name.rfind("down ", 0) == 0;
            if (down || name.rfind("up ", 0) == 0) {
                const SDL_Keycode key = KeyCode(name.substr(down ? 5 : 3));
                // A modifier pressed this way is not put in heldKeys, so no plain key releases it.
                // It stays in the mask until its own "up" entry, which lets a case interleave the
                // releases of two keys.
                if (down) held |= ModifierOf(key);
                Key(down ? SDL_KEYDOWN : SDL_KEYUP, key, held);
                if (!down) held &= ~ModifierOf(key);
                continue;
            }
            const SDL_Keycode key = KeyCode(name);
            // A modifier named alone, such as "Left Alt", reports its own bit on the press and no
            // longer on the release. For other keys ModifierOf adds nothing.
            Key(SDL_KEYDOWN, key, held | ModifierOf(key));
            Key(SDL_KEYUP, key, held);
            // Released in reverse order, as nested keys are: after {"ctrl+", "alt+", "F4"} Alt
            // goes up first, with Ctrl still in the mask, then Ctrl.
            for (auto released = heldKeys.rbegin(); released != heldKeys.rend(); ++released) {
                held &= ~ModifierOf(*released);
                Key(SDL_KEYUP, *released, held);
            }
            heldKeys.clear();
        }
    }

    static SDL_Keycode KeyCode(const std::string& name) {
        // SDL turns the name of a single letter into its lower-case key code, so "F" means the F
        // key and not a capital; a capital takes "shift+". A misspelt name gives SDLK_UNKNOWN and
        // fails the test instead of typing nothing.
        const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
        EXPECT_NE(key, SDLK_UNKNOWN) << name;
        return key;
    }

    // The modifier bit a key sets while it is down (none for other keys).
    static Uint16 ModifierOf(SDL_Keycode key) {
        // Only the left-hand keys are listed, as these are the ones that Type presses for its "+"
        // entries.
        switch (key) {
            case SDLK_LALT:
                return KMOD_LALT;
            case SDLK_LCTRL:
                return KMOD_LCTRL;
            case SDLK_LSHIFT:
                return KMOD_LSHIFT;
            default:
                return KMOD_NONE;
        }
    }

    // Runs the queue dry as the program's loop does (without TranslateMessage if
    // translate is false); the WM_COMMAND parameters received.
    std::vector<std::pair<WPARAM, LPARAM>> Commands(bool translate = true) {
        // The list keeps growing during a test, so its length now marks where the messages of this
        // call begin.
        const size_t before = test_support::Received().size();
        MSG message;
        // No window and no message range is given, so the loop ends only when nothing is left,
        // pending paints included. That is why tests call Commands before reading pixels, even
        // where they ignore its result.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (translate) TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        std::vector<std::pair<WPARAM, LPARAM>> commands;
        const std::vector<MSG>& received = test_support::Received();
        // Only what the recording window procedure saw is searched, so a command counts once it
        // has been delivered to the window, not when it is merely posted.
        for (size_t i = before; i < received.size(); ++i) {
            if (received[i].message == WM_COMMAND) {
                commands.emplace_back(received[i].wParam, received[i].lParam);
            }
        }
        return commands;
    }

    // A pixel of the SDL window: the bar's top-left corner is (0, 0).
    Rgb Pixel(int x, int y) {
        // Makes sure that the window really uses the path this run is for. If it fell back to the
        // other one, the pixels might still match and one path would go untested.
        EXPECT_EQ(platform_internal::LookUpWindow(window)->presenter->path ==
                      platform_internal::PresentPath::Texture,
                  GetParam() == Path::Texture);
        const uint32_t pixel = test_support::WindowPixel(window, x, y);
        EXPECT_NE(pixel, ~0u) << "nothing read at " << x << ", " << y;
        // The pixel has red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x0078D7
        // becomes {0, 120, 215}, the highlight.
        return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
    }

    // Pixels of the rectangle that are much darker than the menu: text.
    int DarkPixels(const RECT& rect) {
        int dark = 0;
        for (int y = rect.top; y < rect.bottom; ++y) {
            for (int x = rect.left; x < rect.right; ++x) {
                const Rgb pixel = Pixel(x, y);
                // The limit lies below both backgrounds: the menu's grey adds up to 720 and the
                // highlight to 0 + 120 + 215 = 335. Only text is counted, then, on a highlighted
                // title as well.
                if (pixel.r + pixel.g + pixel.b < 300) ++dark;
            }
        }
        return dark;
    }

    static POINT Middle(const RECT& rect) {
        // For {0, 0, 320, 20} this is (160, 10).
        return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }

    // Pixel reads through window while Mouse and Key send to sdlWindow. A test that moves on to
    // another window must change both, or it types into one and looks at the other.
    HWND window = nullptr;
    SDL_Window* sdlWindow = nullptr;
};

TEST_P(MenuTest, BarSitsAboveTheClientAreaWithItsTitlesDrawn) {
    const MenuBarState menu = MainMenuBar();
    EXPECT_EQ(menu.height, 20);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(sdlWindow, &width, &height);
    EXPECT_EQ(width, 320);
    // The bar is added to the SDL window and not taken from the client area: 240 + 20 = 260 rows
    // outside, with GetClientRect still reporting 240.
    EXPECT_EQ(height, 240 + menu.height);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.bottom, 240);
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(sdlWindow, &x, &y);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    // Client coordinates start below the bar, so the client origin lies 20 pixels under the SDL
    // window's top. Mouse and Pixel count from the window's top instead.
    EXPECT_EQ(origin.x, x);
    EXPECT_EQ(origin.y, y + menu.height);

    ASSERT_EQ(menu.popups.size(), 2u);
    // Two pixels in from a title's left edge is still its margin, so row 10 shows the background
    // there, grey or highlighted, and no part of a letter. Later tests use the same spot to see
    // whether a title is selected.
    for (const MenuBarState::Popup& popup : menu.popups) {
        EXPECT_GT(DarkPixels(popup.title), 20) << "title text";
        EXPECT_EQ(Pixel(popup.title.left + 2, 10), kMenuGrey);
    }
    // The titles may touch but not overlap, since right is one past the last column.
    EXPECT_LE(menu.popups[0].title.right, menu.popups[1].title.left);
    EXPECT_EQ(DarkPixels({menu.popups[1].title.right, 0, 320, 20}), 0) << "empty rest of the bar";
    EXPECT_EQ(Pixel(5, menu.height), kWhite) << "the client area's brush below the bar";
    EXPECT_EQ(menu.selectedTitle, -1);
}

TEST_P(MenuTest, ClickingATitleOpensItsPopupAndClickingAnItemPostsItsCommand) {
    const MenuBarState closed = MainMenuBar();
    // The frame is already laid out while the menu is closed, so one point can be compared before,
    // during and after the pop-up.
    const RECT frame = closed.popups[0].frame;
    const POINT inside = {frame.left + 3, frame.bottom - 3};
    EXPECT_EQ(Pixel(inside.x, inside.y), kWhite) << "client area before the pop-up opens";

    // Opening a pop-up must not send a command; the menu's state is read again afterwards, because
    // closed is a copy from before the click.
    Click(Middle(closed.popups[0].title));
    EXPECT_TRUE(Commands().empty());
    MenuBarState open = MainMenuBar();
    EXPECT_EQ(open.selectedTitle, 0);
    EXPECT_TRUE(open.popupOpen);
    EXPECT_EQ(Pixel(closed.popups[0].title.left + 2, 10), kHighlight) << "open title highlighted";
    EXPECT_EQ(Pixel(inside.x, inside.y), kMenuGrey) << "pop-up drawn over the client area";
    EXPECT_GT(DarkPixels(open.popups[0].items[1]), 20) << "item text";

    // Hovering highlights the item under the mouse.
    const POINT exitItem = Middle(open.popups[0].items[1]);
    // Only a move, without a button: the highlight has to follow the pointer by itself.
    Mouse(SDL_MOUSEMOTION, exitItem.x, exitItem.y);
    Commands();
    EXPECT_EQ(MainMenuBar().highlightedItem, 1);
    EXPECT_EQ(Pixel(open.popups[0].items[1].left + 2, exitItem.y), kHighlight);
    EXPECT_EQ(Pixel(open.popups[0].items[0].left + 2, Middle(open.popups[0].items[0]).y),
              kMenuGrey);

    Click(exitItem);
    const auto commands = Commands();
    // Exactly one command for the press and the release together. Item 202 arrives as wParam 0xCA,
    // the id in the low word and 0 in the high word.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].first), 202);
    EXPECT_EQ(HIWORD(commands[0].first), 0) << "from a menu, not an accelerator";
    EXPECT_EQ(commands[0].second, 0);
    EXPECT_EQ(MainMenuBar().selectedTitle, -1);
    EXPECT_EQ(Pixel(inside.x, inside.y), kWhite) << "pop-up gone";
    EXPECT_EQ(Pixel(closed.popups[0].title.left + 2, 10), kMenuGrey);
}

TEST_P(MenuTest, OpenPopupStaysOverNewFramesOfTheOverlay) {
    test_support::DirectDrawSetup setup;
    setup.Create(window, 320, 240);
    ASSERT_NE(setup.overlay, nullptr);
    ASSERT_EQ(setup.ShowOnClientArea(window, 320, 240), DD_OK);
    // Taken with the overlay already shown; the title and frame rectangles are in window
    // coordinates, with the bar's 20 rows included.
    const MenuBarState menu = MainMenuBar();
    Click(Middle(menu.popups[0].title));
    Commands();
    const RECT frame = menu.popups[0].frame;
    const POINT inPopup = {frame.left + 3, frame.bottom - 3};
    // On the same row as inPopup but ten pixels to the right of the frame, where the overlay's
    // picture has to show. The two points together tell a pop-up over the picture from one that
    // hides it.
    const POINT besidePopup = {frame.right + 10, frame.bottom - 3};
    // Two different frames while the pop-up stays open: the second shows that the pop-up is laid
    // over each new picture and did not just survive from the first.
    for (const uint8_t luma : {60, 200}) {
        DDSURFACEDESC description = test_support::EmptyDescription();
        ASSERT_EQ(setup.overlay->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
        uint8_t* memory = static_cast<uint8_t*>(description.lpSurface);
        for (int row = 0; row < 240; ++row) {
            // Rows are stepped by lPitch, which may be larger than the 320 bytes written.
            std::memset(memory + row * description.lPitch, luma, 320);
        }
        ASSERT_EQ(setup.overlay->Unlock(nullptr), DD_OK);
        // No messages are pumped between Unlock and these reads, so Unlock itself must have put
        // out the frame with the pop-up and the highlighted title on it.
        EXPECT_EQ(Pixel(inPopup.x, inPopup.y), kMenuGrey) << "frame of luma " << int(luma);
        const Rgb picture = Pixel(besidePopup.x, besidePopup.y);
        // Luma runs from 16 for black to 235 for white, a span of 219. Luma 60 gives 44 * 255 /
        // 219 = 51 and luma 200 gives 214; the 3 allows for rounding in the conversion of either
        // path.
        EXPECT_NEAR(picture.g, (luma - 16) * 255 / 219, 3) << "frame of luma " << int(luma);
        EXPECT_EQ(Pixel(2, 10), kHighlight) << "the open title";
    }
}

TEST_P(MenuTest, MouseClosesAndSwitchesPopupsWithoutCommands) {
    const MenuBarState menu = MainMenuBar();
    struct Step {
        const char* what;
        POINT at;
        bool click;  // else only a move
        int selectedTitle;
        bool popupOpen;
    };
    const POINT file = Middle(menu.popups[0].title);
    const POINT help = Middle(menu.popups[1].title);
    const POINT client = {300, 200};
    // In the frame's leftmost column and one row below its top: inside the pop-up but on none of
    // its items.
    const POINT popupBorder = {menu.popups[0].frame.left, menu.popups[0].frame.top + 1};
    // The steps run in one go, each from the state the one before it left, so they cannot be
    // reordered. The second step opens pop-up 0, for example, which is what makes the bare move in
    // the third switch to pop-up 1; the same kind of move in the first step does nothing.
    const Step steps[] = {
        {"a move over a title of the closed menu does nothing", file, false, -1, false},
        {"click on a title opens it", file, true, 0, true},
        {"moving to the other title switches pop-ups", help, false, 1, true},
        {"click on the open title closes the menu", help, true, -1, false},
        {"click on a title again", file, true, 0, true},
        {"click on the pop-up's border keeps it open", popupBorder, true, 0, true},
        {"click in the client area closes the menu", client, true, -1, false},
        {"click in the empty bar does nothing", {310, 10}, true, -1, false},
    };
    for (const Step& step : steps) {
        // A click brings its own move to the same point first. In the step that closes the menu,
        // that move lands on the title already open and changes nothing before the button goes
        // down.
        if (step.click) {
            Click(step.at);
        } else {
            Mouse(SDL_MOUSEMOTION, step.at.x, step.at.y);
        }
        EXPECT_TRUE(Commands().empty()) << step.what;
        const MenuBarState now = MainMenuBar();
        EXPECT_EQ(now.selectedTitle, step.selectedTitle) << step.what;
        EXPECT_EQ(now.popupOpen, step.popupOpen) << step.what;
    }
}

// The first and the last pixel across the rectangle at its middle, each way,
// and the pixel just outside each edge.
struct EdgeProbe {
    // A point to try and whether the rectangle should contain it.
    POINT at;
    bool inside;
};
// right and bottom are one past the last pixel. For {0, 0, 320, 20} the inside points are (0, 10),
// (319, 10), (160, 0) and (160, 19); the outside ones are (-1, 10), (320, 10), (160, -1) and (160,
// 20).
std::vector<EdgeProbe> EdgeProbes(const RECT& r) {
    const LONG x = (r.left + r.right) / 2;
    const LONG y = (r.top + r.bottom) / 2;
    return {{{r.left, y}, true},       {{r.right - 1, y}, true}, {{x, r.top}, true},
            {{x, r.bottom - 1}, true}, {{r.left - 1, y}, false}, {{r.right, y}, false},
            {{x, r.top - 1}, false},   {{x, r.bottom}, false}};
}

// The mouse finds titles and items by their rectangles, to the pixel: on each
// edge's first and last pixel, and not one pixel outside.
TEST_P(MenuTest, TitlesAndItemsAreHitExactlyWithinTheirRectangles) {
    const MenuBarState menu = MainMenuBar();
    ASSERT_EQ(menu.popups.size(), 2u);
    for (int title = 0; title < 2; ++title) {
        for (const EdgeProbe& probe : EdgeProbes(menu.popups[title].title)) {
            // A title on the window's top or left edge has an outside point at -1, where there is
            // no pixel to click.
            if (probe.at.x < 0 || probe.at.y < 0) continue;  // off the window
            Click(probe.at);
            Commands();
            const MenuBarState now = MainMenuBar();
            // Asks only about this title. A point just outside it may well lie on its neighbour,
            // so the selected title need not be -1 there.
            EXPECT_EQ(now.selectedTitle == title, probe.inside)
                << "title " << title << " at " << probe.at.x << ", " << probe.at.y;
            // The first Escape closes the pop-up and the second leaves the bar. With the title
            // still open, the next click on it would close the menu instead of opening it.
            Type({"Escape", "Escape"});
            Commands();
        }
    }

    // Items: the highlight follows the pointer in the open pop-up.
    Click(Middle(menu.popups[0].title));
    Commands();
    // Read after the pop-up has opened.
    const std::vector<RECT> items = MainMenuBar().popups[0].items;
    ASSERT_EQ(items.size(), 2u);
    for (int item = 0; item < 2; ++item) {
        for (const EdgeProbe& probe : EdgeProbes(items[item])) {
            // Moves only, since a click on an item would choose it and close the pop-up. Going
            // from an inside point to an outside one also shows that the highlight leaves the item
            // again.
            Mouse(SDL_MOUSEMOTION, probe.at.x, probe.at.y);
            Commands();
            EXPECT_EQ(MainMenuBar().highlightedItem == item, probe.inside)
                << "item " << item << " at " << probe.at.x << ", " << probe.at.y;
        }
    }
}

// With the bar selected from the keyboard, the pointer over another title
// selects it without opening its pop-up.
TEST_P(MenuTest, HoveringATitleOfTheSelectedBarSelectsItOnly) {
    const MenuBarState menu = MainMenuBar();
    // F10 selects the first title without opening its pop-up, the state in which a move may change
    // the title but must not open anything. With the menu closed, the same move would do nothing.
    Type({"F10"});
    Commands();
    ASSERT_EQ(MainMenuBar().selectedTitle, 0);
    Mouse(SDL_MOUSEMOTION, Middle(menu.popups[1].title).x, Middle(menu.popups[1].title).y);
    Commands();
    EXPECT_EQ(MainMenuBar().selectedTitle, 1);
    EXPECT_FALSE(MainMenuBar().popupOpen);
    EXPECT_EQ(Pixel(menu.popups[1].title.left + 2, 10), kHighlight);
    EXPECT_EQ(Pixel(menu.popups[0].title.left + 2, 10), kMenuGrey);
}

TEST_P(MenuTest, KeyboardWorksTheMenuAsOnWindows) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        // 0 can stand for none because the test menu's commands are 201 to 203.
        WPARAM command;  // 0: none
        int selectedTitle;
        bool popupOpen;
        int highlightedItem;
    };
    // Opening a pop-up from the keyboard highlights its first item. After Alt and F, then, Return
    // gives 201, Down and Return give 202, and Up goes round from item 0 to item 1. -1 means no
    // title selected or no item highlighted.
    const Case cases[] = {
        {"Alt alone selects the bar", {"Left Alt"}, 0, 0, false, -1},
        {"Alt twice leaves it", {"Left Alt", "Left Alt"}, 0, -1, false, -1},
        {"F10 selects the bar", {"F10"}, 0, 0, false, -1},
        {"F10 again leaves it", {"F10", "F10"}, 0, -1, false, -1},
        {"F10 in an open pop-up leaves the menu", {"Left Alt", "F", "F10"}, 0, -1, false, -1},
        {"Alt, F opens the first pop-up", {"Left Alt", "F"}, 0, 0, true, 0},
        {"Alt, H, A chooses the item", {"Left Alt", "H", "A"}, 203, -1, false, -1},
        {"Alt held with F, then X", {"alt+", "F", "X"}, 202, -1, false, -1},
        {"Alt, F, Down, Enter", {"Left Alt", "F", "Down", "Return"}, 202, -1, false, -1},
        {"Alt, F, Enter chooses the first item", {"Left Alt", "F", "Return"}, 201, -1, false, -1},
        {"Up wraps to the last item", {"Left Alt", "F", "Up"}, 0, 0, true, 1},
        {"F10, Right, Down opens the second", {"F10", "Right", "Down"}, 0, 1, true, 0},
        {"Left wraps in the bar", {"F10", "Left"}, 0, 1, false, -1},
        {"Right moves to the next pop-up", {"Left Alt", "F", "Right"}, 0, 1, true, 0},
        {"Esc closes the pop-up, the bar stays", {"Left Alt", "F", "Escape"}, 0, 0, false, -1},
        {"a second Esc leaves the bar", {"Left Alt", "F", "Escape", "Escape"}, 0, -1, false, -1},
        {"Alt+? is no command (no accelerators)", {"alt+", "shift+", "/"}, 0, -1, false, -1},
        {"Alt+/ neither", {"alt+", "/"}, 0, -1, false, -1},
        {"a letter without Alt does nothing", {"F"}, 0, -1, false, -1},
        {"a letter no item has does nothing", {"Left Alt", "F", "Q"}, 0, 0, true, 0},
        // Only the release of the key pressed alone selects the bar.
        {"Shift held, Alt, Shift released",
         {"down Left Shift", "down Left Alt", "up Left Shift", "up Left Alt"},
         0,
         -1,
         false,
         -1},
        {"F10 released after a letter went down",
         {"down F10", "down A", "up F10", "up A"},
         0,
         -1,
         false,
         -1},
    };
    for (const Case& c : cases) {
        Type(c.keys);
        const auto commands = Commands();
        if (c.command) {
            ASSERT_EQ(commands.size(), 1u) << c.what;
            // Compares the whole of wParam, so the high word has to be 0 as well, which marks the
            // command as a menu's.
            EXPECT_EQ(commands[0].first, c.command) << c.what;
        } else {
            EXPECT_TRUE(commands.empty()) << c.what;
        }
        const MenuBarState menu = MainMenuBar();
        EXPECT_EQ(menu.selectedTitle, c.selectedTitle) << c.what;
        EXPECT_EQ(menu.popupOpen, c.popupOpen) << c.what;
        EXPECT_EQ(menu.highlightedItem, c.highlightedItem) << c.what;
        // With no title selected there is no rectangle to look at, and -1 must not be used as an
        // index.
        if (menu.selectedTitle >= 0) {
            EXPECT_EQ(Pixel(menu.popups[menu.selectedTitle].title.left + 2, 10), kHighlight)
                << c.what;
        }
        // Back to a closed menu for the next case.
        Type({"Escape", "Escape", "Escape"});
        // Each Escape goes up one level: pop-up to bar, then bar to closed. Two are enough for the
        // deepest state, and a further one finds the menu closed already.
        Commands();
        // An ASSERT, because the following cases expect to start from a closed menu and would fail
        // for the wrong reason.
        ASSERT_EQ(MainMenuBar().selectedTitle, -1) << c.what;
    }
}

// What the window procedure receives of the keys, as Windows delivers them.
struct KeyMessage {
    // The three values are compared together, so a case also checks the repeat count and key state
    // bits in lParam and not just which message came.
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const KeyMessage& other) const {
        return message == other.message && wParam == other.wParam && lParam == other.lParam;
    }
};

// Printed in hexadecimal, where the flag bits in lParam can be read off a failed comparison.
void PrintTo(const KeyMessage& key, std::ostream* out) {
    *out << std::hex << "{0x" << key.message << ", 0x" << key.wParam << ", 0x" << key.lParam << "}";
}

// first is the length of the received list before the keys were typed. Paints, mouse messages and
// others outside the filter are left out, so a case can list its key messages exactly.
std::vector<KeyMessage> KeyMessagesSince(size_t first) {
    std::vector<KeyMessage> keys;
    const std::vector<MSG>& received = test_support::Received();
    for (size_t i = first; i < received.size(); ++i) {
        const UINT message = received[i].message;
        // The range takes in the key-down, key-up and character messages in their plain and system
        // forms. WM_SYSCOMMAND and WM_CLOSE lie outside it and are named for the menu and closing
        // tests.
        if ((message >= WM_KEYDOWN && message <= WM_SYSCHAR) || message == WM_SYSCOMMAND ||
            message == WM_CLOSE) {
            keys.push_back({message, received[i].wParam, received[i].lParam});
        }
    }
    return keys;
}

// The low word of a key message's lParam is the repeat count, 1 for a single press.
constexpr LPARAM kPress = 1;
// Bit 29 says that Alt is down during the message, which makes 0x20000001 with the count.
constexpr LPARAM kAltPress = kPress | (1 << 29);
// Bits 30 and 31 say that the key was down before and is now being released; the low word is again
// a count of 1.
constexpr LPARAM kRelease = static_cast<LPARAM>(0xC0000001u);
// These are Windows' virtual-key codes, which WM_KEYDOWN and its relatives carry in wParam;
// WM_CHAR and WM_SYSCHAR carry the character instead.
constexpr WPARAM kAlt = 0x12;
constexpr WPARAM kShift = 0x10;
constexpr WPARAM kF4 = 0x73;
constexpr WPARAM kF10 = 0x79;

TEST_P(MenuTest, KeysReachTheWindowAsKeyAndCharacterMessages) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        std::vector<KeyMessage> received;
    };
    // TranslateMessage adds the character right behind its key-down, ahead of the key-up. The same
    // key gives 'a' or 'A' there depending on Shift, while the key messages carry 'A' both times.
    // In the Alt+Q case Q goes up with Alt still held, so its lParam has bit 29 as well:
    // 0xE0000001.
    const Case cases[] = {
        {"a letter",
         {"A"},
         {{WM_KEYDOWN, 'A', kPress}, {WM_CHAR, 'a', kPress}, {WM_KEYUP, 'A', kRelease}}},
        {"a capital letter",
         {"shift+", "A"},
         {{WM_KEYDOWN, kShift, kPress},
          {WM_KEYDOWN, 'A', kPress},
          {WM_CHAR, 'A', kPress},
          {WM_KEYUP, 'A', kRelease},
          {WM_KEYUP, kShift, kRelease}}},
        {"Alt alone asks for the menu bar when it is released",
         {"Left Alt"},
         {{WM_SYSKEYDOWN, kAlt, kAltPress},
          {WM_SYSKEYUP, kAlt, kRelease},
          {WM_SYSCOMMAND, SC_KEYMENU, 0}}},
        {"F10 too, without Alt's bit",
         {"F10"},
         {{WM_SYSKEYDOWN, kF10, kPress},
          {WM_SYSKEYUP, kF10, kRelease},
          {WM_SYSCOMMAND, SC_KEYMENU, 0}}},
        // The key-ups that follow go to the open menu, as to Windows' menu loop.
        {"Alt+F asks for the menu of its letter",
         {"alt+", "F"},
         {{WM_SYSKEYDOWN, kAlt, kAltPress},
          {WM_SYSKEYDOWN, 'F', kAltPress},
          {WM_SYSCHAR, 'f', kAltPress},
          {WM_SYSCOMMAND, SC_KEYMENU, 'f'}}},
        {"Alt+Q: no title has the letter, the menu stays closed",
         {"alt+", "Q"},
         {{WM_SYSKEYDOWN, kAlt, kAltPress},
          {WM_SYSKEYDOWN, 'Q', kAltPress},
          {WM_SYSCHAR, 'q', kAltPress},
          {WM_SYSCOMMAND, SC_KEYMENU, 'q'},
          {WM_SYSKEYUP, 'Q', kRelease | (1 << 29)},
          {WM_KEYUP, kAlt, kRelease}}},  // not a system key: it was not pressed alone
    };
    for (const Case& c : cases) {
        // Noted before the keys are typed, so that the Escapes of the previous case are not
        // counted.
        const size_t before = test_support::Received().size();
        Type(c.keys);
        Commands();
        // Compares complete lists, so an extra message or a different order fails too.
        EXPECT_EQ(KeyMessagesSince(before), c.received) << c.what;
        Type({"Escape", "Escape", "Escape"});
        Commands();
        ASSERT_EQ(MainMenuBar().selectedTitle, -1) << c.what;
    }
}

TEST_P(MenuTest, AltF4ClosesTheWindowThroughSystemCommandAndClose) {
    const size_t before = test_support::Received().size();
    Type({"alt+", "F4"});
    Commands();
    // F4 makes no character, so the system command follows straight on its key-down. The key-ups
    // that Type also queued are missing from the list, since the window is gone by the time they
    // are read.
    const std::vector<KeyMessage> expected = {{WM_SYSKEYDOWN, kAlt, kAltPress},
                                              {WM_SYSKEYDOWN, kF4, kAltPress},
                                              {WM_SYSCOMMAND, SC_CLOSE, 0},
                                              {WM_CLOSE, 0, 0}};
    EXPECT_EQ(KeyMessagesSince(before), expected);
    EXPECT_EQ(platform_testing::MainWindow(), nullptr) << "destroyed";
    // KeyMessagesSince leaves WM_DESTROY out, so it is looked for separately, as the last message
    // the window got.
    EXPECT_EQ(test_support::Received().back().message, static_cast<UINT>(WM_DESTROY));
}

// With Ctrl held, Alt makes no system keys (AltGr is Ctrl+Alt): Ctrl+Alt+F4 is no close.
TEST_P(MenuTest, CtrlAltF4IsPlainKeysAndLeavesTheWindowOpen) {
    const size_t before = test_support::Received().size();
    Type({"ctrl+", "alt+", "F4"});
    Commands();
    const std::vector<KeyMessage> keys = KeyMessagesSince(before);
    // Three key-downs and three key-ups leave no room for a character or a system command; the
    // loop then checks that each one is of the plain kind.
    EXPECT_EQ(keys.size(), 6u) << "three keys down and up";
    for (const KeyMessage& key : keys) {
        EXPECT_TRUE(key.message == WM_KEYDOWN || key.message == WM_KEYUP)
            << ::testing::PrintToString(key);
    }
    EXPECT_EQ(platform_testing::MainWindow(), window);
}

// Handles the keys itself and passes them on to no one.
LRESULT CALLBACK KeepsKeysProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Returning 0 here means that DefWindowProcA never sees the keys. Other messages go on to the
    // recording procedure, so the window still paints and its commands are still recorded.
    if ((message >= WM_KEYDOWN && message <= WM_SYSCHAR) || message == WM_SYSCOMMAND) return 0;
    return test_support::RecordingProc(window, message, wParam, lParam);
}

// The keyboard menu is the work of the program's TranslateMessage and of its
// window procedure passing the keys to DefWindowProcA, as on Windows.
TEST_P(MenuTest, KeyboardMenuNeedsTranslateMessageAndDefWindowProc) {
    struct Case {
        const char* what;
        bool translate;
        bool keysToDefault;
        std::vector<std::string> keys;
        WPARAM command;  // 0: none
        int selectedTitle;
        bool popupOpen;
    };
    // A letter with Alt works through the WM_SYSCHAR that TranslateMessage makes, so it is lost
    // without that call. Alt alone needs only its key-up to reach DefWindowProcA and still selects
    // the bar. Once the menu is open it reads the letters itself, which is why the fifth case
    // chooses 202 with translate false.
    const Case cases[] = {
        {"with both, Alt+F, X chooses", true, true, {"alt+", "F", "X"}, 202, -1, false},
        {"without TranslateMessage Alt+F does nothing", false, true, {"alt+", "F"}, 0, -1, false},
        {"nor does Alt+F, X", false, true, {"alt+", "F", "X"}, 0, -1, false},
        {"but Alt alone still selects the bar", false, true, {"Left Alt"}, 0, 0, false},
        {"and the open menu translates its own keys",
         false,
         true,
         {"Left Alt", "F", "X"},
         202,
         -1,
         false},
        {"without DefWindowProcA Alt does nothing", true, false, {"Left Alt"}, 0, -1, false},
        {"nor F10", true, false, {"F10"}, 0, -1, false},
        {"nor Alt+F", true, false, {"alt+", "F"}, 0, -1, false},
    };
    WNDCLASSEXA keepsKeys = {};
    keepsKeys.cbSize = sizeof(keepsKeys);
    keepsKeys.lpfnWndProc = KeepsKeysProc;
    // The same menu 109 as the fixture's window, so that the two windows differ only in what their
    // procedures do with the keys.
    keepsKeys.lpszMenuName = MAKEINTRESOURCEA(109);
    keepsKeys.lpszClassName = "KEEPSKEYS";
    ASSERT_NE(RegisterClassExA(&keepsKeys), 0);
    const HWND passesKeys = window;
    const HWND keepsThem = test_support::CreateTestWindow("KEEPSKEYS", 320, 240, true);
    ASSERT_NE(keepsThem, nullptr);
    for (const Case& c : cases) {
        // Both windows stay open for the whole loop; window and sdlWindow are switched together,
        // so that Type sends its keys to the one under test.
        window = c.keysToDefault ? passesKeys : keepsThem;
        platform_internal::Window* target = platform_internal::LookUpWindow(window);
        sdlWindow = target->sdlWindow;
        Type(c.keys);
        const auto commands = Commands(c.translate);
        if (c.command) {
            ASSERT_EQ(commands.size(), 1u) << c.what;
            EXPECT_EQ(commands[0].first, c.command) << c.what;
        } else {
            EXPECT_TRUE(commands.empty()) << c.what;
        }
        // Asks the bar of the window that was typed into, because two windows with bars are open
        // here.
        EXPECT_EQ(target->menuBar->SelectedTitle(), c.selectedTitle) << c.what;
        EXPECT_EQ(target->menuBar->PopupOpen(), c.popupOpen) << c.what;
        // Closed directly and not with Escape keys, which depend on the very handling that some of
        // these cases switch off.
        target->menuBar->Close();
    }
}

// Laying the bar out in its font reads much of the font file and presents the
// whole window: with the font there, a window keeps its plain bar while its
// overlay's first frame is still to come, but for a wait, where nothing could
// be held back.
TEST_P(MenuTest, TitlesWaitForTheFirstFrameOfAShownOverlayButNotInAWait) {
    struct Case {
        const char* what;
        bool overlayShown;
        bool wait;  // the loop waits for messages instead of peeking
        bool titlesAtOnce;
    };
    const Case cases[] = {
        {"no overlay shown", false, false, true},
        {"an overlay shown, no frame yet", true, false, false},
        {"the same, in a wait", true, true, true},
    };
    constexpr RECT kBar = {0, 0, 320, 20};
    // The middle of the client area in window coordinates: 120 rows down, below the 20 rows of the
    // bar.
    const POINT inPicture = {160, 20 + 120};
    for (const Case& c : cases) {
        // A new window for each case, since a bar that has been drawn once would no longer show
        // whether its titles waited.
        window = test_support::CreateTestWindow("TEST", 320, 240, true);
        ASSERT_NE(window, nullptr) << c.what;
        sdlWindow = platform_internal::LookUpWindow(window)->sdlWindow;
        // No messages are handled until the overlay is set up, so the window's first paint already
        // finds the overlay shown or not shown, as the case has it.
        ShowWindow(window, SW_SHOW);
        test_support::DirectDrawSetup setup;
        setup.Create(window, 320, 240);
        ASSERT_NE(setup.overlay, nullptr) << c.what;
        if (c.overlayShown) {
            ASSERT_EQ(setup.ShowOnClientArea(window, 320, 240), DD_OK) << c.what;
        }
        if (c.wait) {
            // Returns at once: the window's paint is pending.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
        } else {
            // Two passes, so that the plain bar has to last beyond the first paint while no frame
            // has come.
            Commands();
            Commands();
        }
        EXPECT_EQ(MainMenuBar().drawn, c.titlesAtOnce) << c.what;
        // drawn is what the bar says of itself and the dark pixels are what is on the window; the
        // two must agree.
        EXPECT_EQ(DarkPixels(kBar) > 20, c.titlesAtOnce) << c.what;
        // Grey in either state: the plain bar is painted even while its titles are held back, and
        // with titles this point shows the background beside the text.
        EXPECT_EQ(Pixel(5, 10), kMenuGrey) << c.what;
        // With the titles already there, the part about the first frame does not apply. The window
        // is destroyed before the next case creates its own.
        if (c.titlesAtOnce) {
            DestroyWindow(window);
            continue;
        }
        DDSURFACEDESC description = test_support::EmptyDescription();
        ASSERT_EQ(setup.overlay->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
        for (int row = 0; row < 240; ++row) {
            std::memset(static_cast<uint8_t*>(description.lpSurface) + row * description.lPitch,
                        200, 320);
        }
        ASSERT_EQ(setup.overlay->Unlock(nullptr), DD_OK);
        // Read straight after Unlock with no messages handled in between. Luma 200 comes out as
        // 184 * 255 / 219 = 214.
        EXPECT_NEAR(Pixel(inPicture.x, inPicture.y).g, (200 - 16) * 255 / 219, 3)
            << c.what << ": the first frame goes out with the plain bar";
        EXPECT_FALSE(MainMenuBar().drawn) << c.what;
        // One more run of the message loop is what draws the titles, now that the first frame is
        // out.
        Commands();
        EXPECT_TRUE(MainMenuBar().drawn) << c.what << ": the next pass after the frame";
        EXPECT_GT(DarkPixels(kBar), 20) << c.what;
        // Drawing the titles presents the whole window again, and the overlay's last frame has to
        // be part of it.
        EXPECT_NEAR(Pixel(inPicture.x, inPicture.y).g, (200 - 16) * 255 / 219, 3) << c.what;
        DestroyWindow(window);
    }
}

// Runs each TEST_P above once per present path; PathName makes the names end in /Texture and
// /Surface.
INSTANTIATE_TEST_SUITE_P(Paths, MenuTest, ::testing::Values(Path::Texture, Path::Surface),
                         PathName);

}  // namespace
