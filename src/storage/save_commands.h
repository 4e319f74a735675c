// Save data commands, in code order.
#pragma once

#include "script/script_system.h"

namespace vx {

struct Engine;

HandlerResult CmdLoadData(Engine& engine);       // 40: one saved record into a variable or layer
HandlerResult CmdSaveData(Engine& engine);       // 69: fill a slot; write the slots into a file
HandlerResult CmdSaveSlotsClear(Engine& engine); // 70: empty every slot

} // namespace vx
