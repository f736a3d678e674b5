// The overlay as it reaches the screen: placement arithmetic, and real
// pixels on SDL's dummy video driver with the software renderer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OverlayPlacement.h"
#include "PlatformState.h"
#include "PlatformTesting.h"
#include "Presenter.h"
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
// Neither saturated nor grey: BT.601 gives (86, 141, 195), BT.709 (80, 138, 198),
// and U and V swapped (181, 105, 109).
constexpr Yuv kSlate = {128, 160, 100};

struct Rgb {
    int r, g, b;
};

MATCHER(IsRed, "") { return arg.r > 200 && arg.g < 60 && arg.b < 60; }
MATCHER(IsBlue, "") { return arg.r < 60 && arg.g < 60 && arg.b > 200; }
MATCHER(IsWhite, "") { return arg.r == 255 && arg.g == 255 && arg.b == 255; }
MATCHER(IsMenuGrey, "") { return arg.r == 240 && arg.g == 240 && arg.b == 240; }
MATCHER_P3(IsNear, r, g, b, "") {
    return std::abs(arg.r - r) <= 2 && std::abs(arg.g - g) <= 2 && std::abs(arg.b - b) <= 2;
}

void PrintTo(const Rgb& colour, std::ostream* out) {
    *out << "(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
}

// Writes a YV12 picture of width x height at pitch: left of split one colour, right the other.
void PaintHalves(uint8_t* luma, int pitch, int width, int height, int split, Yuv left, Yuv right) {
    uint8_t* v = luma + pitch * height;
    uint8_t* u = v + (pitch / 2) * ((height + 1) / 2);
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) luma[row * pitch + x] = x < split ? left.y : right.y;
    }
    for (int row = 0; row < (height + 1) / 2; ++row) {
        for (int x = 0; x < (width + 1) / 2; ++x) {
            v[row * (pitch / 2) + x] = x < split / 2 ? left.v : right.v;
            u[row * (pitch / 2) + x] = x < split / 2 ? left.u : right.u;
        }
    }
}

Rgb SurfacePixel(SDL_Surface* surface, int x, int y) {
    const uint8_t* at = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch +
                        x * surface->format->BytesPerPixel;
    Uint32 value = 0;
    std::memcpy(&value, at, surface->format->BytesPerPixel);  // little-endian host
    uint8_t r = 0, g = 0, b = 0;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return {r, g, b};
}

// The conversion into a window surface, whatever its pixel format, for the whole
// picture, a part of it (from an odd column) and a scaled one.
TEST(OverlayConversion, DrawsTheOverlayPartAtItsTargetInTheSurfaceFormat) {
    constexpr int kWidth = 64, kHeight = 48, kPitch = 64;
    std::vector<uint8_t> memory(kPitch * kHeight * 3 / 2);
    PaintHalves(memory.data(), kPitch, kWidth, kHeight, 32, kRed, kBlue);
    struct Case {
        const char* name;
        RECT source;
        RECT target;
        int redX, blueX;  // where each half shows in the surface, at row target.top + 1
    };
    const Case cases[] = {
        {"whole", {0, 0, 64, 48}, {10, 20, 74, 68}, 10, 42},
        {"part from an odd column", {31, 3, 64, 48}, {0, 0, 33, 45}, 0, 1},
        {"scaled up by two", {0, 0, 64, 48}, {0, 0, 128, 96}, 63, 64},
        {"past the surface's right edge", {0, 0, 64, 48}, {90, 0, 154, 48}, 90, 122},
    };
    // Not ARGB2101010: SDL's own fills and pixel reads get its 10-bit channels wrong.
    const Uint32 formats[] = {SDL_PIXELFORMAT_RGB888,  SDL_PIXELFORMAT_BGR888,
                              SDL_PIXELFORMAT_RGB565,  SDL_PIXELFORMAT_RGB555,
                              SDL_PIXELFORMAT_BGR24,   SDL_PIXELFORMAT_RGB24,
                              SDL_PIXELFORMAT_ARGB8888};
    for (const Uint32 format : formats) {
        for (const Case& c : cases) {
            const std::string label = std::string(SDL_GetPixelFormatName(format)) + ", " + c.name;
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 128, 96, 32, format);
            ASSERT_NE(surface, nullptr) << SDL_GetError();
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 255, 255));
            const platform_internal::OverlayPicture picture = {
                nullptr, {true, c.source, c.target}, memory.data(), kPitch, kWidth, kHeight};
            platform_internal::ConvertOverlayInto(surface, picture);
            const int row = c.target.top + 1;
            EXPECT_THAT(SurfacePixel(surface, c.redX, row), IsRed()) << label;
            EXPECT_THAT(SurfacePixel(surface, c.blueX, row), IsBlue()) << label;
            if (c.target.left > 0) {
                EXPECT_THAT(SurfacePixel(surface, c.target.left - 1, row), IsWhite()) << label;
            }
            if (c.target.bottom < 96) {
                EXPECT_THAT(SurfacePixel(surface, c.redX, c.target.bottom), IsWhite()) << label;
            }
            SDL_FreeSurface(surface);
        }
    }
}

