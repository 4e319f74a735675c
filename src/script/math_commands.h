// MATH and PLACEMENT_CALC: numbers computed into script variables. In command-code order.
#pragma once

#include "script/script_system.h"

namespace vx {

HandlerResult CmdMath(Engine& engine);          // 46
HandlerResult CmdPlacementCalc(Engine& engine); // 47

} // namespace vx
