// When a decoded frame is copied into the overlay, measured against the
// playback clock.
#pragma once

#include <cstdint>

struct FrameSchedule {
    bool copy;        // false: the frame is late and dropped
    uint32_t waitMs;  // wait this long before copying
};

// What pacing carries from one decoded frame to the next.
struct PacingClock {
    uint32_t startTime = 0;           // the clock reading of playback time 0
    int64_t previousFrameTimeMs = 0;  // of the frame decoded last
    int64_t droppedLatenessMs = -1;   // how late that frame was when dropped; -1: not dropped
};

// frameTimeMs: the frame's presentation time; its low 32 bits are compared with
// the elapsed time now - startTime (both wrap at 2^32). A negative time is late.
//
// A frame ahead of its time waits for it. One late by less than a frame
// duration, still in its own slot, is copied at once: the frame is decoded
// already, and dropping it would only freeze the picture. One later than that
// is dropped, so that after a stall playback gets back to the clip's timeline.
// When dropping does not get it back (the frame is no less late than the one
// dropped before it, or catching up at that pace would take over a second),
// the decoder cannot keep up: startTime moves so that the frame is due now,
// and playback goes on at the decoder's pace.
//
// No wait is longer than max(1000 ms, two frame durations): a frame further
// ahead, or further behind the frame decoded before it, is a jump in the
// timeline, and startTime moves so that the frame is due one frame duration
// from now.
FrameSchedule ScheduleFrame(int64_t frameTimeMs, uint32_t now, int64_t frameDurationMs,
                            PacingClock& clock);

// Milliseconds from now until a frame that ScheduleFrame let through is due;
// 0 or less once it is.
int64_t TimeUntilFrame(int64_t frameTimeMs, uint32_t now, uint32_t startTime);
