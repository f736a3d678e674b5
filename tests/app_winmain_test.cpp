// WinMain: start-up, the playback loop on the virtual clock, its states and
// shutdown. Each run happens in a fresh child process (WinMain uses static
// objects that live for one run) whose working directory holds the test.ogg.
#include <FramePattern.h>
#include <OggMaker.h>
#include <PlatformTesting.h>
#include <ddraw.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <theora/theora.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "OggDecoderInspector.h"
#include "resource.h"

// The program's decoder, defined with the entry point.
extern OggDecoder oggDecoder;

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
    std::vector<OggPageBytes> pages = SplitPages(MakeClip(options));
    std::vector<OggPageBytes> kept;
    for (OggPageBytes& page : pages)
        if (page.serial != options.serialBase) kept.push_back(std::move(page));
    return JoinPages(kept);
}

// What one run showed, gathered on every idle pass.
struct Observed {
    std::vector<int> copiedFrames;    // the frame number in the overlay after each upload
    std::vector<uint32_t> copyTimes;  // the clock at each of those uploads
    uint32_t pictureWidth = kPictureWidth;
    uint32_t pictureHeight = kPictureHeight;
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
    const int frame =
        ReadFrameNumber(overlay.base, overlay.pitch, observed.pictureWidth, observed.pictureHeight);
    observed.copiedFrames.push_back(frame);
    observed.copyTimes.push_back(pt::Now());
    if (observed.onCopied) observed.onCopied(frame);
}

void StartChild(const std::string& directory, uint32_t clockStart) {
    if (chdir(directory.c_str()) != 0) std::_Exit(kChecksFailed);
    alarm(60);  // a run that blocks or reads without end fails instead of hanging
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

// The surface lock is given back on every pass, the last one included.
void ExpectOverlayUnlocked() {
    EXPECT_NE(pt::Overlay().base, nullptr);
    EXPECT_FALSE(pt::Overlay().locked);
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
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);  // data() may be null
        std::fclose(out);
    }

    std::string directory;
};

// Position of the first (or last) call named name among the calls made, or -1.
int FirstCall(const std::vector<std::string>& calls, const std::string& name) {
    const auto found = std::find(calls.begin(), calls.end(), name);
    return found == calls.end() ? -1 : static_cast<int>(found - calls.begin());
}
int LastCall(const std::vector<std::string>& calls, const std::string& name) {
    const auto found = std::find(calls.rbegin(), calls.rend(), name);
    return found == calls.rend() ? -1 : static_cast<int>(calls.rend() - found) - 1;
}

// What must come before what: the headers are read before the window exists,
// the window before DirectDraw, the timer period and the pacing event around
// every wait, and DirectDraw released only after the decoder is gone.
TEST_F(WinMainTest, StartsUpInOrderAndShutsDownAfterTheLoop) {
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            static bool headersReadBeforeTheWindow = false;
            pt::OnCall([](const std::string& name) {
                if (name != "CreateWindowExA") return;
                headersReadBeforeTheWindow = OggDecoderInspector::File(oggDecoder) &&
                                             OggDecoderInspector::TheoraHeaders(oggDecoder) == 3;
            });
            static std::vector<pt::ShownOverlay> shownDuringPlayback;
            pt::At(1200, [] { shownDuringPlayback = pt::ShownOverlays(); });
            pt::At(3000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(headersReadBeforeTheWindow);
            const std::vector<std::string> calls = pt::Calls();
            EXPECT_LT(LastCall(calls, "LoadStringA"), FirstCall(calls, "RegisterClassExA"));
            EXPECT_LT(FirstCall(calls, "RegisterClassExA"), FirstCall(calls, "CreateWindowExA"));
            EXPECT_LT(FirstCall(calls, "CreateWindowExA"), FirstCall(calls, "DirectDrawCreate"));
            const int firstWait = FirstCall(calls, "WaitForSingleObject");
            const int lastWait = std::max(LastCall(calls, "WaitForSingleObject"),
                                          LastCall(calls, "MsgWaitForMultipleObjects"));
            ASSERT_GE(firstWait, 0);
            EXPECT_LT(FirstCall(calls, "CreateEventA"), firstWait);
            EXPECT_LT(FirstCall(calls, "timeBeginPeriod"), firstWait);
            EXPECT_GT(FirstCall(calls, "CloseHandle"), lastWait);
            EXPECT_GT(FirstCall(calls, "timeEndPeriod"), lastWait);
            EXPECT_GT(FirstCall(calls, "timeEndPeriod"), LastCall(calls, "PeekMessageA"));
            // During playback the overlay lay on the client area of the headless window, whole.
            ASSERT_EQ(shownDuringPlayback.size(), 1u);
            EXPECT_EQ(shownDuringPlayback[0].client.left, 0);
            EXPECT_EQ(shownDuringPlayback[0].client.top, 0);
            EXPECT_EQ(shownDuringPlayback[0].client.right, 640);
            EXPECT_EQ(shownDuringPlayback[0].client.bottom, 480);
            // The DirectDraw objects are released only by the destructor at exit,
            // after the decoder's destructor has closed the file.
            EXPECT_EQ(pt::LiveInterfaces(), 3);
            ExpectOverlayUnlocked();
            const int file = fileno(OggDecoderInspector::File(oggDecoder));
            ASSERT_NE(fcntl(file, F_GETFD), -1) << "the file stays open after WinMain";
            pt::OnCall([file](const std::string& name) {
                if (name == "Release" && fcntl(file, F_GETFD) != -1) {
                    std::fprintf(stderr, "DirectDraw released while the decoder is alive\n");
                    std::_Exit(kChecksFailed);
                }
            });
            FinishChild(result);
        },
        0);
}

