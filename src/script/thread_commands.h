// Thread commands: THREAD creates, restarts and configures script threads, THREAD_END ends
// one, THREAD_INFO reads a property or the state text of one. In command-code order.
#pragma once

#include "script/script_system.h"

namespace vx {

HandlerResult CmdThread(Engine& engine);     // 78
HandlerResult CmdThreadEnd(Engine& engine);  // 79
HandlerResult CmdThreadInfo(Engine& engine); // 80

} // namespace vx
