#include <gtest/gtest.h>
#include <mmsystem.h>
#include <time.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "PlatformState.h"
#include "PlatformTesting.h"

namespace {

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { platform_testing::Reset(); }
    void TearDown() override { platform_testing::Reset(); }
};

TEST_F(KernelTest, VirtualWaitsAdvanceTheClockAcrossTheWrap) {
    platform_testing::UseVirtualClock(0xFFFFFFF0u);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0x20), WAIT_TIMEOUT);
    EXPECT_EQ(timeGetTime(), 0x10u);
    EXPECT_EQ(timeGetTime() - 0xFFFFFFF0u, 0x20u) << "unsigned differences survive the wrap";
    EXPECT_EQ(WaitForSingleObject(event, 5), WAIT_TIMEOUT);
    platform_testing::Advance(100);
    EXPECT_EQ(platform_testing::Now(), 0x10u + 5 + 100);
    EXPECT_EQ(platform_testing::Waits(), (std::vector<uint32_t>{0x20, 5}));
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_FALSE(CloseHandle(event));
}

TEST_F(KernelTest, ScheduledActionsRunAtTheirTimeInsideAWait) {
    platform_testing::UseVirtualClock(1000);
    std::vector<std::string> log;
    auto note = [&log](const char* what) {
        return [&log, what] { log.push_back(what + std::to_string(platform_testing::Now())); };
    };
    platform_testing::At(1030, note("c@"));
    platform_testing::At(1010, note("a@"));
    platform_testing::At(1010, note("b@"));
    platform_testing::At(1100, note("late@"));
    platform_testing::At(1010, [&] {
        // An action may schedule another one that is already due.
        platform_testing::At(1005, note("nested@"));
    });
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(event, 50);
    EXPECT_EQ(log, (std::vector<std::string>{"a@1010", "b@1010", "nested@1010", "c@1030"}));
    EXPECT_EQ(platform_testing::Now(), 1050u);

    // A time already passed runs at the next look at the clock.
    platform_testing::At(900, note("past@"));
    MSG message;
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(log.back(), "past@1050");
    CloseHandle(event);
}

TEST_F(KernelTest, SignalledAndUnknownHandlesDoNotWait) {
    platform_testing::UseVirtualClock(0);
    HANDLE signalled = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(signalled, 40), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(signalled, 40), WAIT_OBJECT_0) << "manual reset stays signalled";
    EXPECT_NE(WaitForSingleObject(nullptr, 40), WAIT_TIMEOUT);
    EXPECT_EQ(platform_testing::Now(), 0u);
    CloseHandle(signalled);
}

TEST_F(KernelTest, AnEndlessVirtualWaitAbortsInsteadOfHanging) {
    platform_testing::UseVirtualClock(0);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_DEATH(WaitForSingleObject(event, INFINITE), "would block forever");
}

uint64_t MonotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

TEST_F(KernelTest, RealClockIsTheMonotonicClockAndWaitsLastTheirTimeOut) {
    const uint32_t before = static_cast<uint32_t>(MonotonicMs());
    const uint32_t reading = timeGetTime();
    const uint32_t after = static_cast<uint32_t>(MonotonicMs());
    EXPECT_LE(reading - before, after - before);

    // A wait counts from the millisecond timeGetTime last reported, as a 1 ms
    // timer tick would, so it is measured from such a reading.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const uint32_t start = timeGetTime();
    EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
    EXPECT_GE(timeGetTime() - start, 20u);
    EXPECT_EQ(timeBeginPeriod(1), 0u);
    EXPECT_EQ(timeEndPeriod(1), 0u);
    CloseHandle(event);
}

// ES_DISPLAY_REQUIRED comes with the first picture, before it goes out: the
// screen saver is held off from the program's next clock reading or wait on,
// and let go at once.
TEST_F(KernelTest, TheScreenSaverIsHeldOffFromTheNextClockReadingOrWait) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(platform_internal::StartVideo());
    ASSERT_TRUE(SDL_IsScreenSaverEnabled());
    HANDLE signalled = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    const std::pair<const char*, std::function<void()>> nextCalls[] = {
        {"timeGetTime", [] { timeGetTime(); }},
        {"WaitForSingleObject", [signalled] { WaitForSingleObject(signalled, 0); }},
    };
    for (const auto& [name, next] : nextCalls) {
        SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
        EXPECT_TRUE(SDL_IsScreenSaverEnabled()) << name << ": not before the picture is out";
        next();
        EXPECT_FALSE(SDL_IsScreenSaverEnabled()) << name;
        next();
        EXPECT_FALSE(SDL_IsScreenSaverEnabled()) << name << ": still off";
        SetThreadExecutionState(ES_CONTINUOUS);
        EXPECT_TRUE(SDL_IsScreenSaverEnabled()) << name << ": let go at once";
    }

    // Let go before the next reading: it is never held off.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    SetThreadExecutionState(ES_CONTINUOUS);
    timeGetTime();
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());

    // Asked again while held off, then let go before the next reading.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    timeGetTime();
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    SetThreadExecutionState(ES_CONTINUOUS);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());

    // A one-off reset changes nothing that stays.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    SetThreadExecutionState(ES_DISPLAY_REQUIRED);
    timeGetTime();
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    SetThreadExecutionState(ES_CONTINUOUS);
    CloseHandle(signalled);
    unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
