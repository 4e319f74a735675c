// The text style commands: TEXT_STYLE sets a style slot, TEXT_STYLE_GET reads the message style
// and the font list.
#pragma once

#include "script/script_system.h"

namespace vx {

HandlerResult CmdTextStyle(Engine& engine);    // 21
HandlerResult CmdTextStyleGet(Engine& engine); // 22

} // namespace vx
