// The mixer: ring buffers with play cursors and extra PCM streams, mixed in float.
#include "sound/sound_mixer.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include <samplerate.h>

namespace vx {

namespace {

constexpr int32_t kRampMs = 5;
constexpr int32_t kResampleChunk = 256; // input frames offered to the resampler at a time

// A linear gain ramp, advanced once per output frame.
struct GainRamp {
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int32_t left = 0;

    void MoveTo(float value, int32_t frames) {
        target = value;
        left = frames;
        step = (target - current) / static_cast<float>(frames);
    }
    float Next() {
        if (left > 0) {
            current += step;
            if (--left == 0) {
                current = target; // exact at the end, whatever the rounding on the way
            }
        }
        return current;
    }
};

} // namespace

struct MixerVoice {
    int32_t id = 0;
    PcmFormat format;
    std::vector<uint8_t> ring;
    uint32_t cursor = 0;      // next frame to be heard, in bytes
    uint32_t tail_cursor = 0; // where the fade-out after a stop reads
    int32_t tail_frames = 0;  // fade-out frames still to play after a stop
    bool playing = false;
    bool releasing = false; // freed once the fade-out has played
    int32_t attenuation = 0;
    int32_t pan = 0;
    int32_t frequency = 0;
    GainRamp left;
    GainRamp right;
    SRC_STATE* resampler = nullptr;
    std::vector<float> in;  // resampler input, stereo
    std::vector<float> out; // resampler output, stereo

    ~MixerVoice() {
        if (resampler != nullptr) {
            src_delete(resampler);
        }
    }
    float TargetLeft() const {
        return GainOfAttenuation(attenuation) * (pan > 0 ? GainOfAttenuation(-pan) : 1.0f);
    }
    float TargetRight() const {
        return GainOfAttenuation(attenuation) * (pan < 0 ? GainOfAttenuation(pan) : 1.0f);
    }
    void ReadFrame(uint32_t at, float& l, float& r) const {
        const uint8_t* p = ring.data() + at;
        if (format.bits == 16) {
            l = static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) * (1.0f / 32768.0f);
            r = format.channels > 1
                    ? static_cast<float>(static_cast<int16_t>(p[2] | p[3] << 8)) * (1.0f / 32768.0f)
                    : l;
        } else {
            l = static_cast<float>(p[0] - 128) * (1.0f / 128.0f);
            r = format.channels > 1 ? static_cast<float>(p[1] - 128) * (1.0f / 128.0f) : l;
        }
    }
    void Advance(uint32_t& at, uint32_t frames) const {
        at = static_cast<uint32_t>(
            (at + uint64_t{frames} * static_cast<uint32_t>(format.block_align)) % ring.size());
    }
};

struct MixerStream {
    int32_t id = 0;
    std::deque<int16_t> queued; // interleaved stereo
    GainRamp gain;
};

float GainOfAttenuation(int32_t hundredths_db) {
    if (hundredths_db <= kSilentAttenuation) {
        return 0.0f;
    }
    if (hundredths_db >= 0) {
        return 1.0f;
    }
    return static_cast<float>(std::pow(10.0, hundredths_db / 2000.0));
}

namespace {

// Mixes `count` frames of the voice from `at` straight into `mix` (no rate change).
void MixDirect(MixerVoice& voice, uint32_t& at, float* mix, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        float l = 0.0f;
        float r = 0.0f;
        voice.ReadFrame(at, l, r);
        voice.Advance(at, 1);
        mix[2 * i] += l * voice.left.Next();
        mix[2 * i + 1] += r * voice.right.Next();
    }
}

// Mixes `count` output frames through the resampler; the cursor moves by the input frames
// it used.
void MixResampled(MixerVoice& voice, uint32_t& at, float* mix, int32_t count, int32_t device_rate) {
    if (voice.resampler == nullptr) {
        int error = 0;
        voice.resampler = src_new(SRC_SINC_FASTEST, 2, &error);
        if (voice.resampler == nullptr) {
            return;
        }
        voice.in.resize(2 * kResampleChunk);
        voice.out.resize(2 * kResampleChunk);
    }
    const double ratio = static_cast<double>(device_rate) / voice.frequency;
    int32_t produced = 0;
    while (produced < count) {
        uint32_t read = at;
        for (int32_t i = 0; i < kResampleChunk; ++i) {
            voice.ReadFrame(read, voice.in[2 * i], voice.in[2 * i + 1]);
            voice.Advance(read, 1);
        }
        SRC_DATA data{};
        data.data_in = voice.in.data();
        data.input_frames = kResampleChunk;
        data.data_out = voice.out.data();
        data.output_frames = std::min(count - produced, kResampleChunk);
        data.src_ratio = ratio;
        if (src_process(voice.resampler, &data) != 0) {
            return;
        }
        voice.Advance(at, static_cast<uint32_t>(data.input_frames_used));
        float* target = mix + 2 * produced;
        for (long i = 0; i < data.output_frames_gen; ++i) {
            target[2 * i] += voice.out[2 * i] * voice.left.Next();
            target[2 * i + 1] += voice.out[2 * i + 1] * voice.right.Next();
        }
        produced += static_cast<int32_t>(data.output_frames_gen);
        if (data.output_frames_gen == 0 && data.input_frames_used == 0) {
            return;
        }
    }
}

