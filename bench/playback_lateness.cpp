// Plays the demo clip through the real WinMain and loop on the real clock,
// headless, and reports how late each frame reached the overlay against its
// frame time, which frames were dropped, and the longest stretch without a
// new picture.
//
//   playback_lateness [SECONDS [FILE.ogg]]   (default 10, the demo's length)
//
// With FILE.ogg (SECONDS long) that clip plays instead of the demo. Its frames
// carry no number to read back, so only the copies and the stretches between
// them are reported: every copy that changed the overlay's memory counts.
//
// A copy is seen on the idle pass right after the Unlock that uploaded it: the
// overlay memory's band gives the frame number. The loop reads its start time
// from timeGetTime right after timeBeginPeriod; timeGetTime counts whole
// milliseconds of CLOCK_MONOTONIC, so a frame is due when that clock reaches
// the start millisecond plus the frame time. The benchmark notes the clock as
// that call is made, just before it reads: the millisecond noted is never later
// than the one read, so a frame seen before its time here was copied early.
//
// The run keeps no shown pictures (KeepShownPictures(false)): frames are read
// from the overlay's memory, and the program headless presents nothing.
// clang-format off
#include <windows.h>  // first: the other Windows headers need its types
#include <mmsystem.h>
// clang-format on
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FramePattern.h"
#include "OggMaker.h"
#include "PlatformTesting.h"

namespace {

int64_t MonotonicMicroseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

struct Copy {
    int frame;
    int64_t seenUs;  // since the loop's start
};

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double fraction) {
    size_t rank = static_cast<size_t>(fraction * static_cast<double>(sorted.size()) + 0.999999);
    rank = std::clamp<size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
}