// The same tests on each present path, forced the way a user would.
enum class Path { Texture, Surface };

std::string PathName(const ::testing::TestParamInfo<Path>& info) {
    return info.param == Path::Texture ? "Texture" : "Surface";
}

void ForcePath(Path path) {
    unsetenv("SDL_RENDER_DRIVER");
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    if (path == Path::Texture) {
        setenv("SDL_RENDER_DRIVER", "software", 1);
    } else {
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    }
}

class DummyDisplayTest : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ForcePath(GetParam());
        platform_testing::Reset();
        ASSERT_NE(test_support::RegisterTestClass("TEST", true), 0);
    }
    void TearDown() override {
        platform_testing::Reset();
        unsetenv("SDL_RENDER_DRIVER");
        unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    }

    // (x, y) in the client area, read back through the seam from the present path.
    static Rgb PixelAt(HWND window, int x, int y) {
        EXPECT_EQ(platform_testing::MainWindow(), window);
        const uint32_t pixel = platform_testing::ClientPixel(x, y);
        EXPECT_NE(pixel, ~0u) << "nothing read at " << x << ", " << y;
        return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
    }

    // (x, y) in the menu bar above the client area, from the window itself.
    static Rgb BarPixel(HWND window, int x, int y) {
        const uint32_t pixel = test_support::WindowPixel(window, x, y);
        EXPECT_NE(pixel, ~0u) << "nothing read at " << x << ", " << y;
        return {int(pixel >> 16 & 0xFF), int(pixel >> 8 & 0xFF), int(pixel & 0xFF)};
    }

    void Paint(IDirectDrawSurface* overlay, int width, int height, int split, Yuv left, Yuv right) {
        DDSURFACEDESC description = test_support::EmptyDescription();
        ASSERT_EQ(overlay->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
        PaintHalves(static_cast<uint8_t*>(description.lpSurface), description.lPitch, width, height,
                    split, left, right);
        ASSERT_EQ(overlay->Unlock(nullptr), DD_OK);
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, DummyDisplayTest, ::testing::Values(Path::Texture, Path::Surface),
                         PathName);

TEST_P(DummyDisplayTest, OverlayShowsItsPictureAtTheDestinationInsideTheClientArea) {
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

    Paint(setup.overlay, 64, 48, 32, kRed, kBlue);
    EXPECT_EQ(platform_testing::Uploads(), 1);

    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    RECT source = {0, 0, 64, 48};
    RECT destination = {origin.x + 20, origin.y + 30, origin.x + 84, origin.y + 78};
    // Placed while hidden, it changes nothing on the screen, and costs no present.
    const int beforePlacing = platform_testing::Presents();
    ASSERT_EQ(setup.overlay->UpdateOverlay(&source, setup.primary, &destination, 0, nullptr),
              DD_OK);
    EXPECT_EQ(platform_testing::Presents(), beforePlacing);
    EXPECT_THAT(PixelAt(window, 20 + 5, 30 + 5), IsWhite());
    ASSERT_EQ(
        setup.overlay->UpdateOverlay(&source, setup.primary, &destination, DDOVER_SHOW, nullptr),
        DD_OK);
    EXPECT_EQ(platform_testing::Presents(), beforePlacing + 1);
    EXPECT_THAT(PixelAt(window, 20 + 5, 30 + 5), IsRed());
    EXPECT_THAT(PixelAt(window, 20 + 58, 30 + 40), IsBlue());
    EXPECT_THAT(PixelAt(window, 19, 35), IsWhite()) << "left of the destination";
    EXPECT_THAT(PixelAt(window, 20 + 5, 29), IsWhite()) << "above the destination";
    EXPECT_THAT(PixelAt(window, 20 + 64, 35), IsWhite()) << "right of the destination";
    EXPECT_THAT(PixelAt(window, 20 + 5, 30 + 48), IsWhite()) << "below the destination";

    // A new frame is drawn where the overlay is, and nothing else changes.
    Paint(setup.overlay, 64, 48, 32, kBlue, kRed);
    EXPECT_EQ(platform_testing::Uploads(), 2);
    EXPECT_THAT(PixelAt(window, 20 + 5, 30 + 5), IsBlue());
    EXPECT_THAT(PixelAt(window, 20 + 58, 30 + 40), IsRed());
    EXPECT_THAT(PixelAt(window, 19, 35), IsWhite());
    // The same picture again costs neither an upload nor a present.
    const int presents = platform_testing::Presents();
    Paint(setup.overlay, 64, 48, 32, kBlue, kRed);
    EXPECT_EQ(platform_testing::Uploads(), 2);
    EXPECT_EQ(platform_testing::Presents(), presents);

    // Half of it left of the client area: only its right half shows, at x 0.
    destination = {origin.x - 32, origin.y + 30, origin.x + 32, origin.y + 78};
    ASSERT_EQ(setup.overlay->UpdateOverlay(&source, setup.primary, &destination, 0, nullptr),
              DD_OK);
    EXPECT_THAT(PixelAt(window, 0, 35), IsRed());
    EXPECT_THAT(PixelAt(window, 31, 35), IsRed());
    EXPECT_THAT(PixelAt(window, 32, 35), IsWhite());
    EXPECT_THAT(PixelAt(window, 70, 35), IsWhite()) << "where it was before";

    // Above the client area: the menu bar stays, the picture starts below it,
    // and so do the frames that follow.
    const int bar = platform_testing::MainMenuBar().height;
    ASSERT_GT(bar, 0);
    destination = {origin.x, origin.y - 24, origin.x + 64, origin.y + 24};
    ASSERT_EQ(setup.overlay->UpdateOverlay(&source, setup.primary, &destination, 0, nullptr),
              DD_OK);
    Paint(setup.overlay, 64, 48, 32, kRed, kBlue);
    EXPECT_THAT(PixelAt(window, 5, 0), IsRed()) << "the client area's first row";
    EXPECT_THAT(BarPixel(window, 5, bar - 1), IsMenuGrey()) << "the bar's last row";
    EXPECT_THAT(BarPixel(window, 5, 0), IsMenuGrey()) << "the bar's first row";

    ASSERT_EQ(setup.overlay->UpdateOverlay(nullptr, setup.primary, nullptr, DDOVER_HIDE, nullptr),
              DD_OK);
    EXPECT_THAT(PixelAt(window, 5, 35), IsWhite());
}

TEST_P(DummyDisplayTest, ColoursAreBt601LimitedRangeAtAnyHeight) {
    for (const int height : {48, 600}) {
        platform_testing::Reset();
        // What SDL would do by itself: BT.709 above 576 rows.
        SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_AUTOMATIC);
        ASSERT_NE(test_support::RegisterTestClass("TEST", true), 0);
        HWND window = test_support::CreateTestWindow("TEST", 64, height, true);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        test_support::DirectDrawSetup setup;
        setup.Create(window, 64, height);
        ASSERT_NE(setup.overlay, nullptr);
        Paint(setup.overlay, 64, height, 64, kSlate, kSlate);
        ASSERT_EQ(setup.ShowOnClientArea(window, 64, height), DD_OK);
        EXPECT_THAT(PixelAt(window, 30, height / 2), IsNear(86, 141, 195)) << height << " rows";
    }
}