// The frame number in what was blitted to the client area's top-left corner,
// read back through BT.601 luma.
int BlittedFrameNumber() {
    const pt::BlittedPicture picture = pt::Blitted();
    if (!picture.pixels) return -1;
    std::vector<uint8_t> luma(kPictureWidth * kPictureHeight);
    for (uint32_t y = 0; y < kPictureHeight; ++y) {
        for (uint32_t x = 0; x < kPictureWidth; ++x) {
            const uint32_t rgb = picture.pixels[y * picture.width + x];
            const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
            luma[y * kPictureWidth + x] =
                static_cast<uint8_t>(16 + (66 * r + 129 * g + 25 * b + 128) / 256);
        }
    }
    return ReadFrameNumber(luma.data(), kPictureWidth, kPictureWidth, kPictureHeight);
}

// Without overlays the same frames reach the window, at the same times, by Blt.
// Notes each new picture blitted to the screen into shown, on every idle pass.
void WatchBlittedFrames(std::vector<int>& shown) {
    pt::OnIdlePass([&shown, blits = size_t{0}]() mutable {
        if (++Watch().idlePasses > kSpinLimit) std::_Exit(kChecksFailed + 1);
        if (pt::Blits().size() == blits) return;
        blits = pt::Blits().size();
        const int frame = BlittedFrameNumber();
        if (shown.empty() || shown.back() != frame) shown.push_back(frame);
    });
}

TEST_F(WinMainTest, WithoutOverlaysEachFrameIsBlittedAtItsTime) {
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            pt::SetOverlaySupport(false);
            std::vector<int> shown;  // each new picture on the screen
            WatchBlittedFrames(shown);
            pt::At(3000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(result, 0);
            EXPECT_EQ(pt::Waits(), std::vector<uint32_t>(kClipFrames - 1, 40));
            EXPECT_EQ(shown, Range(0, kClipFrames - 1));
            for (const pt::Blit& blit : pt::Blits()) EXPECT_EQ(blit.result, DD_OK);
            EXPECT_EQ(pt::Uploads(), 0) << "no overlay memory";
            FinishChild(result);
        },
        0);
}

// A change of depth and back, during frame 3's wait and after it: the RGB
// surface is made again in each new format, and the picture goes on.
TEST_F(WinMainTest, WithoutOverlaysADisplayModeChangeKeepsThePictureGoing) {
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            pt::SetOverlaySupport(false);
            std::vector<int> shown;
            WatchBlittedFrames(shown);
            pt::At(1100, [] { pt::ChangeDisplayMode(16); });
            pt::At(1200, [] { pt::ChangeDisplayMode(32); });
            pt::At(3000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(result, 0);
            EXPECT_EQ(shown, Range(0, kClipFrames - 1));
            EXPECT_EQ(pt::Blits().back().result, DD_OK);
            FinishChild(result);
        },
        0);
}

struct PlayedOutChangeCase {
    const char* name;
    int depth;
    int exitCode;
    const char* message;
};
void PrintTo(const PlayedOutChangeCase& c, std::ostream* out) { *out << c.name; }

class WinMainPlayedOutChangeTest : public WinMainTest,
                                   public ::testing::WithParamInterface<PlayedOutChangeCase> {};

// Once the clip has played out nothing is locked or unlocked any more: the
// repaint that follows a display-mode change makes the surfaces again, and the
// last frame comes back, or on a palette the program says why and ends with 1.
TEST_P(WinMainPlayedOutChangeTest, TheLastPictureComesBackOrTheProgramSaysWhy) {
    const PlayedOutChangeCase& c = GetParam();
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            pt::SetOverlaySupport(false);
            std::vector<int> shown;
            WatchBlittedFrames(shown);
            static size_t blitsBefore;
            static int depth, frameAfter;
            depth = c.depth;
            pt::At(2000, [] {
                blitsBefore = pt::Blits().size();
                pt::ChangeDisplayMode(depth);
            });
            pt::At(2500, [] { frameAfter = BlittedFrameNumber(); });
            pt::At(3000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(result, c.exitCode);
            // No exception left the window procedure (on Windows it may not
            // cross DispatchMessageA): the loop ended and shut down.
            EXPECT_TRUE(Called("timeEndPeriod"));
            if (c.exitCode == 0) {
                EXPECT_GT(pt::Blits().size(), blitsBefore) << "nothing drawn after the change";
                EXPECT_EQ(pt::Blits().back().result, DD_OK);
                EXPECT_EQ(frameAfter, kClipFrames - 1);
            }
            FinishChild(result);
        },
        c.exitCode, c.message);
}

INSTANTIATE_TEST_SUITE_P(Changes, WinMainPlayedOutChangeTest,
                         ::testing::Values(PlayedOutChangeCase{"To16Bits", 16, 0, ""},
                                           PlayedOutChangeCase{
                                               "ToAPalette", 8, 1,
                                               "brindlex: 画面のピクセル形式に対応していません"}),
                         [](const ::testing::TestParamInfo<PlayedOutChangeCase>& test) {
                             return std::string(test.param.name);
                         });

struct TimelineCase {
    const char* name;
    int firstFrameNumber;
    uint32_t fpsDenominator;  // at 25 frames per fpsDenominator seconds
    uint32_t clockStart;
    uint32_t lockBusyMs;  // the hardware draws this long on every Lock
    std::vector<uint32_t> waits;
    std::vector<int> copiedFrames;
};
void PrintTo(const TimelineCase& c, std::ostream* out) { *out << c.name; }

class WinMainTimelineTest : public WinMainTest,
                            public ::testing::WithParamInterface<TimelineCase> {};

