// WinMain: start-up, the playback loop on the virtual clock, its states and
// shutdown. Each run happens in a fresh child process (WinMain uses static
// objects that live for one run) whose working directory holds the test.ogg.
#include <FramePattern.h>
#include <OggMaker.h>
#include <PlatformTesting.h>
#include <ddraw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "resource.h"

namespace pt = platform_testing;

namespace {

constexpr uint32_t kPictureWidth = 64;
constexpr uint32_t kPictureHeight = 48;
constexpr int kClipFrames = 10;  // 25 fps: frame n is due at n * 40 ms
constexpr int kChecksFailed = 100;
constexpr int kSpinLimit = 100000;  // idle passes that no run of these clips needs

ClipOptions SmallClip() {
    ClipOptions options;
    options.pictureWidth = kPictureWidth;
    options.pictureHeight = kPictureHeight;
    options.frames = kClipFrames;
    options.vorbis = true;
    return options;
}

// A file whose only stream is Vorbis: a generated clip without its Theora pages.
std::vector<uint8_t> VorbisOnlyClip() {
    ClipOptions options = SmallClip();
    const std::vector<uint8_t> clip = MakeClip(options);
    std::vector<uint8_t> kept;
    size_t at = 0;
    while (at + 27 <= clip.size() && std::memcmp(&clip[at], "OggS", 4) == 0) {
        const uint8_t segments = clip[at + 26];
        size_t length = 27 + segments;
        for (int i = 0; i < segments; ++i) length += clip[at + 27 + i];
        uint32_t serial = 0;
        std::memcpy(&serial, &clip[at + 14], 4);  // little-endian, as on this machine
        if (serial != options.serialBase) kept.insert(kept.end(), &clip[at], &clip[at] + length);
        at += length;
    }
    EXPECT_EQ(at, clip.size());
    return kept;
}

// What one run showed, gathered on every idle pass.
struct Observed {
    std::vector<int> copiedFrames;  // the frame number in the overlay after each upload
    int idlePasses = 0;
    int uploads = 0;
    std::function<void(int frame)> onCopied;  // a test's reaction to a new picture
};

Observed& Watch() {
    static Observed observed;
    return observed;
}

// Records the overlay's frame number whenever a copy has changed it.
void ObserveOverlay() {
    Observed& observed = Watch();
    if (pt::Uploads() == observed.uploads) return;
    observed.uploads = pt::Uploads();
    const pt::OverlayMemory overlay = pt::Overlay();
    const int frame = ReadFrameNumber(overlay.base, overlay.pitch, kPictureWidth, kPictureHeight);
    observed.copiedFrames.push_back(frame);
    if (observed.onCopied) observed.onCopied(frame);
}

void StartChild(const std::string& directory, uint32_t clockStart) {
    if (chdir(directory.c_str()) != 0) std::_Exit(kChecksFailed);
    pt::Reset();
    pt::UseHeadless(true);
    pt::UseVirtualClock(clockStart);
    pt::OnIdlePass([] {
        if (++Watch().idlePasses > kSpinLimit) {
            std::fprintf(stderr, "the loop spins without waiting\n");
            std::_Exit(kChecksFailed + 1);
        }
        ObserveOverlay();
    });
}

int RunWinMain() {
    char commandLine[] = "";
    const int result = WinMain(nullptr, nullptr, commandLine, SW_SHOWDEFAULT);
    ObserveOverlay();  // the last copy, when a message ended the loop right after it
    return result;
}

// Ends the child as the program ends: exit runs the static destructors (the
// decoder's Close for the second time, then the overlay's releases).
// The child's failed checks go to its standard error, which the parent shows.
[[noreturn]] void FinishChild(int exitCode) { ExitChild(exitCode, kChecksFailed); }

// Runs the scenario, which ends with FinishChild, in a fresh child process.
void ExpectRunToEnd(const std::function<void()>& scenario, int exitCode,
                    const char* stderrPattern = "") {
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(exitCode), stderrPattern);
}

std::vector<int> Range(int first, int last) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

std::vector<std::string> CallsAmong(const std::set<std::string>& names) {
    std::vector<std::string> calls;
    for (const std::string& call : pt::Calls())
        if (names.count(call)) calls.push_back(call);
    return calls;
}

bool Called(const std::string& name) { return !CallsAmong({name}).empty(); }

class WinMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brindlex-winmain-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        std::remove(ClipPath().c_str());
        rmdir(directory.c_str());
    }
    std::string ClipPath() const { return directory + "/test.ogg"; }
    void WriteTestClip(const ClipOptions& options) { ASSERT_TRUE(WriteClip(options, ClipPath())); }
    void WriteTestFile(const std::vector<uint8_t>& bytes) {
        FILE* out = std::fopen(ClipPath().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }

    std::string directory;
};

