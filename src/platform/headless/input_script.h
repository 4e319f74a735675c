// Scripted input for headless runs: what happens on which frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/menu_host.h"
#include "platform/platform.h"

namespace vx::platform::headless {

// One line of an input file:
//   FRAME key down|up KEY           KEY: a name (A, 0, RETURN, SPACE, LEFT, F1...) or a number
//   FRAME button down|up BUTTON     BUTTON: left, right, middle, x1, x2
//   FRAME mouse X Y [WINDOW]        cursor position in the window's client area
//   FRAME wheel DELTA               120 per notch forward, negative backward
//   FRAME drop PATH [PATH...]       files dropped on the main window
//   FRAME close|minimize|maximize|restore|activate|deactivate [WINDOW]
//   FRAME resize WIDTH HEIGHT [WINDOW]   the user sized the window's client area
//   FRAME move LEFT TOP [WINDOW]         the user moved the window's outer corner
//   FRAME joystick INDEX X Y BUTTONS
//   FRAME answer BUTTON             a message box opened in that frame: button 1..3
//   FRAME text TEXT                 an input dialog opened in that frame: the rest of the line
//   FRAME menu choose ID|PATH       chooses a menu item by identifier or by node path
//   FRAME menu cancel               closes the open popup (it delivers 0)
//   FRAME tray left|right|double    a click on the tray icon
// Frames count from 1; a line applies before that frame's input is polled. "#" starts a
// comment.
struct InputAction {
    enum class Kind : uint8_t {
        KeyDown,
        KeyUp,
        Mouse,
        Wheel,
        Drop,
        WindowEvent,
        Joystick,
        DialogButton, // code: the button number, counted from the left
        DialogText,   // paths[0]: the text, UTF-8
        Menu,
        Tray,
    };
    uint64_t frame = 0;
    Kind kind = Kind::KeyDown;
    int32_t code = 0; // virtual key, button key index, joystick index
    int32_t x = 0;
    int32_t y = 0;
    uint32_t buttons = 0;
    int32_t window = 0;
    HostEventKind event = HostEventKind::CloseRequested;
    std::vector<std::string> paths;
    MenuChoice menu;                      // Kind::Menu
    TrayEvent tray = TrayEvent::Activate; // Kind::Tray
};

// Parses an input file. On error returns false with "line N: what is wrong".
[[nodiscard]] bool ParseInputScript(const std::string& text, std::vector<InputAction>& actions,
                                    std::string& error);

// The virtual-key code of a key name, or -1.
int32_t VirtualKeyOfName(const std::string& name);

} // namespace vx::platform::headless
