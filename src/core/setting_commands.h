// Commands that set the engine's pace, input and run switches: FRAME_RATE, INPUT_SETTINGS and
// ENGINE_SETTINGS. In command-code order.
#pragma once

#include <cstdint>

#include "script/script_system.h"

namespace vx {

HandlerResult CmdFrameRate(Engine& engine);      // 23
HandlerResult CmdInputSettings(Engine& engine);  // 35
HandlerResult CmdEngineSettings(Engine& engine); // 76

// The main window's picture takes a new design size (both sides above 0): a window shown at
// its own size is resized to it, a full-screen or maximized one fits the picture again.
void SetMainDesignSize(Engine& engine, int32_t width, int32_t height);

} // namespace vx
