// One run of a game: start-up, the main loop, shutdown and the exit status.
#pragma once

#include "core/command_line.h"

namespace vx {

struct Engine;

inline constexpr int kExitNormal = 0;
inline constexpr int kExitStartupFailed = 1;
inline constexpr int kExitFatalError = 2;

// Runs the game whose paths are already in engine.paths. Fills the argument slots from the
// options, opens the log, installs the frame hook for --frames and the frame dumps, and
// returns the process exit status.
int RunEngine(Engine& engine, const RunOptions& options);

// The instance name of a game folder: lower-cased ASCII, every "/" turned into ":".
std::string InstanceNameOf(const std::string& game_folder);

} // namespace vx
