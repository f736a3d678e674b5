#include "FramePacing.h"

#include <algorithm>

namespace {
constexpr int64_t kLongestPlainWaitMs = 1000;
}

FrameSchedule ScheduleFrame(int64_t frameTimeMs, uint32_t now, int64_t frameDurationMs,
                            uint32_t& startTime) {
    // Frame -1 (no granule position yet) would otherwise become a wait of ~49 days.
    if (frameTimeMs < 0) return {false, 0};
    const uint32_t frameTime = static_cast<uint32_t>(frameTimeMs);
    const uint32_t elapsed = now - startTime;
    if (frameTime <= elapsed) return {false, 0};

    const uint32_t wait = frameTime - elapsed;
    const int64_t longestWait = std::max(kLongestPlainWaitMs, 2 * frameDurationMs);
    if (wait <= longestWait) return {true, wait};

    // Longer than any frame would need: the timeline jumped. Pace on from here.
    const uint32_t jumpWait = static_cast<uint32_t>(std::max<int64_t>(frameDurationMs, 0));
    startTime = now - (frameTime - jumpWait);
    return {true, jumpWait};
}
