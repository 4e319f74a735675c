// Bringing the engine up in its fixed order, and taking it down again.
#pragma once

#include <cstdint>
#include <span>

namespace vx {

struct Engine;

enum class StepResult : uint8_t {
    Continue,
    Fail,    // start-up ends: no main loop, straight to Shutdown (exit status 1)
    HandOff, // the command line asked for something other than the game (exit status 0)
};

struct StartupStep {
    int32_t number; // position in the start-up order
    const char* name;
    StepResult (*run)(Engine&);
};

// The start-up order, one row per step, for reading and for tests.
std::span<const StartupStep> StartupSteps();

// Runs every start-up step in order; stops at the first that does not continue.
StepResult RunStartup(Engine& engine);

// Runs once even when called twice: seeds, arithmetic tables and dispatch tables.
void InitEngineTables(Engine& engine);

} // namespace vx
