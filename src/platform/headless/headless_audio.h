// The headless audio device: consumes samples in step with the virtual clock.
//
// Every virtual millisecond takes 48 frames from the mixer, so a run gives the same samples
// each time. They can be kept for tests and written to a WAV file (48 kHz, 16-bit stereo),
// whose header sizes are brought up to date as it grows and when it is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_out.h"
#include "platform/vorbis/memory_vorbis.h"

namespace vx::platform::headless {

class HeadlessAudio final : public AudioOut {
public:
    static constexpr int32_t kRate = 48000;

    HeadlessAudio() = default;
    ~HeadlessAudio() override;
    HeadlessAudio(const HeadlessAudio&) = delete;
    HeadlessAudio& operator=(const HeadlessAudio&) = delete;

    Status Open() override;
    int32_t SampleRate() const override { return kRate; }
    void Start(AudioSource& source) override;
    void Close() override;
    bool VirtualTime() const override { return true; }
    void SetTickHook(std::function<void(uint32_t now_ms)> hook) override;
    const VorbisDecoder* Vorbis() const override { return &m_vorbis; }

    // Writes every frame from now on to a WAV file (also silence while no source plays).
    // False when the file cannot be created.
    bool SetOutputFile(const std::string& path);
    // Called by the virtual clock after each millisecond, with the new time.
    void AdvanceMs(uint32_t now_ms);

    bool refuse_open = false;     // tests: the host has no device
    bool keep_samples = false;    // tests: keep every frame in `samples`
    std::vector<int16_t> samples; // interleaved stereo, while keep_samples is set

private:
    void FlushFile();

    std::mutex m_lock; // the clock may advance from the script thread in threaded mode
    AudioSource* m_source = nullptr;
    std::function<void(uint32_t)> m_hook;
    std::FILE* m_file = nullptr;
    uint64_t m_file_frames = 0;
    uint64_t m_flushed_frames = 0;
    MemoryVorbisDecoder m_vorbis;
};

} // namespace vx::platform::headless
