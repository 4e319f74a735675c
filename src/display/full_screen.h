// Switching the main window between windowed and full-screen display.
#pragma once

#include <cstdint>

namespace vx {

struct Engine;

// Enters or leaves full screen on the monitor that holds the main window. Returns 1 when the
// state was switched (also when the host refused the display mode: the window then stays
// windowed and 105210 is reported), 0 when the engine already was in that state.
int32_t SetFullScreen(Engine& engine, bool on);

} // namespace vx
