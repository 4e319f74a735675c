// Script variables: numbered records of integer, floating-point or text elements.
//
// Numbers 0 to 999 are system variables whose values the engine supplies; numbers from 1000 up
// belong to the scripts. Every command result written into a script variable goes through the
// element operations below.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace vx {

struct Engine;

inline constexpr int64_t kMaxVariableElements = 4000000;
inline constexpr uint32_t kFirstScriptVariable = 1000;
inline constexpr std::size_t kMaxVariableDimensions = 8;

enum class VariableKind : uint8_t {
    Undeclared = 0,
    Integer = 1,
    Float = 2,
    Text = 3,
};

// 128 bytes, a power of two: finding a record by its number is a shift, not a division.
struct alignas(128) VariableRecord {
    VariableKind type = VariableKind::Undeclared;
    uint8_t dimension_count = 0; // 0 is a plain variable, up to 8
    std::array<uint32_t, kMaxVariableDimensions> dimension_sizes{}; // 0 beyond the count
    int64_t element_count = 0;                                      // 1 .. 4,000,000 once declared
    std::vector<int64_t> integers;                                  // type Integer
    std::vector<double> floats;                                     // type Float
    std::vector<std::string> texts; // type Text; Shift-JIS, grow as needed and never shrink
};

// The initial value of a declaration, of the declared type.
struct InitialValue {
    int64_t integer = 0;
    double real = 0.0;
    std::string_view text;

    static InitialValue OfInteger(int64_t value) { return {value, 0.0, {}}; }
    static InitialValue OfReal(double value) { return {0, value, {}}; }
    static InitialValue OfText(std::string_view value) { return {0, 0.0, value}; }
};

struct VariableTable {
    std::vector<VariableRecord> records; // numbers 0 .. highest, created at start-up
};

// Creates the records 0 .. highest, all undeclared.
void CreateVariables(VariableTable& table, uint32_t highest);

// The record of a number, or null when no slot exists.
inline VariableRecord* FindVariable(VariableTable& table, uint32_t number) {
    return number < table.records.size() ? &table.records[number] : nullptr;
}

// Gives the variable new storage: element count from the sizes (101100 above 4,000,000,
// 101110 when 0), every element set to the initial value. Reports and returns
// Status::NotFound on failure; the old storage then stays.
Status DeclareVariable(Engine& engine, uint32_t number, VariableKind type,
                       std::span<const uint32_t> sizes, const InitialValue& initial);

// Changes a one-dimensional variable's size, keeping the first elements; new elements are 0,
// 0.0 or empty texts.
void ResizeOneDimensional(VariableRecord& record, int64_t new_size);

// Element stores. An index outside the variable changes nothing and reports nothing. A store
// of the wrong kind (a number into a text variable, a text into a number variable, anything
// into an undeclared one) is error 101140. Numbers below 1000 go to the writable system
// variables (101150 for the read-only ones). Return Status::NotFound after a report.
Status StoreInteger(Engine& engine, uint32_t number, int64_t index, int64_t value);
Status StoreFloat(Engine& engine, uint32_t number, int64_t index, double value);
Status StoreText(Engine& engine, uint32_t number, int64_t index, std::string_view text);

// The element's text; system text variables are fetched from the engine first (the view then
// lasts until the next such read). Empty for an index outside the variable or a number
// variable.
std::string_view ReadText(Engine& engine, uint32_t number, int64_t index);

// Truncation toward zero that is defined for every double: NaN and values outside int64
// give the x86 "integer indefinite" value, as the engine's arithmetic always has.
inline int64_t TruncateToInteger(double value) {
    // 2^63 is exactly representable; anything at or beyond it (or NaN) has no int64 value.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(value > -kLimit - 1.0) || !(value < kLimit)) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

} // namespace vx