TEST_P(DummyDisplayTest, ResizedWindowIsDrawnWholeAtItsNewSize) {
    HWND window = test_support::CreateTestWindow("TEST", 160, 120, true);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    test_support::DirectDrawSetup setup;
    setup.Create(window, 64, 48);
    ASSERT_NE(setup.overlay, nullptr);
    Paint(setup.overlay, 64, 48, 32, kRed, kBlue);
    ASSERT_EQ(setup.ShowOnClientArea(window, 64, 48), DD_OK);

    platform_testing::Resize(240, 200);
    EXPECT_THAT(PixelAt(window, 230, 190), IsWhite()) << "brush in the new part";
    EXPECT_THAT(PixelAt(window, 5, 5), IsRed());
    // A frame that comes before the size change is handled still fills the new part.
    // (The SDL window holds the menu bar too.)
    SDL_SetWindowSize(platform_internal::LookUpWindow(window)->sdlWindow, 300,
                      260 + platform_testing::MainMenuBar().height);
    Paint(setup.overlay, 64, 48, 32, kBlue, kRed);
    EXPECT_THAT(PixelAt(window, 290, 250), IsWhite());
    EXPECT_THAT(PixelAt(window, 5, 5), IsBlue());
}

// What the program gets back must not depend on the path: the same Lock
// descriptions and memory, the same UpdateOverlay results, the same caps.
std::vector<std::string> WhatTheProgramSees(Path path) {
    ForcePath(path);
    platform_testing::Reset();
    std::vector<std::string> seen;
    test_support::RegisterTestClass("TEST", true);
    HWND window = test_support::CreateTestWindow("TEST", 160, 120, true);
    ShowWindow(window, SW_SHOW);
    // The comparison means something only if each run took the path it forced.
    const platform_internal::PresentPath taken =
        platform_internal::LookUpWindow(window)->presenter->path;
    EXPECT_EQ(taken, path == Path::Texture ? platform_internal::PresentPath::Texture
                                           : platform_internal::PresentPath::Surface);
    test_support::DirectDrawSetup setup;
    setup.Create(window, 82, 46);
    if (!setup.overlay) return {"no overlay"};
    DDCAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(caps);
    seen.push_back("GetCaps " + std::to_string(setup.directDraw->GetCaps(&caps, nullptr)) + " " +
                   std::to_string(caps.dwCaps));
    for (int pass = 0; pass < 2; ++pass) {
        DDSURFACEDESC description = test_support::EmptyDescription();
        const HRESULT locked = setup.overlay->Lock(nullptr, &description, DDLOCK_WAIT, nullptr);
        const platform_testing::OverlayMemory memory = platform_testing::Overlay();
        seen.push_back("Lock " + std::to_string(locked) + " " + std::to_string(description.lPitch) +
                       " " + std::to_string(description.dwWidth) + "x" +
                       std::to_string(description.dwHeight) + " " +
                       std::to_string(description.lpSurface == memory.base) + " " +
                       std::string(memory.base, memory.base + memory.size));
        if (locked == DD_OK) {
            std::memset(description.lpSurface, 40 + pass, memory.size / 2);
            seen.push_back("Unlock " + std::to_string(setup.overlay->Unlock(nullptr)));
        }
    }
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    const RECT destinations[] = {{origin.x, origin.y, origin.x + 82, origin.y + 46},
                                 {origin.x - 40, origin.y - 20, origin.x + 42, origin.y + 26},
                                 {origin.x + 500, origin.y, origin.x + 582, origin.y + 46},
                                 {origin.x, origin.y, origin.x, origin.y + 46}};
    for (const RECT& destination : destinations) {
        RECT copy = destination;
        seen.push_back("UpdateOverlay " +
                       std::to_string(setup.overlay->UpdateOverlay(nullptr, setup.primary, &copy,
                                                                   DDOVER_SHOW, nullptr)));
    }
    return seen;
}

