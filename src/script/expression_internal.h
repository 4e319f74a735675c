// Pieces of the expression evaluator shared by the byte-code evaluator and the decoded one,
// so that both give the same values and report the same errors with the same texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error_code.h"
#include "script/expression.h"

namespace vx::expression_detail {

// Compiled expressions never reach the stack, slot or length limits; a file that does is
// damaged, and is reported with the number of a damaged expression.
inline constexpr ErrorCode kDamagedExpression = ErrorCode::ExpressionOpcodeInvalid;

// Reports a fatal error; returns false so that callers can `return Fail(...)`.
bool Fail(Engine& engine, ErrorCode code, const std::string& detail);

// Both forms of a number.
void SetInteger(StackEntry& entry, int64_t value);
void SetReal(StackEntry& entry, double value);

// Takes the next text slot for a new, empty text value (allocated on its first use).
bool NewText(Engine& engine, ExpressionState& state, StackEntry& entry);
inline TextSlot& SlotOf(ExpressionState& state, const StackEntry& entry) {
    return state.slots[entry.text_slot];
}
// Appends within the 4095-byte limit; beyond it reports a damaged expression.
bool AppendText(Engine& engine, TextSlot& slot, std::string_view text);

// The value of element `element` of a variable, into `entry` (both number forms, or a new
// text). Numbers below 1000 are read from the engine.
bool LoadVariable(Engine& engine, ExpressionState& state, StackEntry& entry, uint32_t number,
                  int64_t element);

// Closes an element reference whose placeholder is at `placeholder`: records the indices
// above it in the reference record, checks them and computes the flat element index.
// Returns false after a report (text index, index out of range, missing variable).
bool ResolveElement(Engine& engine, ExpressionState& state, uint32_t variable, int32_t placeholder,
                    int64_t& element);

bool ReportMixed(Engine& engine, char opcode);

// The characters of a text literal operand (delimiter, characters, delimiter) with its
// escapes resolved, into `out` (kTextBufferBytes). Returns false when the text would pass
// 4095 bytes; `length` is then the length at which it did.
bool UnescapeLiteral(std::span<const uint8_t> operand, char* out, uint32_t& length);

// The integer of a 'B', 'W', 'I' or 'L' operand (little-endian, sign-extended).
int64_t ReadLittleEndianInteger(std::span<const uint8_t> operand);
double ReadLittleEndianReal(std::span<const uint8_t> operand);

// The 's' opcode on an entry: a number becomes its decimal digits (integer arithmetic) or its
// "%f" form; a text stays as it is.
bool NumberToText(Engine& engine, ExpressionState& state, StackEntry& entry,
                  bool integer_arithmetic);
// The 'i' opcode on an entry: a text becomes a number (108210 when it is none; a bad "0x"
// form fails without a report); a number stays as it is.
bool TextToNumber(Engine& engine, ExpressionState& state, StackEntry& entry,
                  bool integer_arithmetic);

// Integer arithmetic of the evaluator: wrapping, no trap on division by 0 or -1.
inline int64_t WrappingAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

inline int64_t WrappingSubtract(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

inline int64_t WrappingMultiply(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Both operands within 0 .. 2^31 - 1: a 32-bit division gives the same quotient and
// remainder in a fraction of the time of a 64-bit one.
inline bool SmallOperands(int64_t a, int64_t b) {
    return ((static_cast<uint64_t>(a) | static_cast<uint64_t>(b)) >> 31) == 0;
}

// Division by a constant 2 .. 2^31 - 1 without a divide instruction: with the reciprocal
// R = floor((2^64 - 1) / d) + 1, the quotient of any 32-bit n is the high half of R * n and
// the remainder the high half of (R * n mod 2^64) * d, both exact for every n and d.
__extension__ using UnsignedWide = unsigned __int128;

inline uint64_t ReciprocalOf(uint64_t divisor) {
    return UINT64_MAX / divisor + 1;
}

inline uint32_t QuotientByReciprocal(uint32_t n, uint64_t reciprocal) {
    return static_cast<uint32_t>((static_cast<UnsignedWide>(reciprocal) * n) >> 64);
}

inline uint32_t RemainderByReciprocal(uint32_t n, uint32_t divisor, uint64_t reciprocal) {
    const uint64_t fraction = reciprocal * n;
    return static_cast<uint32_t>((static_cast<UnsignedWide>(fraction) * divisor) >> 64);
}

inline int64_t IntegerDivide(int64_t a, int64_t b) {
    if (b == 0) {
        return 0;
    }
    if (SmallOperands(a, b)) {
        return static_cast<uint32_t>(a) / static_cast<uint32_t>(b);
    }
    if (b == -1) {
        return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); // INT64_MIN / -1 wraps
    }
    return a / b;
}

inline int64_t IntegerRemainder(int64_t a, int64_t b) {
    if (b == 0 || b == -1) {
        return 0;
    }
    if (SmallOperands(a, b)) {
        return static_cast<uint32_t>(a) % static_cast<uint32_t>(b);
    }
    return a % b;
}

// The arithmetic of an evaluation kind for the integer request and for the real request.
inline EvalMode IntegerModeOf(uint8_t kind) {
    return kind == 2 || kind == 4 ? EvalMode::Real : EvalMode::Integer;
}

inline EvalMode RealModeOf(uint8_t kind) {
    return kind == 1 || kind == 3 || kind == 0 || kind == 5 || kind > 9 ? EvalMode::Integer
                                                                        : EvalMode::Real;
}

// The text result of an evaluation (the stack's first entry) into `buffer`; a number gives
// the empty text.
bool CopyResultText(ExpressionState& state, char* buffer, uint32_t& length);

} // namespace vx::expression_detail