// Decoding takes no time on the virtual clock, so every frame after the first
// is ahead by exactly one frame duration, less what Lock waited for.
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
            pt::SetLockBusyTime(c.lockBusyMs);
            pt::At(c.clockStart + 2000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(pt::Waits(), c.waits);
            EXPECT_EQ(Watch().copiedFrames, c.copiedFrames);
            ExpectOverlayUnlocked();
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
        // Frame 0 is due at once and copied without a wait.
        TimelineCase{"FromFrameZero", 0, 1, 1000, 0, kOneFrameWaits, Range(0, kClipFrames - 1)},
        TimelineCase{"ClockWrapsDuringPlayback", 0, 1, 0xFFFFFFFFu - 100, 0, kOneFrameWaits,
                     Range(0, kClipFrames - 1)},
        // Lock waits (DDLOCK_WAIT) 15 ms before each frame is decoded, and the
        // clock is read after decoding: frame 0 is 15 ms late, inside its slot, and
        // copied at once; frame 1 waits 40 - 30, the others 40 - 15.
        TimelineCase{"HardwareBusyAtEveryLock", 0, 1, 1000, 15,
                     [] {
                         std::vector<uint32_t> waits(kClipFrames - 1, 25);
                         waits[0] = 10;
                         return waits;
                     }(),
                     Range(0, kClipFrames - 1)},
        // Frame 5000 (200 s) is far ahead at the start: a jump in the timeline,
        // paced on from one frame duration, so even the first frame is shown.
        TimelineCase{"CutFromALongerStream", 5000, 1, 1000, 0,
                     std::vector<uint32_t>(kClipFrames, 40), Range(0, kClipFrames - 1)},
        // Frame n is at n * (2^32 + 24) ms: only the low 32 bits, n * 24, count.
        TimelineCase{"TimesBeyondTwoTo32Ms", 0, 107374183, 1000, 0,
                     std::vector<uint32_t>(kClipFrames - 1, 24), Range(0, kClipFrames - 1)}),
    [](const ::testing::TestParamInfo<TimelineCase>& test) {
        return std::string(test.param.name);
    });

// A stream whose granule positions start again at 0: the first pages of a clip
// cut from frame 5000, then the whole picture data of one that starts at 0.
std::vector<uint8_t> RestartedClip(int framesBeforeRestart) {
    ClipOptions options = SmallClip();
    options.vorbis = false;
    options.firstFrameNumber = 5000;
    std::vector<OggPageBytes> cut = SplitPages(MakeClip(options));
    options.firstFrameNumber = 0;
    std::vector<OggPageBytes> restart = SplitPages(MakeClip(options));
    // The header pages are the same in both and carry granule position 0.
    size_t headerPages = 0;
    while (headerPages < cut.size() &&
           std::all_of(cut[headerPages].bytes.begin() + 6, cut[headerPages].bytes.begin() + 14,
                       [](uint8_t byte) { return byte == 0; })) {
        ++headerPages;
    }
    std::vector<OggPageBytes> pages(cut.begin(), cut.begin() + headerPages + framesBeforeRestart);
    pages.insert(pages.end(), restart.begin() + headerPages, restart.end());
    return JoinPages(pages);
}

// A jump back in the timeline re-anchors the clock like a jump ahead, so
// playback goes on at the clip's rate instead of dropping every later frame.
TEST_F(WinMainTest, GranulePositionsStartingAgainPlayOn) {
    WriteTestFile(RestartedClip(3));
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            pt::At(3000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(pt::Waits(), std::vector<uint32_t>(3 + kClipFrames, 40));
            std::vector<int> expected = {0, 1, 2};
            for (int frame : Range(0, kClipFrames - 1)) expected.push_back(frame);
            EXPECT_EQ(Watch().copiedFrames, expected);
            FinishChild(result);
        },
        0);
}

// A file source of the seam: the decoder's file from the window's creation on
// (once Open has read the headers), on which every read takes readMs of the
// virtual clock, so that reading takes time as it does on a real clock. After
// the clip come tail bytes without end, unless the tail is kNone; the source
// ends at kSourceEndMs all the same, so that a loop that never lets go of
// the reading still finishes.
struct FileSource {
    uint32_t readMs;
    enum Tail { kNone, kZeros, kJunk } tail;
};
constexpr uint32_t kSourceEndMs = 100000;

struct SourceState {
    FILE* clip;
    FileSource shape;
    size_t tailBytes;
    int reads;
};
SourceState source;

ssize_t ReadSource(void*, char* buffer, size_t size) {
    ++source.reads;
    pt::Advance(source.shape.readMs);
    size_t count = std::fread(buffer, 1, size, source.clip);
    if (source.shape.tail == FileSource::kNone || pt::Now() >= kSourceEndMs) {
        return static_cast<ssize_t>(count);
    }
    for (; count < size; ++count, ++source.tailBytes) {
        const bool junk = source.shape.tail == FileSource::kJunk;
        buffer[count] = junk ? static_cast<char>(source.tailBytes * 2654435761u >> 13) : 0;
    }
    return static_cast<ssize_t>(size);
}

int CloseSource(void*) { return std::fclose(source.clip); }

void ReadDecoderFileFrom(FileSource shape) {
    pt::OnCall([shape](const std::string& name) {
        if (name != "CreateWindowExA") return;
        FILE*& file = OggDecoderInspector::File(oggDecoder);
        source = {file, shape, 0, 0};
        cookie_io_functions_t functions = {ReadSource, nullptr, nullptr, CloseSource};
        file = fopencookie(nullptr, "rb", functions);
        // As large as the decoder's reads: each of its chunks is one read of the source.
        static char buffer[4096];
        setvbuf(file, buffer, _IOFBF, sizeof(buffer));
        pt::OnCall(nullptr);
    });
}

