// What the engine does with the host's window events (the window procedure's work).
#pragma once

#include <cstdint>

namespace vx {

struct Engine;
struct HostEvent;

// Records one host event for the scripts or acts on it (close buttons, focus).
void HandleHostEvent(Engine& engine, const HostEvent& event);

// Closes a slot's window. Closing any window whose close mode is not "close only this
// window" ends the main loop.
void CloseGameWindow(Engine& engine, int32_t slot);

} // namespace vx
