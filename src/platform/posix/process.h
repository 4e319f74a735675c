// Starting programs with argument vectors (never through a shell) and reading their output.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"
#include "platform/shell_services.h"

namespace vx::platform {

enum class ProgramLookup : uint8_t {
    ExactPath,  // argv[0] is the path of the program
    SearchPath, // a name without "/" is looked up in $PATH
};

// Starts argv[0] with the arguments argv[1..]. Without waiting, a small thread collects the
// process when it ends, so none is left behind as a zombie. IoFailure when it could not be
// started (or argv is empty).
Status SpawnProcess(const std::vector<std::string>& argv, ProgramLookup lookup, ProgramWait wait);

// Runs argv (looked up in $PATH), waits for it and gives the first line of its standard
// output, at most 4096 bytes read; empty when it could not run.
std::string CaptureFirstLine(const std::vector<std::string>& argv);

} // namespace vx::platform