// A clip of noise at full quality, 128x96: about 5 KB a frame, so that most
// frames need a read or two of the source.
ClipOptions NoisyClip() {
    ClipOptions options = SmallClip();
    options.pictureWidth = 128;
    options.pictureHeight = 96;
    options.detail = true;
    options.quality = 63;
    return options;
}

void WatchPicturesOf(const ClipOptions& options) {
    Watch().pictureWidth = options.pictureWidth;
    Watch().pictureHeight = options.pictureHeight;
}

// Time spent decoding comes off the wait, so each frame is still copied at its
// time: the clock is read after decoding, not before.
TEST_F(WinMainTest, DecodingTimeComesOffTheWait) {
    const ClipOptions options = NoisyClip();
    WriteTestClip(options);
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            WatchPicturesOf(options);
            ReadDecoderFileFrom({7, FileSource::kNone});
            pt::At(3000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_GE(source.reads, kClipFrames)
                << "few frames needed a read: the test shows little";
            EXPECT_EQ(Watch().copiedFrames, Range(0, kClipFrames - 1));
            std::vector<uint32_t> copyTimes;
            for (uint32_t time : Watch().copyTimes) copyTimes.push_back(time - 1000);
            ASSERT_FALSE(copyTimes.empty());
            // Frame 0 is late by its own decoding, inside its slot: copied at once.
            EXPECT_GT(copyTimes.front(), 0u);
            EXPECT_LT(copyTimes.front(), 40u);
            std::vector<uint32_t> frameTimes;
            for (int frame = 1; frame < kClipFrames; ++frame) frameTimes.push_back(frame * 40);
            EXPECT_EQ(std::vector<uint32_t>(copyTimes.begin() + 1, copyTimes.end()), frameTimes);
            FinishChild(result);
        },
        0);
}

// A source slower than the clip's data rate: every frame is late once it has
// been read, yet the window shows pictures, in order.
TEST_F(WinMainTest, SourceSlowerThanTheClipShowsPictures) {
    ClipOptions options = NoisyClip();
    options.frames = 30;
    WriteTestClip(options);
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            WatchPicturesOf(options);
            // A 4096-byte chunk every 60 ms: about half of what 25 frames a second need.
            ReadDecoderFileFrom({60, FileSource::kNone});
            pt::At(4000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(result, 0);
            const std::vector<int>& copied = Watch().copiedFrames;
            EXPECT_GE(copied.size(), size_t(options.frames / 2)) << "few pictures shown";
            EXPECT_TRUE(std::is_sorted(copied.begin(), copied.end()));
            ASSERT_FALSE(copied.empty());
            EXPECT_GT(copied.back(), options.frames / 2) << "the picture stopped early";
            FinishChild(result);
        },
        0);
}

struct EndlessInputCase {
    const char* name;
    FileSource source;
};
void PrintTo(const EndlessInputCase& c, std::ostream* out) { *out << c.name; }

class WinMainEndlessInputTest : public WinMainTest,
                                public ::testing::WithParamInterface<EndlessInputCase> {};

// After the clip the file goes on without a frame: however long, and however
// slow its reads, the loop handles its messages at least every 100 ms, and a
// close request ends the program within that.
TEST_P(WinMainEndlessInputTest, MessagesAreHandledWhileTheDecoderReads) {
    const EndlessInputCase& c = GetParam();
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            constexpr uint32_t kCloseAt = 3000;
            StartChild(directory, 1000);
            ReadDecoderFileFrom(c.source);
            std::vector<uint32_t> idleTimes;
            pt::OnIdlePass([&idleTimes] {
                if (++Watch().idlePasses > kSpinLimit) std::_Exit(kChecksFailed + 1);
                ObserveOverlay();
                idleTimes.push_back(pt::Now());
            });
            pt::At(kCloseAt, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Watch().copiedFrames, Range(0, kClipFrames - 1));
            ASSERT_FALSE(Watch().copyTimes.empty());
            EXPECT_GT(source.tailBytes, 50000u) << "the test read little of the tail";
            EXPECT_LE(pt::Now() - kCloseAt, 100u)
                << "the loop ended " << pt::Now() - kCloseAt << " ms after the close request";
            uint32_t longestGap = 0;
            for (size_t i = 1; i < idleTimes.size(); ++i) {
                if (idleTimes[i - 1] >= Watch().copyTimes.back()) {
                    longestGap = std::max(longestGap, idleTimes[i] - idleTimes[i - 1]);
                }
            }
            EXPECT_LE(longestGap, 100u) << "without messages for that long while reading";
            ExpectOverlayUnlocked();
            FinishChild(result);
        },
        0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, WinMainEndlessInputTest,
    ::testing::Values(EndlessInputCase{"ZerosAfterTheClip", {1, FileSource::kZeros}},
                      EndlessInputCase{"JunkAfterTheClip", {1, FileSource::kJunk}},
                      // Each read waits for its data, as on a slow disk.
                      EndlessInputCase{"SlowReadsAfterTheClip", {30, FileSource::kZeros}},
                      EndlessInputCase{"ReadsSlowerThanAPass", {80, FileSource::kJunk}}),
    [](const ::testing::TestParamInfo<EndlessInputCase>& test) {
        return std::string(test.param.name);
    });

