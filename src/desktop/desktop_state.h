// Desktop integration state: the mouse cursor the engine shows, hides and shapes.
#pragma once

#include <cstdint>

namespace vx {

// A cursor change waiting for the next frame (or the next dialog).
enum class CursorChange : uint8_t {
    None = 0,
    Show = 1,
    Hide = 2,
};

// The display modes of CURSOR.
enum class CursorMode : int32_t {
    Hidden = 0,
    AutoHide = 1,
    Shown = 2,
};

struct CursorState {
    bool visible = true; // what the engine believes the host shows
    CursorChange pending = CursorChange::None;
    bool auto_hide = false;
    CursorMode mode = CursorMode::Shown;
    uint32_t hide_delay_ms = 0;
    // The main window's hide timer and reappear flags (the other windows' are never used).
    bool hide_timer_running = false;
    uint32_t hide_timer_start_ms = 0;
    bool reappear_on_move = true;
    bool reappear_on_buttons = true;
    bool reappear_on_wheel = true;
    bool custom_cursor = false; // the current cursor was made from a layer
    int32_t shape = 0;          // the last standard shape set (0: the arrow)
};

struct DesktopState {
    CursorState cursor;
};

} // namespace vx
