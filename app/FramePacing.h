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
    uint32_t doneAt = 0;              // when the loop was done with it: copied, or dropped
    // The loop's time for each of the last two frames, from being done with the
    // frame before to having decoded it; -1: not known yet.
    int64_t frameCostMs[2] = {-1, -1};
};

// frameTimeMs: the frame's presentation time; its low 32 bits are compared with
// the elapsed time now - startTime (both wrap at 2^32). A negative time is late.
//
// A frame ahead of its time waits for it. One late by less than a frame
// duration, still in its own slot, is copied at once: the frame is decoded
// already, and dropping it would only freeze the picture.
//
// Dropping saves only the copy, never any decoding, so a late frame is dropped
// only where that brings playback back to the clip's timeline within a second:
// after a stall, when the two frames before it each took the loop less than a
// frame duration. Then the frames after it are dropped for as long as each
// takes less than a frame duration and the catch-up still ends within that
// second, until one is due or ahead of its time; a frame shown late by any
// amount would be followed by the next less than a frame apart. Anywhere else
// (the decoder is slower than the clip, or its pace is not known yet) a frame
// late by a slot or more moves startTime so that it is due now, and is shown:
// the timeline moves with the decoder, and every decoded frame is shown.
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
