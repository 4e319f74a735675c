// Storing a command's answer into a variable of whichever type it has.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace vx {

struct Engine;
struct ArgumentSlot;

// Stores `value` into the element the target argument names: a real variable receives it as
// a real, any other variable as an integer (a text variable is then error 101140).
Status StoreNumberAnswer(Engine& engine, const ArgumentSlot& target, int64_t value);

// The answer about something that does not exist: "nothing" of the target's own type, that is
// 0, 0.0 or the empty text.
Status StoreNothing(Engine& engine, const ArgumentSlot& target);

} // namespace vx
