// SDL scancodes to Windows virtual-key codes, so key indices keep their meaning for scripts.
#pragma once

#include <cstdint>

namespace vx::platform::sdl {

// The virtual-key code of an SDL scancode, or 0 when it has none.
int32_t VirtualKeyOfScancode(int32_t scancode);

} // namespace vx::platform::sdl
