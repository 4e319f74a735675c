// The clipboard and dialog commands: CLIPBOARD_SET, CLIPBOARD_GET and MESSAGE_BOX. In
// command-code order.
#pragma once

#include <string>
#include <string_view>

#include "script/script_system.h"

namespace vx {

HandlerResult CmdClipboardSet(Engine& engine); // 5
HandlerResult CmdClipboardGet(Engine& engine); // 6
HandlerResult CmdMessageBox(Engine& engine);   // 10

// Clipboard text as a script reads it: the first 1024 bytes (a double-byte character that
// starts at the last of them kept whole) without the control bytes 0..31.
std::string ClipboardTextForScript(std::string_view text);

} // namespace vx
