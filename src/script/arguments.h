// The argument fetcher: evaluates the running instruction's arguments into CommandArgs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/status.h"
#include "script/compiled_files.h"

namespace vx {

struct Engine;

inline constexpr int32_t kMaxArgumentPositions = 103;
inline constexpr int32_t kArgumentIds = 100;

// One argument of the running instruction, at its position 1..n.
struct ArgumentSlot {
    uint8_t id = 0;
    uint8_t kind = 0;            // evaluation kind
    uint8_t assign_operator = 0; // 0 set, 1 add, 2 subtract, 3 multiply, 4 divide
    uint32_t length = 0;
    uint32_t offset = 0;
    int64_t integer = 0;          // fetch mode 0
    std::unique_ptr<char[]> text; // fetch mode 1: 4096 bytes, allocated on first use
    uint32_t text_length = 0;
    std::span<const uint8_t> raw; // fetch mode 2: the expression bytes
    uint32_t variable = 0;        // the variable the expression named, if any
    int64_t element = 0;
    bool whole_variable = false;

    std::string_view Text() const {
        return text ? std::string_view(text.get(), text_length) : std::string_view();
    }
};

// The one argument block of the running instruction; overwritten by the next fetch.
struct CommandArgs {
    int32_t count = 0;
    std::array<uint8_t, kArgumentIds> position_of_id{};            // 0: not given
    std::array<ArgumentSlot, kMaxArgumentPositions + 1> positions; // 1..count used

    bool Given(int32_t id) const {
        return id >= 0 && id < kArgumentIds && position_of_id[static_cast<std::size_t>(id)] != 0;
    }
    // The argument with this id; only valid when Given(id).
    const ArgumentSlot& Of(int32_t id) const {
        return positions[position_of_id[static_cast<std::size_t>(id)]];
    }
    int64_t IntegerOr(int32_t id, int64_t fallback) const {
        return Given(id) ? Of(id).integer : fallback;
    }
};

// The argument records and expression bytes of the instruction being executed.
std::span<const ArgumentRecord> CurrentArgumentRecords(const Engine& engine);
std::span<const uint8_t> CurrentExpressions(const Engine& engine);
// The i-th argument record of the running instruction; a missing one reads as zeros.
ArgumentRecord CurrentRecord(const Engine& engine, std::size_t i);
// The expression of a record, or an empty span when it lies outside the expression section.
std::span<const uint8_t> ExpressionOf(std::span<const uint8_t> expressions,
                                      const ArgumentRecord& record);

// Evaluate the running instruction's argument record at `position` (0-based) with its own
// evaluation kind, using the form decoded when the script was bound. A position beyond the
// instruction's records evaluates the empty expression (0, or the empty text).
bool EvaluateArgumentInteger(Engine& engine, std::size_t position, int64_t& out);
bool EvaluateArgumentFloat(Engine& engine, std::size_t position, double& out);
bool EvaluateArgumentText(Engine& engine, std::size_t position, char* buffer, uint32_t& length);

// Fills engine.args for the running instruction by the definitions of `code`: integers,
// texts or raw expressions by fetch mode, then each integer checked by its check kind.
// Status::NotFound after a reported error (range or evaluation); the later positions are
// then not filled.
Status FetchArguments(Engine& engine, uint8_t code);
// The same, with every text argument evaluated in mode 3 whatever its kind (GOSUB).
Status FetchArgumentsPlainText(Engine& engine, uint8_t code);

} // namespace vx
