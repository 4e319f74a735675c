// The SDL audio device: opened once, stereo 16-bit, 48 kHz unless the device prefers another
// rate; SDL's audio thread pulls every sample from the engine's mixer.
#pragma once

#include <cstdint>

#include "platform/audio_out.h"
#include "platform/vorbis/memory_vorbis.h"

namespace vx::platform::sdl {

class SdlAudio final : public AudioOut {
public:
    SdlAudio() = default;
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    Status Open() override;
    int32_t SampleRate() const override { return m_rate; }
    void Start(AudioSource& source) override;
    void Close() override;
    const VorbisDecoder* Vorbis() const override { return &m_vorbis; }

private:
    static void Callback(void* self, uint8_t* stream, int bytes);

    uint32_t m_device = 0; // SDL_AudioDeviceID; 0 while closed
    int32_t m_rate = 48000;
    bool m_subsystem = false;
    AudioSource* m_source = nullptr; // read on SDL's audio thread while the device runs
    MemoryVorbisDecoder m_vorbis;
};

} // namespace vx::platform::sdl
