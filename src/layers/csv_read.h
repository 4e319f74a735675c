// CSV_READ: a comma-separated text file into the elements of a text variable.
#pragma once

#include "script/script_system.h"

namespace vx {

HandlerResult CmdCsvRead(Engine& engine); // 8

} // namespace vx
