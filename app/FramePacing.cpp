#include "FramePacing.h"

#include <algorithm>

namespace {
constexpr int64_t kLongestPlainWaitMs = 1000;
// Keeps every wait a positive 32-bit difference of two clock readings.
constexpr int64_t kLongestClockDifferenceMs = INT32_MAX;
// Dropping frames to get back to the timeline may freeze the picture this long at most.
constexpr int64_t kLongestCatchUpMs = 1000;

// Whether dropping frames that take the loop frameCostMs each brings a frame
// late by latenessMs back to its time within kLongestCatchUpMs: each dropped
// frame gains what its cost falls short of a frame duration.
bool CatchesUp(int64_t latenessMs, int64_t frameCostMs, int64_t frameDurationMs) {
    if (frameCostMs < 0) return false;  // the decoder's pace is not known yet
    const int64_t gainedMs = frameDurationMs - frameCostMs;
    if (gainedMs <= 0) return false;
    const int64_t framesToGo = (latenessMs + gainedMs - 1) / gainedMs;
    return framesToGo * frameCostMs <= kLongestCatchUpMs;
}

// Whether a frame late by latenessMs, which took the loop frameCostMs, is dropped.
bool DropLateFrame(int64_t latenessMs, int64_t frameCostMs, int64_t frameDurationMs,
                   const PacingClock& before) {
    // A catch-up under way goes on at the pace the decoder shows now, until a
    // frame is due: each frame shown late would have the next less than a
    // frame after it.
    if (before.droppedLatenessMs >= 0) {
        return latenessMs > 0 && CatchesUp(latenessMs, frameCostMs, frameDurationMs);
    }
    if (latenessMs < frameDurationMs) return false;
    // This frame's own cost holds the stall, if there was one; the decoder's
    // pace is that of the two frames before it.
    const int64_t paceMs = before.frameCostMs[0] < 0 || before.frameCostMs[1] < 0
                               ? -1
                               : std::max(before.frameCostMs[0], before.frameCostMs[1]);
    return CatchesUp(latenessMs, paceMs, frameDurationMs);
}

FrameSchedule Schedule(int64_t frameTimeMs, uint32_t now, int64_t frameDurationMs,
                       PacingClock& clock, const PacingClock& before, int64_t frameCostMs) {
    // Frame -1 (no granule position yet) would otherwise become a wait of ~49 days.
    if (frameTimeMs < 0) return {false, 0};
    const int64_t longestWait =
        std::min(std::max(kLongestPlainWaitMs, 2 * frameDurationMs), kLongestClockDifferenceMs);
    const uint32_t frameTime = static_cast<uint32_t>(frameTimeMs);
    const uint32_t elapsed = now - clock.startTime;
    // Unsigned: a damaged granule position can put the previous time anywhere.
    const bool jumpedBack =
        before.previousFrameTimeMs > frameTimeMs &&
        static_cast<uint64_t>(before.previousFrameTimeMs) - static_cast<uint64_t>(frameTimeMs) >
            static_cast<uint64_t>(longestWait);
    if (!jumpedBack) {
        if (frameTime <= elapsed) {
            const int64_t latenessMs = elapsed - frameTime;
            if (DropLateFrame(latenessMs, frameCostMs, frameDurationMs, before)) {
                clock.droppedLatenessMs = latenessMs;
                return {false, 0};
            }
            if (latenessMs < frameDurationMs) return {true, 0};
            // Dropping would not catch up: pace on from this frame, due now.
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
}  // namespace

FrameSchedule ScheduleFrame(int64_t frameTimeMs, uint32_t now, int64_t frameDurationMs,
                            PacingClock& clock) {
    const PacingClock before = clock;
    // Signed: a wait may end a little before the millisecond it was meant to.
    const int64_t frameCostMs = std::max<int64_t>(static_cast<int32_t>(now - clock.doneAt), 0);
    clock.previousFrameTimeMs = frameTimeMs;
    clock.droppedLatenessMs = -1;
    clock.frameCostMs[1] = clock.frameCostMs[0];
    clock.frameCostMs[0] = frameCostMs;
    const FrameSchedule schedule =
        Schedule(frameTimeMs, now, frameDurationMs, clock, before, frameCostMs);
    // A frame copied after its wait is done with then; a dropped one now.
    clock.doneAt = now + (schedule.copy ? schedule.waitMs : 0);
    return schedule;
}

int64_t TimeUntilFrame(int64_t frameTimeMs, uint32_t now, uint32_t startTime) {
    return static_cast<int32_t>(static_cast<uint32_t>(frameTimeMs) - (now - startTime));
}
