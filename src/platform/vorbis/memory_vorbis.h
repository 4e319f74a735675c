// Ogg Vorbis decoding from bytes held in memory, through libvorbisfile.
#pragma once

#include "platform/audio_out.h"

namespace vx::platform {

class MemoryVorbisDecoder final : public VorbisDecoder {
public:
    std::unique_ptr<VorbisStream> Open(std::span<const uint8_t> bytes) const override;
};

} // namespace vx::platform
