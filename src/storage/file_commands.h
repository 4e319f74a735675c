// The file commands FILE and FILE_QUERY, in command-code order, and their path helpers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "script/script_system.h"

namespace vx {

HandlerResult CmdFile(Engine& engine);      // 15
HandlerResult CmdFileQuery(Engine& engine); // 16

// The host path (UTF-8, "/") of a script's file path: lower case with "\" separators in the
// engine's encoding, relative to the game folder unless it starts with "\" (absolute). Each
// component that exists is matched without regard to ASCII case, the rest is kept as given.
std::string HostPathOfScriptPath(Engine& engine, std::string_view engine_path);

// Splits a command-line text into arguments: blanks separate them, double quotes group
// blanks into one argument and are removed.
std::vector<std::string> SplitCommandLine(std::string_view text);

} // namespace vx
