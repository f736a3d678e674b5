#include "FramePacing.h"

#include <algorithm>

namespace {
constexpr int64_t kLongestPlainWaitMs = 1000;
// Keeps every wait a positive 32-bit difference of two clock readings.
constexpr int64_t kLongestWaitMs = INT32_MAX;
}  // namespace

FrameSchedule ScheduleFrame(int64_t frameTimeMs, int64_t previousFrameTimeMs, uint32_t now,
                            int64_t frameDurationMs, uint32_t& startTime) {
    // Frame -1 (no granule position yet) would otherwise become a wait of ~49 days.
    if (frameTimeMs < 0) return {false, 0};
    const int64_t longestWait =
        std::min(std::max(kLongestPlainWaitMs, 2 * frameDurationMs), kLongestWaitMs);
    const uint32_t frameTime = static_cast<uint32_t>(frameTimeMs);
    const uint32_t elapsed = now - startTime;
    // Unsigned: a damaged granule position can put the previous time anywhere.
    const bool jumpedBack =
        previousFrameTimeMs > frameTimeMs &&
        static_cast<uint64_t>(previousFrameTimeMs) - static_cast<uint64_t>(frameTimeMs) >
            static_cast<uint64_t>(longestWait);
    if (!jumpedBack) {
        if (frameTime <= elapsed) return {false, 0};
        const uint32_t wait = frameTime - elapsed;
        if (wait <= longestWait) return {true, wait};
    }

    // Further than any frame would need: the timeline jumped. Pace on from here.
    const uint32_t jumpWait =
        static_cast<uint32_t>(std::clamp<int64_t>(frameDurationMs, 0, longestWait));
    startTime = now - (frameTime - jumpWait);
    return {true, jumpWait};
}

int64_t TimeUntilFrame(int64_t frameTimeMs, uint32_t now, uint32_t startTime) {
    return static_cast<int32_t>(static_cast<uint32_t>(frameTimeMs) - (now - startTime));
}
