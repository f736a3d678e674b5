// The window-surface presenter on a real X server (a private Xvfb), at 24 and
// 30 bits, with and without MIT-SHM: what reaches the screen, read back from
// the screen itself.
#include <SDL.h>
#include <ddraw.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "MenuBar.h"
#include "PlatformState.h"
#include "PlatformTesting.h"
#include "Presenter.h"
#include "PrivateXvfb.h"
#include "TestSupport.h"
// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace pt = platform_testing;
namespace pi = platform_internal;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr uint32_t kMenuGrey = 0xF0F0F0;
constexpr uint32_t kPopupBorder = 0x979797;
constexpr uint32_t kCoverColour = 0x00FF00;

struct Screen {
    const char* name;
    const char* screen;  // as Xvfb's -screen takes it
    bool withoutShm;
};

const Screen kScreens[] = {{"Depth24", "400x300x24", false},
                           {"Depth24WithoutShm", "400x300x24", true},
                           {"Depth30", "400x300x30", false},
                           {"Depth30WithoutShm", "400x300x30", true}};

// The grey a flat YV12 picture of this luma shows as (BT.601, video levels).
int GreyOf(int luma) { return ((luma - 16) * 255 + 109) / 219; }

bool IsGrey(uint32_t pixel, int level) {
    for (int shift : {16, 8, 0}) {
        if (std::abs(static_cast<int>(pixel >> shift & 0xFF) - level) > 3) return false;
    }
    return true;
}

// One channel of an X pixel, to 8 bits.
uint32_t Channel(unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    int bits = 0;
    while (mask >> (shift + bits) & 1) ++bits;
    const uint32_t value = static_cast<uint32_t>((pixel & mask) >> shift);
    return bits >= 8 ? value >> (bits - 8) : value << (8 - bits);
}

class X11PresentTest : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        xvfb =
            std::make_unique<test_support::PrivateXvfb>(GetParam().screen, GetParam().withoutShm);
        ASSERT_FALSE(xvfb->display.empty()) << "Xvfb did not start";
        setenv("DISPLAY", xvfb->display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        pt::Reset();
        ASSERT_NE(test_support::RegisterTestClass("TEST", true), 0);
        window = test_support::CreateTestWindow("TEST", kWidth, kHeight, true);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        ASSERT_TRUE(test_support::WaitForMenuBar()) << "no menu bar: is a Japanese font installed?";
        setup = std::make_unique<test_support::DirectDrawSetup>();
        setup->Create(window, kWidth, kHeight);
        ASSERT_NE(setup->overlay, nullptr);
        ASSERT_EQ(setup->ShowOnClientArea(window, kWidth, kHeight), DD_OK);
        x = XOpenDisplay(xvfb->display.c_str());
        ASSERT_NE(x, nullptr);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(Made().sdlWindow, &info));
        xWindow = info.info.x11.window;
    }
    void TearDown() override {
        setup.reset();
        pt::Reset();
        if (x) XCloseDisplay(x);
        xvfb.reset();
        unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    }

    pi::Window& Made() { return *pi::LookUpWindow(window); }

    // A new frame of one flat luma in the overlay, as the program writes one.
    void Play(uint8_t luma) {
        DDSURFACEDESC description = test_support::EmptyDescription();
        ASSERT_EQ(setup->overlay->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
        auto* memory = static_cast<uint8_t*>(description.lpSurface);
        const size_t lumaSize = static_cast<size_t>(description.lPitch) * description.dwHeight;
        const size_t chromaSize =
            static_cast<size_t>(description.lPitch / 2) * ((description.dwHeight + 1) / 2);
        std::memset(memory, luma, lumaSize);
        std::memset(memory + lumaSize, 128, 2 * chromaSize);
        ASSERT_EQ(setup->overlay->Unlock(nullptr), DD_OK);
    }

    // A new frame that changes one block of luma only, as a clip that moves in part of its picture.
    void PlayBlock(const RECT& block, uint8_t luma) {
        DDSURFACEDESC description = test_support::EmptyDescription();
        ASSERT_EQ(setup->overlay->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
        auto* memory = static_cast<uint8_t*>(description.lpSurface);
        for (LONG row = block.top; row < block.bottom; ++row) {
            std::memset(memory + static_cast<size_t>(description.lPitch) * row + block.left, luma,
                        static_cast<size_t>(block.right - block.left));
        }
        ASSERT_EQ(setup->overlay->Unlock(nullptr), DD_OK);
    }

    // A pixel of the screen at (px, py) of the SDL window (the bar at its top).
    uint32_t ScreenPixel(int px, int py) {
        int rootX = 0;
        int rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(x, xWindow, DefaultRootWindow(x), px, py, &rootX, &rootY, &child);
        XImage* image = XGetImage(x, DefaultRootWindow(x), rootX, rootY, 1, 1, AllPlanes, ZPixmap);
        if (!image) return ~0u;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        const uint32_t rgb = Channel(pixel, image->red_mask) << 16 |
                             Channel(pixel, image->green_mask) << 8 |
                             Channel(pixel, image->blue_mask);
        XDestroyImage(image);
        return rgb;
    }

    uint32_t PicturePixel() { return ScreenPixel(kWidth / 2, Made().menuBarHeight + kHeight / 2); }

    // Polls until done, handling the window's messages meanwhile.
    bool WaitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
            if (done()) return true;
            SDL_Delay(5);
        }
        return false;
    }

    // How many pixels of the rectangle (in the SDL window) are this colour, and how many dark.
    std::pair<int, int> CountIn(const RECT& rect, uint32_t colour) {
        int same = 0;
        int dark = 0;
        for (LONG py = rect.top; py < rect.bottom; ++py) {
            for (LONG px = rect.left; px < rect.right; ++px) {
                const uint32_t pixel = ScreenPixel(px, py);
                same += pixel == colour;
                dark +=
                    (pixel >> 16 & 0xFF) < 96 && (pixel >> 8 & 0xFF) < 96 && (pixel & 0xFF) < 96;
            }
        }
        return {same, dark};
    }

    std::unique_ptr<test_support::PrivateXvfb> xvfb;
    HWND window = nullptr;
    std::unique_ptr<test_support::DirectDrawSetup> setup;
    Display* x = nullptr;
    ::Window xWindow = 0;
};

