// The loaded script system: command definitions and table, script list, labels, the loaded
// scripts and the ScriptTree of threads, plus the interpreter's own state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "layers/named_tree.h"
#include "script/compiled_files.h"
#include "script/decoded_expression.h"
#include "script/script_context.h"

namespace vx {

struct Engine;

inline constexpr std::size_t kCommandTableSize = 104;
inline constexpr std::size_t kCommandOptionCount = 128;

// What a command handler tells the interpreter.
enum class HandlerResult : int32_t {
    Continue = 0, // go on with the next instruction of the same thread
    Yield = 1,    // end the thread's turn for this pass
    Failed = -1,  // an error was reported; ends the turn (a fatal one also stops the engine)
};

// Every handler reads the running instruction's arguments from engine.args.
using CommandHandler = HandlerResult (*)(Engine&);

// An instruction ready to run: its handler from the command table and where its argument
// records and their decoded expressions are.
struct BoundInstruction {
    CommandHandler handler = nullptr;
    const ArgumentRecord* records = nullptr;
    const DecodedExpression* decoded = nullptr; // parallel to `records`
    uint8_t argument_count = 0;

    std::span<const ArgumentRecord> Records() const { return {records, argument_count}; }
};

// One script body, loaded on first use and kept for the rest of the run.
struct CompiledScript {
    bool usable = false; // false when the body could not be loaded; nothing of it runs
    ScriptBody body;
    DecodedProgram decoded;              // every expression record, decoded once
    std::vector<BoundInstruction> bound; // per instruction
};

inline constexpr BoundInstruction kNoInstruction{};

// How instructions are dispatched: straight to the handler, or through the step that waits
// while the engine is paused (window inactive and background running off).
enum class DispatchMode : uint8_t {
    Direct,
    PauseAware,
};

struct InterpreterState {
    ScriptContext* context = nullptr; // the thread running now
    NamedNode* node = nullptr;
    uint32_t executing = 0; // index of the instruction being executed
    // The running instruction and its script, set before its handler is called (a jump
    // inside the handler changes the thread's script, not these).
    const BoundInstruction* instruction = &kNoInstruction;
    const CompiledScript* script = nullptr;
    DispatchMode dispatch = DispatchMode::Direct; // the paused flag is TimingState::paused
    uint64_t executed_instructions = 0; // all threads since start-up (corner exit, run log)
    uint8_t corner_bits = 0;
};

struct ScriptSystem {
    bool loaded = false; // LoadScriptSystem succeeded
    CommandDefinitions definitions;
    std::array<CommandHandler, kCommandTableSize> command_table{};
    ScriptHeader header;
    std::vector<ScriptListEntry> list; // in file order (script values follow this order)
    std::vector<std::string> names;    // by script number
    bool list_loaded = false;
    std::vector<std::unique_ptr<CompiledScript>> scripts; // by script number, empty at first
    std::vector<VariableDeclaration> declarations;
    LabelTable labels;
    std::array<uint8_t, kCommandOptionCount> command_options{}; // all 1 after the tables init

    NamedNode tree_root; // the ScriptTree: an empty-named group, then "SYSTEM"
    NamedNode* main_node = nullptr;
    // Nodes of threads ended during a pass; released after the pass.
    std::vector<std::unique_ptr<NamedNode>> ended_nodes;
    InterpreterState run;
};

} // namespace vx
