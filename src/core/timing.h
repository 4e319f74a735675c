// Frame pacing and the four script timers.
#pragma once

#include <array>
#include <cstdint>

namespace vx {

struct Engine;

inline constexpr int32_t kScriptTimers = 4;

struct FramePacing {
    int32_t frames_per_second = 60;
    int32_t frame_skip = 1;    // only the lowest bit counts
    uint32_t accumulator = 0;  // 16.16 fixed-point milliseconds; the fraction carries over
    uint32_t reference_ms = 0; // the next frame is measured from here
    uint32_t last_frame_ms = 0;
};

struct ScriptTimer {
    uint32_t base_ms = 0;
    bool running = true;
    uint32_t stop_ms = 0;
};

struct TimingState {
    FramePacing pacing;
    std::array<ScriptTimer, kScriptTimers> timers{};
    bool paused = false; // between PauseTimers and ResumeTimers
    uint32_t pause_start_ms = 0;
};

// Sleeps until the frame's period is over. Returns true when the next frame should skip
// drawing: the frame ran three periods late or more and frame skip is on.
bool PaceFrame(Engine& engine);

// FRAME_RATE: a rate of 0 or below keeps the previous rate (it would divide by zero).
void SetFrameRate(TimingState& timing, int64_t frames_per_second, int64_t frame_skip);

// Every timer's base and the frame reference become `now_ms` (end of start-up).
void ResetTimers(TimingState& timing, uint32_t now_ms);

// Elapsed milliseconds of timer 1..4 (frozen while paused); 0 for another number.
uint32_t TimerElapsed(const TimingState& timing, int32_t timer, uint32_t now_ms);

// Stopping records the stop time; starting again moves the base forward by the time the
// timer stood. Starting a running timer or stopping a stopped one changes nothing.
void StartTimer(TimingState& timing, int32_t timer, uint32_t now_ms);
void StopTimer(TimingState& timing, int32_t timer, uint32_t now_ms);

// Time between these two calls does not count for running timers.
void PauseTimers(TimingState& timing, uint32_t now_ms);
void ResumeTimers(TimingState& timing, uint32_t now_ms);

} // namespace vx