TEST_P(X11PresentTest, TheMenuBarAndAnOpenPopupAreOnTheScreenOverThePicture) {
    Play(126);
    ASSERT_TRUE(WaitFor([&] { return IsGrey(PicturePixel(), GreyOf(126)); }))
        << std::hex << "the picture shows " << PicturePixel();
    const RECT title = pt::MainMenuBar().popups[0].title;
    const std::pair<int, int> bar = CountIn(title, kMenuGrey);
    EXPECT_GT(bar.first, 0) << "no menu grey in the bar's first title";
    EXPECT_GT(bar.second, 10) << "no text in the bar's first title";

    pi::Window& made = Made();
    pi::ApplyMenuResponse(made, made.menuBar->EnterByKey('F'));
    // The first item is highlighted; the second shows dark text on the menu's grey.
    const RECT frame = pt::MainMenuBar().popups[0].frame;
    const auto popupShows = [&] {
        return ScreenPixel(frame.left, (frame.top + frame.bottom) / 2) == kPopupBorder &&
               CountIn(pt::MainMenuBar().popups[0].items[1], kMenuGrey).second > 10;
    };
    EXPECT_TRUE(WaitFor(popupShows)) << "the open pop-up is not on the screen";
    // A new frame goes under the pop-up, which stays on top.
    Play(200);
    EXPECT_TRUE(WaitFor([&] {
        return IsGrey(ScreenPixel(kWidth - 4, made.menuBarHeight + kHeight - 4), GreyOf(200));
    }));
    EXPECT_TRUE(popupShows()) << "the pop-up went under the new frame";
}

