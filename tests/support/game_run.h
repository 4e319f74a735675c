// A whole game run in process: script text compiled by the engine's compiler, started and
// played by the same code vxrun runs, on the headless platform with scripted input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/engine.h"
#include "devtools/script_compiler.h"
#include "platform/headless/headless_platform.h"
#include "support/temp_folder.h"

namespace vx::test {

class GameRun {
public:
    // Compiles the sources (script 0 first) into a small 320 x 240 game and loads the input
    // script (the `--input` format). Check `compiled` and `errors` before running.
    GameRun(const std::vector<SourceFile>& sources, const std::string& input);
    // One script, main.vxs.
    explicit GameRun(const std::string& main_source, const std::string& input = "")
        : GameRun(std::vector<SourceFile>{{"main.vxs", main_source}}, input) {}
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;
    // Plays the whole game as `vxrun --headless --frames N` does; returns the exit status.
    int Play(uint64_t frames);

    // Or step by step: start-up, then frames as the main loop runs them (input, host events,
    // the frame step). Start returns false when start-up failed.
    bool Start();
    void Frames(int32_t count);
    ~GameRun();

    // Script variables by number: the compiler numbers globals from 1000 in the order they
    // are declared.
    int64_t Integer(uint32_t number, int64_t index = 0) const;
    double Real(uint32_t number, int64_t index = 0) const;
    std::string Text(uint32_t number, int64_t index = 0) const;

    bool compiled = false;
    std::string errors; // compile or input-script errors
    TempFolder folder;
    platform::headless::HeadlessPlatform host;
    Engine engine;

private:
    bool m_started = false;
};

} // namespace vx::test
