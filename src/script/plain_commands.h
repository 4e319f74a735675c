// Commands that belong to no other module: the ones without effect, COMMAND_OPTIONS and
// SCRIPT_INFO, and the stand-in for commands whose subsystem is not part of the engine yet.
#pragma once

#include "script/script_system.h"

namespace vx {

HandlerResult CmdUnbound(Engine& engine);        // 24..27, 45, 68, 96..103
HandlerResult CmdNotBuilt(Engine& engine);       // commands whose subsystem is missing
HandlerResult CmdNoOp(Engine& engine);           // 0, 7, 14, 52..54, 59, 71, 84
HandlerResult CmdIgnored(Engine& engine);        // 9, 37, 60, 63, 65..67
HandlerResult CmdCommandOptions(Engine& engine); // 13
HandlerResult CmdScriptInfo(Engine& engine);     // 77

} // namespace vx
