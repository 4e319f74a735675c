// Expression byte code: the postfix items of compiled argument expressions.
//
// An expression is a sequence of items: byte opcode, u16 operand length N, N operand bytes.
// The compiler writes them with the Append* functions; the evaluator and the disassembler
// walk them with ReadExpressionItem, which never reads past the expression.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// One line per opcode: operand, then effect.
enum class Opcode : uint8_t {
    Text = 0x4D,         // M: delimiter, characters, delimiter. Push a text (escapes: \\ \n \t)
    Byte = 0x42,         // B: int8. Push the number
    Word = 0x57,         // W: int16. Push the number
    Int = 0x49,          // I: int32. Push the number
    Long = 0x4C,         // L: int64. Push the number
    Float = 0x46,        // F: float64. Push the number
    Variable = 0x48,     // H: marker, u16 variable. Push the variable's value (element 0)
    Element = 0x56,      // V: marker, u16 variable. Open an element reference; indices follow
    ElementClose = 0x29, // ): none. Close the innermost element reference, push the element
    Whole = 0x76,        // v: marker, u16 variable. Reference the whole variable, push 0
    Negate = 0x52,       // R: none. Negate the top entry
    ToText = 0x73,       // s: none. Convert the top entry to text
    ToNumber = 0x69,     // i: none. Convert the top entry's text to a number
    Add = 0x2B,          // +: add numbers or append texts
    Equal = 0x3D,        // =: 1 when equal (numbers or texts)
    NotEqual = 0x21,     // !: 1 when not equal
    Greater = 0x3E,      // >
    Less = 0x3C,         // <
    GreaterEqual = 0x5A, // Z
    LessEqual = 0x53,    // S
    Subtract = 0x2D,     // -
    Multiply = 0x2A,     // *
    Divide = 0x2F,       // /: a zero divisor gives 0
    Remainder = 0x25,    // %: integer remainder, a zero divisor gives 0
    BitAnd = 0x41,       // A
    BitOr = 0x4F,        // O
    BitXor = 0x5E,       // ^
    LogicalAnd = 0x26,   // &
    LogicalOr = 0x7C,    // |
    Comma = 0x2C,        // ,: no operation
};

// The marker byte of the variable opcodes: recorded, no effect on evaluation.
enum class VariableMarker : uint8_t {
    Plain = 0,
    Backquote = 1,
    Hash = 2,
};

// True for the opcodes the evaluator knows.
bool IsKnownOpcode(uint8_t opcode);
// A short name for listings ("add", "text", ...); "?" for unknown opcodes.
std::string_view OpcodeName(uint8_t opcode);

struct ExpressionItem {
    uint8_t opcode = 0;
    std::span<const uint8_t> operand;
};

// Reads the item at `offset` and advances `offset` past it. False when the item's header or
// operand would run past the expression.
[[nodiscard]] bool ReadExpressionItem(std::span<const uint8_t> expression, std::size_t& offset,
                                      ExpressionItem& item);

// Writers. Integers take the smallest of B, W, I, L that holds them.
void AppendInteger(std::vector<uint8_t>& out, int64_t value);
void AppendFloat(std::vector<uint8_t>& out, double value);
// Writes a text literal, escaping backslash, line feed and tab, with a delimiter byte the text
// does not contain (a delimiter cannot be escaped: it always ends the literal);
// trail bytes of double-byte characters are copied unchanged. Texts longer than 4095 bytes
// are cut there (the compiler refuses them before).
void AppendText(std::vector<uint8_t>& out, std::string_view text);
void AppendVariable(std::vector<uint8_t>& out, Opcode opcode, uint16_t variable,
                    VariableMarker marker = VariableMarker::Plain);
void AppendOperator(std::vector<uint8_t>& out, Opcode opcode);

// The text a text literal's operand stands for, by the evaluator's rules: copy up to the
// next delimiter; a backslash takes the following byte (\n line feed, \t tab, others as
// they are); a lead byte takes its trail byte. False when the operand is malformed.
[[nodiscard]] bool DecodeTextLiteral(std::span<const uint8_t> operand, std::string& text);

// Value of a number item (B, W, I, L); false for other opcodes or wrong operand sizes.
[[nodiscard]] bool DecodeInteger(const ExpressionItem& item, int64_t& value);
[[nodiscard]] bool DecodeFloat(const ExpressionItem& item, double& value);
// Marker and number of a variable item (H, V, v).
[[nodiscard]] bool DecodeVariable(const ExpressionItem& item, VariableMarker& marker,
                                  uint16_t& variable);

// A one-line listing of the expression ("L1000 B1 + "), for the disassembler and for tests.
// Damaged items are listed as "<damaged at N>" and end the listing.
std::string DisassembleExpression(std::span<const uint8_t> expression);

} // namespace vx