// A folder of its own holding test.ogg (the demo clip, or a copy of file),
// made current: WinMain opens test.ogg there.
std::string EnterClipFolder(const ClipOptions& clip, const char* file) {
    char folder[] = "/tmp/brindlex-playback-XXXXXX";
    const std::string source = file ? std::filesystem::absolute(file).string() : "";
    if (!mkdtemp(folder) || chdir(folder) != 0 ||
        !(file ? std::filesystem::copy_file(source, "test.ogg") : WriteClip(clip, "test.ogg"))) {
        std::perror("playback_lateness: cannot write the clip");
        std::exit(2);
    }
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const char* file = argc > 2 ? argv[2] : nullptr;
    if (seconds <= 0 || argc > 3) {
        std::fprintf(stderr, "usage: playback_lateness [SECONDS [FILE.ogg]]\n");
        return 2;
    }
    const ClipOptions clip = DemoClipOptions(seconds);
    const std::string folder = EnterClipFolder(clip, file);
    const double frameMs = 1000.0 * clip.fpsDenominator / clip.fpsNumerator;

    platform_testing::Reset();
    platform_testing::UseHeadless(true);
    // Composing a kept picture would cost each present a full conversion that
    // the shipping program never makes; nothing here reads them.
    platform_testing::KeepShownPictures(false);
    std::vector<Copy> copies;
    copies.reserve(static_cast<size_t>(clip.frames));
    // The clock as the loop reads its start time: the first timeGetTime after
    // timeBeginPeriod.
    int64_t startReadUs = -1;
    bool periodBegun = false;
    platform_testing::OnCall([&](const std::string& name) {
        if (name == "timeBeginPeriod") periodBegun = true;
        if (!periodBegun || name != "timeGetTime") return;
        startReadUs = MonotonicMicroseconds();
        platform_testing::OnCall(nullptr);
    });
    int64_t loopStartUs = -1;
    int64_t firstPassUs = -1;
    int uploadsSeen = 0;
    int unreadable = 0;
    std::vector<int64_t> copyTimesUs;  // of every copy, readable or not
    platform_testing::OnIdlePass([&] {
        const int64_t nowUs = MonotonicMicroseconds();
        const int uploads = platform_testing::Uploads();
        if (loopStartUs < 0) {
            if (startReadUs < 0) {
                std::fprintf(stderr, "playback_lateness: the loop read no start time\n");
                std::exit(1);
            }
            // Copies are timed from the start millisecond's beginning.
            loopStartUs = startReadUs / 1000 * 1000;
            firstPassUs = nowUs;
            uploadsSeen = uploads;
            // Played out by then: the loop waits for messages, and this one ends it.
            platform_testing::At(timeGetTime() + static_cast<uint32_t>(seconds) * 1000 + 500,
                                 platform_testing::RequestClose);
            return;
        }
        if (uploads == uploadsSeen) return;  // this pass copied nothing
        uploadsSeen = uploads;
        copyTimesUs.push_back(nowUs - loopStartUs);
        const platform_testing::OverlayMemory overlay = platform_testing::Overlay();
        const int frame =
            ReadFrameNumber(overlay.base, overlay.pitch, overlay.width, overlay.height);
        if (frame < 0) {
            ++unreadable;
            return;
        }
        copies.push_back({frame, nowUs - loopStartUs});
    });

    char commandLine[] = "";
    const int exitCode = WinMain(nullptr, nullptr, commandLine, SW_SHOWDEFAULT);
    platform_testing::OnIdlePass(nullptr);
    std::remove((folder + "/test.ogg").c_str());
    rmdir(folder.c_str());
    if (exitCode != 0 || copyTimesUs.empty() || (!file && copies.empty())) {
        std::fprintf(stderr, "playback_lateness: WinMain returned %d after %zu copies\n", exitCode,
                     copyTimesUs.size());
        return 1;
    }
    std::vector<double> stillMs = {copyTimesUs.front() / 1000.0};
    for (size_t i = 1; i < copyTimesUs.size(); ++i) {
        stillMs.push_back((copyTimesUs[i] - copyTimesUs[i - 1]) / 1000.0);
    }
    std::sort(stillMs.begin(), stillMs.end());
    const double longestStillMs = stillMs.back();
    if (file) {
        std::printf("%s: %zu copies in %d s, played through WinMain headless\n", file,
                    copyTimesUs.size(), seconds);
        std::printf("stretches between new pictures (ms): median %.1f, p90 %.1f\n",
                    Percentile(stillMs, 0.5), Percentile(stillMs, 0.9));
        std::printf(
            "longest stretch without a new picture (the first one's wait included): %.1f ms\n",
            longestStillMs);
        return 0;
    }

    std::vector<double> latenessMs;
    std::vector<bool> copied(static_cast<size_t>(clip.frames), false);
    for (const Copy& copy : copies) {
        latenessMs.push_back(copy.seenUs / 1000.0 - copy.frame * frameMs);
        if (copy.frame < clip.frames) copied[static_cast<size_t>(copy.frame)] = true;
    }
    const size_t early = static_cast<size_t>(std::count_if(
        latenessMs.begin(), latenessMs.end(), [](double lateness) { return lateness < 0; }));
    std::vector<int> dropped;
    for (int frame = 0; frame < clip.frames; ++frame) {
        if (!copied[static_cast<size_t>(frame)]) dropped.push_back(frame);
    }
    std::sort(latenessMs.begin(), latenessMs.end());

    std::printf("demo clip: %d frames at %u/%u fps, played through WinMain headless\n", clip.frames,
                clip.fpsNumerator, clip.fpsDenominator);
    std::printf("copies: %zu\n", latenessMs.size());
    std::printf(
        "lateness against the frame time on the loop's clock (ms): median %.3f, p99 %.3f, "
        "min %.3f, max %.3f\n",
        Percentile(latenessMs, 0.5), Percentile(latenessMs, 0.99), latenessMs.front(),
        latenessMs.back());
    std::printf(
        "  the loop read its start %.3f ms into the start millisecond; its first idle pass came "
        "%.3f ms after that read\n",
        (startReadUs % 1000) / 1000.0, (firstPassUs - startReadUs) / 1000.0);
    std::printf("copied before their time: %zu\n", early);
    std::printf("dropped: %zu", dropped.size());
    for (size_t i = 0; i < dropped.size() && i < 20; ++i) {
        std::printf("%s%d", i == 0 ? " (frames " : ", ", dropped[i]);
    }
    std::printf("%s\n", dropped.empty() ? "" : (dropped.size() > 20 ? ", ...)" : ")"));
    if (unreadable > 0) std::printf("unreadable copies: %d\n", unreadable);
    std::printf("longest stretch without a new picture (the first one's wait included): %.1f ms\n",
                longestStillMs);
    const bool onTarget = Percentile(latenessMs, 0.99) <= 1.0 && dropped.empty() && early == 0;
    std::printf("target (p99 <= 1 ms, nothing dropped, frame 0 included, none early): %s\n",
                onTarget ? "met" : "missed");
    return 0;
}
