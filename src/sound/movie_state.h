// Movie playback state.
#pragma once

namespace vx {

// Filled in as movie playback arrives.
struct MovieState {};

} // namespace vx
