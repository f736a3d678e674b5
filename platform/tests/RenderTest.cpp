// The overlay as it reaches the screen: placement arithmetic, and real
// pixels on SDL's dummy video driver with the software renderer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "OverlayPlacement.h"
#include "PlatformState.h"
#include "PlatformTesting.h"
#include "TestSupport.h"

namespace {

using platform_internal::OverlayPlacement;
using platform_internal::PlaceOverlay;

TEST(OverlayPlacement, ScreenRectangleIsMovedIntoTheClientAreaAndClipped) {
    struct Case {
        const char* name;
        RECT source;
        RECT screen;
        bool visible;
        RECT expectedSource;
        RECT expectedTarget;
    };
    // Client area of 640x480 whose top-left corner is at (100, 50) on the screen.
    const Case cases[] = {
        {"on the client area",
         {0, 0, 640, 480},
         {100, 50, 740, 530},
         true,
         {0, 0, 640, 480},
         {0, 0, 640, 480}},
        {"at the screen's corner",
         {0, 0, 640, 480},
         {0, 0, 640, 480},
         true,
         {100, 50, 640, 480},
         {0, 0, 540, 430}},
        {"past the bottom right",
         {0, 0, 640, 480},
         {300, 350, 940, 830},
         true,
         {0, 0, 440, 180},
         {200, 300, 640, 480}},
        {"beside the window",
         {0, 0, 640, 480},
         {740, 50, 1380, 530},
         false,
         {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"scaled down by two",
         {0, 0, 640, 480},
         {80, 50, 400, 290},
         true,
         {40, 0, 640, 480},
         {0, 0, 300, 240}},
        {"part of the source",
         {10, 20, 110, 120},
         {110, 60, 210, 160},
         true,
         {10, 20, 110, 120},
         {10, 10, 110, 110}},
    };
    for (const Case& c : cases) {
        const OverlayPlacement placement =
            PlaceOverlay(c.source, c.screen, POINT{100, 50}, 640, 480);
        ASSERT_EQ(placement.visible, c.visible) << c.name;
        if (!c.visible) continue;
        EXPECT_EQ(placement.source.left, c.expectedSource.left) << c.name;
        EXPECT_EQ(placement.source.top, c.expectedSource.top) << c.name;
        EXPECT_EQ(placement.source.right, c.expectedSource.right) << c.name;
        EXPECT_EQ(placement.source.bottom, c.expectedSource.bottom) << c.name;
        EXPECT_EQ(placement.target.left, c.expectedTarget.left) << c.name;
        EXPECT_EQ(placement.target.top, c.expectedTarget.top) << c.name;
        EXPECT_EQ(placement.target.right, c.expectedTarget.right) << c.name;
        EXPECT_EQ(placement.target.bottom, c.expectedTarget.bottom) << c.name;
    }
}

// YV12 colours (BT.601, studio range) of the test picture.
struct Yuv {
    uint8_t y, u, v;
};
constexpr Yuv kRed = {81, 90, 240};
constexpr Yuv kBlue = {41, 240, 110};

struct Rgb {
    int r, g, b;
};

class DummyDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        platform_testing::Reset();
        ASSERT_NE(test_support::RegisterTestClass("TEST", true), 0);
    }
    void TearDown() override { platform_testing::Reset(); }

    Rgb PixelAt(HWND window, int x, int y) {
        SDL_Renderer* renderer = platform_internal::LookUpWindow(window)->renderer;
        SDL_Rect one = {x, y, 1, 1};
        uint8_t rgba[4] = {0, 0, 0, 0};
        EXPECT_EQ(SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_RGBA32, rgba, 4), 0)
            << SDL_GetError();
        return {rgba[0], rgba[1], rgba[2]};
    }
};

