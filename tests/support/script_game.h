// Compiling script text into a game folder, for engine and program tests.
#pragma once

#include <string>
#include <vector>

#include "devtools/script_compiler.h"
#include "script/engine_config.h"
#include "support/temp_folder.h"

namespace vx::test {

// Compiles the sources (script 0 first) with the engine's own compiler and writes every
// vxbin/ file into the folder. Returns false with the compile errors, one per line, in
// `errors` when the scripts do not compile.
bool WriteCompiledGame(const TempFolder& folder, const std::vector<SourceFile>& sources,
                       const EngineConfig& config, std::string* errors = nullptr);

} // namespace vx::test
