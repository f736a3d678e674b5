// The pacing rule: when a decoded frame is copied, and how long the loop waits.
#include <gtest/gtest.h>

#include <array>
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
    // What the frame before and the one before it took the loop; -1: not known.
    std::array<int64_t, 2> costsBeforeMs = {-1, -1};
    int64_t costMs = 0;                  // what this frame took: now - doneAt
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
    clock.doneAt = c.now - static_cast<uint32_t>(c.costMs);
    clock.frameCostMs[0] = c.costsBeforeMs[0];
    clock.frameCostMs[1] = c.costsBeforeMs[1];
    const FrameSchedule schedule = ScheduleFrame(c.frameTimeMs, c.now, c.frameDurationMs, clock);
    EXPECT_EQ(schedule.copy, c.copy);
    if (c.copy) {
        EXPECT_EQ(schedule.waitMs, c.waitMs);
    }
    EXPECT_EQ(clock.startTime, c.startTimeAfter);
    EXPECT_EQ(clock.previousFrameTimeMs, c.frameTimeMs);
    EXPECT_EQ(clock.droppedLatenessMs, c.droppedLatenessAfter);
    // Done with the frame once it is copied, after its wait, or at once when dropped.
    EXPECT_EQ(clock.doneAt, c.now + (schedule.copy ? schedule.waitMs : 0));
    EXPECT_EQ(clock.frameCostMs[0], c.costMs);
    EXPECT_EQ(clock.frameCostMs[1], c.costsBeforeMs[0]);
}

// The costs of the frame before and of the one before it.
constexpr std::array<int64_t, 2> Costs(int64_t last, int64_t beforeThat) {
    return {last, beforeThat};
}
constexpr std::array<int64_t, 2> kFast = Costs(20, 20);  // the decoder takes half a frame