// A playing voice ramps to the gains of its new volume or pan.
void Retarget(MixerVoice& voice, int32_t device_rate) {
    if (voice.playing) {
        const int32_t ramp = device_rate * kRampMs / 1000;
        voice.left.MoveTo(voice.TargetLeft(), ramp);
        voice.right.MoveTo(voice.TargetRight(), ramp);
    }
}

void MixVoice(MixerVoice& voice, float* mix, int32_t frames, int32_t device_rate) {
    const bool tail = !voice.playing;
    const int32_t count = tail ? std::min(frames, voice.tail_frames) : frames;
    if (count <= 0 || voice.ring.empty()) {
        return;
    }
    uint32_t& at = tail ? voice.tail_cursor : voice.cursor;
    if (voice.frequency == device_rate) {
        MixDirect(voice, at, mix, count);
    } else {
        MixResampled(voice, at, mix, count, device_rate);
    }
    if (tail) {
        voice.tail_frames -= count;
    }
}

} // namespace

SoundMixer::SoundMixer(int32_t device_rate) : m_device_rate(device_rate) {}

SoundMixer::~SoundMixer() = default;

MixerVoice* SoundMixer::Find(int32_t id) {
    for (auto& voice : m_voices) {
        if (voice->id == id && !voice->releasing) {
            return voice.get();
        }
    }
    return nullptr;
}

MixerStream* SoundMixer::FindStream(int32_t id) {
    for (auto& stream : m_streams) {
        if (stream->id == id) {
            return stream.get();
        }
    }
    return nullptr;
}

int32_t SoundMixer::CreateBuffer(const PcmFormat& format, int32_t size_bytes) {
    if (format.block_align <= 0 || format.rate <= 0 || size_bytes < format.block_align ||
        (format.bits != 8 && format.bits != 16) || format.channels < 1) {
        return 0;
    }
    auto voice = std::make_unique<MixerVoice>();
    voice->format = format;
    voice->ring.assign(static_cast<std::size_t>(size_bytes - size_bytes % format.block_align),
                       format.bits == 8 ? uint8_t{128} : uint8_t{0});
    voice->frequency = format.rate;
    std::lock_guard guard(m_lock);
    voice->id = m_next_id++;
    m_voices.push_back(std::move(voice));
    return m_voices.back()->id;
}

void SoundMixer::ReleaseBuffer(int32_t id) {
    std::lock_guard guard(m_lock);
    MixerVoice* voice = Find(id);
    if (voice == nullptr) {
        return;
    }
    if (voice->playing) {
        voice->playing = false;
        voice->tail_cursor = voice->cursor;
        voice->tail_frames = m_device_rate * kRampMs / 1000;
        voice->left.MoveTo(0.0f, voice->tail_frames);
        voice->right.MoveTo(0.0f, voice->tail_frames);
    }
    voice->releasing = true;
}

bool SoundMixer::Write(int32_t id, int32_t offset, const uint8_t* bytes, int32_t size) {
    std::lock_guard guard(m_lock);
    MixerVoice* voice = Find(id);
    if (voice == nullptr || offset < 0 || size < 0) {
        return false;
    }
    const std::size_t ring = voice->ring.size();
    std::size_t at = static_cast<std::size_t>(offset) % ring;
    for (int32_t done = 0; done < size;) {
        const std::size_t piece =
            std::min<std::size_t>(ring - at, static_cast<std::size_t>(size - done));
        std::copy_n(bytes + done, piece, voice->ring.begin() + static_cast<std::ptrdiff_t>(at));
        done += static_cast<int32_t>(piece);
        at = (at + piece) % ring;
    }
    return true;
}

bool SoundMixer::Play(int32_t id) {
    std::lock_guard guard(m_lock);
    MixerVoice* voice = Find(id);
    if (voice == nullptr) {
        return false;
    }
    if (!voice->playing) {
        voice->playing = true;
        voice->tail_frames = 0;
        voice->left.current = 0.0f;
        voice->right.current = 0.0f;
        const int32_t ramp = m_device_rate * kRampMs / 1000;
        voice->left.MoveTo(voice->TargetLeft(), ramp);
        voice->right.MoveTo(voice->TargetRight(), ramp);
    }
    return true;
}

bool SoundMixer::Stop(int32_t id) {
    std::lock_guard guard(m_lock);
    MixerVoice* voice = Find(id);
    if (voice == nullptr) {
        return false;
    }
    if (voice->playing) {
        voice->playing = false;
        voice->tail_cursor = voice->cursor;
        voice->tail_frames = m_device_rate * kRampMs / 1000;
        voice->left.MoveTo(0.0f, voice->tail_frames);
        voice->right.MoveTo(0.0f, voice->tail_frames);
    }
    return true;
}

