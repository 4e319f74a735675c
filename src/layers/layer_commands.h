// The layer commands: LAYER, LAYER_DELETE and LAYER_GET, in command-code order, and the
// relative update every numeric layer property goes through.
#pragma once

#include <cstdint>
#include <optional>

#include "script/script_system.h"

namespace vx {

HandlerResult CmdLayer(Engine& engine);       // 1
HandlerResult CmdLayerDelete(Engine& engine); // 3
HandlerResult CmdLayerGet(Engine& engine);    // 4

// Bounds of a property; a missing bound is not applied.
struct PropertyBounds {
    std::optional<int64_t> lower;
    std::optional<int64_t> upper;
};

// A numeric argument applied to a property with current value `current`: operator 0 sets
// `value` as it stands, 1 adds (at most the upper bound), 2 subtracts (at least the lower
// bound), 3 multiplies and 4 divides (division by 0 keeps the value), both clamped to the
// bounds; any other operator keeps the value. Results that would leave 64 bits saturate.
int64_t RelativeUpdate(int64_t current, uint8_t assign_operator, int64_t value,
                       PropertyBounds bounds);

} // namespace vx
