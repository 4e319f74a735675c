// The mixer: looping ring buffers with play cursors, as the sound thread expects of
// secondary sound buffers, and extra PCM streams, mixed in 32-bit float for the device.
//
// Each buffer holds PCM in its own format (8 or 16 bits, any channel count up to 8; the
// first two channels are heard) and plays it round and round from a play cursor that moves
// with the device. Volume and pan are attenuations in hundredths of a decibel; the pan law
// attenuates only the far channel. A frequency other than the device rate goes through a
// variable-ratio sinc resampler (sound/resampler.h). Every gain change is ramped over 5 ms, so
// starting, stopping, pausing and volume changes never click. A buffer at the device rate with full
// volume and centre pan comes out sample for sample.
//
// Thread safety: every member takes the mixer's own lock; Render runs on the device thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio_out.h"
#include "sound/wav_reader.h"

namespace vx {

inline constexpr int32_t kSilentAttenuation = -10000; // hundredths of a decibel

struct MixerVoice;
struct MixerStream;
class SincTableCache;

class SoundMixer final : public AudioSource {
public:
    explicit SoundMixer(int32_t device_rate);
    ~SoundMixer() override;
    SoundMixer(const SoundMixer&) = delete;
    SoundMixer& operator=(const SoundMixer&) = delete;

    int32_t device_rate() const { return m_device_rate; }

    // Buffers; id 0 is never used. Calls with an unknown id fail or do nothing.
    // A stopped, silent buffer of `size_bytes` (a whole number of frames) at `format.rate`.
    int32_t CreateBuffer(const PcmFormat& format, int32_t size_bytes);
    // Stops the buffer (fading out over the ramp) and frees it.
    void ReleaseBuffer(int32_t id);
    // Copies bytes into the ring at `offset`, wrapping at its end.
    bool Write(int32_t id, int32_t offset, const uint8_t* bytes, int32_t size);
    // Plays round and round from the current cursor, fading in over the ramp.
    bool Play(int32_t id);
    // Stops at the current cursor (the last 5 ms fade out after it).
    bool Stop(int32_t id);
    bool IsPlaying(int32_t id);
    // Byte offset of the next frame to be heard.
    bool PlayCursor(int32_t id, uint32_t& cursor);
    void SetAttenuation(int32_t id, int32_t hundredths_db); // -10000 (silent) .. 0
    void SetPan(int32_t id, int32_t pan);                   // -10000 (left) .. 10000 (right)
    void SetFrequency(int32_t id, int32_t frames_per_second);
    // The raw samples of the first two channels of the frame at the play cursor (a mono
    // buffer gives its one sample twice), 8-bit samples as stored. False for an unknown id.
    bool FrameAtCursor(int32_t id, int32_t& first, int32_t& second);

    // Extra PCM streams (movie sound): interleaved 16-bit stereo at the device rate, queued
    // by the producer and played as it comes, with a linear gain (1 = unchanged).
    int32_t AddStream(float gain);
    void QueueStream(int32_t id, const int16_t* frames, int32_t count);
    // Frames queued and not played yet.
    int32_t StreamBacklog(int32_t id);
    void SetStreamGain(int32_t id, float gain);
    void RemoveStream(int32_t id);

    void Render(int16_t* out, int32_t frames) override;

private:
    MixerVoice* Find(int32_t id);
    MixerStream* FindStream(int32_t id);
    void FollowFrequency(MixerVoice& voice);

    std::mutex m_lock;
    const int32_t m_device_rate;
    int32_t m_next_id = 1;
    std::vector<std::unique_ptr<MixerVoice>> m_voices;
    std::vector<std::unique_ptr<MixerStream>> m_streams;
    std::unique_ptr<SincTableCache> m_tables; // the resamplers' filters
    std::vector<float> m_mix;                 // interleaved stereo scratch for one Render call
    std::vector<float> m_voice;               // one voice's frames before its gains
};

// Linear gain of an attenuation in hundredths of a decibel (-10000 and below: 0).
float GainOfAttenuation(int32_t hundredths_db);

} // namespace vx
