// The command table: one handler per command code 0..103.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "script/script_system.h"

namespace vx {

struct CommandEntry {
    uint8_t code;
    const char* name; // the enumerator name of the code
    CommandHandler handler;
};

// All 104 rows, row i holding code i.
std::span<const CommandEntry> CommandTable();

// Copies the handlers into the per-engine slots a script's instructions are bound from.
void InstallCommandTable(std::array<CommandHandler, kCommandTableSize>& slots);

// The handler of codes without a command (and of codes 104 and above): reports 900050.
CommandHandler UnboundHandler();

// Sets the 128 command option switches to 1 (engine table initialisation).
void ResetCommandOptions(ScriptSystem& scripts);

} // namespace vx