struct StallCase {
    const char* name;
    uint32_t stallMs;  // the clock jumps this far once frame 3 is shown
    std::vector<uint32_t> waits;
    std::vector<int> copiedFrames;
};
void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class WinMainStallTest : public WinMainTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(WinMainStallTest, FramesLateByASlotOrMoreAreDropped) {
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
        // Now 160: frame 4 (160) is due, and copied at once.
        StallCase{"DueFrameIsCopiedAtOnce", 40, std::vector<uint32_t>(8, 40), Range(0, 9)},
        // Now 219: frame 4 (160) is late by more than its slot and dropped; frame
        // 5 (200), inside its own, too, as the next would follow it 21 ms later;
        // frame 6 (240) waits the 21 ms left.
        StallCase{"FramesLateByASlotAreDropped",
                  99,
                  {40, 40, 40, 21, 40, 40, 40},
                  {0, 1, 2, 3, 6, 7, 8, 9}},
        // Now 280: frames 4 to 6 are dropped; frame 7 (280) is due and copied.
        StallCase{"LongerStallsDropMore", 160, {40, 40, 40, 40, 40}, {0, 1, 2, 3, 7, 8, 9}}),
    [](const ::testing::TestParamInfo<StallCase>& test) { return std::string(test.param.name); });

// What decoding one frame costs on the virtual clock: the decoder's calls of
// theora_decode_packetin reach libtheora through __wrap_theora_decode_packetin
// (the tests link with --wrap), which charges it first.
std::function<uint32_t()> decodeCostMs;

}  // namespace

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the linker's --wrap gives it
extern "C" int __real_theora_decode_packetin(theora_state* state, ogg_packet* packet);
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the linker's --wrap gives it
extern "C" int __wrap_theora_decode_packetin(theora_state* state, ogg_packet* packet) {
    if (decodeCostMs) pt::Advance(decodeCostMs());
    return __real_theora_decode_packetin(state, packet);
}

