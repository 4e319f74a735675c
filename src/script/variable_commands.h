// Variable commands: declarations, assignment, VAR_EDIT and VAR_INFO. In command-code order.
#pragma once

#include <string>
#include <string_view>

#include "script/script_system.h"

namespace vx {

HandlerResult CmdDeclareFloat(Engine& engine); // 20
HandlerResult CmdDeclareInt(Engine& engine);   // 36
HandlerResult CmdLet(Engine& engine);          // 39
HandlerResult CmdDeclareText(Engine& engine);  // 75
HandlerResult CmdVarEdit(Engine& engine);      // 85
HandlerResult CmdVarInfo(Engine& engine);      // 86

// The handler a bound LET runs: CmdLet, or a faster one for a plain script variable given a
// numeric expression (same results; it falls back to CmdLet whenever it cannot apply).
CommandHandler LetHandlerFor(const BoundInstruction& instruction);

// Text helpers of VAR_EDIT, over Shift-JIS bytes (a double-byte character counts as one).
std::size_t CharacterCount(std::string_view text);
// Byte offset of character `position` (0-based); the text's size when beyond its end.
std::size_t ByteOffsetOfCharacter(std::string_view text, std::size_t position);
enum class CaseChange : uint8_t {
    UpperAscii,
    UpperWide, // ASCII and the double-byte Latin, Greek and Cyrillic letters
    LowerAscii,
    LowerWide,
};
std::string ChangeCase(std::string_view text, CaseChange change);

} // namespace vx