MATCHER(IsRed, "") { return arg.r > 200 && arg.g < 60 && arg.b < 60; }
MATCHER(IsBlue, "") { return arg.r < 60 && arg.g < 60 && arg.b > 200; }
MATCHER(IsWhite, "") { return arg.r == 255 && arg.g == 255 && arg.b == 255; }

void PrintTo(const Rgb& colour, std::ostream* out) {
    *out << "(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
}

TEST_F(DummyDisplayTest, OverlayShowsItsPictureAtTheDestinationInsideTheClientArea) {
    HWND window = test_support::CreateTestWindow("TEST", 160, 120, true);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    test_support::DirectDrawSetup setup;
    setup.Create(window, 64, 48);
    ASSERT_NE(setup.overlay, nullptr);
    DDCAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(setup.directDraw->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_NE(caps.dwCaps & DDCAPS_OVERLAY, 0u);

    // Left half red, right half blue.
    DDSURFACEDESC description = test_support::EmptyDescription();
    ASSERT_EQ(setup.overlay->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
    uint8_t* luma = static_cast<uint8_t*>(description.lpSurface);
    const int pitch = description.lPitch;
    uint8_t* v = luma + pitch * 48;
    uint8_t* u = v + (pitch / 2) * 24;
    for (int row = 0; row < 48; ++row) {
        for (int x = 0; x < 64; ++x) luma[row * pitch + x] = x < 32 ? kRed.y : kBlue.y;
    }
    for (int row = 0; row < 24; ++row) {
        for (int x = 0; x < 32; ++x) {
            v[row * (pitch / 2) + x] = x < 16 ? kRed.v : kBlue.v;
            u[row * (pitch / 2) + x] = x < 16 ? kRed.u : kBlue.u;
        }
    }
    ASSERT_EQ(setup.overlay->Unlock(nullptr), DD_OK);
    EXPECT_EQ(platform_testing::Uploads(), 1);

    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    RECT source = {0, 0, 64, 48};
    RECT destination = {origin.x + 20, origin.y + 30, origin.x + 84, origin.y + 78};
    ASSERT_EQ(
        setup.overlay->UpdateOverlay(&source, setup.primary, &destination, DDOVER_SHOW, nullptr),
        DD_OK);
    EXPECT_THAT(PixelAt(window, 20 + 5, 30 + 5), IsRed());
    EXPECT_THAT(PixelAt(window, 20 + 58, 30 + 40), IsBlue());
    EXPECT_THAT(PixelAt(window, 19, 35), IsWhite()) << "left of the destination";
    EXPECT_THAT(PixelAt(window, 20 + 5, 29), IsWhite()) << "above the destination";
    EXPECT_THAT(PixelAt(window, 20 + 64, 35), IsWhite()) << "right of the destination";
    EXPECT_THAT(PixelAt(window, 20 + 5, 30 + 48), IsWhite()) << "below the destination";

    // Half of it left of the client area: only the blue half shows, at x 0.
    destination = {origin.x - 32, origin.y + 30, origin.x + 32, origin.y + 78};
    ASSERT_EQ(setup.overlay->UpdateOverlay(&source, setup.primary, &destination, 0, nullptr),
              DD_OK);
    EXPECT_THAT(PixelAt(window, 0, 35), IsBlue());
    EXPECT_THAT(PixelAt(window, 31, 35), IsBlue());
    EXPECT_THAT(PixelAt(window, 32, 35), IsWhite());

    ASSERT_EQ(setup.overlay->UpdateOverlay(nullptr, setup.primary, nullptr, DDOVER_HIDE, nullptr),
              DD_OK);
    EXPECT_THAT(PixelAt(window, 5, 35), IsWhite());
}

TEST_F(DummyDisplayTest, WaitMessageWithNothingToComeAbortsInsteadOfHanging) {
    HWND window = test_support::CreateTestWindow("TEST", 160, 120, true);
    ASSERT_NE(window, nullptr);
    EXPECT_DEATH(WaitMessage(), "WaitMessage would block forever");
}

}  // namespace
