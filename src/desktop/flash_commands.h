// The Flash player window commands. No Flash player exists on this host: the commands keep
// their state as scripts set it, playback shows once that the player is missing, and queries
// answer as for a player window without a control.
#pragma once

#include "script/script_system.h"

namespace vx {

HandlerResult CmdFlash(Engine& engine);      // 17
HandlerResult CmdFlashClose(Engine& engine); // 18
HandlerResult CmdFlashGet(Engine& engine);   // 19

// Shutdown: the player window goes.
void CloseFlashPlayer(Engine& engine);

} // namespace vx
