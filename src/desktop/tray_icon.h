// The notification-area icon: TRAY_ICON and what the user does with the icon.
#pragma once

#include "script/script_system.h"

namespace vx {

HandlerResult CmdTrayIcon(Engine& engine); // 83

// Takes the icon away when it is shown (TRAY_ICON with another mode, the main window's end).
void RemoveTrayIcon(Engine& engine);

// Start of a frame: clicks on the icon. A left click brings the game to the front; a right
// or double click also opens the tray popup.
void HandleTrayEvents(Engine& engine);

} // namespace vx
