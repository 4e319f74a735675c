// Script variables: declaration, resizing and the element operations.
#include "script/variables.h"

#include "core/engine.h"
#include "script/system_variables.h"

namespace vx {

namespace {

// An undeclared record has an element_count of 0, so every index is out of range for it. Negative
// indices fail the first test.
bool InRange(const VariableRecord& record, int64_t index) {
    return index >= 0 && index < record.element_count;
}

// Reports a fatal mismatch and returns Status::NotFound, so a store can return this call's result
// directly.
Status ReportWrongType(Engine& engine, uint32_t number, const char* what) {
    ReportError(engine, ErrorCode::VariableTypeMismatch, Severity::Fatal, {},
                "variable " + std::to_string(number) + ": " + what);
    return Status::NotFound;
}

// Used when the number is at or past the size of the record table, that is, when FindVariable
// finds no slot.
Status ReportMissingSlot(Engine& engine, uint32_t number) {
    ReportError(engine, ErrorCode::VariableSlotMissing, Severity::Fatal, {},
                "variable " + std::to_string(number) + " has no slot");
    return Status::NotFound;
}

} // namespace

void CreateVariables(VariableTable& table, uint32_t highest) {
    // Clearing first resets every record to undeclared, because resize alone would keep the
    // records already present. The cast before adding one stops a highest of 4294967295 from
    // wrapping round to zero records.
    table.records.clear();
    table.records.resize(static_cast<std::size_t>(highest) + 1);
}

Status DeclareVariable(Engine& engine, uint32_t number, VariableKind type,
                       std::span<const uint32_t> sizes, const InitialValue& initial) {
    VariableRecord* record = FindVariable(engine.variables, number);
    if (record == nullptr) {
        return ReportMissingSlot(engine, number);
    }
    // Sizes past the eighth are dropped without a report. They add nothing to the element count
    // and are not stored.
    if (sizes.size() > kMaxVariableDimensions) {
        sizes = sizes.first(kMaxVariableDimensions);
    }
    // An empty sizes list leaves the count at 1 and dimension_count at 0, which is a plain
    // variable. Example: sizes {10, 20} give 10, then 200.
    int64_t count = 1;
    for (const uint32_t size : sizes) {
        count *= size; // at most 4,000,000 × 2^32: no overflow before the check below
        // The check runs after every multiplication, so the loop stops at the first size that
        // pushes the product past the limit.
        if (count > kMaxVariableElements) {
            ReportError(engine, ErrorCode::VariableTooLarge, Severity::Fatal,
                        {int64_t{kMaxVariableElements}},
                        "variable " + std::to_string(number) + " would have more than " +
                            "4000000 elements");
            return Status::NotFound;
        }
    }
    // A size of 0 keeps the product at 0 through every later factor. A huge size that follows a 0
    // therefore reports this error and not the size one.
    if (count == 0) {
        ReportError(engine, ErrorCode::VariableEmpty, Severity::Fatal, {},
                    "variable " + std::to_string(number) + " would have no elements");
        return Status::NotFound;
    }
    // The new record is built apart and moved in only after every check has passed, so each early
    // return above leaves the stored record as it was.
    VariableRecord fresh;
    fresh.type = type;
    fresh.dimension_count = static_cast<uint8_t>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        fresh.dimension_sizes[i] = sizes[i];
    }
    fresh.element_count = count;
    const auto elements = static_cast<std::size_t>(count);
    switch (type) {
    case VariableKind::Integer:
        fresh.integers.assign(elements, initial.integer);
        break;
    case VariableKind::Float:
        fresh.floats.assign(elements, initial.real);
        break;
    case VariableKind::Text:
        fresh.texts.assign(elements, std::string(initial.text));
        break;
    // An undeclared kind gets its counts and sizes but no element storage.
    case VariableKind::Undeclared:
        break;
    }
    *record = std::move(fresh);
    return Status::Ok;
}

