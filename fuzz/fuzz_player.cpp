// Plays arbitrary bytes as test.ogg through the whole program: WinMain on the
// platform layer's headless test seam and virtual clock, closed like the close
// box after a bounded number of passes.
#include <PlatformTesting.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "OggDecoder.h"
#include "OverlayDisplay.h"

extern OverlayDisplay overlayDisplay;
extern OggDecoder oggDecoder;

namespace pt = platform_testing;

namespace {

// Enough for the start-up, a few hundred frames and the shutdown; a file can
// neither keep the loop busy for longer nor make it wait past the close.
constexpr int kIdlePasses = 400;
constexpr uint32_t kCloseAtMs = 60000;

bool closeRequested;

void RequestCloseOnce() {
    if (pt::MainWindow() == nullptr || closeRequested) return;
    closeRequested = true;
    pt::RequestClose();
}

char workDirectory[] = "/tmp/brindlex-fuzz-player-XXXXXX";

void RemoveWorkDirectory() {
    if (chdir("/") != 0) return;
    std::remove((std::string(workDirectory) + "/test.ogg").c_str());
    rmdir(workDirectory);  // kept if libFuzzer left its logs there
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // WinMain opens test.ogg in the current directory.
    if (mkdtemp(workDirectory) == nullptr || chdir(workDirectory) != 0) std::abort();
    std::atexit(RemoveWorkDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* clip = std::fopen("test.ogg", "wb");
    if (clip == nullptr) std::abort();
    std::fwrite(data, 1, size, clip);
    std::fclose(clip);

    pt::Reset();
    closeRequested = false;
    pt::UseHeadless(true);
    pt::KeepShownPictures(false);  // nothing here looks at them
    pt::UseVirtualClock(0);
    int idlePasses = 0;
    pt::OnIdlePass([&idlePasses] {
        if (++idlePasses >= kIdlePasses) RequestCloseOnce();
    });
    pt::At(kCloseAtMs, RequestCloseOnce);
    char commandLine[] = "";
    WinMain(nullptr, nullptr, commandLine, SW_SHOWDEFAULT);

    // What the end of the process would do, so that the next input meets the
    // static objects as a fresh run does.
    oggDecoder.~OggDecoder();
    new (&oggDecoder) OggDecoder{};
    overlayDisplay.~OverlayDisplay();
    new (&overlayDisplay) OverlayDisplay();
    return 0;
}
