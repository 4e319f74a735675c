// The state text of a script thread: its IF, LOOP and call stacks and its position written as
// letters, so that scripts can keep a thread's place in a text variable and resume it later.
//
// Layout, in order (numbers as hexadecimal digits "a" = 0 .. "p" = 15, most significant
// first; a byte is 2 letters, a 32-bit value 8, a 16-bit value 4 letters after "aaaa"):
//   the raw bytes 1 2 3 4 5 6 7 8
//   IF depth (byte); per level: LOOP depth at entry (byte), IF index, END target
//   reserved byte, call depth (byte); per level: IF depth at call, LOOP depth at call (bytes),
//       return point, return script (16-bit)
//   LOOP depth (byte); per level: IF depth at entry (byte), body start, exit target,
//       counter, count (32-bit each, sign-extended when read)
//   text position: kind (byte), two 32-bit words
//   instruction pointer
//   length of the script name (32-bit), then the name's bytes
// Parameters, return values and waits are not part of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/script_context.h"

namespace vx {

// The control state carried by a state text.
struct ThreadControlState {
    int32_t if_depth = 0;
    std::array<IfLevel, kMaxNesting> if_stack{};
    uint8_t reserved = 0;
    int32_t call_depth = 0;
    struct CallLevel {
        uint8_t if_depth_at_call = 0;
        uint8_t loop_depth_at_call = 0;
        uint32_t return_point = 0;
        uint16_t return_script = 0;
    };
    std::array<CallLevel, kMaxNesting> calls{};
    int32_t loop_depth = 0;
    std::array<LoopLevel, kMaxNesting> loop_stack{};
    uint8_t text_position_kind = 0;
    uint32_t text_position_a = 0;
    uint32_t text_position_b = 0;
    uint32_t instruction_pointer = 0;
    std::string script_name; // Shift-JIS
};

inline constexpr std::size_t kMaxStateScriptName = 262;

// The control state of a context, with the name of the script it runs.
ThreadControlState CaptureThreadState(const ScriptContext& context, std::string_view script_name);

// Puts a captured state into a context (stacks, call frames' return data, position). The
// script number is the caller's business.
void ApplyThreadState(const ThreadControlState& state, ScriptContext& context);

std::string WriteThreadState(const ThreadControlState& state);

enum class StateTextResult : uint8_t {
    Ok,
    BadStart, // the text does not begin with the bytes 1 to 8
    Damaged,  // cut short, a letter outside "a".."p", or a depth of 64 or more
};

// Reads a state text; `out` is complete only with StateTextResult::Ok.
StateTextResult ReadThreadState(std::string_view text, ThreadControlState& out);

} // namespace vx