TEST(PresentPaths, TheProgramSeesTheSameOnEither) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const std::vector<std::string> texture = WhatTheProgramSees(Path::Texture);
    const std::vector<std::string> surface = WhatTheProgramSees(Path::Surface);
    platform_testing::Reset();
    unsetenv("SDL_RENDER_DRIVER");
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    ASSERT_GT(texture.size(), 5u);
    EXPECT_EQ(texture, surface);
}

// A Blt onto the primary surface shows at its place in the client area, exactly
// in its colours, until the window is painted again.
TEST_P(DummyDisplayTest, BlittedPictureShowsInTheClientArea) {
    HWND window = test_support::CreateTestWindow("TEST", 160, 120, true);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    test_support::DirectDrawSetup setup;
    setup.CreatePrimary(window);
    ASSERT_NE(setup.primary, nullptr);
    IDirectDraw2* directDraw = setup.directDraw;
    IDirectDrawSurface* primary = setup.primary;
    DDSURFACEDESC description;
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(directDraw->CreateClipper(0, &clipper, nullptr), DD_OK);
    ASSERT_EQ(clipper->SetHWnd(0, window), DD_OK);
    ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
    description = test_support::EmptyDescription();
    description.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    description.dwWidth = 64;
    description.dwHeight = 48;
    description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    IDirectDrawSurface* picture = nullptr;
    ASSERT_EQ(directDraw->CreateSurface(&description, &picture, nullptr), DD_OK);
    description = test_support::EmptyDescription();
    ASSERT_EQ(picture->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 48; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(description.lpSurface) +
                                                    y * description.lPitch);
        for (int x = 0; x < 64; ++x) row[x] = x < 32 ? 0xFE0000 : 0x0000FF;
    }
    ASSERT_EQ(picture->Unlock(nullptr), DD_OK);

    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    RECT destination = {origin.x + 20, origin.y + 30, origin.x + 84, origin.y + 78};
    ASSERT_EQ(primary->Blt(&destination, picture, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_THAT(PixelAt(window, 20, 30), IsNear(254, 0, 0));
    EXPECT_THAT(PixelAt(window, 83, 77), IsNear(0, 0, 255));
    EXPECT_THAT(PixelAt(window, 19, 35), IsWhite());
    EXPECT_THAT(PixelAt(window, 84, 35), IsWhite());

    platform_testing::Resize(160, 120);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    // A present after the paint shows the brush again.
    platform_internal::PresentWindow(*platform_internal::LookUpWindow(window));
    EXPECT_THAT(PixelAt(window, 20, 30), IsWhite());

    picture->Release();
    clipper->Release();
}

TEST_P(DummyDisplayTest, WaitMessageWithNothingToComeAbortsInsteadOfHanging) {
    HWND window = test_support::CreateTestWindow("TEST", 160, 120, true);
    ASSERT_NE(window, nullptr);
    EXPECT_DEATH(WaitMessage(), "WaitMessage would block forever");
}

}  // namespace

