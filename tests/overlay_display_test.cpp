// OverlayDisplay on the platform layer's headless DirectDraw.
#include <PlatformTesting.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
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

TEST_F(OverlayDisplayTest, WithoutOverlaySupportOnlyTheDirectDrawObjectIsHeld) {
    pt::SetOverlaySupport(false);
    {
        OverlayDisplay display;
        display.Init(nullptr, 640, 480);  // no error
        EXPECT_FALSE(display.ready);
        EXPECT_EQ(pt::LiveInterfaces(), 1);
        EXPECT_EQ(pt::Overlay().base, nullptr);
        const std::vector<std::string> expected = {"DirectDrawCreate", "QueryInterface", "GetCaps"};
        EXPECT_EQ(SetUpCalls(), expected);
    }
    EXPECT_EQ(pt::LiveInterfaces(), 0);
}

struct SetUpFailure {
    pt::Call call;
    const char* message;  // UTF-8
    int heldAfterwards;
};
void PrintTo(const SetUpFailure& c, std::ostream* out) { *out << c.message; }

class OverlayDisplayFailureTest : public OverlayDisplayTest,
                                  public ::testing::WithParamInterface<SetUpFailure> {};

TEST_P(OverlayDisplayFailureTest, ThrowsItsMessageAndKeepsWhatWasObtained) {
    const SetUpFailure& failure = GetParam();
    pt::FailCall(failure.call, DDERR_GENERIC);
    {
        OverlayDisplay display;
        const char* thrown = nullptr;
        try {
            display.Init(nullptr, 640, 480);
        } catch (const char* message) {
            thrown = message;
        }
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
                     2}));

TEST_F(OverlayDisplayTest, ShowAndMoveToKeepTheOverlaySizeAndTheShownFlag) {
    OverlayDisplay display;
    display.Init(nullptr, 320, 240);  // the surface takes this size, the rectangles do not
    ASSERT_TRUE(display.ready);
    EXPECT_EQ(pt::Overlay().width, 320u);
    EXPECT_EQ(pt::Overlay().height, 240u);

    // The platform may refuse a source larger than the surface; that is ignored.
    display.Show(true);
    display.MoveTo(108, 151);
    display.Show(true);        // again: back to the screen's corner, flags unchanged
    display.MoveTo(-50, 900);  // reaching off the screen: passed as it is
    display.Show(false);
    display.MoveTo(5, 6);

    struct Expected {
        RECT dst;
        DWORD flags;
    };
    const Expected expected[] = {
        {{0, 0, 640, 480}, DDOVER_SHOW}, {{108, 151, 748, 631}, DDOVER_SHOW},
        {{0, 0, 640, 480}, DDOVER_SHOW}, {{-50, 900, 590, 1380}, DDOVER_SHOW},
        {{0, 0, 640, 480}, DDOVER_HIDE}, {{5, 6, 645, 486}, DDOVER_HIDE},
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
    pt::FailCall(pt::Call::Restore, DD_OK);
    EXPECT_TRUE(GetParam().use(display));

    const std::vector<pt::OverlayUpdate>& updates = pt::OverlayUpdates();
    ASSERT_FALSE(updates.empty());
    EXPECT_TRUE(SameRect(updates.back().dst, RECT{108, 151, 748, 631}))
        << Describe(updates.back().dst);
    EXPECT_EQ(updates.back().flags, DDOVER_SHOW);
    const std::vector<std::string> calls = pt::Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Restore"), 3)
        << "primary twice, overlay once";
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
                         [](const ::testing::TestParamInfo<LostSurfaceCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
