// The picture-sequence commands: show a frame in a layer, release the file, query it.
#pragma once

#include "script/script_system.h"

namespace vx {

HandlerResult CmdSequenceFrame(Engine& engine); // 92
HandlerResult CmdSequenceClose(Engine& engine); // 93
HandlerResult CmdSequenceQuery(Engine& engine); // 94

} // namespace vx