namespace {

struct DecodeCostCase {
    const char* name;
    uint32_t costMs;    // of each frame, at 40 ms a frame
    uint32_t jitterMs;  // each frame's cost differs by up to this much, either way
    uint32_t stallMs;   // the clock jumps this far once stallAfterFrame is shown
    int stallAfterFrame;
    size_t leastShown;  // of the 100 frames
    // The most the picture may stand still, the first frame's wait included.
    uint32_t longestStillMs;
    bool backOnTimeline;  // after the stall, frames show at their time again
};
void PrintTo(const DecodeCostCase& c, std::ostream* out) { *out << c.name; }

class WinMainDecodeCostTest : public WinMainTest,
                              public ::testing::WithParamInterface<DecodeCostCase> {};

// Decoding that takes most of a frame, all of it or more, with or without a
// stall: the picture keeps moving, never shows a frame before its time, and
// ends on the clip's last frame.
TEST_P(WinMainDecodeCostTest, ThePictureKeepsMoving) {
    const DecodeCostCase& c = GetParam();
    constexpr int kFrames = 100;
    constexpr uint32_t kStart = 1000;
    ClipOptions options = SmallClip();
    options.frames = kFrames;
    WriteTestClip(options);
    ExpectRunToEnd(
        [&] {
            StartChild(directory, kStart);
            std::minstd_rand jitter(12);
            const uint32_t spread = 2 * c.jitterMs + 1;
            decodeCostMs = [&] { return c.costMs - c.jitterMs + jitter() % spread; };
            uint32_t stallEnd = 0;
            Watch().onCopied = [&](int frame) {
                if (frame != c.stallAfterFrame || c.stallMs == 0) return;
                pt::Advance(c.stallMs);
                stallEnd = pt::Now();
            };
            const uint32_t playMs = kFrames * std::max(40u, c.costMs + c.jitterMs) + c.stallMs;
            pt::At(kStart + playMs + 1000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            const std::vector<int>& frames = Watch().copiedFrames;
            const std::vector<uint32_t>& times = Watch().copyTimes;
            ASSERT_FALSE(frames.empty());
            uint32_t longestStill = times.front() - kStart;
            std::vector<uint32_t> catchUpGaps;  // between the pictures shown after the stall
            for (size_t i = 0; i < frames.size(); ++i) {
                EXPECT_GE(times[i] - kStart, static_cast<uint32_t>(frames[i] * 40))
                    << "frame " << frames[i] << " shown early";
                if (i == 0) continue;
                EXPECT_GT(frames[i], frames[i - 1]);
                longestStill = std::max(longestStill, times[i] - times[i - 1]);
                if (stallEnd != 0 && times[i - 1] >= stallEnd)
                    catchUpGaps.push_back(times[i] - times[i - 1]);
            }
            EXPECT_GE(frames.size(), c.leastShown);
            EXPECT_LE(longestStill, c.longestStillMs);
            EXPECT_EQ(frames.back(), kFrames - 1) << "the picture that stays is not the last frame";
            if (c.stallMs != 0) {
                ASSERT_NE(stallEnd, 0u);
                for (uint32_t gap : catchUpGaps) EXPECT_GE(gap, 40u) << "a burst after the stall";
            }
            if (c.backOnTimeline) {
                // Within a second of the stall each frame shows at its time again.
                size_t back = 0;
                while (back < frames.size() &&
                       (times[back] < stallEnd ||
                        times[back] - kStart != static_cast<uint32_t>(frames[back] * 40))) {
                    ++back;
                }
                ASSERT_LT(back, frames.size()) << "never back on the timeline";
                EXPECT_LE(times[back] - stallEnd, 1000u);
                std::vector<int> late;
                for (size_t i = back; i < frames.size(); ++i)
                    if (times[i] - kStart != static_cast<uint32_t>(frames[i] * 40))
                        late.push_back(frames[i]);
                EXPECT_EQ(late, std::vector<int>());
                EXPECT_EQ(
                    std::vector<int>(frames.begin() + static_cast<ptrdiff_t>(back), frames.end()),
                    Range(frames[back], kFrames - 1));
                EXPECT_LT(frames.size(), static_cast<size_t>(kFrames)) << "nothing dropped";
            }
            FinishChild(result);
        },
        0);
}

// name, cost, jitter, stall, after frame, least shown, longest still, back on the timeline
INSTANTIATE_TEST_SUITE_P(
    Costs, WinMainDecodeCostTest,
    ::testing::Values(DecodeCostCase{"HalfAFrame", 20, 0, 0, 0, 100, 40, false},
                      DecodeCostCase{"NineTenthsOfAFrame", 36, 0, 0, 0, 100, 40, false},
                      DecodeCostCase{"AFrameWithJitter", 40, 4, 0, 0, 95, 44, false},
                      // Slower than the clip: every frame decoded is shown, at the decoder's pace.
                      DecodeCostCase{"ATenthMoreThanAFrame", 44, 0, 0, 0, 100, 44, false},
                      DecodeCostCase{"ATenthMoreWithJitter", 44, 4, 0, 0, 95, 48, false},
                      DecodeCostCase{"TwoFrames", 80, 0, 0, 0, 100, 80, false},
                      DecodeCostCase{"TwoFramesWithJitter", 80, 8, 0, 0, 100, 88, false},
                      // Dropping catches up after a stall: back on the timeline within a second.
                      DecodeCostCase{"HalfAFrameWithAStall", 20, 0, 500, 20, 0, 1500, true},
                      // Dropping would not: the timeline moves on from the stall.
                      DecodeCostCase{"TwoFramesWithAStall", 80, 0, 500, 20, 100, 580, false},
                      // The clip ends while frames are being dropped.
                      DecodeCostCase{"HalfAFrameWithAStallAtTheEnd", 20, 0, 500, 95, 0, 1500,
                                     false}),
    [](const ::testing::TestParamInfo<DecodeCostCase>& test) {
        return std::string(test.param.name);
    });

struct IdleCase {
    const char* name;
    enum { kNoFile, kNoTheora, kZeros, kFifo, kZeroDevice } file;
    bool overlaySupport;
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
    // Far more than the decoder looks through for a page, without taking disk.
    if (c.file == IdleCase::kZeros) {
        WriteTestFile({0});
        ASSERT_EQ(truncate(ClipPath().c_str(), off_t{1} << 40), 0);
    }
    if (c.file == IdleCase::kFifo) {
        ASSERT_EQ(mkfifo(ClipPath().c_str(), 0600), 0);
    }
    if (c.file == IdleCase::kZeroDevice) {
        ASSERT_EQ(symlink("/dev/zero", ClipPath().c_str()), 0);
    }
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            pt::SetOverlaySupport(c.overlaySupport);
            // The client area shows the black picture, through the overlay or blitted.
            static size_t overlaysShown = 0;
            static pt::ClientPicture screen;
            pt::At(59000, [] {
                overlaysShown = pt::ShownOverlays().size();
                screen = pt::ShownClientArea();
            });
            pt::At(60000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(pt::Waits().empty());
            EXPECT_EQ(pt::Uploads(), 0);
            EXPECT_EQ(overlaysShown, c.overlaySupport ? 1u : 0u);
            EXPECT_EQ(screen.At(0, 0), 0u);
            EXPECT_EQ(screen.At(639, 479), 0u);
            EXPECT_EQ(pt::LiveInterfaces(), c.liveInterfaces);
            EXPECT_TRUE(Called("WaitMessage"));
            EXPECT_FALSE(Called("SetThreadExecutionState")) << "no picture moves";
            EXPECT_LT(Watch().idlePasses, 10);
            FinishChild(result);
        },
        0);
}

INSTANTIATE_TEST_SUITE_P(
    States, WinMainIdleTest,
    ::testing::Values(IdleCase{"NoFile", IdleCase::kNoFile, true, 3},
                      IdleCase{"NoTheoraStream", IdleCase::kNoTheora, true, 3},
                      IdleCase{"NotOggForATebibyte", IdleCase::kZeros, true, 3},
                      IdleCase{"FifoWithoutAWriter", IdleCase::kFifo, true, 3},
                      IdleCase{"LinkToADevice", IdleCase::kZeroDevice, true, 3},
                      IdleCase{"NoOverlay", IdleCase::kNoFile, false, 4}),
    [](const ::testing::TestParamInfo<IdleCase>& test) { return std::string(test.param.name); });

// While pictures move the display is kept on (ES_CONTINUOUS |
// ES_DISPLAY_REQUIRED), asked once; once the clip has played out it is let go
// (ES_CONTINUOUS), though the window stays open.
TEST_F(WinMainTest, KeepsTheDisplayOnWhilePicturesMove) {
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 0);
            static std::vector<uint32_t> statesAtCopies;
            static uint32_t stateAfterTheClip = 1;
            Watch().onCopied = [](int) { statesAtCopies.push_back(pt::ExecutionState()); };
            pt::At(1000, [] { stateAfterTheClip = pt::ExecutionState(); });
            pt::At(1100, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(statesAtCopies,
                      std::vector<uint32_t>(kClipFrames, uint32_t{ES_DISPLAY_REQUIRED}));
            EXPECT_EQ(stateAfterTheClip, 0u);
            EXPECT_EQ(CallsAmong({"SetThreadExecutionState"}).size(), 2u);
            FinishChild(result);
        },
        0);
}

struct ExitCase {
    const char* name;
    std::function<void()> schedule;  // in the child, before WinMain
    std::vector<int> copiedFrames;
    int exitCode = 0;  // the quit message's
    bool windowDestroyed = true;
};
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class WinMainExitTest : public WinMainTest, public ::testing::WithParamInterface<ExitCase> {};

