// The pacing rule: when a decoded frame is copied, and how long the loop waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "FramePacing.h"

namespace {

constexpr int64_t k2To32 = int64_t(1) << 32;

struct PacingCase {
    const char* name;
    int64_t frameTimeMs;
    int64_t previousFrameTimeMs;
    uint32_t startTime;
    uint32_t now;
    int64_t frameDurationMs;
    bool copy;
    uint32_t waitMs;
    uint32_t startTimeAfter;
    int64_t droppedLatenessBefore = -1;  // the frame before was dropped this late
    int64_t droppedLatenessAfter = -1;
};
void PrintTo(const PacingCase& c, std::ostream* out) { *out << c.name; }

class PacingTest : public ::testing::TestWithParam<PacingCase> {};

TEST_P(PacingTest, Schedule) {
    const PacingCase& c = GetParam();
    PacingClock clock;
    clock.startTime = c.startTime;
    clock.previousFrameTimeMs = c.previousFrameTimeMs;
    clock.droppedLatenessMs = c.droppedLatenessBefore;
    const FrameSchedule schedule = ScheduleFrame(c.frameTimeMs, c.now, c.frameDurationMs, clock);
    EXPECT_EQ(schedule.copy, c.copy);
    if (c.copy) {
        EXPECT_EQ(schedule.waitMs, c.waitMs);
    }
    EXPECT_EQ(clock.startTime, c.startTimeAfter);
    EXPECT_EQ(clock.previousFrameTimeMs, c.frameTimeMs);
    EXPECT_EQ(clock.droppedLatenessMs, c.droppedLatenessAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PacingTest,
    ::testing::Values(
        // name, t, previous t, start, now, duration, copy, wait, start after,
        // dropped lateness before, after
        PacingCase{"AheadWaitsTheDifference", 1000, 960, 5000, 5990, 40, true, 10, 5000},
        // Late, but still inside its own slot: decoded already, so shown at once.
        PacingCase{"DueNowIsCopiedAtOnce", 1000, 960, 5000, 6000, 40, true, 0, 5000},
        PacingCase{"LateWithinItsSlotIsCopiedAtOnce", 1000, 960, 5000, 6039, 40, true, 0, 5000},
        PacingCase{"LateByAWholeSlotIsDropped", 1000, 960, 5000, 6040, 40, false, 0, 5000, -1, 40},
        PacingCase{"LateIsDropped", 1000, 960, 5000, 6500, 40, false, 0, 5000, -1, 500},
        PacingCase{"FrameZeroIsCopiedAtOnce", 0, 0, 5000, 5000, 40, true, 0, 5000},
        PacingCase{"FrameZeroDecodedWithinItsSlotIsCopied", 0, 0, 5000, 5039, 40, true, 0, 5000},
        // The clock wraps between the start and now: elapsed is still 990.
        PacingCase{"ClockWrapsAround", 1000, 960, 0xFFFFFF00u, 0xFFFFFF00u + 990u, 40, true, 10,
                   0xFFFFFF00u},
        PacingCase{"OnlyTheLow32BitsCount", k2To32 + 1000, k2To32 + 960, 5000, 5990, 40, true, 10,
                   5000},
        PacingCase{"LowBitsBehindAreLate", k2To32 + 100, k2To32 + 60, 5000, 5990, 40, false, 0,
                   5000, -1, 890},
        PacingCase{"NegativeTimeIsLate", -40, 0, 5000, 5000, 40, false, 0, 5000, 500, -1},
        PacingCase{"MinusOneIsLate", -1, 0, 5000, 5000, 40, false, 0, 5000},
        PacingCase{"OneSecondIsStillAWait", 1000, 960, 5000, 5000, 40, true, 1000, 5000},
        // Beyond one second (and two frames) the timeline jumped: the frame is due
        // one frame duration from now, and the start moves with it.
        PacingCase{"JumpAheadPacesOnFromTheFrame", 200000, 0, 5000, 5000, 40, true, 40,
                   5000u - 199960u},
        PacingCase{"TwoSlowFramesAreStillAWait", 1600, 800, 0, 0, 800, true, 1600, 0},
        PacingCase{"BeyondTwoSlowFramesIsAJump", 1601, 800, 0, 0, 800, true, 800, 0u - 801u},
        PacingCase{"JumpWithoutFrameDurationCopiesAtOnce", 5000, 0, 0, 0, 0, true, 0, 0u - 5000u},
        // A damaged granule position left the previous time at the very bottom.
        PacingCase{"PreviousTimeAtTheBottomIsNoJumpBack", 1000, INT64_MIN, 5000, 5990, 40, true, 10,
                   5000},
        // Back by more than the same bound from the frame before: a jump too.
        PacingCase{"JumpBackPacesOnFromTheFrame", 0, 200000, 5000, 205000, 40, true, 40,
                   205000u + 40u},
        PacingCase{"JumpBackBeyondTwoSlowFrames", 3399, 5000, 0, 5000, 800, true, 800,
                   5000u - 2599u},
        PacingCase{"StepBackWithinTheBoundIsOnlyLate", 1500, 2500, 0, 2500, 40, false, 0, 0, -1,
                   1000},
        PacingCase{"StepBackOfTwoSlowFramesIsOnlyLate", 3400, 5000, 0, 5000, 800, false, 0, 0, -1,
                   1600},
        // A stall: late by far more than the bound; the first such frame tells
        // nothing of the decoder's pace yet.
        PacingCase{"FarBehindTheClockIsDropped", 1000, 960, 0, 60000, 40, false, 0, 0, -1, 59000},
        // Each dropped frame 20 ms less late than the one before: decoding takes
        // 20 ms a frame, and back in the frame's slot after 50 more, a second.
        PacingCase{"CatchingUpWithinASecondIsDropped", 1000, 960, 0, 2020, 40, false, 0, 0, 1040,
                   1020},
        PacingCase{"CatchingUpInJustOverASecondPacesOnFromTheFrame", 1000, 960, 0, 2040, 40, true,
                   0, 1040, 1060, -1},
        // 4 ms a frame: over a hundred frames, seconds of a frozen picture.
        PacingCase{"CatchingUpTooSlowlyPacesOnFromTheFrame", 1000, 960, 0, 1500, 40, true, 0, 500,
                   504, -1},
        // The decoder falls behind: the frame is due now, and shown.
        PacingCase{"AsLateAsTheFrameDroppedBeforePacesOnFromTheFrame", 1000, 960, 0, 1500, 40, true,
                   0, 500, 500, -1},
        PacingCase{"LaterThanTheFrameDroppedBeforePacesOnFromTheFrame", 1000, 960, 7, 1507, 40,
                   true, 0, 507, 460, -1}),
    [](const ::testing::TestParamInfo<PacingCase>& test) { return std::string(test.param.name); });

TEST(PacingTest, AfterAJumpTheFollowingFramesKeepTheirRate) {
    // A clip cut from a longer one, frames 5000 to 5009 at 25 fps, then a stream
    // that starts its granule positions again at 0; decoded instantly and each
    // copied after its wait.
    std::vector<int64_t> frames;
    for (int64_t frame = 5000; frame < 5010; ++frame) frames.push_back(frame);
    for (int64_t frame = 0; frame < 10; ++frame) frames.push_back(frame);
    PacingClock clock;
    clock.startTime = 0xFFFFFFF0u;
    uint32_t now = clock.startTime;
    for (int64_t frame : frames) {
        const FrameSchedule schedule = ScheduleFrame(frame * 40, now, 40, clock);
        ASSERT_TRUE(schedule.copy) << "frame " << frame;
        EXPECT_EQ(schedule.waitMs, 40u) << "frame " << frame;
        EXPECT_EQ(TimeUntilFrame(frame * 40, now + 15, clock.startTime), 25) << "frame " << frame;
        now += schedule.waitMs;
    }
}

// A pending frame whose time passes while the loop handles messages is due,
// however far past, and across a wrap of the clock.
TEST(PacingTest, TimeUntilAPendingFrameGoesBelowZeroOnceItsTimeHasPassed) {
    struct Case {
        int64_t frameTimeMs;
        uint32_t now, startTime;
        int64_t expected;
    };
    const Case cases[] = {{1000, 5975, 5000, 25},       {1000, 6000, 5000, 0},
                          {1000, 6001, 5000, -1},       {1000, 6250, 5000, -250},
                          {1000, 990, 0xFFFFFFF0u, -6}, {k2To32 + 1000, 6010, 5000, -10}};
    for (const Case& c : cases) {
        EXPECT_EQ(TimeUntilFrame(c.frameTimeMs, c.now, c.startTime), c.expected)
            << c.frameTimeMs << " ms at " << c.now << " from " << c.startTime;
    }
}

}  // namespace
