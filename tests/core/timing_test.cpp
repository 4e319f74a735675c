// Frame pacing and script timers on the headless virtual clock.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/timing.h"
#include "platform/headless/headless_platform.h"

namespace vx {
namespace {

struct Paced {
    Paced() : engine(host.platform) { ResetTimers(engine.timing, host.clock.NowMs()); }
    platform::headless::HeadlessPlatform host;
    Engine engine;
};

TEST(FramePacingTest, SixtyFramesPerSecondAlternateSixteenAndSeventeen) {
    Paced p;
    std::vector<uint32_t> periods;
    uint32_t before = p.host.clock.NowMs();
    for (int frame = 0; frame < 61; ++frame) {
        EXPECT_FALSE(PaceFrame(p.engine));
        periods.push_back(p.host.clock.NowMs() - before);
        before = p.host.clock.NowMs();
    }
    EXPECT_EQ(periods[0], 16u);
    EXPECT_EQ(periods[1], 17u);
    EXPECT_EQ(periods[2], 16u);
    // The fraction carries over: a second of frames after the first takes 1000 ms.
    uint32_t total = 0;
    for (std::size_t i = 1; i < periods.size(); ++i) {
        total += periods[i];
    }
    EXPECT_EQ(total, 1000u);
}

TEST(FramePacingTest, LateFrameSkipsTheNextDrawOnlyWithSkipOn) {
    struct Case {
        const char* name;
        uint32_t late_ms;
        int64_t skip;
        bool skips;
    };
    const Case cases[] = {
        {"100 ms late, skip on", 100, 1, true},
        {"100 ms late, skip off", 100, 0, false},
        {"two periods late", 40, 1, false},
        {"250 ms late counts as on time", 260, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paced p;
        SetFrameRate(p.engine.timing, 60, c.skip);
        EXPECT_FALSE(PaceFrame(p.engine));    // 16 ms frame, on time
        p.host.clock.SleepMs(17 + c.late_ms); // the next frame's work overruns
        EXPECT_EQ(PaceFrame(p.engine), c.skips);
    }
}

TEST(FramePacingTest, RateOfZeroKeepsThePreviousRate) {
    Paced p;
    SetFrameRate(p.engine.timing, 30, 1);
    SetFrameRate(p.engine.timing, 0, 1);
    SetFrameRate(p.engine.timing, -5, 1);
    const uint32_t before = p.host.clock.NowMs();
    EXPECT_FALSE(PaceFrame(p.engine));
    EXPECT_EQ(p.host.clock.NowMs() - before, 33u);
}

TEST(ScriptTimerTest, StoppedTimerFallsBehindAndPausesDoNotCount) {
    TimingState timing;
    ResetTimers(timing, 1000);
    StopTimer(timing, 2, 2000);
    StopTimer(timing, 2, 2500); // stopping a stopped timer changes nothing
    EXPECT_EQ(TimerElapsed(timing, 2, 6000), 1000u);
    StartTimer(timing, 2, 7000);
    StartTimer(timing, 2, 7500); // starting a running timer changes nothing
    EXPECT_EQ(TimerElapsed(timing, 1, 9000), 8000u);
    EXPECT_EQ(TimerElapsed(timing, 2, 9000), 3000u); // 5 s behind timer 1

    StopTimer(timing, 3, 9000);
    PauseTimers(timing, 10000);
    ResumeTimers(timing, 12000); // two paused seconds
    EXPECT_EQ(TimerElapsed(timing, 1, 13000), 10000u);
    EXPECT_EQ(TimerElapsed(timing, 3, 13000), 8000u); // a stopped timer is not moved
    EXPECT_EQ(TimerElapsed(timing, 5, 13000), 0u);
}

} // namespace
} // namespace vx
