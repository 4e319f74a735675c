// Storing a command's numeric answer into a variable of either number type.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace vx {

struct Engine;
struct ArgumentSlot;

// Stores `value` into the element the target argument names: a real variable receives it as
// a real, any other variable as an integer (a text variable is then error 101140).
Status StoreNumberAnswer(Engine& engine, const ArgumentSlot& target, int64_t value);

} // namespace vx
