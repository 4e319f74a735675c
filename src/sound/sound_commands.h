// The sound commands: SOUND, SOUND_RELEASE and SOUND_QUERY, in command-code order.
#pragma once

#include "script/script_system.h"

namespace vx {

HandlerResult CmdSound(Engine& engine);        // 72
HandlerResult CmdSoundRelease(Engine& engine); // 73
HandlerResult CmdSoundQuery(Engine& engine);   // 74

// 1 when sound output is available (configured on and the device opened), else 0.
int64_t SoundAvailable(const Engine& engine);

} // namespace vx
