// OverlayDisplay on the platform layer's headless DirectDraw.
#include <PlatformTesting.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "OverlayDisplay.h"

namespace pt = platform_testing;

namespace {

std::string Cp932ToUtf8(const char* text) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) return "(no CP932 converter)";
    std::string in(text);
    std::string out(in.size() * 3 + 1, '\0');
    char* inPointer = in.data();
    size_t inLeft = in.size();
    char* outPointer = out.data();
    size_t outLeft = out.size();
    const size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    if (result == static_cast<size_t>(-1)) return "(not CP932)";
    out.resize(out.size() - outLeft);
    return out;
}

// The DirectDraw calls made so far, without reference counting and locks.
std::vector<std::string> SetUpCalls() {
    static const std::set<std::string> kSetUp = {"DirectDrawCreate", "QueryInterface", "GetCaps",
                                                 "SetCooperativeLevel", "CreateSurface"};
    std::vector<std::string> calls;
    for (const std::string& call : pt::Calls())
        if (kSetUp.count(call)) calls.push_back(call);
    return calls;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + "}";
}

constexpr uint32_t kBrush = 0xFFFFFF;  // the class brush of the test window

// The message Init raised for a 640 x 480 overlay, or null.
const char* InitError(OverlayDisplay& display, HWND window) {
    try {
        display.Init(window, 640, 480);
    } catch (const char* message) {
        return message;
    }
    return nullptr;
}

// A headless window of class "Test" with a 640 x 480 client area and no menu.
HWND MakeWindow() {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = "Test";
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, "Test", "", 0, CW_USEDEFAULT, CW_USEDEFAULT, 656, 519, nullptr,
                                  nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    return window;
}

class OverlayDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        pt::Reset();
        pt::UseHeadless(true);
    }
    void TearDown() override { pt::Reset(); }
};

TEST_F(OverlayDisplayTest, InitCreatesTheOverlayAndDestructionReleasesEverything) {
    {
        OverlayDisplay display;
        EXPECT_FALSE(display.ready);
        display.Init(nullptr, 640, 480);
        EXPECT_TRUE(display.ready);
        // The temporary IDirectDraw is gone: one DirectDraw object and two surfaces.
        EXPECT_EQ(pt::LiveInterfaces(), 3);
        const pt::OverlayMemory overlay = pt::Overlay();
        ASSERT_NE(overlay.base, nullptr);
        EXPECT_EQ(overlay.width, 640u);
        EXPECT_EQ(overlay.height, 480u);
        const std::vector<std::string> expected = {"DirectDrawCreate", "QueryInterface",
                                                   "GetCaps",          "SetCooperativeLevel",
                                                   "CreateSurface",    "CreateSurface"};
        EXPECT_EQ(SetUpCalls(), expected);
    }
    EXPECT_EQ(pt::LiveInterfaces(), 0);
}

TEST_F(OverlayDisplayTest, DestructionWithoutInitReleasesNothing) {
    { OverlayDisplay display; }
    EXPECT_EQ(pt::Calls().size(), 0u);
}

struct SetUpFailure {
    pt::Call call;
    const char* message;  // UTF-8
    int heldAfterwards;
    bool overlays = true;
};
void PrintTo(const SetUpFailure& c, std::ostream* out) {
    *out << c.message << (c.overlays ? "" : " (blit path)");
}

class OverlayDisplayFailureTest : public OverlayDisplayTest,
                                  public ::testing::WithParamInterface<SetUpFailure> {};

