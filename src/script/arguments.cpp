// The argument fetcher.
#include "script/arguments.h"

#include "core/engine.h"
#include "script/command_catalog.h"
#include "script/expression.h"

namespace vx {

namespace {

// Plain makes Fetch pass true to EvaluateDecodedText for every text argument; ByKind passes false,
// so the record's own evaluation kind decides.
enum class TextRequest : uint8_t {
    ByKind,
    Plain,
};

// Kinds 1 and 2 compare the whole value; the bounded kinds compare the low 32 bits as an
// unsigned distance from the minimum, as the engine always has.
bool InRange(uint8_t check_kind, const CheckRange& range, int64_t value, ErrorCode& error) {
    // Kind 28 takes this whole-value path too even though it has a maximum, so its below and above
    // errors follow the full 64-bit value.
    if (!range.has_maximum || check_kind == 28) {
        if (value < range.minimum) {
            error = range.below;
            return false;
        }
        if (range.has_maximum && value > range.maximum) {
            error = range.above;
            return false;
        }
        return true;
    }
    // For range 0..3, value -1 gives distance 0xFFFFFFFF, which exceeds 3, and since -1 < 0 the
    // error is range.below; a value whose low 32 bits are 2 passes whatever its high bits.
    const uint32_t distance = static_cast<uint32_t>(value) - static_cast<uint32_t>(range.minimum);
    if (distance > static_cast<uint32_t>(range.maximum - range.minimum)) {
        error = static_cast<int32_t>(static_cast<uint32_t>(value)) < range.minimum ? range.below
                                                                                   : range.above;
        return false;
    }
    return true;
}

// Returns Ok when the definition has no check kind or CheckRangeOf knows no range for it;
// otherwise a value outside the range is reported as a fatal error naming command, argument, value
// and limits, and NotFound is returned.
Status CheckArgument(Engine& engine, const CommandDef& command, const ArgumentDef& definition,
                     int64_t value) {
    if (definition.check_kind == 0) {
        return Status::Ok; // not checked
    }
    int32_t width = engine.config.game_width;
    int32_t height = engine.config.game_height;
    // The game size feeds kinds 26 and 27 (maximum width - 1 and height - 1); when either
    // configured side is zero the desktop size is used instead.
    if (width == 0 || height == 0) {
        width = engine.display.desktop_width;
        height = engine.display.desktop_height;
    }
    const std::optional<CheckRange> range = CheckRangeOf(definition.check_kind, width, height);
    ErrorCode error = ErrorCode::ArgumentOutOfRange;
    if (!range || InRange(definition.check_kind, *range, value, error)) {
        return Status::Ok;
    }
    // A range with no maximum is shown as reaching INT64_MAX.
    const int64_t maximum = range->has_maximum ? range->maximum : INT64_MAX;
    ReportError(engine, error, Severity::Fatal,
                {command.name, definition.name, value, range->minimum, maximum},
                command.name + ": argument " + definition.name + " is " + std::to_string(value) +
                    ", allowed " + std::to_string(range->minimum) + " to " +
                    std::to_string(maximum));
    return Status::NotFound;
}

// Copies the variable reference the latest evaluation left in engine.expression; it must run right
// after that evaluation, before another one replaces it, so that target arguments know which
// element to write.
void KeepReference(const Engine& engine, ArgumentSlot& slot) {
    const VariableReference& reference = engine.expression.reference;
    slot.variable = reference.number;
    slot.element = reference.element;
    slot.whole_variable = reference.whole_variable;
}

// The running instruction's records and their decoded expressions; empty when no script runs.
struct CurrentRecords {
    std::span<const ArgumentRecord> records;
    const DecodedProgram* program = nullptr;
    const DecodedExpression* decoded = nullptr; // parallel to `records`
};

// With no running script every field stays empty, so callers see zero records and never read the
// null program or decoded pointers.
CurrentRecords RunningRecords(const Engine& engine) {
    const InterpreterState& run = engine.scripts.run;
    if (run.script == nullptr) {
        return {};
    }
    return {run.instruction->Records(), &run.script->decoded, run.instruction->decoded};
}

Status Fetch(Engine& engine, uint8_t code, TextRequest text_request) {
    CommandArgs& args = engine.args;
    // Cleared first so that ids given to the previous instruction do not read as given to this
    // one.
    args.position_of_id.fill(0);
    const CurrentRecords current = RunningRecords(engine);
    const std::span<const ArgumentRecord> records = current.records;
    const std::span<const uint8_t> expressions = CurrentExpressions(engine);
    args.count = static_cast<int32_t>(records.size());
    const auto& commands = engine.scripts.definitions.commands;
    // An unknown code leaves command null: every slot still gets its record fields but nothing is
    // evaluated or checked.
    const CommandDef* command = code < commands.size() ? &commands[code] : nullptr;
    // Positions run from 1; position_of_id uses 0 for an id not given, and positions[0] is never
    // filled here.
    for (int32_t position = 1; position <= args.count; ++position) {
        const ArgumentRecord& record = records[static_cast<std::size_t>(position - 1)];
        ArgumentSlot& slot = args.positions[static_cast<std::size_t>(position)];
        slot.id = record.id;
        slot.kind = record.evaluation_kind;
        slot.assign_operator = record.assign_operator;
        slot.length = record.length;
        slot.offset = record.offset;
        // Values from the previous instruction are reset; the text buffer itself is kept for
        // reuse.
        slot.integer = 0;
        slot.text_length = 0;
        slot.raw = {};
        // Ids of 100 or more fill their slot but cannot be found through position_of_id.
        if (record.id < kArgumentIds) {
            args.position_of_id[record.id] = static_cast<uint8_t>(position);
        }
        if (command == nullptr || record.id >= command->arguments.size()) {
            continue; // no definition: nothing to prepare
        }
        const ArgumentDef& definition = command->arguments[record.id];
        const std::span<const uint8_t> expression = ExpressionOf(expressions, record);
        const DecodedExpression& decoded = current.decoded[position - 1];
        // Mode 0 is integer, 1 text, 2 raw expression bytes; any other mode fetches nothing and
        // the command reads the record itself.
        switch (definition.fetch_mode) {
        case 0:
            if (!EvaluateDecodedInteger(engine, *current.program, decoded, record.evaluation_kind,
                                        slot.integer)) {
                return Status::NotFound;
            }
            KeepReference(engine, slot);
            break;
        case 1: {
            if (!slot.text) {
                slot.text = std::make_unique<char[]>(kTextBufferBytes);
            }
            const bool ok = EvaluateDecodedText(
                engine, *current.program, decoded, record.evaluation_kind,
                text_request == TextRequest::Plain, slot.text.get(), slot.text_length);
            if (!ok) {
                return Status::NotFound;
            }
            KeepReference(engine, slot);
            break;
        }
        case 2:
            slot.raw = expression;
            break;
        default:
            break;
        }
        // The check looks at slot.integer, which stays 0 for text, raw and unfetched arguments.
        if (CheckArgument(engine, *command, definition, slot.integer) != Status::Ok) {
            return Status::NotFound;
        }
    }
    return Status::Ok;
}

} // namespace

std::span<const ArgumentRecord> CurrentArgumentRecords(const Engine& engine) {
    return engine.scripts.run.instruction->Records();
}

ArgumentRecord CurrentRecord(const Engine& engine, std::size_t i) {
    const BoundInstruction& instruction = *engine.scripts.run.instruction;
    // An index at or past argument_count returns a value-initialized record.
    return i < instruction.argument_count ? instruction.records[i] : ArgumentRecord{};
}

std::span<const uint8_t> CurrentExpressions(const Engine& engine) {
    const CompiledScript* script = engine.scripts.run.script;
    return script != nullptr ? std::span<const uint8_t>(script->body.expressions)
                             : std::span<const uint8_t>();
}

std::span<const uint8_t> ExpressionOf(std::span<const uint8_t> expressions,
                                      const ArgumentRecord& record) {
    // Summed in 64 bits so that a large offset plus length cannot wrap to a small end and pass the
    // size check.
    const uint64_t end = static_cast<uint64_t>(record.offset) + record.length;
    if (end > expressions.size()) {
        return {};
    }
    return expressions.subspan(record.offset, record.length);
}

namespace {

// A position past the records, which includes any position when no script runs, evaluates an empty
// decoded expression against a static empty program with evaluation kind 0.
template <typename Evaluate>
bool EvaluateArgument(Engine& engine, std::size_t position, Evaluate evaluate) {
    const CurrentRecords current = RunningRecords(engine);
    if (position >= current.records.size()) {
        static const DecodedProgram kEmptyProgram;
        return evaluate(kEmptyProgram, DecodedExpression{}, uint8_t{0});
    }
    return evaluate(*current.program, current.decoded[position],
                    current.records[position].evaluation_kind);
}

} // namespace

bool EvaluateArgumentInteger(Engine& engine, std::size_t position, int64_t& out) {
    return EvaluateArgument(
        engine, position,
        [&](const DecodedProgram& program, const DecodedExpression& decoded, uint8_t kind) {
            return EvaluateDecodedInteger(engine, program, decoded, kind, out);
        });
}

bool EvaluateArgumentFloat(Engine& engine, std::size_t position, double& out) {
    return EvaluateArgument(
        engine, position,
        [&](const DecodedProgram& program, const DecodedExpression& decoded, uint8_t kind) {
            return EvaluateDecodedFloat(engine, program, decoded, kind, out);
        });
}

bool EvaluateArgumentText(Engine& engine, std::size_t position, char* buffer, uint32_t& length) {
    return EvaluateArgument(
        engine, position,
        [&](const DecodedProgram& program, const DecodedExpression& decoded, uint8_t kind) {
            return EvaluateDecodedText(engine, program, decoded, kind, false, buffer, length);
        });
}

Status FetchArguments(Engine& engine, uint8_t code) {
    return Fetch(engine, code, TextRequest::ByKind);
}

Status FetchArgumentsPlainText(Engine& engine, uint8_t code) {
    return Fetch(engine, code, TextRequest::Plain);
}

} // namespace vx
