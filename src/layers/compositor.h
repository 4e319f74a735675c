// The compositor: rebuilds a group layer's picture from its children.
#pragma once

#include <cstdint>

#include "layers/blend_kernels.h"

namespace vx {

struct Engine;
struct NamedNode;

// Rebuilds the dirty rectangle of a group's picture from its children, recursing into child
// groups first. nested = 0 for a window's screen layer (its picture keeps its alpha), 1 for
// a child group (drawn into its parent as opaque). 0, or -1 after a reported error.
int32_t CompositeGroup(Engine& engine, NamedNode& group, int32_t nested);

// The mask weights W for a child with mask level `level`, softness `softness` and opacity
// `opacity` (0..256): softness 256 gives a hard threshold at 256 - level.
void BuildMaskWeights(MaskWeights& weights, int16_t level, int16_t softness, int32_t opacity);

} // namespace vx