INSTANTIATE_TEST_SUITE_P(
    Frames, PacingTest,
    ::testing::Values(
        // name, t, previous t, start, now, duration, copy, wait, start after,
        // costs of the two frames before, this frame's cost, dropped lateness before, after
        PacingCase{"AheadWaitsTheDifference", 1000, 960, 5000, 5990, 40, true, 10, 5000},
        // Late, but still inside its own slot: decoded already, so shown at once.
        PacingCase{"DueNowIsCopiedAtOnce", 1000, 960, 5000, 6000, 40, true, 0, 5000},
        PacingCase{"LateWithinItsSlotIsCopiedAtOnce", 1000, 960, 5000, 6039, 40, true, 0, 5000,
                   kFast, 539},
        // After a stall (this frame's cost) with the decoder faster than the clip
        // before it: dropping gets back to the timeline.
        PacingCase{"AfterAStallLateByAWholeSlotIsDropped", 1000, 960, 5000, 6040, 40, false, 0,
                   5000, kFast, 540, -1, 40},
        // 25 frames more at 20 ms: back within half a second.
        PacingCase{"AfterAStallLateIsDropped", 1000, 960, 5000, 6500, 40, false, 0, 5000, kFast,
                   1000, -1, 500},
        // 50 frames more at 30 ms: a second and a half of a frozen picture.
        PacingCase{"StallTooLongToCatchUpPacesOnFromTheFrame", 1000, 960, 5000, 6500, 40, true, 0,
                   5500, Costs(30, 30), 1000},
        // The decoder takes two frames' time for each: dropping never catches up,
        // so the timeline moves with it.
        PacingCase{"DecoderSlowerThanTheClipPacesOnFromTheFrame", 1000, 960, 5000, 6040, 40, true,
                   0, 5040, Costs(80, 80), 80},
        PacingCase{"DecoderAsSlowAsTheClipPacesOnFromTheFrame", 1000, 960, 5000, 6040, 40, true, 0,
                   5040, Costs(40, 40), 40},
        // One slow frame of the two before: no telling a stall from a slow decoder.
        PacingCase{"OneSlowFrameBeforePacesOnFromTheFrame", 1000, 960, 5000, 6500, 40, true, 0,
                   5500, Costs(20, 80), 1000},
        PacingCase{"SlowFrameTwoBeforePacesOnFromTheFrame", 1000, 960, 5000, 6500, 40, true, 0,
                   5500, Costs(80, 20), 1000},
        // The first frames: the decoder's pace is not known yet.
        PacingCase{"UnknownPacePacesOnFromTheFrame", 1000, 960, 5000, 6500, 40, true, 0, 5500,
                   Costs(20, -1), 1000},
        PacingCase{"FrameZeroLateBySlotsIsShownAtOnce", 0, 0, 5000, 5100, 40, true, 0, 5100,
                   Costs(-1, -1), 100},
        PacingCase{"FrameZeroIsCopiedAtOnce", 0, 0, 5000, 5000, 40, true, 0, 5000},
        PacingCase{"FrameZeroDecodedWithinItsSlotIsCopied", 0, 0, 5000, 5039, 40, true, 0, 5000},
        // The clock wraps between the start and now: elapsed is still 990.
        PacingCase{"ClockWrapsAround", 1000, 960, 0xFFFFFF00u, 0xFFFFFF00u + 990u, 40, true, 10,
                   0xFFFFFF00u},
        PacingCase{"OnlyTheLow32BitsCount", k2To32 + 1000, k2To32 + 960, 5000, 5990, 40, true, 10,
                   5000},
        PacingCase{"LowBitsBehindAreLate", k2To32 + 100, k2To32 + 60, 5000, 5990, 40, false, 0,
                   5000, Costs(0, 0), 0, -1, 890},
        PacingCase{"NegativeTimeIsLate", -40, 0, 5000, 5000, 40, false, 0, 5000, kFast, 0, 500},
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
        // Back by more than the same bound from the frame before: a jump too,
        // however fast the decoder.
        PacingCase{"JumpBackPacesOnFromTheFrame", 0, 200000, 5000, 205000, 40, true, 40,
                   205000u + 40u, kFast},
        PacingCase{"JumpBackBeyondTwoSlowFrames", 3399, 5000, 0, 5000, 800, true, 800,
                   5000u - 2599u, kFast},
        PacingCase{"StepBackWithinTheBoundIsOnlyLate", 1500, 2500, 0, 2500, 40, false, 0, 0,
                   Costs(0, 0), 0, -1, 1000},
        PacingCase{"StepBackOfTwoSlowFramesIsOnlyLate", 3400, 5000, 0, 5000, 800, false, 0, 0,
                   Costs(0, 0), 0, -1, 1600},
        // A catch-up under way goes on at this frame's pace: 50 more frames at
        // 20 ms are back on the timeline within a second; 51 are not.
        PacingCase{"CatchingUpWithinASecondIsDropped", 1000, 960, 0, 2000, 40, false, 0, 0, kFast,
                   20, 1020, 1000},
        PacingCase{"CatchingUpInJustOverASecondPacesOnFromTheFrame", 1000, 960, 0, 2020, 40, true,
                   0, 1020, kFast, 20, 1040},
        // 4 ms gained a frame: over a hundred frames, seconds of a frozen picture.
        PacingCase{"CatchingUpTooSlowlyPacesOnFromTheFrame", 1000, 960, 0, 1500, 40, true, 0, 500,
                   kFast, 36, 504},
        // The decoder slowed down: dropping no longer catches up.
        PacingCase{"AsLateAsTheFrameDroppedBeforePacesOnFromTheFrame", 1000, 960, 0, 1500, 40, true,
                   0, 500, kFast, 40, 500},
        PacingCase{"LaterThanTheFrameDroppedBeforePacesOnFromTheFrame", 1000, 960, 7, 1507, 40,
                   true, 0, 507, kFast, 80, 460},
        // A catch-up drops frames inside their own slot too, up to one that is
        // due: shown, the next would follow it by less than a frame.
        PacingCase{"CatchingUpDropsAFrameInsideItsSlot", 1000, 960, 0, 1020, 40, false, 0, 0, kFast,
                   20, 40, 20},
        PacingCase{"CatchingUpEndsOnAFrameDueNow", 1000, 960, 0, 1000, 40, true, 0, 0, kFast, 20,
                   20},
        PacingCase{"CatchingUpEndsOnAFrameAhead", 1000, 960, 0, 990, 40, true, 10, 0, kFast, 20,
                   30},
        // Inside its slot with the decoder slowed down: shown at once, on the same timeline.
        PacingCase{"SlowedInsideItsSlotAfterADropIsCopiedAtOnce", 1000, 960, 0, 1020, 40, true, 0,
                   0, kFast, 60, 40}),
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
    clock.doneAt = clock.startTime;
    uint32_t now = clock.startTime;
    for (int64_t frame : frames) {
        const FrameSchedule schedule = ScheduleFrame(frame * 40, now, 40, clock);
        ASSERT_TRUE(schedule.copy) << "frame " << frame;
        EXPECT_EQ(schedule.waitMs, 40u) << "frame " << frame;
        EXPECT_EQ(TimeUntilFrame(frame * 40, now + 15, clock.startTime), 25) << "frame " << frame;
        now += schedule.waitMs;
    }
}

// The copy's wait ended a millisecond before the time it was given; the next
// frame decoded at once, then one after a stall: the decoder is still fast, and
// the late frame is dropped to catch up.
TEST(PacingTest, AWaitThatEndsEarlyCostsNothing) {
    PacingClock clock;
    clock.previousFrameTimeMs = 960;
    clock.doneAt = 990;
    clock.frameCostMs[0] = clock.frameCostMs[1] = 20;
    const FrameSchedule ahead = ScheduleFrame(1000, 990, 40, clock);
    ASSERT_TRUE(ahead.copy);
    ASSERT_EQ(ahead.waitMs, 10u);
    ASSERT_TRUE(ScheduleFrame(1040, 999, 40, clock).copy);
    EXPECT_EQ(clock.frameCostMs[0], 0);
    EXPECT_FALSE(ScheduleFrame(1080, 1600, 40, clock).copy);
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