// A message posted during a frame's wait is handled after that frame is copied.
// WinMain returns the code of the quit message.
TEST_P(WinMainExitTest, TheQuitMessageEndsTheLoopWithItsCode) {
    const ExitCase& c = GetParam();
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 0);
            c.schedule();
            const int result = RunWinMain();
            EXPECT_EQ(Watch().copiedFrames, c.copiedFrames);
            EXPECT_EQ(pt::MainWindow() == nullptr, c.windowDestroyed);
            EXPECT_EQ(pt::ExecutionState(), 0u) << "the display is let go when the loop ends";
            ExpectOverlayUnlocked();
            FinishChild(result);
        },
        c.exitCode);
}

void PostCommand(WPARAM command) { PostMessageA(pt::MainWindow(), WM_COMMAND, command, 0); }

INSTANTIATE_TEST_SUITE_P(
    Ways, WinMainExitTest,
    ::testing::Values(
        ExitCase{"CloseBox", [] { pt::At(200, [] { pt::RequestClose(); }); }, Range(0, 5)},
        ExitCase{"ExitCommand", [] { pt::At(200, [] { PostCommand(IDM_EXIT); }); }, Range(0, 5)},
        ExitCase{"AboutCommandThenCloseBox",
                 [] {
                     pt::At(100, [] { PostCommand(IDM_ABOUT); });
                     pt::At(300, [] { pt::RequestClose(); });
                 },
                 Range(0, 8)},
        ExitCase{"QuitMessageWithACode", [] { pt::At(200, [] { PostQuitMessage(3); }); },
                 Range(0, 5), 3, false}),
    [](const ::testing::TestParamInfo<ExitCase>& test) { return std::string(test.param.name); });

// A window that cannot be made is a failure, said in a message box, not a
// normal end.
TEST_F(WinMainTest, NoWindowIsReportedAndEndsWithOneBeforeTheLoop) {
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            pt::FailCall(pt::Call::CreateWindowEx, DDERR_GENERIC);
            const int result = RunWinMain();
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(Called("MessageBoxA"));
            EXPECT_FALSE(Called("DirectDrawCreate"));
            EXPECT_FALSE(Called("CreateEventA"));
            EXPECT_FALSE(Called("timeBeginPeriod"));
            EXPECT_FALSE(Called("PeekMessageA"));
            FinishChild(result);
        },
        1,
        "brindlex: The main window could not be created; "
        "メインウィンドウを作成できませんでした");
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

struct BlitErrorCase {
    const char* name;
    void (*arrange)();
    const char* message;
};
void PrintTo(const BlitErrorCase& c, std::ostream* out) { *out << c.name; }

class WinMainBlitErrorTest : public WinMainTest,
                             public ::testing::WithParamInterface<BlitErrorCase> {};

// Without overlays, a screen the blit path cannot serve, or a Blt that never
// works, ends the program with its message and 1 instead of a black window.
TEST_P(WinMainBlitErrorTest, IsReportedAndEndsWithOne) {
    const BlitErrorCase& c = GetParam();
    ClipOptions options = SmallClip();
    options.frames = 40;
    WriteTestClip(options);
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            pt::SetOverlaySupport(false);
            c.arrange();
            pt::At(1000 + 60000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(result, 1);
            EXPECT_LT(pt::Now(), 1000u + 40 * 40) << "ended while it played, not by the close";
            EXPECT_EQ(pt::ExecutionState(), 0u) << "the display is let go before the message";
            FinishChild(result);
        },
        1, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, WinMainBlitErrorTest,
    ::testing::Values(BlitErrorCase{"PaletteScreen", [] { pt::SetScreenDepth(8); },
                                    "brindlex: 画面のピクセル形式に対応していません"},
                      BlitErrorCase{"DisplayModeChangedToAPalette",
                                    [] { pt::At(1400, [] { pt::ChangeDisplayMode(8); }); },
                                    "brindlex: 画面のピクセル形式に対応していません"},
                      BlitErrorCase{"BltAlwaysFails",
                                    [] { pt::FailCall(pt::Call::Blt, DDERR_GENERIC); },
                                    "brindlex: Bltの呼び出しに失敗しました"}),
    [](const ::testing::TestParamInfo<BlitErrorCase>& param) {
        return std::string(param.param.name);
    });

struct SlowClipCase {
    const char* name;
    uint32_t fpsDenominator;  // one frame every fpsDenominator seconds
    uint32_t closeAfterMs;
    std::vector<int> copiedFrames;
    std::vector<uint32_t> copyTimes;  // after the start
};
void PrintTo(const SlowClipCase& c, std::ostream* out) { *out << c.name; }

class WinMainSlowClipTest : public WinMainTest,
                            public ::testing::WithParamInterface<SlowClipCase> {};

