// When a decoded frame is copied into the overlay, measured against the
// playback clock.
#pragma once

#include <cstdint>

struct FrameSchedule {
    bool copy;        // false: the frame is late and dropped
    uint32_t waitMs;  // wait this long before copying
};

// frameTimeMs: the frame's presentation time; its low 32 bits are compared with
// the elapsed time now - startTime (both wrap at 2^32). A negative time is late.
// No wait is longer than max(1000 ms, two frame durations): a frame further
// ahead, or further behind the frame decoded before it (previousFrameTimeMs),
// is a jump in the timeline, and startTime moves so that the frame is due one
// frame duration from now.
FrameSchedule ScheduleFrame(int64_t frameTimeMs, int64_t previousFrameTimeMs, uint32_t now,
                            int64_t frameDurationMs, uint32_t& startTime);

// Milliseconds from now until a frame that ScheduleFrame let through is due;
// 0 or less once it is.
int64_t TimeUntilFrame(int64_t frameTimeMs, uint32_t now, uint32_t startTime);