void ResizeOneDimensional(VariableRecord& record, int64_t new_size) {
    // Sizes below 1 are ignored and the record stays unchanged.
    if (new_size < 1) {
        return;
    }
    const auto elements = static_cast<std::size_t>(new_size);
    // Example: five integers resized to 8 keep their values and gain three zeros. Resized to 2,
    // they keep only the first two.
    switch (record.type) {
    case VariableKind::Integer:
        record.integers.resize(elements, 0);
        break;
    case VariableKind::Float:
        record.floats.resize(elements, 0.0);
        break;
    case VariableKind::Text:
        record.texts.resize(elements);
        break;
    case VariableKind::Undeclared:
        // This returns before the size fields are touched, so an undeclared record keeps an
        // element_count of 0.
        return;
    }
    record.dimension_sizes[0] = static_cast<uint32_t>(new_size);
    record.element_count = new_size;
}

Status StoreInteger(Engine& engine, uint32_t number, int64_t index, int64_t value) {
    // Numbers below 1000 are handled by the system variable code and never reach the record table
    // here.
    if (number < kFirstScriptVariable) {
        return WriteSystemInteger(engine, number, index, value);
    }
    VariableRecord* record = FindVariable(engine.variables, number);
    if (record == nullptr) {
        return ReportMissingSlot(engine, number);
    }
    switch (record->type) {
    case VariableKind::Integer:
        // An out-of-range index skips the write but still returns Status::Ok.
        if (InRange(*record, index)) {
            record->integers[static_cast<std::size_t>(index)] = value;
        }
        return Status::Ok;
    case VariableKind::Float:
        if (InRange(*record, index)) {
            // An integer stored into a floating-point variable is converted to double.
            record->floats[static_cast<std::size_t>(index)] = static_cast<double>(value);
        }
        return Status::Ok;
    default:
        return ReportWrongType(engine, number, "an integer cannot be stored here");
    }
}

Status StoreFloat(Engine& engine, uint32_t number, int64_t index, double value) {
    if (number < kFirstScriptVariable) {
        // System variables take integers only, so the value is first truncated toward zero: 2.7
        // becomes 2 and -2.7 becomes -2.
        return WriteSystemInteger(engine, number, index, TruncateToInteger(value));
    }
    VariableRecord* record = FindVariable(engine.variables, number);
    if (record == nullptr) {
        return ReportMissingSlot(engine, number);
    }
    switch (record->type) {
    case VariableKind::Integer:
        if (InRange(*record, index)) {
            record->integers[static_cast<std::size_t>(index)] = TruncateToInteger(value);
        }
        return Status::Ok;
    case VariableKind::Float:
        if (InRange(*record, index)) {
            record->floats[static_cast<std::size_t>(index)] = value;
        }
        return Status::Ok;
    default:
        return ReportWrongType(engine, number, "a real number cannot be stored here");
    }
}

Status StoreText(Engine& engine, uint32_t number, int64_t index, std::string_view text) {
    if (number < kFirstScriptVariable) {
        return WriteSystemText(engine, number, index, text);
    }
    VariableRecord* record = FindVariable(engine.variables, number);
    if (record == nullptr) {
        return ReportMissingSlot(engine, number);
    }
    // Only text variables accept a text. Integer and floating-point variables both report here.
    if (record->type != VariableKind::Text) {
        return ReportWrongType(engine, number, "a text cannot be stored here");
    }
    if (InRange(*record, index)) {
        record->texts[static_cast<std::size_t>(index)].assign(text);
    }
    return Status::Ok;
}

std::string_view ReadText(Engine& engine, uint32_t number, int64_t index) {
    VariableRecord* record = FindVariable(engine.variables, number);
    // The slot lookup comes before the system branch, so a system number also needs a record in
    // the table. A negative index gives an empty view at once.
    if (record == nullptr || index < 0) {
        return {};
    }
    if (number < kFirstScriptVariable && SystemVariableKind(number) == VariableKind::Text) {
        // The value lives in the engine; the view stays valid until the next system text read.
        std::string& value = engine.system_values.last_read_text;
        // A failed system read gives an empty view rather than a partly filled value.
        if (ReadSystemText(engine, number, index, value) != Status::Ok) {
            return {};
        }
        return value;
    }
    // A number variable or an index past the end also yields an empty view. Otherwise the view
    // points into the element's string and lasts until that element or its record changes.
    if (record->type != VariableKind::Text || !InRange(*record, index)) {
        return {};
    }
    return record->texts[static_cast<std::size_t>(index)];
}

} // namespace vx
