// The command catalog: name, argument names, fetch modes and check kinds of all 104 codes.
//
// This is the one source of truth for what the compiler writes into vxc.vbn and for what
// engine tests expect of it. The engine itself knows commands only by code and reads the
// definitions from vxc.vbn at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/error_code.h"
#include "script/compiled_files.h"

namespace vx {

inline constexpr std::size_t kCommandCount = 104;

// Command codes the compiler and the interpreter refer to by name.
enum class CommandCode : uint8_t {
    NoOp0 = 0,
    Layer = 1,
    Else = 11,
    Quit = 12,
    DeclareFloat = 20,
    Goto = 28,
    Gosub = 29,
    If = 30,
    BranchEnd = 31,
    IfBreak = 32,
    IfRepeat = 33,
    IfEnd = 34,
    DeclareInt = 36,
    LabelExists = 38,
    Let = 39,
    Loop = 41,
    LoopBreak = 42,
    LoopNext = 43,
    LoopEnd = 44,
    Return = 62,
    TextWait = 64,
    DeclareText = 75,
    Thread = 78,
    Wait = 87,
    MessageText = 91,
    MessageValue = 95,
};

// The catalog, indexed by command code: every code has a record, unbound ones an empty
// argument list and the name "UNBOUND_<code>".
std::span<const CommandDef> CommandCatalog();

// True for codes bound to a handler; false for 24..27, 45, 68 and 96..103.
bool IsBoundCommand(uint8_t code);

// Code of a command name ("LAYER"), or nothing.
std::optional<uint8_t> FindCommandCode(std::string_view name);

// Argument id of an argument name within a command, or nothing.
std::optional<uint8_t> FindArgumentId(const CommandDef& command, std::string_view name);

// The inclusive range a check kind accepts and the error outside it. Kinds 26 and 27 depend
// on the game size. Kinds without a check answer nothing.
struct CheckRange {
    int64_t minimum = 0;
    int64_t maximum = 0;
    bool has_maximum = true;                         // kinds 1 and 2 have no upper bound
    ErrorCode below = ErrorCode::ArgumentOutOfRange; // error for a value below the minimum
    ErrorCode above = ErrorCode::ArgumentOutOfRange; // error for a value above the maximum
};
std::optional<CheckRange> CheckRangeOf(uint8_t check_kind, int32_t game_width, int32_t game_height);

// The 37 messages for failed file operations, indexed by POSIX error number 0..36.
std::span<const std::string_view> DefaultFileErrorTexts();

// The default key table: entry k names the key whose counters system variables 125 + k,
// 259 + k and 393 + k read. See command_catalog.cpp for the layout.
std::array<uint8_t, kKeyTableBytes> DefaultKeyTable();

// Everything vxc.vbn holds, built from the catalog and the defaults above.
CommandDefinitions DefaultCommandDefinitions();

} // namespace vx
