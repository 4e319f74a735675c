// The sound system: sound tree, request queue, channels and the sound thread.
#pragma once

namespace vx {

// Filled in as the sound engine arrives.
struct SoundSystem {};

} // namespace vx
