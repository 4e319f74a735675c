// Loading a picture file into a layer's record.
#pragma once

#include <string_view>

#include "core/status.h"

namespace vx {

struct Engine;
struct LayerRecord;

// Finds the picture by its name (extensions tried in the configured image order when the
// name has none), decodes it into the record's picture, turns every fully transparent pixel
// into the transparent grey and restarts the frame clock's reference time, so that a long
// load does not count as lost frames. An empty name or a picture that does not exist gives a
// 1 x 1 picture with one pixel 0 and the alpha mark clear; that is no error.
// Status::NotFound after a reported error (the file could not be read or decoded).
[[nodiscard]] Status LoadLayerImage(Engine& engine, LayerRecord& record, std::string_view name);

} // namespace vx