// A clip smaller than the overlay (the program copies a 320x240 picture into
// its 640x480 overlay): a new frame converts and sends only the tiles that
// changed, not the black border around the picture, and a change in the
// border still shows. Pixels put into the window surface by hand outside what
// changed stay.
TEST(PresentPaths, ANewFrameRedrawsOnlyWhatChangedOfTheOverlay) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ForcePath(Path::Surface);
    platform_testing::Reset();
    ASSERT_NE(test_support::RegisterTestClass("TEST", true), 0);
    HWND window = test_support::CreateTestWindow("TEST", 640, 480, true);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    test_support::DirectDrawSetup setup;
    setup.Create(window, 640, 480);
    ASSERT_NE(setup.overlay, nullptr);
    ASSERT_EQ(setup.ShowOnClientArea(window, 640, 480), DD_OK);
    const auto paint = [&](const RECT& area, Yuv colour) {
        DDSURFACEDESC description = test_support::EmptyDescription();
        ASSERT_EQ(setup.overlay->Lock(nullptr, &description, DDLOCK_WAIT, nullptr), DD_OK);
        auto* luma = static_cast<uint8_t*>(description.lpSurface);
        const int32_t pitch = description.lPitch;
        uint8_t* v = luma + pitch * 480;
        uint8_t* u = v + (pitch / 2) * 240;
        for (LONG y = area.top; y < area.bottom; ++y) {
            std::memset(luma + y * pitch + area.left, colour.y, area.right - area.left);
        }
        for (LONG y = area.top / 2; y < area.bottom / 2; ++y) {
            std::memset(v + y * (pitch / 2) + area.left / 2, colour.v,
                        (area.right - area.left) / 2);
            std::memset(u + y * (pitch / 2) + area.left / 2, colour.u,
                        (area.right - area.left) / 2);
        }
        ASSERT_EQ(setup.overlay->Unlock(nullptr), DD_OK);
    };
    const RECT picture = {0, 0, 320, 240};
    paint(picture, kRed);
    const auto pixel = [](int x, int y) {
        const uint32_t value = platform_testing::ClientPixel(x, y);
        return Rgb{int(value >> 16 & 0xFF), int(value >> 8 & 0xFF), int(value & 0xFF)};
    };
    ASSERT_THAT(pixel(100, 100), IsRed());
    // Marks by hand in the border: right of the picture and far from it.
    SDL_Surface* surface = SDL_GetWindowSurface(platform_internal::LookUpWindow(window)->sdlWindow);
    ASSERT_NE(surface, nullptr);
    const int bar = platform_testing::MainMenuBar().height;
    const Uint32 white = SDL_MapRGB(surface->format, 255, 255, 255);
    for (const SDL_Point& at : {SDL_Point{330, 100}, SDL_Point{500, 300}}) {
        const SDL_Rect mark = {at.x, at.y + bar, 2, 2};
        SDL_FillRect(surface, &mark, white);
    }
    paint(picture, kBlue);
    EXPECT_THAT(pixel(100, 100), IsBlue());
    EXPECT_THAT(pixel(330, 100), IsWhite()) << "the border right of the picture was drawn again";
    EXPECT_THAT(pixel(500, 300), IsWhite()) << "the border was drawn again";
    // A change in the border shows, and only its tile is drawn.
    paint(RECT{600, 400, 608, 408}, kRed);
    EXPECT_THAT(pixel(604, 404), IsRed());
    EXPECT_THAT(pixel(500, 300), IsWhite());
    platform_testing::Reset();
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
}

// The device nodes chose textures, but the GPU's renderer cannot be made (the
// dummy driver has none): the window surface shows the picture instead of
// SDL's software renderer.
TEST(PresentPaths, WithoutTheGpusRendererTheWindowSurfaceIsUsed) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ForcePath(Path::Texture);
    unsetenv("SDL_RENDER_DRIVER");
    platform_testing::Reset();
    test_support::RegisterTestClass("TEST", true);
    test_support::CreateTestWindow("TEST", 160, 120, true);  // video starts here
    platform_internal::GetState().gpuConverts = true;
    HWND window = test_support::CreateTestWindow("TEST", 160, 120, true);
    const platform_internal::Window* made = platform_internal::LookUpWindow(window);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->presenter->path, platform_internal::PresentPath::Surface);
    platform_testing::Reset();
}
