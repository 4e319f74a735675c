// Script threads: the ScriptContext of each thread node and its call frames.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "layers/named_tree.h"

namespace vx {

struct CompiledScript;

inline constexpr int32_t kMaxNesting = 64; // IF, LOOP and call levels
inline constexpr int32_t kCallValueCount = 10;

// Ten integers, ten reals and ten texts, numbered 1 to 10 (stored at 0 to 9), with the flags
// that say which were given.
struct CallValues {
    std::array<int64_t, kCallValueCount> integers{};
    std::array<double, kCallValueCount> reals{};
    std::array<std::string, kCallValueCount> texts; // Shift-JIS
    std::array<uint8_t, kCallValueCount> given{};

    void Clear(int32_t slot) {
        integers[static_cast<std::size_t>(slot)] = 0;
        reals[static_cast<std::size_t>(slot)] = 0.0;
        texts[static_cast<std::size_t>(slot)].clear();
        given[static_cast<std::size_t>(slot)] = 0;
    }
};

struct CallFrame {
    uint8_t if_depth_at_call = 0;
    uint8_t loop_depth_at_call = 0;
    uint32_t return_point = 0; // instruction index after the GOSUB
    uint16_t return_script = 0;
    uint32_t caller_line = 0;
    CallValues parameters;    // the arguments passed into this call level
    CallValues return_values; // handed back by RETURN from the level below
};

struct IfLevel {
    uint32_t if_index = 0;   // the IF instruction, for IF_REPEAT
    uint32_t end_target = 0; // the IF_END instruction
    uint8_t loop_depth = 0;  // LOOP depth when the block was entered
};

struct LoopLevel {
    uint32_t body_start = 0;
    uint32_t exit_target = 0; // the LOOP_END instruction
    uint8_t if_depth = 0;     // IF depth when the loop was entered
    int64_t counter = 0;      // 1 in the first iteration
    int64_t count = 0;        // -1 repeats for ever
};

struct ScriptContext final : NodePayload {
    uint64_t pass_stamp = 0;         // number of the last pass in which the thread ran
    bool is_main = false;            // the thread "SYSTEM"
    uint8_t waiting_for_advance = 0; // set by TEXT_WAIT; the thread waits for the message
    int8_t if_depth = 0;
    std::array<IfLevel, kMaxNesting> if_stack{};
    uint8_t reserved = 0; // carried in the state text only
    int8_t call_depth = 0;
    // Frame 0 exists from the start; the others are made on first use and then kept.
    std::array<std::unique_ptr<CallFrame>, kMaxNesting> call_frames;
    CallValues thread_parameters; // set when THREAD starts the thread at a label
    int8_t loop_depth = 0;
    std::array<LoopLevel, kMaxNesting> loop_stack{};
    uint8_t text_position_kind = 0; // where the last text wait left the message
    uint32_t text_position_a = 0;
    uint32_t text_position_b = 0;
    uint8_t run_switch_a = 1; // the thread runs only while both are non-zero
    uint8_t run_switch_b = 1;
    uint32_t frame_wait = 0;          // passes still to wait
    uint32_t time_wait = 0;           // clock time until which to wait; 0 for none
    uint32_t instruction_pointer = 0; // index of the next instruction
    CompiledScript* script = nullptr; // bound by BindContextToScript; null before
    uint16_t script_number = 0;

    ScriptContext() { call_frames[0] = std::make_unique<CallFrame>(); }

    CallFrame& Frame(int32_t level) {
        auto& frame = call_frames[static_cast<std::size_t>(level)];
        if (!frame) {
            frame = std::make_unique<CallFrame>();
        }
        return *frame;
    }
};

// The context carried by a ScriptTree node (every node has one; a group's serves only for its
// run switches).
inline ScriptContext& ContextOf(NamedNode& node) {
    return static_cast<ScriptContext&>(*node.payload);
}

} // namespace vx
