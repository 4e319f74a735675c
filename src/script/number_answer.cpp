// Storing a command's numeric answer into a variable of either number type.
#include "script/number_answer.h"

#include "core/engine.h"
#include "script/arguments.h"
#include "script/variables.h"

namespace vx {

Status StoreNumberAnswer(Engine& engine, const ArgumentSlot& target, int64_t value) {
    const VariableRecord* record = FindVariable(engine.variables, target.variable);
    if (record != nullptr && record->type == VariableKind::Float) {
        return StoreFloat(engine, target.variable, target.element, static_cast<double>(value));
    }
    return StoreInteger(engine, target.variable, target.element, value);
}

} // namespace vx
