#include "FramePacing.h"

#include <algorithm>

namespace {
constexpr int64_t kLongestPlainWaitMs = 1000;
// Keeps every wait a positive 32-bit difference of two clock readings.
constexpr int64_t kLongestClockDifferenceMs = INT32_MAX;
// Dropping frames to get back to the timeline may freeze the picture this long at most.
constexpr int64_t kLongestCatchUpMs = 1000;

// Whether dropping late frames brings playback back to the timeline soon: each
// frame is less late than the one dropped before it, by enough to be back
// within kLongestCatchUpMs.
bool CatchingUp(int64_t latenessMs, int64_t droppedBeforeMs, int64_t frameDurationMs) {
    if (droppedBeforeMs < 0) return true;  // one late frame tells nothing yet
    const int64_t gainedMs = droppedBeforeMs - latenessMs;
    if (gainedMs <= 0) return false;
    // Each frame takes frameDurationMs - gainedMs of the clock to decode.
    const int64_t framesToGo = (latenessMs - frameDurationMs) / gainedMs + 1;
    return framesToGo * std::max<int64_t>(frameDurationMs - gainedMs, 0) <= kLongestCatchUpMs;
}
}  // namespace

FrameSchedule ScheduleFrame(int64_t frameTimeMs, uint32_t now, int64_t frameDurationMs,
                            PacingClock& clock) {
    const int64_t previousFrameTimeMs = clock.previousFrameTimeMs;
    const int64_t droppedBeforeMs = clock.droppedLatenessMs;
    clock.previousFrameTimeMs = frameTimeMs;
    clock.droppedLatenessMs = -1;
    // Frame -1 (no granule position yet) would otherwise become a wait of ~49 days.
    if (frameTimeMs < 0) return {false, 0};
    const int64_t longestWait =
        std::min(std::max(kLongestPlainWaitMs, 2 * frameDurationMs), kLongestClockDifferenceMs);
    const uint32_t frameTime = static_cast<uint32_t>(frameTimeMs);
    const uint32_t elapsed = now - clock.startTime;
    // Unsigned: a damaged granule position can put the previous time anywhere.
    const bool jumpedBack =
        previousFrameTimeMs > frameTimeMs &&
        static_cast<uint64_t>(previousFrameTimeMs) - static_cast<uint64_t>(frameTimeMs) >
            static_cast<uint64_t>(longestWait);
    if (!jumpedBack) {
        if (frameTime <= elapsed) {
            const int64_t latenessMs = elapsed - frameTime;
            if (latenessMs < frameDurationMs) return {true, 0};
            if (CatchingUp(latenessMs, droppedBeforeMs, frameDurationMs)) {
                clock.droppedLatenessMs = latenessMs;
                return {false, 0};
            }
            // The decoder falls behind: pace on from this frame, due now.
            clock.startTime = now - frameTime;
            return {true, 0};
        }
        const uint32_t wait = frameTime - elapsed;
        if (wait <= longestWait) return {true, wait};
    }

    // Further than any frame would need: the timeline jumped. Pace on from here.
    const uint32_t jumpWait =
        static_cast<uint32_t>(std::clamp<int64_t>(frameDurationMs, 0, longestWait));
    clock.startTime = now - (frameTime - jumpWait);
    return {true, jumpWait};
}

int64_t TimeUntilFrame(int64_t frameTimeMs, uint32_t now, uint32_t startTime) {
    return static_cast<int32_t>(static_cast<uint32_t>(frameTimeMs) - (now - startTime));
}
