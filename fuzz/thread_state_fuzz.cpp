// Fuzzes the reader of thread state texts; what it accepts must write back to the same text
// (up to a script name cut to its limit).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/thread_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vx::ThreadControlState state;
    if (vx::ReadThreadState(text, state) != vx::StateTextResult::Ok) {
        return 0;
    }
    if (state.if_depth >= vx::kMaxNesting || state.call_depth >= vx::kMaxNesting ||
        state.loop_depth >= vx::kMaxNesting || state.script_name.size() > vx::kMaxStateScriptName) {
        __builtin_trap(); // depths index 64-entry stacks
    }
    vx::ThreadControlState again;
    if (vx::ReadThreadState(vx::WriteThreadState(state), again) != vx::StateTextResult::Ok ||
        vx::WriteThreadState(again) != vx::WriteThreadState(state)) {
        __builtin_trap();
    }
    return 0;
}