// However far ahead the next frame is, the window handles its messages at least
// every 100 ms: a close request ends the program at once, and each frame is
// still copied at its time.
TEST_P(WinMainSlowClipTest, CloseEndsTheLoopAtOnceWhateverTheFrameRate) {
    const SlowClipCase& c = GetParam();
    ClipOptions options = SmallClip();
    options.fpsNumerator = 1;
    options.fpsDenominator = c.fpsDenominator;
    options.vorbis = false;
    WriteTestClip(options);
    ExpectRunToEnd(
        [&] {
            constexpr uint32_t kStart = 1000;
            StartChild(directory, kStart);
            const uint32_t closeAt = kStart + c.closeAfterMs;
            pt::At(closeAt, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(result, 0);
            EXPECT_LT(pt::Now() - closeAt, 200u)
                << "the loop ended " << pt::Now() - closeAt << " ms after the close request";
            ASSERT_FALSE(pt::Waits().empty());
            EXPECT_LE(*std::max_element(pt::Waits().begin(), pt::Waits().end()), 100u);
            EXPECT_EQ(Watch().copiedFrames, c.copiedFrames);
            std::vector<uint32_t> copyTimes;
            for (uint32_t time : Watch().copyTimes) copyTimes.push_back(time - kStart);
            EXPECT_EQ(copyTimes, c.copyTimes);
            ExpectOverlayUnlocked();
            FinishChild(result);
        },
        0);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, WinMainSlowClipTest,
    ::testing::Values(
        SlowClipCase{"OneFramePerSecond", 1, 3500, {0, 1, 2, 3}, {0, 1000, 2000, 3000}},
        SlowClipCase{"OneFramePerTwoMinutes", 120, 130000, {0, 1}, {0, 120000}},
        SlowClipCase{"OneFramePerThousandSeconds", 1000, 5000, {0}, {0}}),
    [](const ::testing::TestParamInfo<SlowClipCase>& test) {
        return std::string(test.param.name);
    });

// A frame waiting in the message wait whose time passes while a message is
// handled is copied as soon as the handler returns.
TEST_F(WinMainTest, AFrameThatFallsDueDuringAMessageIsCopiedAfterIt) {
    ClipOptions options = SmallClip();
    options.fpsNumerator = 1;  // one frame a second
    options.vorbis = false;
    WriteTestClip(options);
    ExpectRunToEnd(
        [&] {
            constexpr uint32_t kStart = 1000;
            StartChild(directory, kStart);
            // At 950 ms a command comes whose handling takes 120 ms: frame 1 (1000 ms) is then
            // late.
            pt::At(kStart + 850, [] { PostMessageA(pt::MainWindow(), WM_COMMAND, IDM_ABOUT, 0); });
            pt::OnCall([](const std::string& name) {
                if (name == "DispatchMessageA" && pt::Now() == kStart + 850) pt::Advance(200);
            });
            pt::At(kStart + 1500, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(Watch().copiedFrames, (std::vector<int>{0, 1}));
            ASSERT_EQ(Watch().copyTimes.size(), 2u);
            EXPECT_EQ(Watch().copyTimes[1] - kStart, 1050u);
            FinishChild(result);
        },
        0);
}

struct LockFailureCase {
    const char* name;
    std::function<void()> schedule;  // in the child, before WinMain (the start is at 1000)
    std::vector<int> copiedFrames;
};
void PrintTo(const LockFailureCase& c, std::ostream* out) { *out << c.name; }

class WinMainLockFailureTest : public WinMainTest,
                               public ::testing::WithParamInterface<LockFailureCase> {};

// While the overlay cannot be locked the loop retries without spinning; once
// it can, playback goes on where the clock is (frames 4 to 7 are late by then,
// and dropped up to the one due next), with the overlay shown again on the client area.
TEST_P(WinMainLockFailureTest, PlaybackGoesOnOnceTheOverlayCanBeLockedAgain) {
    const LockFailureCase& c = GetParam();
    WriteTestClip(SmallClip());
    ExpectRunToEnd(
        [&] {
            StartChild(directory, 1000);
            c.schedule();
            static std::vector<pt::ShownOverlay> shownAtTheEnd;
            pt::At(2900, [] { shownAtTheEnd = pt::ShownOverlays(); });
            pt::At(3000, [] { pt::RequestClose(); });
            const int result = RunWinMain();
            EXPECT_EQ(result, 0);
            EXPECT_EQ(Watch().copiedFrames, c.copiedFrames);
            ASSERT_EQ(shownAtTheEnd.size(), 1u) << "the overlay is not on the screen";
            // On the client area, whole.
            EXPECT_EQ(shownAtTheEnd[0].client.left, 0);
            EXPECT_EQ(shownAtTheEnd[0].client.top, 0);
            EXPECT_EQ(shownAtTheEnd[0].client.right, 640);
            EXPECT_EQ(shownAtTheEnd[0].client.bottom, 480);
            ExpectOverlayUnlocked();
            FinishChild(result);
        },
        0);
}

// Frame 3 is copied at 1120; the failures start during its wait.
INSTANTIATE_TEST_SUITE_P(
    Failures, WinMainLockFailureTest,
    ::testing::Values(LockFailureCase{"LockRefusedForAWhile",
                                      [] {
                                          pt::At(1100, [] {
                                              pt::FailCall(pt::Call::Lock, DDERR_GENERIC);
                                          });
                                          pt::At(1300, [] { pt::FailCall(pt::Call::Lock, DD_OK); });
                                      },
                                      {0, 1, 2, 3, 8, 9}},
                      LockFailureCase{"SurfacesLostAndRestoredAtOnce",
                                      [] { pt::At(1100, pt::LoseSurfaces); }, Range(0, 9)},
                      LockFailureCase{"SurfacesLostUntilTheLockScreenCloses",
                                      [] {
                                          pt::At(1100, [] {
                                              pt::LoseSurfaces();
                                              pt::FailCall(pt::Call::Restore, DDERR_GENERIC);
                                          });
                                          pt::At(1300,
                                                 [] { pt::FailCall(pt::Call::Restore, DD_OK); });
                                      },
                                      // 0: the restored overlay, black until frame 8 is copied.
                                      {0, 1, 2, 3, 0, 8, 9}},
                      LockFailureCase{"DisplayModeChangedTo16BitsAndBack",
                                      [] {
                                          pt::At(1100, [] { pt::ChangeDisplayMode(16); });
                                          pt::At(1200, [] { pt::ChangeDisplayMode(32); });
                                      },
                                      Range(0, 9)}),
    [](const ::testing::TestParamInfo<LockFailureCase>& test) {
        return std::string(test.param.name);
    });

}  // namespace