TEST_P(OverlayDisplayFailureTest, ThrowsItsMessageAndKeepsWhatWasObtained) {
    const SetUpFailure& failure = GetParam();
    pt::SetOverlaySupport(failure.overlays);
    HWND window = MakeWindow();
    pt::FailCall(failure.call, DDERR_GENERIC);
    {
        OverlayDisplay display;
        const char* thrown = InitError(display, window);
        ASSERT_NE(thrown, nullptr) << "Init did not throw";
        EXPECT_EQ(Cp932ToUtf8(thrown), failure.message);
        EXPECT_FALSE(display.ready);
        EXPECT_EQ(pt::LiveInterfaces(), failure.heldAfterwards);
    }
    EXPECT_EQ(pt::LiveInterfaces(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EverySetUpStep, OverlayDisplayFailureTest,
    ::testing::Values(
        SetUpFailure{pt::Call::DirectDrawCreate, "DirectDrawCreateに失敗しました", 0},
        SetUpFailure{pt::Call::QueryInterface, "IID_IDirectDraw2の取得に失敗しました", 0},
        SetUpFailure{pt::Call::GetCaps, "GetCapsの呼び出しに失敗しました", 1},
        SetUpFailure{pt::Call::SetCooperativeLevel, "協調レベルの設定に失敗しました", 1},
        SetUpFailure{pt::Call::CreatePrimarySurface, "プライマリサーフェイスの作成に失敗しました",
                     1},
        SetUpFailure{pt::Call::CreateOverlaySurface, "オーバーレイサーフェスの作成に失敗しました",
                     2},
        // Without overlays the clipper belongs to the primary surface's set-up and
        // the RGB surface stands in for the overlay.
        SetUpFailure{pt::Call::SetCooperativeLevel, "協調レベルの設定に失敗しました", 1, false},
        SetUpFailure{pt::Call::CreatePrimarySurface, "プライマリサーフェイスの作成に失敗しました",
                     1, false},
        SetUpFailure{pt::Call::CreateClipper, "プライマリサーフェイスの作成に失敗しました", 2,
                     false},
        SetUpFailure{pt::Call::SetHWnd, "プライマリサーフェイスの作成に失敗しました", 3, false},
        SetUpFailure{pt::Call::SetClipper, "プライマリサーフェイスの作成に失敗しました", 3, false},
        SetUpFailure{pt::Call::CreateOffscreenSurface, "オーバーレイサーフェスの作成に失敗しました",
                     3, false}));

TEST_F(OverlayDisplayTest, ShowAndMoveToKeepTheOverlaySizeAndTheShownFlag) {
    OverlayDisplay display;
    display.Init(nullptr, 320, 240);  // the surface takes this size, the rectangles do not
    ASSERT_TRUE(display.ready);
    EXPECT_EQ(pt::Overlay().width, 320u);
    EXPECT_EQ(pt::Overlay().height, 240u);

    // The platform may refuse a source larger than the surface; that is ignored.
    display.Show(true);
    display.MoveTo(108, 151);
    display.Show(true);        // again: where it is, flags unchanged
    display.MoveTo(-50, 900);  // reaching off the screen: passed as it is
    display.Show(false);
    display.MoveTo(5, 6);

    struct Expected {
        RECT dst;
        DWORD flags;
    };
    const Expected expected[] = {
        {{0, 0, 640, 480}, DDOVER_SHOW},      {{108, 151, 748, 631}, DDOVER_SHOW},
        {{108, 151, 748, 631}, DDOVER_SHOW},  {{-50, 900, 590, 1380}, DDOVER_SHOW},
        {{-50, 900, 590, 1380}, DDOVER_HIDE}, {{5, 6, 645, 486}, DDOVER_HIDE},
    };
    const std::vector<pt::OverlayUpdate>& updates = pt::OverlayUpdates();
    ASSERT_EQ(updates.size(), std::size(expected));
    for (size_t i = 0; i < updates.size(); ++i) {
        SCOPED_TRACE("update " + std::to_string(i));
        EXPECT_TRUE(SameRect(updates[i].src, RECT{0, 0, 640, 480})) << Describe(updates[i].src);
        EXPECT_TRUE(SameRect(updates[i].dst, expected[i].dst)) << Describe(updates[i].dst);
        EXPECT_EQ(updates[i].flags, expected[i].flags);
        EXPECT_TRUE(updates[i].destIsPrimary);
        EXPECT_TRUE(updates[i].fxGiven);
    }
}

TEST_F(OverlayDisplayTest, ShowAndMoveToHandBackTheUpdateResult) {
    OverlayDisplay display;
    display.Init(nullptr, 640, 480);
    EXPECT_EQ(display.Show(true), DD_OK);
    EXPECT_EQ(display.MoveTo(1, 2), DD_OK);
    pt::FailCall(pt::Call::UpdateOverlay, DDERR_GENERIC);
    EXPECT_EQ(display.Show(true), DDERR_GENERIC);
    EXPECT_EQ(display.MoveTo(1, 2), DDERR_GENERIC);
    pt::FailCall(pt::Call::Unlock, DDERR_GENERIC);
    EXPECT_EQ(display.Unlock(), DDERR_GENERIC);
}

TEST_F(OverlayDisplayTest, LockYieldsTheOverlayMemory) {
    OverlayDisplay display;
    display.Init(nullptr, 640, 480);
    pt::SetLockBusyTime(5);  // fails without DDLOCK_WAIT
    uint32_t height = 0, width = 0;
    int32_t pitch = 0;
    void* surface = nullptr;
    ASSERT_TRUE(display.Lock(height, width, pitch, surface));
    const pt::OverlayMemory overlay = pt::Overlay();
    EXPECT_EQ(height, 480u);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(pitch, overlay.pitch);
    EXPECT_EQ(surface, overlay.base);
    std::memset(surface, 200, static_cast<size_t>(pitch));  // the first row of Y
    EXPECT_EQ(display.Unlock(), DD_OK);
    EXPECT_EQ(pt::Overlay().base[pitch - 1], 200);
}

TEST_F(OverlayDisplayTest, FailedLockLeavesTheOutParametersAlone) {
    OverlayDisplay display;
    display.Init(nullptr, 640, 480);
    pt::FailCall(pt::Call::Lock, DDERR_GENERIC);
    uint32_t height = 11, width = 22;
    int32_t pitch = -33;
    int marker;
    void* surface = &marker;
    EXPECT_FALSE(display.Lock(height, width, pitch, surface));
    EXPECT_EQ(height, 11u);
    EXPECT_EQ(width, 22u);
    EXPECT_EQ(pitch, -33);
    EXPECT_EQ(surface, &marker);
}

struct LostSurfaceCase {
    const char* name;
    bool (*use)(OverlayDisplay&);  // the call that meets the lost surfaces: true if it worked
};
void PrintTo(const LostSurfaceCase& c, std::ostream* out) { *out << c.name; }

class OverlayDisplayLostSurfaceTest : public OverlayDisplayTest,
                                      public ::testing::WithParamInterface<LostSurfaceCase> {};

// Each restores both surfaces and shows the overlay again where it was.
TEST_P(OverlayDisplayLostSurfaceTest, RestoresAndShowsTheOverlayAgain) {
    OverlayDisplay display;
    display.Init(nullptr, 640, 480);
    display.Show(true);
    display.MoveTo(108, 151);
    pt::LoseSurfaces();

    pt::FailCall(pt::Call::Restore, DDERR_GENERIC);  // not yet: the lock screen is up
    EXPECT_FALSE(GetParam().use(display));
    EXPECT_TRUE(pt::ShownOverlays().empty());
    pt::FailCall(pt::Call::Restore, DD_OK);
    EXPECT_TRUE(GetParam().use(display));

    const std::vector<pt::ShownOverlay> shown = pt::ShownOverlays();
    ASSERT_EQ(shown.size(), 1u) << "the restored overlay is not on the screen";
    EXPECT_TRUE(SameRect(shown[0].screen, RECT{108, 151, 748, 631})) << Describe(shown[0].screen);
    // Nothing is lost any more.
    uint32_t height = 0, width = 0;
    int32_t pitch = 0;
    void* surface = nullptr;
    ASSERT_TRUE(display.Lock(height, width, pitch, surface));
    EXPECT_EQ(display.Unlock(), DD_OK);
    EXPECT_EQ(display.MoveTo(108, 151), DD_OK);
}

INSTANTIATE_TEST_SUITE_P(Calls, OverlayDisplayLostSurfaceTest,
                         ::testing::Values(LostSurfaceCase{"Lock",
                                                           [](OverlayDisplay& display) {
                                                               uint32_t height = 0, width = 0;
                                                               int32_t pitch = 0;
                                                               void* surface = nullptr;
                                                               if (!display.Lock(height, width,
                                                                                 pitch, surface)) {
                                                                   return false;
                                                               }
                                                               display.Unlock();
                                                               return true;
                                                           }},
                                           LostSurfaceCase{"MoveTo",
                                                           [](OverlayDisplay& display) {
                                                               return display.MoveTo(108, 151) ==
                                                                      DD_OK;
                                                           }}),
                         [](const ::testing::TestParamInfo<LostSurfaceCase>& test) {
                             return std::string(test.param.name);
                         });
// The blit path: no overlay in the driver.

constexpr uint32_t kRed = 0xFE0000;  // the patch colours of the test pictures
constexpr uint32_t kBlue = 0x0000FF;

class BlitPathTest : public OverlayDisplayTest {
protected:
    void SetUp() override {
        OverlayDisplayTest::SetUp();
        pt::SetOverlaySupport(false);
        window = MakeWindow();
        ASSERT_NE(window, nullptr);
        POINT corner = {0, 0};
        ClientToScreen(window, &corner);
        client = corner;
    }

    // Writes a picture into the locked memory: the left half red, the right
    // half blue (BT.601 video levels; swapped, the other way round), the first
    // two rows grey.
    void Play(OverlayDisplay& display, bool swapped = false) {
        uint32_t height = 0, width = 0;
        int32_t pitch = 0;
        void* surface = nullptr;
        ASSERT_TRUE(display.Lock(height, width, pitch, surface));
        ASSERT_EQ(width, 640u);
        ASSERT_EQ(height, 480u);
        uint8_t* luma = static_cast<uint8_t*>(surface);
        uint8_t* v = luma + static_cast<size_t>(pitch) * height;
        uint8_t* u = v + static_cast<size_t>(pitch / 2) * (height / 2);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                luma[y * pitch + x] = y < 2 ? 126 : (x < width / 2) != swapped ? 81 : 41;
        for (uint32_t y = 0; y < height / 2; ++y)
            for (uint32_t x = 0; x < width / 2; ++x) {
                const bool left = (x < width / 4) != swapped;
                const bool grey = y == 0;
                u[y * (pitch / 2) + x] = grey ? 128 : left ? 90 : 240;
                v[y * (pitch / 2) + x] = grey ? 128 : left ? 240 : 110;
            }
        EXPECT_EQ(display.Unlock(), DD_OK);
    }

    HWND window = nullptr;
    POINT client = {0, 0};
};

TEST_F(BlitPathTest, InitSetsUpAClippedPrimaryAndAnRgbSurface) {
    for (bool videoMemory : {true, false}) {
        SCOPED_TRACE(videoMemory ? "video memory" : "system memory only");
        pt::SetVideoMemory(videoMemory);
        {
            OverlayDisplay display;
            display.Init(window, 640, 480);
            EXPECT_TRUE(display.ready);
            // DirectDraw, primary, clipper, RGB surface; never a YV12 surface.
            EXPECT_EQ(pt::LiveInterfaces(), 4);
            EXPECT_EQ(pt::Overlay().base, nullptr);
            uint32_t height = 0, width = 0;
            int32_t pitch = 0;
            void* surface = nullptr;
            ASSERT_TRUE(display.Lock(height, width, pitch, surface));
            EXPECT_EQ(pitch % 2, 0);
            EXPECT_GE(pitch, 640);
            const uint8_t* bytes = static_cast<const uint8_t*>(surface);
            EXPECT_EQ(bytes[0], 16) << "black until the first frame";
            EXPECT_EQ(bytes[static_cast<size_t>(pitch) * 480], 128);
            display.Unlock();
            EXPECT_TRUE(pt::Blits().empty()) << "nothing is drawn before it is shown and placed";
        }
        EXPECT_EQ(pt::LiveInterfaces(), 0);
    }
}

TEST_F(BlitPathTest, FramesAreConvertedAndBlittedToTheClientArea) {
    OverlayDisplay display;
    display.Init(window, 640, 480);
    EXPECT_EQ(display.Show(true), DD_OK);
    EXPECT_EQ(display.MoveTo(client.x, client.y), DD_OK);
    EXPECT_EQ(pt::ClientPixel(100, 200), 0x000000u) << "black before the first frame";
    Play(display);

    ASSERT_FALSE(pt::Blits().empty());
    const pt::Blit& last = pt::Blits().back();
    EXPECT_TRUE(SameRect(last.dst, RECT{client.x, client.y, client.x + 640, client.y + 480}))
        << Describe(last.dst);
    EXPECT_TRUE(SameRect(last.src, RECT{0, 0, 640, 480})) << Describe(last.src);
    EXPECT_TRUE(last.toPrimary);
    EXPECT_TRUE(last.clipped);
    EXPECT_EQ(last.result, DD_OK);
    EXPECT_EQ(pt::ClientPixel(0, 0), 0x808080u);
    EXPECT_EQ(pt::ClientPixel(639, 1), 0x808080u);
    EXPECT_EQ(pt::ClientPixel(0, 2), kRed);
    EXPECT_EQ(pt::ClientPixel(319, 479), kRed);
    EXPECT_EQ(pt::ClientPixel(320, 2), kBlue);
    EXPECT_EQ(pt::ClientPixel(639, 479), kBlue);

    // The brush erases it when the window is painted; Repaint draws it again.
    pt::Resize(640, 480);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    EXPECT_EQ(pt::Blitted().painted.right, 0) << "erased by the brush";
    EXPECT_EQ(display.Repaint(), DD_OK);
    EXPECT_EQ(pt::ClientPixel(0, 2), kRed);

    // Hidden: frames are kept but not drawn.
    const size_t blits = pt::Blits().size();
    EXPECT_EQ(display.Show(false), DD_OK);
    Play(display, true);
    EXPECT_EQ(display.Repaint(), DD_OK);
    EXPECT_EQ(pt::Blits().size(), blits);
    EXPECT_EQ(display.Show(true), DD_OK);
    EXPECT_EQ(pt::ClientPixel(0, 2), kBlue) << "the frame played while hidden";
}

// A pass that copied no frame leaves the picture as it was: nothing is converted
// or drawn again; a changed picture is, and a failed blit is retried.
TEST_F(BlitPathTest, UnlockDrawsOnlyANewPicture) {
    OverlayDisplay display;
    display.Init(window, 640, 480);
    display.Show(true);
    display.MoveTo(client.x, client.y);
    Play(display);
    const size_t blits = pt::Blits().size();
    const std::vector<std::string> calls = pt::Calls();
    uint32_t height = 0, width = 0;
    int32_t pitch = 0;
    void* surface = nullptr;
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(display.Lock(height, width, pitch, surface));
        EXPECT_EQ(display.Unlock(), DD_OK);
    }
    EXPECT_EQ(pt::Blits().size(), blits);
    EXPECT_EQ(pt::Calls().size(), calls.size()) << "not even the RGB surface is locked";

    ASSERT_TRUE(display.Lock(height, width, pitch, surface));
    static_cast<uint8_t*>(surface)[static_cast<size_t>(pitch) * 100 + 600] = 235;
    pt::FailCall(pt::Call::Blt, DDERR_GENERIC);
    EXPECT_EQ(display.Unlock(), DDERR_GENERIC);
    pt::FailCall(pt::Call::Blt, DD_OK);
    ASSERT_TRUE(display.Lock(height, width, pitch, surface));
    EXPECT_EQ(display.Unlock(), DD_OK);
    EXPECT_EQ(pt::Blits().size(), blits + 2);
    EXPECT_EQ(pt::ClientPixel(600, 100), 0xE2E2FFu) << "luma 235 on the blue patch";
    EXPECT_EQ(pt::ClientPixel(601, 100), kBlue);
}

struct Placement {
    const char* name;
    POINT corner;  // of the client area on the 1280 x 1024 screen
    RECT dst;      // the Blt's rectangles, or an empty dst for no Blt
    RECT src;
};
void PrintTo(const Placement& c, std::ostream* out) { *out << c.name; }

class BlitPlacementTest : public BlitPathTest, public ::testing::WithParamInterface<Placement> {};

// Blt refuses a destination that reaches off the screen within the window (a
// window dragged past an edge), so the rectangle is cut to the screen and the
// source in proportion.
TEST_P(BlitPlacementTest, TheDestinationIsCutToTheScreen) {
    const Placement& c = GetParam();
    OverlayDisplay display;
    display.Init(window, 640, 480);
    Play(display);
    display.Show(true);
    pt::MoveWindowTo(c.corner.x, c.corner.y);
    EXPECT_EQ(display.MoveTo(c.corner.x, c.corner.y), DD_OK);
    if (c.dst.right == c.dst.left) {
        EXPECT_TRUE(pt::Blits().empty());
        return;
    }
    ASSERT_EQ(pt::Blits().size(), 1u);
    const pt::Blit& blit = pt::Blits()[0];
    EXPECT_EQ(blit.result, DD_OK);
    EXPECT_TRUE(SameRect(blit.dst, c.dst)) << Describe(blit.dst);
    EXPECT_TRUE(SameRect(blit.src, c.src)) << Describe(blit.src);
    // The visible part shows the picture where it belongs, to the pixel: the
    // columns either side of the cut and of the red and blue halves' border.
    const LONG left = c.dst.left - c.corner.x;
    const LONG right = c.dst.right - c.corner.x;
    const LONG row = c.dst.top - c.corner.y + 2;
    EXPECT_EQ(pt::ClientPixel(left, row), left < 320 ? kRed : kBlue);
    EXPECT_EQ(pt::ClientPixel(right - 1, row), right - 1 < 320 ? kRed : kBlue);
    if (left > 0) {
        EXPECT_EQ(pt::ClientPixel(left - 1, row), kBrush);
    }
    if (right < 640) {
        EXPECT_EQ(pt::ClientPixel(right, row), kBrush);
    }
    if (left <= 319 && right > 320) {
        EXPECT_EQ(pt::ClientPixel(319, row), kRed);
        EXPECT_EQ(pt::ClientPixel(320, row), kBlue);
    }
    const LONG bottom = c.dst.bottom - c.corner.y;
    EXPECT_EQ(pt::ClientPixel(left, bottom - 1), left < 320 ? kRed : kBlue);
    if (bottom < 480) {
        EXPECT_EQ(pt::ClientPixel(left, bottom), kBrush);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corners, BlitPlacementTest,
    ::testing::Values(
        Placement{"Inside", {100, 200}, {100, 200, 740, 680}, {0, 0, 640, 480}},
        Placement{"OffTheLeft", {-400, 10}, {0, 10, 240, 490}, {400, 0, 640, 480}},
        Placement{"OffTheTop", {10, -30}, {10, 0, 650, 450}, {0, 30, 640, 480}},
        Placement{"OffTheRightAndBottom", {1000, 900}, {1000, 900, 1280, 1024}, {0, 0, 280, 124}},
        Placement{"OneColumnLeft", {1279, 0}, {1279, 0, 1280, 480}, {0, 0, 1, 480}},
        Placement{"Gone", {-700, 10}, {0, 0, 0, 0}, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<Placement>& test) { return std::string(test.param.name); });

struct DepthCase {
    int depth;
    int levels;  // a channel's step on such a screen, in 8-bit levels
};
void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.depth << "-bit screen"; }

// Each channel within the converter's 2 levels plus the screen's own step.
bool Near(uint32_t shown, uint32_t expected, int levels) {
    for (int shift : {0, 8, 16}) {
        const int difference = static_cast<int>((shown >> shift) & 0xFF) -
                               static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(difference) > levels + 2) return false;
    }
    return true;
}

class BlitDepthTest : public BlitPathTest, public ::testing::WithParamInterface<DepthCase> {};

// Blt does not convert formats: the RGB surface is made in the screen's, and
// the picture shows there as on a 32-bit screen, to that format's precision.
TEST_P(BlitDepthTest, TheRgbSurfaceTakesTheScreensFormat) {
    const DepthCase& c = GetParam();
    pt::SetScreenDepth(c.depth);
    OverlayDisplay display;
    display.Init(window, 640, 480);
    ASSERT_TRUE(display.ready);
    display.Show(true);
    display.MoveTo(client.x, client.y);
    Play(display);
    ASSERT_FALSE(pt::Blits().empty());
    EXPECT_EQ(pt::Blits().back().result, DD_OK);
    for (const POINT& at : {POINT{0, 2}, POINT{319, 479}}) {
        EXPECT_PRED3(Near, pt::ClientPixel(at.x, at.y), kRed, c.levels) << at.x << ", " << at.y;
    }
    for (const POINT& at : {POINT{320, 2}, POINT{639, 479}}) {
        EXPECT_PRED3(Near, pt::ClientPixel(at.x, at.y), kBlue, c.levels) << at.x << ", " << at.y;
    }
    EXPECT_PRED3(Near, pt::ClientPixel(0, 0), 0x808080u, c.levels);
}

INSTANTIATE_TEST_SUITE_P(Depths, BlitDepthTest,
                         ::testing::Values(DepthCase{32, 0}, DepthCase{24, 0}, DepthCase{16, 8},
                                           DepthCase{15, 8}, DepthCase{30, 0}),
                         [](const ::testing::TestParamInfo<DepthCase>& param) {
                             return "Depth" + std::to_string(param.param.depth);
                         });

// An 8-bit palette screen cannot be served: a message, never a black window.
TEST_F(BlitPathTest, APaletteScreenIsRefusedWithItsMessage) {
    pt::SetScreenDepth(8);
    {
        OverlayDisplay display;
        const char* thrown = InitError(display, window);
        ASSERT_NE(thrown, nullptr) << "Init did not throw";
        EXPECT_EQ(Cp932ToUtf8(thrown), "画面のピクセル形式に対応していません");
        EXPECT_FALSE(display.ready);
        EXPECT_EQ(pt::LiveInterfaces(), 3) << "DirectDraw, the primary and its clipper";
    }
    EXPECT_EQ(pt::LiveInterfaces(), 0);

    // With overlays the hardware composes the picture: any screen will do.
    pt::SetOverlaySupport(true);
    OverlayDisplay display;
    display.Init(window, 640, 480);
    EXPECT_TRUE(display.ready);
}

// A Blt that keeps failing ends playback with its message; failures of lost
// surfaces, which come back, and failures between successes do not.
TEST_F(BlitPathTest, ABltThatKeepsFailingThrowsItsMessage) {
    OverlayDisplay display;
    display.Init(window, 640, 480);
    display.Show(true);
    display.MoveTo(client.x, client.y);
    uint32_t height = 0, width = 0;
    int32_t pitch = 0;
    void* surface = nullptr;
    const auto pass = [&](uint8_t luma) {
        EXPECT_TRUE(display.Lock(height, width, pitch, surface));
        static_cast<uint8_t*>(surface)[0] = luma;
        return display.Unlock();
    };

    pt::FailCall(pt::Call::Blt, DDERR_SURFACELOST);
    for (int n = 0; n < 100; ++n) EXPECT_EQ(pass(static_cast<uint8_t>(n)), DDERR_SURFACELOST);
    for (int round = 0; round < 3; ++round) {
        pt::FailCall(pt::Call::Blt, DDERR_GENERIC);
        for (int n = 0; n < 9; ++n) EXPECT_EQ(pass(static_cast<uint8_t>(n)), DDERR_GENERIC);
        pt::FailCall(pt::Call::Blt, DD_OK);
        EXPECT_EQ(pass(static_cast<uint8_t>(198 + round)), DD_OK);
    }
    EXPECT_PRED3(Near, pt::ClientPixel(0, 0), 0xD6D6D6u, 0) << "luma 200 shows once a Blt works";

    pt::FailCall(pt::Call::Blt, DDERR_GENERIC);
    for (int n = 0; n < 9; ++n) EXPECT_EQ(pass(static_cast<uint8_t>(n)), DDERR_GENERIC);
    // Passes that copy nothing new try again too: the picture has not reached the screen.
    const char* thrown = nullptr;
    try {
        EXPECT_TRUE(display.Lock(height, width, pitch, surface));
        display.Unlock();
    } catch (const char* message) {
        thrown = message;
    }
    ASSERT_NE(thrown, nullptr) << "the 10th failure in a row did not throw";
    EXPECT_EQ(Cp932ToUtf8(thrown), "Bltの呼び出しに失敗しました");
}

// A lost surface is restored and the picture converted again: what the
// restored surface holds (0xCD bytes here) never reaches the screen.
TEST_F(BlitPathTest, LostSurfacesAreRestoredAndThePictureDrawnAgain) {
    for (bool videoMemory : {true, false}) {
        SCOPED_TRACE(videoMemory ? "video memory" : "system memory");
        pt::SetVideoMemory(videoMemory);
        OverlayDisplay display;
        display.Init(window, 640, 480);
        display.Show(true);
        display.MoveTo(client.x, client.y);
        Play(display);

        pt::LoseSurfaces();
        EXPECT_EQ(display.Repaint(), DD_OK);
        EXPECT_EQ(pt::Blits().back().result, DD_OK);
        EXPECT_EQ(pt::ClientPixel(0, 2), kRed);
        EXPECT_EQ(pt::ClientPixel(639, 479), kBlue);

        pt::LoseSurfaces();
        Play(display, true);  // the next frame, locked and unlocked as the loop does
        EXPECT_EQ(pt::Blits().back().result, DD_OK);
        EXPECT_EQ(pt::ClientPixel(0, 2), kBlue);
        EXPECT_EQ(pt::ClientPixel(639, 479), kRed);

        // A lasting failure is handed back, not hidden.
        pt::FailCall(pt::Call::Blt, DDERR_SURFACELOST);
        EXPECT_EQ(display.Repaint(), DDERR_SURFACELOST);
        pt::FailCall(pt::Call::Blt, DD_OK);
    }
}

constexpr HRESULT kWrongMode = static_cast<HRESULT>(0x8876024B);  // DDERR_WRONGMODE

class DisplayModeChangeTest : public BlitPathTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        BlitPathTest::SetUp();
        pt::SetOverlaySupport(GetParam());
        display.Init(window, 640, 480);
        display.MoveTo(client.x, client.y);
        display.Show(true);
        Play(display);
    }

    // The picture on the client area: red left and blue right, or swapped.
    void ExpectPicture(bool swapped, int levels) {
        const uint32_t left = swapped ? kBlue : kRed, right = swapped ? kRed : kBlue;
        EXPECT_PRED3(Near, pt::ClientPixel(0, 2), left, levels);
        EXPECT_PRED3(Near, pt::ClientPixel(639, 479), right, levels);
    }

    OverlayDisplay display;
};

