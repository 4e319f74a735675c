// The expression evaluator: compiled postfix expressions run on a value stack.
//
// An expression is a sequence of items: opcode (byte), operand length N (u16), N operand
// bytes. Opcodes, one per line (operands in brackets; "number" is the integer part in integer
// arithmetic and the real part otherwise):
//   'M' [delim, chars, delim]  push a text literal (escapes \\ \n \t; other \x gives x)
//   'B' 'W' 'I' 'L' [int 1/2/4/8]  push an integer
//   'F' [float64]              push a real (truncated in integer arithmetic)
//   'H' [marker, u16 var]      reference element 0 of a variable and push its value
//                              (nothing in assignment-target mode at bracket depth 0)
//   'V' [marker, u16 var]      open an element reference: push a placeholder, depth + 1
//   ')'                        close it: pop the indices, push the element's value
//   'v' [marker, u16 var]      reference the whole variable, push 0
//   'R' negate   's' number to text   'i' text to number
//   '+' add or concatenate     '=' '!' equal, not equal (texts or numbers)
//   '>' '<' 'Z' 'S'            greater, less, greater or equal, less or equal
//   '-' '*' '/' '%'            subtract, multiply, divide, remainder (x / 0 and x % 0 give 0)
//   'A' 'O' '^'                bitwise and, or, xor (left unchanged in real arithmetic)
//   '&' '|'                    logical and, or
//   ','                        nothing
//
// Integer arithmetic (odd modes, and always inside an element index) is 64-bit two's
// complement and wraps; division truncates toward zero, the remainder takes the dividend's
// sign. Evaluation allocates nothing once each text slot has been used once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace vx {

struct Engine;

inline constexpr int32_t kStackEntries = 1024;
inline constexpr int32_t kTextSlots = 1023; // numbered 1 .. 1023
inline constexpr std::size_t kTextBufferBytes = 4096;
inline constexpr int32_t kMaxIndices = 8;

// Evaluation modes: result and arithmetic.
enum class EvalMode : uint8_t {
    Integer = 1,     // int64 result, integer arithmetic
    Real = 2,        // float64 result, real arithmetic
    TextInteger = 3, // text result, integer arithmetic
    TextReal = 4,    // text result, real arithmetic
};

struct StackEntry {
    int64_t integer = 0;
    double real = 0.0;
    uint16_t text_slot = 0; // 0: the entry is a number
};

// The variable an expression named, for commands that write back or inspect it.
struct VariableReference {
    uint32_t number = 0;
    int64_t element = 0; // flat index, row-major
    int32_t index_count = 0;
    std::array<int64_t, kMaxIndices> indices{};
    bool whole_variable = false; // cleared at the start of every evaluation
};

struct TextSlot {
    std::unique_ptr<char[]> bytes; // kTextBufferBytes, allocated on first use
    uint32_t length = 0;
};

struct OpenReference {
    int32_t placeholder = 0; // stack position of the placeholder
    uint32_t variable = 0;
    int32_t bracket_depth = 0;
};

// All evaluator state; one per engine, overwritten by every evaluation.
struct ExpressionState {
    std::array<StackEntry, kStackEntries> stack{};
    int32_t top = 0;
    std::array<TextSlot, kTextSlots + 1> slots; // slot 0 unused
    int32_t next_slot = 1;
    int32_t bracket_depth = 0;
    std::array<OpenReference, kStackEntries> open_references{};
    int32_t open_count = 0;
    EvalMode mode = EvalMode::Integer;
    VariableReference reference;
    bool assignment_target = false; // evaluating the left-hand side of a declaration or LET
    bool label_mode = false;        // label pre-resolution: variables make evaluation fail
    bool variable_used = false;     // set in label mode by a variable opcode
};

// Evaluates with the integer, real or text request of an evaluation kind. Each returns false
// when the evaluation failed (an error was reported, or label mode met a variable).
bool EvaluateInteger(Engine& engine, uint8_t kind, std::span<const uint8_t> expression,
                     int64_t& out);
bool EvaluateFloat(Engine& engine, uint8_t kind, std::span<const uint8_t> expression, double& out);
// Writes at most 4095 bytes and a zero byte into `buffer` (kTextBufferBytes); `length` gets
// the text's length. A result that is a number gives the empty text.
bool EvaluateText(Engine& engine, uint8_t kind, std::span<const uint8_t> expression, char* buffer,
                  uint32_t& length);
// The same with the text request of mode 3, whatever the kind.
bool EvaluateTextPlain(Engine& engine, std::span<const uint8_t> expression, char* buffer,
                       uint32_t& length);

// Runs an expression in a given mode and leaves the result as the stack's first entry.
bool Evaluate(Engine& engine, EvalMode mode, std::span<const uint8_t> expression);

void SetLabelMode(ExpressionState& state, bool on);

// Text to number by the rules of the 'i' opcode. Returns false for a text that is not a
// number; `hex_failed` tells a bad "0x" form (no report) from other faults (108210).
struct ParsedNumber {
    bool is_real = false;
    int64_t integer = 0;
    double real = 0.0;
};
enum class NumberParse : uint8_t {
    Ok,
    NotANumber, // error 108210
    BadHex,     // "0x" without 1 to 16 hexadecimal digits: fails without a report
};
NumberParse ParseNumberText(std::string_view text, ParsedNumber& out);

} // namespace vx
