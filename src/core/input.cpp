// Input polling and the per-key counters.
#include "core/input.h"

#include "core/engine.h"
#include "desktop/cursor.h"
#include "script/interpreter.h"

namespace vx {

namespace {

// Collects the counted virtual-key codes from inclusive ranges in ascending order. The ranges give
// 2+1+4+1+9+14+26+40+2+6+7+4+1 = 117 codes; for example, 65..90 alone adds 26 codes.
std::vector<int32_t> BuildTrackedKeys() {
    std::vector<int32_t> keys;
    auto range = [&](int32_t first, int32_t last) {
        for (int32_t key = first; key <= last; ++key) {
            keys.push_back(key);
        }
    };
    range(8, 9);
    range(13, 13);
    range(16, 19);
    range(27, 27);
    range(32, 40);
    range(44, 57);
    range(65, 90);
    range(96, 135);
    range(144, 145);
    range(160, 165);
    range(186, 192);
    range(219, 222);
    range(226, 226);
    return keys;
}

// A key is down only when the kKeyDown bit (0x80) of its byte is set, so a byte of 0x01 reads as
// up. The load is relaxed because the polling thread may be writing these bytes while the frame
// step reads them.
bool Down(const InputState& input, int32_t key) {
    return (input.key_bytes[static_cast<std::size_t>(key)].load(std::memory_order_relaxed) &
            kKeyDown) != 0;
}

void SetByte(InputState& input, int32_t key, uint8_t value) {
    input.key_bytes[static_cast<std::size_t>(key)].store(value, std::memory_order_relaxed);
}

// Returns the first window with status 1 whose active flag is set. A null result makes PollInput
// clear every key byte.
const GameWindow* ActiveWindow(const Engine& engine) {
    for (const GameWindow& window : engine.windows) {
        if (window.status == 1 && window.active) {
            return &window;
        }
    }
    return nullptr;
}

// Converts a client position of a window into picture coordinates and sets its flags.
void MapMouse(Engine& engine, GameWindow& window, int32_t x, int32_t y) {
    // The offsets stay zero for every window except index 0, so only the main window's positions
    // are shifted and rescaled.
    int32_t offset_x = 0;
    int32_t offset_y = 0;
    if (window.index == 0) {
        const DisplayState& display = engine.display;
        offset_x = display.picture_offset_x;
        offset_y = display.picture_offset_y;
        x -= offset_x;
        y -= offset_y;
        // The picture is drawn at the scaled size; in a window that is the client size.
        if (display.scaled_width > 0 && display.scaled_width != window.design_width) {
            // Rescales from the shown size to the design size. For example, with a design width of
            // 640 shown 1280 wide, a client x of 300 becomes 300*640/1280 = 150. The product is
            // taken in 64 bits.
            x = static_cast<int32_t>(int64_t{x} * window.design_width / display.scaled_width);
        }
        if (display.scaled_height > 0 && display.scaled_height != window.design_height) {
            y = static_cast<int32_t>(int64_t{y} * window.design_height / display.scaled_height);
        }
    }
    window.mouse_x = x;
    window.mouse_y = y;
    window.mouse_outside_game =
        x < 0 || y < 0 || x >= window.design_width || y >= window.design_height;
    // Outside the window also requires being beyond the border band of offset width. For example,
    // with an offset of 80 and a design width of 640, x = -50 is outside the game but inside the
    // window, while x = -90 is outside both.
    window.mouse_outside_window =
        window.mouse_outside_game &&
        (x < -offset_x || y < -offset_y || x >= window.design_width + offset_x ||
         y >= window.design_height + offset_y);
}

void UpdateMouseKeys(Engine& engine) {
    InputState& input = engine.input;
    InputEvents& events = engine.input_events;
    const GameWindow* active = ActiveWindow(engine);
    if (active != nullptr) {
        // Keeps a button down only when it was already down and counted as held before this frame.
        // A press that starts outside the picture is therefore cleared, while releasing a held
        // button still reads as a release.
        if (active->mouse_outside_game) {
            // A press outside the picture is not seen; a release there is.
            for (int32_t key : {1, 2, 4, 5, 6, 7}) {
                const bool keep = Down(input, key) && input.keys[key].counter > 0;
                SetByte(input, key, keep ? kKeyDown : 0);
            }
        } else {
            if (events.wheel_delta > 0) {
                SetByte(input, 5, kKeyDown);
            } else if (events.wheel_delta < 0) {
                SetByte(input, 6, kKeyDown);
            }
            // The low byte of mouse_moved becomes key 7's byte. Since kMouseMovedMarker is 128,
            // that byte equals kKeyDown, so a move reads as a press for this frame.
            SetByte(input, 7, static_cast<uint8_t>(events.mouse_moved & 0xFF));
        }
    }
    // Wheel and move values are cleared even without an active window, so each event is applied at
    // most once.
    events.wheel_delta = 0;
    events.mouse_moved = 0;
    // Keys 1 to 7 advance every frame, whether or not any window is active.
    for (int32_t key = 1; key <= 7; ++key) {
        AdvanceKey(input.keys[static_cast<std::size_t>(key)], Down(input, key));
    }
}

void UpdateKeyboardKeys(InputState& input) {
    bool any = false;
    for (int32_t key : TrackedKeyboardKeys()) {
        const bool down = Down(input, key);
        // Key 0 is down in any frame in which at least one tracked keyboard key is down, so it
        // counts an "any key" hold.
        any = any || down;
        AdvanceKey(input.keys[static_cast<std::size_t>(key)], down);
    }
    AdvanceKey(input.keys[0], any);
}

void UpdateJoystickKeys(Engine& engine) {
    InputState& input = engine.input;
    for (int32_t j = 0; j < input.joystick_count; ++j) {
        // Each joystick owns 36 keys: 4 directions, then 32 buttons. For example, joystick 1 uses
        // keys 420 to 455.
        const int32_t base = kJoystickKeyBase + kJoystickKeySpan * j;
        JoystickState state;
        const bool read = engine.platform.input.ReadJoystick(j, state);
        input.joystick_connected[static_cast<std::size_t>(j)] = read;
        if (read) {
            // The order is up, down, left, right, measured against the centre 32767. An axis
            // exactly at the centre sets neither direction.
            const bool directions[4] = {state.y<32767, state.y> 32767,
                                        state.x<32767, state.x> 32767};
            for (int32_t d = 0; d < 4; ++d) {
                SetByte(input, base + d, directions[d] ? kKeyDown : 0);
            }
            for (int32_t b = 0; b < 32; ++b) {
                SetByte(input, base + 4 + b, ((state.buttons >> b) & 1) != 0 ? kKeyDown : 0);
            }
        }
        // When the read fails, the bytes keep their previous values, but the counters still
        // advance.
        for (int32_t k = 0; k < kJoystickKeySpan; ++k) {
            AdvanceKey(input.keys[static_cast<std::size_t>(base + k)], Down(input, base + k));
        }
    }
}

} // namespace

const std::vector<int32_t>& TrackedKeyboardKeys() {
    static const std::vector<int32_t> keys = BuildTrackedKeys();
    return keys;
}

// Worked sequence: down for three frames gives counters 1, 2, 3; then up for two frames gives -1,
// -2. The presses count rises only on an up-to-down change. A fresh record (counter 0) that is up
// goes to -1.
void AdvanceKey(KeyRecord& key, bool down) {
    if (down) {
        if (key.held) {
            ++key.counter;
        } else {
            key.held = true;
            key.counter = 1;
            ++key.presses;
        }
    } else if (key.held) {
        key.held = false;
        key.counter = -1;
    } else {
        --key.counter;
    }
}

void InitJoysticks(Engine& engine) {
    const int32_t count = engine.platform.input.JoystickCount();
    // Clamps the host's count to the range 0..16, so -1 becomes 0 and 20 becomes 16.
    engine.input.joystick_count = count < 0 ? 0 : (count > kMaxJoysticks ? kMaxJoysticks : count);
}

void PollInput(Engine& engine) {
    InputState& input = engine.input;
    InputSource& source = engine.platform.input;
    // With no active window, every byte (including the joystick bytes) is cleared and the host
    // keyboard is reset, so no key stays held while the game is in the background.
    if (ActiveWindow(engine) == nullptr) {
        for (auto& byte : input.key_bytes) {
            byte.store(0, std::memory_order_relaxed);
        }
        source.ResetKeyboard();
        return;
    }
    uint8_t keyboard[256] = {};
    source.ReadKeyboard(keyboard);
    // Overwrites bytes 0..255, including the mouse button codes, from the host keyboard state. The
    // joystick bytes from 384 upward are left alone.
    for (int32_t key = 0; key < 256; ++key) {
        SetByte(input, key, keyboard[key]);
    }
    for (GameWindow& window : engine.windows) {
        int32_t x = 0;
        int32_t y = 0;
        // A window that is not open, or that has no cursor position, gets (0, 0) with both outside
        // flags set. UpdateMouseKeys then ignores new presses in it.
        if (window.status == 1 && source.CursorPosition(window.index, x, y)) {
            MapMouse(engine, window, x, y);
        } else {
            window.mouse_x = 0;
            window.mouse_y = 0;
            window.mouse_outside_game = true;
            window.mouse_outside_window = true;
        }
    }
}

void UpdateKeyCounters(Engine& engine) {
    InputState& input = engine.input;
    // Cursor activity is sampled before UpdateMouseKeys clears the frame's wheel and move values.
    const CursorActivity cursor_activity = ReadCursorActivity(engine);
    if (input.mouse_tracking) {
        UpdateMouseKeys(engine);
    }
    if (input.keyboard_tracking) {
        UpdateKeyboardKeys(input);
    }
    if (input.joystick_polling && input.joystick_count > 0) {
        UpdateJoystickKeys(engine);
    }
    UpdateCursorAutoHide(engine, cursor_activity);
    // A minimised window is not active.
    for (GameWindow& window : engine.windows) {
        // Minimised windows lose their active flag before the pause state is taken from window 0's
        // flag.
        if (window.minimized) {
            window.active = false;
        }
    }
    UpdatePauseState(engine, engine.windows[0].active);
}

} // namespace vx
