// The GPU renderer's engine-side state (drawing mode, fallback, rebuild requests).
#pragma once

namespace vx {

// Filled in as the GPU renderer arrives.
struct RendererState {};

} // namespace vx