// No surface survives a display-mode change (Restore answers DDERR_WRONGMODE):
// a move meets them and makes nothing; the repaint that follows a change
// (blit path) or the next frame makes them again, in the new format, and shows
// where the window is.
TEST_P(DisplayModeChangeTest, ThePictureGoesOnAfterAChangeTo16BitsAndBack) {
    const int live = pt::LiveInterfaces();
    bool swapped = false;
    for (int depth : {16, 32}) {
        SCOPED_TRACE(std::to_string(depth) + " bits");
        pt::ChangeDisplayMode(depth);
        EXPECT_EQ(display.MoveTo(client.x, client.y), kWrongMode);
        EXPECT_EQ(display.Repaint(), DD_OK);
        if (!GetParam()) ExpectPicture(swapped, 8);  // the picture it had
        swapped = !swapped;
        Play(display, swapped);
        EXPECT_TRUE(display.ready);
        ExpectPicture(swapped, 8);
        EXPECT_EQ(pt::LiveInterfaces(), live) << "the old surfaces are given back";
        // Nothing is lost any more.
        EXPECT_EQ(display.MoveTo(client.x, client.y), DD_OK);
        EXPECT_EQ(display.Repaint(), DD_OK);
        ExpectPicture(swapped, 8);
    }
}

// A palette: the overlay does not mind it, the blit path cannot serve it and
// says so, as Init does.
TEST_P(DisplayModeChangeTest, AChangeTo8BitsStopsOnlyTheBlitPath) {
    pt::ChangeDisplayMode(8);
    const char* thrown = nullptr;
    try {
        Play(display, true);
    } catch (const char* message) {
        thrown = message;
    }
    if (GetParam()) {
        EXPECT_EQ(thrown, nullptr);
        EXPECT_TRUE(display.ready);
        ExpectPicture(true, 0);
    } else {
        ASSERT_NE(thrown, nullptr) << "no message";
        EXPECT_EQ(Cp932ToUtf8(thrown), "画面のピクセル形式に対応していません");
        EXPECT_FALSE(display.ready);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DisplayModeChangeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "Overlay" : "Blit");
                         });

}  // namespace