TEST_F(WinMainTest, StartsUpInOrderAndShutsDownAfterTheLoop) {
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            pt::At(3000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(result, 0);
            const std::vector<std::string> calls =
                CallsAmong({"LoadStringA", "RegisterClassExA", "CreateWindowExA", "ShowWindow",
                            "UpdateWindow", "DirectDrawCreate", "QueryInterface", "GetCaps",
                            "SetCooperativeLevel", "CreateSurface", "UpdateOverlay", "CreateEventA",
                            "timeBeginPeriod", "timeGetTime", "CloseHandle", "timeEndPeriod"});
            const std::vector<std::string> startUp = {
                "LoadStringA",   "LoadStringA",         "RegisterClassExA", "CreateWindowExA",
                "ShowWindow",    "UpdateWindow",        "DirectDrawCreate", "QueryInterface",
                "GetCaps",       "SetCooperativeLevel", "CreateSurface",    "CreateSurface",
                "UpdateOverlay", "UpdateOverlay",       "CreateEventA",     "timeBeginPeriod",
                "timeGetTime"};
            ASSERT_GE(calls.size(), startUp.size() + 2);
            EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + startUp.size()),
                      startUp);
            EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
                      (std::vector<std::string>{"CloseHandle", "timeEndPeriod"}));
            // The DirectDraw objects are released only by the destructor at exit.
            EXPECT_EQ(pt::LiveInterfaces(), 3);
            FinishChild(result);
        },
        0);
}

struct TimelineCase {
    const char* name;
    int firstFrameNumber;
    uint32_t fpsDenominator;  // at 25 frames per fpsDenominator seconds
    uint32_t clockStart;
    std::vector<uint32_t> waits;
    std::vector<int> copiedFrames;
};
void PrintTo(const TimelineCase& c, std::ostream* out) { *out << c.name; }

class WinMainTimelineTest : public WinMainTest,
                            public ::testing::WithParamInterface<TimelineCase> {};

// Decoding takes no time on the virtual clock, so every frame after the first
// is ahead by exactly one frame duration.
TEST_P(WinMainTimelineTest, CopiesEachFrameAheadOfItsTimeAfterWaitingTheDifference) {
    const TimelineCase& c = GetParam();
    ClipOptions options = SmallClip();
    options.firstFrameNumber = c.firstFrameNumber;
    options.fpsDenominator = c.fpsDenominator;
    options.vorbis = c.fpsDenominator == 1;  // audio muxed by time needs a sane rate
    WriteTestClip(options);
    ExpectRunToEnd(
        [&] {
            StartChild(directory, c.clockStart);
            pt::At(c.clockStart + 2000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(pt::Waits(), c.waits);
            EXPECT_EQ(Watch().copiedFrames, c.copiedFrames);
            // Played out: the loop sleeps in WaitMessage until the close request.
            const std::vector<std::string> calls =
                CallsAmong({"WaitForSingleObject", "WaitMessage"});
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), "WaitMessage");
            FinishChild(result);
        },
        0);
}

const std::vector<uint32_t> kOneFrameWaits(kClipFrames - 1, 40);

INSTANTIATE_TEST_SUITE_P(
    Clips, WinMainTimelineTest,
    ::testing::Values(
        // Frame 0 is due at once and never copied.
        TimelineCase{"FromFrameZero", 0, 1, 1000, kOneFrameWaits, Range(1, kClipFrames - 1)},
        TimelineCase{"ClockWrapsDuringPlayback", 0, 1, 0xFFFFFFFFu - 100, kOneFrameWaits,
                     Range(1, kClipFrames - 1)},
        // The decoder counts frames from the first one it decodes, whatever the
        // page granule positions say: the clip plays from its start at its rate.
        TimelineCase{"CutFromALongerStream", 5000, 1, 1000, kOneFrameWaits,
                     Range(1, kClipFrames - 1)},
        // Frame n is at n * (2^32 + 24) ms: only the low 32 bits, n * 24, count.
        TimelineCase{"TimesBeyondTwoTo32Ms", 0, 107374183, 1000,
                     std::vector<uint32_t>(kClipFrames - 1, 24), Range(1, kClipFrames - 1)}),
    [](const ::testing::TestParamInfo<TimelineCase>& info) {
        return std::string(info.param.name);
    });