bool SoundMixer::IsPlaying(int32_t id) {
    std::lock_guard guard(m_lock);
    const MixerVoice* voice = Find(id);
    return voice != nullptr && voice->playing;
}

bool SoundMixer::PlayCursor(int32_t id, uint32_t& cursor) {
    std::lock_guard guard(m_lock);
    const MixerVoice* voice = Find(id);
    if (voice == nullptr) {
        return false;
    }
    cursor = voice->cursor;
    return true;
}

void SoundMixer::SetAttenuation(int32_t id, int32_t hundredths_db) {
    std::lock_guard guard(m_lock);
    MixerVoice* voice = Find(id);
    if (voice == nullptr) {
        return;
    }
    voice->attenuation = std::clamp(hundredths_db, kSilentAttenuation, 0);
    Retarget(*voice, m_device_rate);
}

void SoundMixer::SetPan(int32_t id, int32_t pan) {
    std::lock_guard guard(m_lock);
    MixerVoice* voice = Find(id);
    if (voice == nullptr) {
        return;
    }
    voice->pan = std::clamp(pan, -10000, 10000);
    Retarget(*voice, m_device_rate);
}

void SoundMixer::SetFrequency(int32_t id, int32_t frames_per_second) {
    std::lock_guard guard(m_lock);
    MixerVoice* voice = Find(id);
    if (voice != nullptr && frames_per_second > 0) {
        // The resampler works within ratios of 1/256 .. 256.
        voice->frequency =
            std::clamp(frames_per_second, m_device_rate / 255 + 1, m_device_rate * 255);
    }
}

bool SoundMixer::FrameAtCursor(int32_t id, int32_t& first, int32_t& second) {
    std::lock_guard guard(m_lock);
    const MixerVoice* voice = Find(id);
    if (voice == nullptr || voice->ring.empty()) {
        return false;
    }
    const uint8_t* p = voice->ring.data() + voice->cursor;
    const int32_t bytes = voice->format.bits / 8;
    auto sample = [&](int32_t channel) -> int32_t {
        const uint8_t* s = p + channel * bytes;
        return bytes == 2 ? static_cast<int16_t>(s[0] | s[1] << 8) : s[0];
    };
    first = sample(0);
    second = voice->format.channels > 1 ? sample(1) : first;
    return true;
}

int32_t SoundMixer::AddStream(float gain) {
    auto stream = std::make_unique<MixerStream>();
    stream->gain.current = gain;
    stream->gain.target = gain;
    std::lock_guard guard(m_lock);
    stream->id = m_next_id++;
    m_streams.push_back(std::move(stream));
    return m_streams.back()->id;
}

void SoundMixer::QueueStream(int32_t id, const int16_t* frames, int32_t count) {
    std::lock_guard guard(m_lock);
    MixerStream* stream = FindStream(id);
    if (stream != nullptr && count > 0) {
        stream->queued.insert(stream->queued.end(), frames, frames + 2 * count);
    }
}

int32_t SoundMixer::StreamBacklog(int32_t id) {
    std::lock_guard guard(m_lock);
    const MixerStream* stream = FindStream(id);
    return stream != nullptr ? static_cast<int32_t>(stream->queued.size() / 2) : 0;
}

void SoundMixer::SetStreamGain(int32_t id, float gain) {
    std::lock_guard guard(m_lock);
    MixerStream* stream = FindStream(id);
    if (stream != nullptr) {
        stream->gain.MoveTo(gain, m_device_rate * kRampMs / 1000);
    }
}

void SoundMixer::RemoveStream(int32_t id) {
    std::lock_guard guard(m_lock);
    std::erase_if(m_streams, [id](const auto& stream) { return stream->id == id; });
}

void SoundMixer::Render(int16_t* out, int32_t frames) {
    std::lock_guard guard(m_lock);
    m_mix.assign(static_cast<std::size_t>(2 * frames), 0.0f);
    float* mix = m_mix.data();
    for (auto& voice : m_voices) {
        MixVoice(*voice, mix, frames, m_device_rate);
    }
    std::erase_if(m_voices, [](const auto& voice) {
        return voice->releasing && !voice->playing && voice->tail_frames <= 0;
    });
    for (auto& stream : m_streams) {
        const int32_t count = std::min(frames, static_cast<int32_t>(stream->queued.size() / 2));
        for (int32_t i = 0; i < count; ++i) {
            const float gain = stream->gain.Next() * (1.0f / 32768.0f);
            mix[2 * i] +=
                static_cast<float>(stream->queued[2 * static_cast<std::size_t>(i)]) * gain;
            mix[2 * i + 1] +=
                static_cast<float>(stream->queued[2 * static_cast<std::size_t>(i) + 1]) * gain;
        }
        stream->queued.erase(stream->queued.begin(), stream->queued.begin() + 2 * count);
    }
    // The clipper: whatever the sum, the output stays within 16 bits.
    for (int32_t i = 0; i < 2 * frames; ++i) {
        const float clipped = std::clamp(mix[i], -1.0f, 32767.0f / 32768.0f);
        out[i] = static_cast<int16_t>(std::lrint(clipped * 32768.0f));
    }
}

} // namespace vx
