// The window command handlers, in code order.
#pragma once

#include "script/script_system.h"

namespace vx {

struct Engine;

// 88 WINDOW: opens sub-window 1..3 or changes any property of a game window; parameters by
// position (0 window, 1 title, ... 25 resizable).
HandlerResult CmdWindow(Engine& engine);
// 89 WINDOW_HIDE: hides a sub-window; window 0 is error 101330.
HandlerResult CmdWindowHide(Engine& engine);
// 90 WINDOW_GET: one property of a window (the first selector given) into the target.
HandlerResult CmdWindowGet(Engine& engine);

} // namespace vx
