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
};
void PrintTo(const PacingCase& c, std::ostream* out) { *out << c.name; }

class PacingTest : public ::testing::TestWithParam<PacingCase> {};

TEST_P(PacingTest, Schedule) {
    const PacingCase& c = GetParam();
    uint32_t startTime = c.startTime;
    const FrameSchedule schedule =
        ScheduleFrame(c.frameTimeMs, c.previousFrameTimeMs, c.now, c.frameDurationMs, startTime);
    EXPECT_EQ(schedule.copy, c.copy);
    if (c.copy) {
        EXPECT_EQ(schedule.waitMs, c.waitMs);
    }
    EXPECT_EQ(startTime, c.startTimeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PacingTest,
    ::testing::Values(
        // name, t, previous t, start, now, duration, copy, wait, start after
        PacingCase{"AheadWaitsTheDifference", 1000, 960, 5000, 5990, 40, true, 10, 5000},
        PacingCase{"DueNowIsDropped", 1000, 960, 5000, 6000, 40, false, 0, 5000},
        PacingCase{"LateIsDropped", 1000, 960, 5000, 6500, 40, false, 0, 5000},
        PacingCase{"FrameZeroIsNeverAhead", 0, 0, 5000, 5000, 40, false, 0, 5000},
        // The clock wraps between the start and now: elapsed is still 990.
        PacingCase{"ClockWrapsAround", 1000, 960, 0xFFFFFF00u, 0xFFFFFF00u + 990u, 40, true, 10,
                   0xFFFFFF00u},
        PacingCase{"OnlyTheLow32BitsCount", k2To32 + 1000, k2To32 + 960, 5000, 5990, 40, true, 10,
                   5000},
        PacingCase{"LowBitsBehindAreLate", k2To32 + 100, k2To32 + 60, 5000, 5990, 40, false, 0,
                   5000},
        PacingCase{"NegativeTimeIsLate", -40, 0, 5000, 5000, 40, false, 0, 5000},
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
        PacingCase{"StepBackWithinTheBoundIsOnlyLate", 1500, 2500, 0, 2500, 40, false, 0, 0},
        PacingCase{"StepBackOfTwoSlowFramesIsOnlyLate", 3400, 5000, 0, 5000, 800, false, 0, 0},
        // A slow machine: late by far more than the bound, yet frame after frame.
        PacingCase{"FarBehindTheClockIsStillDropped", 1000, 960, 0, 60000, 40, false, 0, 0}),
    [](const ::testing::TestParamInfo<PacingCase>& test) { return std::string(test.param.name); });

TEST(PacingTest, AfterAJumpTheFollowingFramesKeepTheirRate) {
    // A clip cut from a longer one, frames 5000 to 5009 at 25 fps, then a stream
    // that starts its granule positions again at 0; decoded instantly and each
    // copied after its wait.
    std::vector<int64_t> frames;
    for (int64_t frame = 5000; frame < 5010; ++frame) frames.push_back(frame);
    for (int64_t frame = 0; frame < 10; ++frame) frames.push_back(frame);
    uint32_t startTime = 0xFFFFFFF0u;
    uint32_t now = startTime;
    int64_t previous = 0;
    for (int64_t frame : frames) {
        const FrameSchedule schedule = ScheduleFrame(frame * 40, previous, now, 40, startTime);
        ASSERT_TRUE(schedule.copy) << "frame " << frame;
        EXPECT_EQ(schedule.waitMs, 40u) << "frame " << frame;
        EXPECT_EQ(TimeUntilFrame(frame * 40, now + 15, startTime), 25) << "frame " << frame;
        now += schedule.waitMs;
        previous = frame * 40;
    }
}

}  // namespace
