// Menus, the tray icon and the Flash window stand-in.
#pragma once

namespace vx {

// Filled in as menus arrive.
struct MenuSystem {};

} // namespace vx
