// Building small game folders on disk for engine and program tests.
#pragma once

#include <string>

#include "script/engine_config.h"
#include "support/temp_folder.h"

namespace vx::test {

// A configuration for a small windowed game: 320 x 240, shown on the first frame.
EngineConfig SmallGameConfig(const std::string& title = "Test Game");

// Writes vxbin/vxcfg.vbn into the folder.
void WriteEngineConfig(const TempFolder& folder, const EngineConfig& config);

} // namespace vx::test
