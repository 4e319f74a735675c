// Storing a command's answer into a variable of whichever type it has.
#include "script/number_answer.h"

#include "core/engine.h"
#include "script/arguments.h"
#include "script/variables.h"

namespace vx {

Status StoreNumberAnswer(Engine& engine, const ArgumentSlot& target, int64_t value) {
    const VariableRecord* record = FindVariable(engine.variables, target.variable);
    // Only a found real variable takes the value as a real, so 7 becomes 7.0. A missing record and
    // every other type go to StoreInteger.
    if (record != nullptr && record->type == VariableKind::Float) {
        return StoreFloat(engine, target.variable, target.element, static_cast<double>(value));
    }
    return StoreInteger(engine, target.variable, target.element, value);
}

Status StoreNothing(Engine& engine, const ArgumentSlot& target) {
    // Text is checked before real. A missing record and any other type receive integer 0.
    const VariableRecord* record = FindVariable(engine.variables, target.variable);
    if (record != nullptr && record->type == VariableKind::Text) {
        return StoreText(engine, target.variable, target.element, {});
    }
    if (record != nullptr && record->type == VariableKind::Float) {
        return StoreFloat(engine, target.variable, target.element, 0.0);
    }
    return StoreInteger(engine, target.variable, target.element, 0);
}

} // namespace vx
