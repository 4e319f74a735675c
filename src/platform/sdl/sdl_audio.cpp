// The SDL audio device.
#include "platform/sdl/sdl_audio.h"

#include <cstring>

#include <SDL.h>

namespace vx::platform::sdl {

SdlAudio::~SdlAudio() {
    Close();
}

// Does nothing when the device is already open. The audio subsystem is started for each open and
// stopped again on the failure path below and in Close, so SDL's start and stop calls stay paired.
Status SdlAudio::Open() {
    if (m_device != 0) {
        return Status::Ok;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return Status::IoFailure;
    }
    m_subsystem = true;
    SDL_AudioSpec wanted{};
    wanted.freq = 48000;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = &SdlAudio::Callback;
    wanted.userdata = this;
    SDL_AudioSpec got{};
    // Only a frequency change is allowed, so SDL converts any other difference and the callback
    // always gets 16-bit stereo. The rate SDL chose is kept, so SampleRate reports 44100 when the
    // device insists on 44100.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (m_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystem = false;
        return Status::IoFailure;
    }
    m_rate = got.freq;
    return Status::Ok;
}

void SdlAudio::Start(AudioSource& source) {
    if (m_device == 0) {
        return;
    }
    // The pointer is set under the device lock, so a callback sees either no source or the new one
    // and never a change in the middle of a call. The device starts paused and only begins pulling
    // samples after the unpause below.
    SDL_LockAudioDevice(m_device);
    m_source = &source;
    SDL_UnlockAudioDevice(m_device);
    SDL_PauseAudioDevice(m_device, 0);
}

void SdlAudio::Close() {
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device); // waits for the callback to return
        m_device = 0;
    }
    // Cleared only after the device is closed, so no callback can still be reading it.
    m_source = nullptr;
    if (m_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_subsystem = false;
    }
}

void SdlAudio::Callback(void* self, uint8_t* stream, int bytes) {
    auto* audio = static_cast<SdlAudio*>(self);
    if (audio->m_source == nullptr) {
        std::memset(stream, 0, static_cast<std::size_t>(bytes));
        return;
    }
    // A frame is two 16-bit samples, 4 bytes, so a 4096-byte buffer asks the source for 1024
    // frames.
    audio->m_source->Render(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

} // namespace vx::platform::sdl
