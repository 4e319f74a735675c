// Frame pacing and script timers.
#include "core/timing.h"

#include "core/engine.h"

namespace vx {

namespace {

constexpr uint32_t kMaxLatenessMs = 250; // later than this counts as on time

ScriptTimer* TimerAt(TimingState& timing, int32_t timer) {
    if (timer < 1 || timer > kScriptTimers) {
        return nullptr;
    }
    return &timing.timers[static_cast<std::size_t>(timer - 1)];
}

} // namespace

bool PaceFrame(Engine& engine) {
    FramePacing& pacing = engine.timing.pacing;
    Clock& clock = engine.platform.clock;
    // Steps are 16.16 fixed-point milliseconds, and the fraction left in the accumulator carries
    // into the next frame. At 60 fps the step is 1092266, and from an accumulator of 0 the periods
    // come out as 16, 17, 16, 17 ms, which averages 1000/60.
    const uint32_t step = 65536000u / static_cast<uint32_t>(pacing.frames_per_second);
    pacing.accumulator = (pacing.accumulator % 65536u) + step;
    const uint32_t period = pacing.accumulator / 65536u;
    const uint32_t now = clock.NowMs();
    // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond clock.
    const uint32_t elapsed = now - pacing.reference_ms;
    // When the frame is early, it sleeps the remainder and the reference advances by exactly one
    // period rather than to the wake-up time, so oversleeping does not add up over frames.
    if (elapsed < period) {
        clock.SleepMs(period - elapsed);
        pacing.reference_ms += period;
        pacing.last_frame_ms = clock.NowMs();
        return false;
    }
    uint32_t late = elapsed - period;
    // A gap of 250 ms or more, such as a 300 ms stall, gives late 0, so it never asks for a skip.
    if (late >= kMaxLatenessMs) {
        late = 0;
    }
    // With a period of 16 and late 50, this skips only when frame_skip is odd.
    const bool skip = late >= 3 * period && (pacing.frame_skip & 1) != 0;
    pacing.reference_ms = now + late;
    pacing.last_frame_ms = now + late;
    return skip;
}

void SetFrameRate(TimingState& timing, int64_t frames_per_second, int64_t frame_skip) {
    // The upper bound keeps the step at 1 or more; a rate outside the range leaves the rate
    // unchanged, but frame_skip is still set.
    if (frames_per_second > 0 && frames_per_second <= 65536000) {
        timing.pacing.frames_per_second = static_cast<int32_t>(frames_per_second);
    }
    // Only bit 0 is kept: 3 becomes 1 and 2 becomes 0.
    timing.pacing.frame_skip = static_cast<int32_t>(frame_skip & 1);
}

void ResetTimers(TimingState& timing, uint32_t now_ms) {
    for (ScriptTimer& timer : timing.timers) {
        timer = ScriptTimer{now_ms, true, 0};
    }
    timing.pacing.reference_ms = now_ms;
    timing.pacing.last_frame_ms = now_ms;
}

uint32_t TimerElapsed(const TimingState& timing, int32_t timer, uint32_t now_ms) {
    if (timer < 1 || timer > kScriptTimers) {
        return 0;
    }
    const ScriptTimer& t = timing.timers[static_cast<std::size_t>(timer - 1)];
    // While paused, running timers stand at the moment the pause began.
    const uint32_t now = timing.paused ? timing.pause_start_ms : now_ms;
    // A stopped timer reports stop minus base, which stays fixed until it is started again.
    return (t.running ? now : t.stop_ms) - t.base_ms;
}

void StartTimer(TimingState& timing, int32_t timer, uint32_t now_ms) {
    ScriptTimer* t = TimerAt(timing, timer);
    if (t == nullptr || t->running) {
        return;
    }
    // Base 1000, stopped at 3000, started at 5000: base becomes 3000, so elapsed at 5000 is 2000,
    // the same as at the stop.
    t->base_ms += now_ms - t->stop_ms;
    t->running = true;
}

void StopTimer(TimingState& timing, int32_t timer, uint32_t now_ms) {
    ScriptTimer* t = TimerAt(timing, timer);
    if (t == nullptr || !t->running) {
        return;
    }
    t->stop_ms = now_ms;
    t->running = false;
}

void PauseTimers(TimingState& timing, uint32_t now_ms) {
    // A second call before ResumeTimers moves the pause start to the later time.
    timing.paused = true;
    timing.pause_start_ms = now_ms;
}

void ResumeTimers(TimingState& timing, uint32_t now_ms) {
    if (!timing.paused) {
        return;
    }
    const uint32_t paused_for = now_ms - timing.pause_start_ms;
    // Stopped timers keep their base, so the stopped reading is unaffected by the pause.
    for (ScriptTimer& timer : timing.timers) {
        if (timer.running) {
            timer.base_ms += paused_for;
        }
    }
    timing.paused = false;
    timing.pause_start_ms = 0;
}

} // namespace vx
