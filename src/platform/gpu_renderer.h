// The GPU presenter of game pictures.
#pragma once

namespace vx {

// Implemented by a backend; the Platform record points at it, or holds nullptr when the
// backend has none.
class GpuRenderer {
public:
    virtual ~GpuRenderer() = default;
};

} // namespace vx