// Hidden by the program, covered by another window, or unmapped from outside:
// nothing is converted or sent while it lasts, and the picture on the screen
// is the current frame as soon as the window shows again.
TEST_P(X11PresentTest, NothingIsSentWhileTheWindowCannotBeSeenAndTheCurrentFrameShowsAgain) {
    struct Way {
        const char* name;
        std::function<void()> hide, show;
    };
    ::Window cover = 0;
    // 0 is SW_HIDE, which the program never uses.
    const Way ways[] = {
        {"ShowWindow", [&] { ShowWindow(window, 0); }, [&] { ShowWindow(window, SW_SHOW); }},
        {"covered",
         [&] {
             XSetWindowAttributes attributes = {};
             attributes.override_redirect = True;
             attributes.background_pixel = DefaultVisual(x, 0)->green_mask;
             cover = XCreateWindow(x, DefaultRootWindow(x), 0, 0, 400, 300, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                   &attributes);
             XMapRaised(x, cover);
             XSync(x, False);
         },
         [&] {
             XDestroyWindow(x, cover);
             XSync(x, False);
         }},
        {"unmapped from outside",
         [&] {
             XUnmapWindow(x, xWindow);
             XSync(x, False);
         },
         [&] {
             XMapWindow(x, xWindow);
             XSync(x, False);
         }},
    };
    int luma = 40;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Play(static_cast<uint8_t>(luma));
        ASSERT_TRUE(WaitFor([&] { return IsGrey(PicturePixel(), GreyOf(luma)); }))
            << std::hex << "before: the picture shows " << PicturePixel();
        way.hide();
        ASSERT_TRUE(WaitFor([&] { return !Made().presenter->canBeSeen(Made()); }))
            << "the presenter never saw the window go";
        if (cover) {
            EXPECT_EQ(ScreenPixel(kWidth / 2, kHeight / 2), kCoverColour);
        }
        const int presents = pt::Presents();
        for (int frame = 0; frame < 5; ++frame) Play(static_cast<uint8_t>(luma += 20));
        EXPECT_EQ(pt::Presents(), presents) << "pictures presented while the window was hidden";
        way.show();
        EXPECT_TRUE(WaitFor([&] { return IsGrey(PicturePixel(), GreyOf(luma)); }))
            << std::hex << "after: the picture shows " << PicturePixel() << ", not the grey of "
            << GreyOf(luma);
        cover = 0;
        luma -= 100;
    }
}

// While the server has not read the image last sent (held here by a grab), the
// next frame goes into the other one, which lacks what was sent since: it is
// brought up to date with the frame, so that it holds the whole window, as the
// screen shows it once the server goes on.
TEST_P(X11PresentTest, AFrameDrawnWhileTheServerIsBusyLeavesTheWholeWindowRight) {
    if (GetParam().withoutShm) GTEST_SKIP() << "one image, put by copy: nothing to wait for";
    const auto shows = [&](const RECT& block, int luma) {
        const int px = (block.left + block.right) / 2;
        const int py = (block.top + block.bottom) / 2;
        return IsGrey(ScreenPixel(px, Made().menuBarHeight + py), GreyOf(luma)) &&
               IsGrey(pt::ClientPixel(px, py), GreyOf(luma));
    };
    const RECT whole = {0, 0, kWidth, kHeight};
    const RECT first = {0, 0, 64, 32};
    const RECT second = {64, 64, 128, 96};
    // Two frames each sent while the server held the other's image, twice:
    // then the image the next frames go to lacks only the picture.
    for (const int luma : {126, 100}) {
        XGrabServer(x);
        XSync(x, False);
        Play(static_cast<uint8_t>(luma + 10));
        Play(static_cast<uint8_t>(luma));
        XUngrabServer(x);
        XSync(x, False);
        ASSERT_TRUE(WaitFor([&] { return shows(whole, luma); })) << "frames never showed";
    }
    XGrabServer(x);
    XSync(x, False);
    PlayBlock(first, 60);
    PlayBlock(second, 200);
    XUngrabServer(x);
    XSync(x, False);
    EXPECT_TRUE(WaitFor([&] { return shows(first, 60) && shows(second, 200); }))
        << std::hex << "the blocks show " << pt::ClientPixel(32, 16) << " and "
        << pt::ClientPixel(96, 80);
    for (const RECT& rest : {RECT{100, 8, 150, 40}, RECT{8, 64, 40, 112}}) {
        EXPECT_TRUE(shows(rest, 100))
            << std::hex << "the rest shows " << pt::ClientPixel(rest.left, rest.top);
    }
}

std::string ScreenName(const ::testing::TestParamInfo<Screen>& screen) { return screen.param.name; }

INSTANTIATE_TEST_SUITE_P(Screens, X11PresentTest, ::testing::ValuesIn(kScreens), ScreenName);

}  // namespace
