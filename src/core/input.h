// Input polling: the 1024-key space with hold counters, mouse positions, joysticks, and the
// window events recorded for the scripts.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/sjis_text.h"

namespace vx {

struct Engine;

inline constexpr int32_t kKeyCount = 1024;
inline constexpr int32_t kMaxJoysticks = 16;
inline constexpr int32_t kJoystickKeyBase = 384; // joystick j: 384 + 36 j + (0..35)
inline constexpr int32_t kJoystickKeySpan = 36;
inline constexpr uint8_t kKeyDown = 0x80;
inline constexpr int32_t kMouseMovedMarker = 128;
inline constexpr std::size_t kMaxDroppedFiles = 65536;
inline constexpr std::size_t kMaxDroppedNameBytes = 260;

// Index 0: any tracked keyboard key; 1 left, 2 right, 4 middle button; 5 and 6 wheel forward
// and backward (or the extra buttons); 7 mouse moved; 8..255 keys by virtual-key code.
struct KeyRecord {
    bool held = false;
    int64_t counter = 0; // 1, 2, 3... while held; -1, -2... while released
    int64_t presses = 0;
};

// Window events recorded for the scripts; the window procedure's plain variables.
struct InputEvents {
    int32_t last_command = 0; // last menu or system command identifier (16 bits)
    int32_t last_key = 0;     // last virtual key pressed
    int32_t last_button = 0;  // 1 left, 2 right, 4 middle
    int32_t mouse_moved = 0;  // kMouseMovedMarker after a move, cleared every frame
    int32_t wheel_delta = 0;  // signed, 120 per notch, cleared every frame
    int32_t close_press = 0;  // window index + 1 of a close button in report-only mode
    int32_t minimize_press = 0;
    int32_t maximize_press = 0;
    int32_t hit_layer_press = 0;         // window index + 1 of a click that starts a hit-layer drag
    int32_t hit_layer_lparam = 0;        // that click's client position, x low word, y high word
    std::vector<SjisText> dropped_files; // the latest drop, at most 65536 names
};

struct InputState {
    // Written by the main thread's polling, read by the frame step (another thread in
    // threaded mode) without a lock.
    std::array<std::atomic<uint8_t>, kKeyCount> key_bytes{};
    std::array<KeyRecord, kKeyCount> keys{};
    bool keyboard_tracking = true;
    bool joystick_polling = true;
    bool mouse_tracking = true;
    int32_t joystick_count = 0;
    std::array<bool, kMaxJoysticks> joystick_connected{};
};

// The 117 keyboard keys that are counted, by virtual-key code.
const std::vector<int32_t>& TrackedKeyboardKeys();

// Looks up the joystick count (start-up step 22).
void InitJoysticks(Engine& engine);

// Reads keyboard, buttons and cursor into key bytes and window mouse positions; called by
// the main loop before each frame.
void PollInput(Engine& engine);

// Advances every counter once per frame, before the script passes.
void UpdateKeyCounters(Engine& engine);

// The counter transition for one key.
void AdvanceKey(KeyRecord& key, bool down);

} // namespace vx