struct StallCase {
    const char* name;
    uint32_t stallMs;  // the clock jumps this far once frame 3 is shown
    std::vector<uint32_t> waits;
    std::vector<int> copiedFrames;
};
void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class WinMainStallTest : public WinMainTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(WinMainStallTest, FramesDueOrLateAreDropped) {
    const StallCase& c = GetParam();
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            const uint32_t stall = c.stallMs;
            Watch().onCopied = [stall](int frame) {
                if (frame == 3) pt::Advance(stall);
            };
            pt::At(3000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(pt::Waits(), c.waits);
            EXPECT_EQ(Watch().copiedFrames, c.copiedFrames);
            FinishChild(result);
        },
        0);
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, WinMainStallTest,
    ::testing::Values(
        // Now 160: frame 4 (160) is due, not ahead.
        StallCase{"DueFrameIsDropped", 40, std::vector<uint32_t>(8, 40), {1, 2, 3, 5, 6, 7, 8, 9}},
        // Now 220: frames 4 and 5 are late; frame 6 (240) waits the 20 ms left.
        StallCase{
            "LateFramesAreDropped", 100, {40, 40, 40, 20, 40, 40, 40}, {1, 2, 3, 6, 7, 8, 9}}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

struct IdleCase {
    const char* name;
    enum { kNoFile, kNoTheora } file;
    bool overlaySupport;
    size_t overlayUpdates;
    int liveInterfaces;
};
void PrintTo(const IdleCase& c, std::ostream* out) { *out << c.name; }

class WinMainIdleTest : public WinMainTest, public ::testing::WithParamInterface<IdleCase> {};

// Nothing can be shown: the window stays open, nothing is copied, and the loop
// sleeps in WaitMessage instead of spinning until the window is closed.
TEST_P(WinMainIdleTest, WaitsForMessagesUntilClosed) {
    const IdleCase& c = GetParam();
    if (c.file == IdleCase::kNoTheora) WriteTestFile(VorbisOnlyClip());
    if (c.file == IdleCase::kNoFile) std::remove(ClipPath().c_str());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            pt::SetOverlaySupport(c.overlaySupport);
            pt::At(60000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(pt::Waits().empty());
            EXPECT_EQ(pt::Uploads(), 0);
            EXPECT_EQ(pt::OverlayUpdates().size(), c.overlayUpdates);
            EXPECT_EQ(pt::LiveInterfaces(), c.liveInterfaces);
            EXPECT_TRUE(Called("WaitMessage"));
            EXPECT_LT(Watch().idlePasses, 10);
            FinishChild(result);
        },
        0);
}

INSTANTIATE_TEST_SUITE_P(
    States, WinMainIdleTest,
    ::testing::Values(IdleCase{"NoFile", IdleCase::kNoFile, true, 2, 3},
                      IdleCase{"NoTheoraStream", IdleCase::kNoTheora, true, 2, 3},
                      IdleCase{"NoOverlay", IdleCase::kNoFile, false, 0, 1}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

struct ExitCase {
    const char* name;
    std::function<void()> schedule;  // in the child, before WinMain
    std::vector<int> copiedFrames;
};
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class WinMainExitTest : public WinMainTest, public ::testing::WithParamInterface<ExitCase> {};

// A message posted during a frame's wait is handled after that frame is copied.
TEST_P(WinMainExitTest, DestroyingTheWindowEndsWithZero) {
    const ExitCase& c = GetParam();
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 0);
            c.schedule();
            const int result = RunWinMain();
            EXPECT_EQ(Watch().copiedFrames, c.copiedFrames);
            EXPECT_EQ(pt::MainWindow(), nullptr);
            FinishChild(result);
        },
        0);
}

void PostCommand(WPARAM command) { PostMessageA(pt::MainWindow(), WM_COMMAND, command, 0); }

INSTANTIATE_TEST_SUITE_P(
    Ways, WinMainExitTest,
    ::testing::Values(
        ExitCase{"CloseBox", [] { pt::At(200, [] { pt::RequestClose(); }); }, Range(1, 5)},
        ExitCase{"ExitCommand", [] { pt::At(200, [] { PostCommand(IDM_EXIT); }); }, Range(1, 5)},
        ExitCase{"AboutCommandThenCloseBox",
                 [] {
                     pt::At(100, [] { PostCommand(IDM_ABOUT); });
                     pt::At(300, [] { pt::RequestClose(); });
                 },
                 Range(1, 8)}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST_F(WinMainTest, NoWindowMeansExitZeroBeforeTheLoop) {
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            pt::FailCall(pt::Call::CreateWindowEx, DDERR_GENERIC);
            const int result = RunWinMain();
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(Called("CreateEventA"));
            EXPECT_FALSE(Called("timeBeginPeriod"));
            EXPECT_FALSE(Called("PeekMessageA"));
            FinishChild(result);
        },
        0);
}

TEST_F(WinMainTest, DamagedHeadersAreReportedBeforeTheWindowOpens) {
    ClipOptions options = SmallClip();
    options.damage = ClipOptions::Damage::kTheoraSetup;
    WriteTestClip(options);
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            const int result = RunWinMain();
            EXPECT_EQ(result, 1);
            // The file is read after the class is registered and before the window exists.
            EXPECT_TRUE(Called("RegisterClassExA"));
            EXPECT_FALSE(Called("CreateWindowExA"));
            EXPECT_TRUE(Called("MessageBoxA"));
            FinishChild(result);
        },
        1, "brindlex: Error parsing Theora stream headers; 不正なストリーム？");
}

TEST_F(WinMainTest, OverlayErrorsAreReportedAndEndWithOne) {
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            pt::FailCall(pt::Call::CreateOverlaySurface, DDERR_GENERIC);
            const int result = RunWinMain();
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(Called("ShowWindow"));
            EXPECT_FALSE(Called("CreateEventA"));
            FinishChild(result);
        },
        1, "brindlex: オーバーレイサーフェスの作成に失敗しました");
}

}  // namespace
