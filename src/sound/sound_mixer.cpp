// The mixer: ring buffers with play cursors and extra PCM streams, mixed in float.
#include "sound/sound_mixer.h"

#include <algorithm>
#include <cmath>
#include <deque>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sound/resampler.h"

namespace vx {

namespace {

// Ramp length in milliseconds for every gain change, start and fade-out; in frames it is
// device_rate * 5 / 1000, so 240 frames at 48000 Hz.
constexpr int32_t kRampMs = 5;

// A linear gain ramp, advanced once per output frame.
struct GainRamp {
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int32_t left = 0;

    // The step is taken from wherever `current` is now, so a ramp can be redirected midway and
    // still lands on the new target after exactly `frames` calls to Next. `frames` divides, so
    // callers pass a positive count.
    void MoveTo(float value, int32_t frames) {
        target = value;
        left = frames;
        step = (target - current) / static_cast<float>(frames);
    }
    // Steps first and then returns, so the first value after MoveTo is already one step from the
    // old gain; once `left` is 0 the gain holds still.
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

// One buffer: raw PCM bytes in the caller's format kept in a ring, a play cursor and a pair of
// gain ramps. After a stop, `cursor` stays frozen while `tail_cursor` carries the short fade-out.
struct MixerVoice {
    int32_t id = 0;
    PcmFormat format;
    std::vector<uint8_t> ring;
    uint32_t cursor = 0;      // next frame to be heard, in bytes
    uint32_t tail_cursor = 0; // where the fade-out after a stop reads
    int32_t tail_frames = 0;  // fade-out frames still to play after a stop
    bool playing = false;
    bool releasing = false; // freed once the fade-out has played
    // Hundredths of a decibel, kept within kSilentAttenuation..0 by SetAttenuation. Pan uses the
    // same unit within -10000..10000.
    int32_t attenuation = 0;
    int32_t pan = 0;
    // Source frames per second, starting at the format's rate; it decides whether the voice needs
    // a resampler.
    int32_t frequency = 0;
    GainRamp left;
    GainRamp right;
    // Made when the voice first plays at a rate other than the device's; kept (also at the
    // device rate) until the next start, so that rate changes never jump.
    std::unique_ptr<Resampler> resampler;

    // A positive pan lowers only the left side by `pan` hundredths of a dB. For example, pan 600
    // gives left 10^(-0.3) ≈ 0.50 times the attenuation gain, with the right side unchanged;
    // TargetRight mirrors this for negative pans.
    float TargetLeft() const {
        return GainOfAttenuation(attenuation) * (pan > 0 ? GainOfAttenuation(-pan) : 1.0f);
    }
    float TargetRight() const {
        return GainOfAttenuation(attenuation) * (pan < 0 ? GainOfAttenuation(pan) : 1.0f);
    }
    // Converts `count` frames from `at` (wrapping at the ring's end) to stereo floats.
    void ReadFrames(uint32_t at, int32_t count, float* out) const {
        // Each piece is as many whole frames as fit before the ring's end. With a 400-byte ring,
        // align 4, `at` 392 and count 5, it converts 2 frames, then 3 from offset 0. CreateBuffer
        // trims the ring to whole frames, so a piece is never cut mid-frame.
        const auto align = static_cast<uint32_t>(format.block_align);
        while (count > 0) {
            const auto piece = static_cast<int32_t>(std::min<uint32_t>(
                (static_cast<uint32_t>(ring.size()) - at) / align, static_cast<uint32_t>(count)));
            ConvertFrames(ring.data() + at, piece, out);
            out += 2 * piece;
            count -= piece;
            at = 0;
        }
    }
    void ConvertFrames(const uint8_t* p, int32_t count, float* out) const {
        const int32_t align = format.block_align;
        const bool stereo = format.channels > 1;
        // Byte offset of the second channel inside a frame. It is 0 for mono, so the one channel
        // is copied to both sides. Channels beyond the first two are never read.
        const int32_t second = stereo ? format.bits / 8 : 0;
        // 16-bit samples are little-endian signed and scale into [-1, 1); 8-bit samples are
        // unsigned around 128, so 0 gives -1 and 255 gives about 0.99.
        if (format.bits == 16) {
            for (int32_t i = 0; i < count; ++i, p += align) {
                out[2 * i] =
                    static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) * (1.0f / 32768.0f);
                out[2 * i + 1] =
                    static_cast<float>(static_cast<int16_t>(p[second] | p[second + 1] << 8)) *
                    (1.0f / 32768.0f);
            }
        } else {
            for (int32_t i = 0; i < count; ++i, p += align) {
                out[2 * i] = static_cast<float>(p[0] - 128) * (1.0f / 128.0f);
                out[2 * i + 1] = static_cast<float>(p[second] - 128) * (1.0f / 128.0f);
            }
        }
    }
    // The product is formed in 64 bits so a large frame count times block_align cannot wrap before
    // the modulo. The ring must not be empty.
    void Advance(uint32_t& at, uint32_t frames) const {
        at = static_cast<uint32_t>(
            (at + uint64_t{frames} * static_cast<uint32_t>(format.block_align)) % ring.size());
    }
    bool Ramping() const { return left.left > 0 || right.left > 0; }
    // A voice at zero gain with no ramp pending is skipped by the mixing paths without reading
    // samples, but its cursor still moves.
    bool Silent() const { return !Ramping() && left.current == 0.0f && right.current == 0.0f; }
};

// Extra PCM input: interleaved 16-bit stereo frames queued by QueueStream and eaten from the front
// by Render, scaled by a gain ramp.
struct MixerStream {
    int32_t id = 0;
    std::deque<int16_t> queued; // interleaved stereo
    GainRamp gain;
};

// Hundredths of a dB become an amplitude through 10^(x/2000): -600 gives about 0.50 and -2000
// gives 0.1. Anything at or below kSilentAttenuation is exactly 0, and anything at or above 0 is
// exactly 1.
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

// Adds `count` stereo frames times the voice's gains; the gains move only while ramping.
void AddWithGains(MixerVoice& voice, const float* frames, float* mix, int32_t count) {
    // The per-frame ramp loop ends as soon as both ramps finish. A ramp longer than `count` simply
    // carries on in the next call.
    int32_t i = 0;
    for (; i < count && voice.Ramping(); ++i) {
        mix[2 * i] += frames[2 * i] * voice.left.Next();
        mix[2 * i + 1] += frames[2 * i + 1] * voice.right.Next();
    }
    const float left = voice.left.current;
    const float right = voice.right.current;
    for (; i < count; ++i) {
        mix[2 * i] += frames[2 * i] * left;
        mix[2 * i + 1] += frames[2 * i + 1] * right;
    }
}

// Mixes `count` frames of the voice from `at` straight into `mix` (no rate change).
void MixDirect(MixerVoice& voice, uint32_t& at, float* mix, int32_t count,
               std::vector<float>& scratch) {
    // Silent voices skip conversion but still advance, so their position keeps time with the
    // output.
    if (!voice.Silent()) {
        voice.ReadFrames(at, count, scratch.data());
        AddWithGains(voice, scratch.data(), mix, count);
    }
    voice.Advance(at, static_cast<uint32_t>(count));
}

// Mixes `count` output frames through the resampler; the cursor moves by the input frames
// it used.
void MixResampled(MixerVoice& voice, uint32_t& at, float* mix, int32_t count,
                  std::vector<float>& scratch) {
    // `scratch` is Render's m_voice, which holds at least 2 * frames floats, enough for `count`
    // stereo frames.
    Resampler& resampler = *voice.resampler;
    if (voice.Silent()) {
        // While silent, the cursor moves by whatever Skip returns for `count` output frames,
        // without reading the ring.
        voice.Advance(at, static_cast<uint32_t>(resampler.Skip(count)));
        return;
    }
    // Input is read from the ring into the resampler's own space and committed before Process.
    // Only the `made` frames it yields are added to the mix.
    const int32_t needed = resampler.InputNeeded(count);
    voice.ReadFrames(at, needed, resampler.InputSpace(needed));
    resampler.CommitInput(needed);
    voice.Advance(at, static_cast<uint32_t>(needed));
    const int32_t made = resampler.Process(scratch.data(), count);
    AddWithGains(voice, scratch.data(), mix, made);
}

// The clipper: whatever the sum, the output stays within 16 bits (rounded to nearest even,
// as lrint does).
void ClipToInt16(const float* mix, int16_t* out, int32_t samples) {
    int32_t i = 0;
#if defined(__SSE2__)
    // Eight samples per pass, in two vectors of four. The clamp upper bound keeps the scaled value
    // at or below 32767, and the pack saturates to 16 bits. The scalar loop finishes the remaining
    // samples. For example, 0.5 becomes 16384 and 1.2 becomes 32767.
    const __m128 low = _mm_set1_ps(-1.0f);
    const __m128 high = _mm_set1_ps(32767.0f / 32768.0f);
    const __m128 scale = _mm_set1_ps(32768.0f);
    for (; i + 8 <= samples; i += 8) {
        // max first: a NaN sum becomes -1 instead of reaching the conversion.
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(mix + i), low), high);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(mix + i + 4), low), high);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(_mm_mul_ps(a, scale)),
                                               _mm_cvtps_epi32(_mm_mul_ps(b, scale)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < samples; ++i) {
        const float clipped = std::clamp(mix[i], -1.0f, 32767.0f / 32768.0f);
        out[i] = static_cast<int16_t>(std::lrint(clipped * 32768.0f));
    }
}

// A playing voice ramps to the gains of its new volume or pan.
void Retarget(MixerVoice& voice, int32_t device_rate) {
    // Stopped or fading voices keep their current ramp. Play later recomputes targets from the
    // stored attenuation and pan.
    if (voice.playing) {
        const int32_t ramp = device_rate * kRampMs / 1000;
        voice.left.MoveTo(voice.TargetLeft(), ramp);
        voice.right.MoveTo(voice.TargetRight(), ramp);
    }
}

void MixVoice(MixerVoice& voice, float* mix, int32_t frames, std::vector<float>& scratch) {
    // A playing voice mixes all frames from `cursor`. A stopped voice mixes only what is left of
    // its fade from `tail_cursor`: a 240-frame tail over 100-frame renders plays 100, 100, then 40
    // frames.
    const bool tail = !voice.playing;
    const int32_t count = tail ? std::min(frames, voice.tail_frames) : frames;
    if (count <= 0 || voice.ring.empty()) {
        return;
    }
    uint32_t& at = tail ? voice.tail_cursor : voice.cursor;
    if (voice.resampler == nullptr) {
        MixDirect(voice, at, mix, count, scratch);
    } else {
        MixResampled(voice, at, mix, count, scratch);
    }
    if (tail) {
        voice.tail_frames -= count;
    }
}

} // namespace

// m_tables is handed by reference to every Resampler the mixer creates.
SoundMixer::SoundMixer(int32_t device_rate)
    : m_device_rate(device_rate), m_tables(std::make_unique<SincTableCache>()) {}

SoundMixer::~SoundMixer() = default;

// Released voices are invisible here, so every call by id treats them as gone while their fade
// still plays. Callers hold m_lock.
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
    // An invalid format or a size below one frame yields 0 instead of an id.
    if (format.block_align <= 0 || format.rate <= 0 || size_bytes < format.block_align ||
        (format.bits != 8 && format.bits != 16) || format.channels < 1) {
        return 0;
    }
    auto voice = std::make_unique<MixerVoice>();
    voice->format = format;
    // Truncated to whole frames (1001 bytes at align 4 become 1000) and filled with silence: 128
    // for unsigned 8-bit, 0 for 16-bit.
    voice->ring.assign(static_cast<std::size_t>(size_bytes - size_bytes % format.block_align),
                       format.bits == 8 ? uint8_t{128} : uint8_t{0});
    voice->frequency = format.rate;
    std::lock_guard guard(m_lock);
    // Done under the lock because FollowFrequency reads m_device_rate; the voice is not playing,
    // so no history is primed here.
    FollowFrequency(*voice);
    // Voices and streams draw from one counter, so their ids never collide.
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
    // Same fade-out as Stop. Render erases the voice only after its tail has played, or at the
    // next render if nothing is left to fade.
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
    // The offset wraps into the ring and the copy wraps with it. A ring of 1000 with offset 1900
    // and size 200 writes bytes 900..999, then 0..99. Sizes larger than the ring overwrite, and
    // the last bytes win.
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
    // Playing an already playing voice changes nothing. The cursor is never reset here, so a
    // restarted voice resumes where it stopped, and any fade still running is cut off.
    if (!voice->playing) {
        voice->playing = true;
        voice->tail_frames = 0;
        // A fresh start: the filter's history belongs to what played before.
        if (voice->frequency == m_device_rate) {
            voice->resampler.reset();
        } else if (voice->resampler != nullptr) {
            voice->resampler->Reset();
        }
        // Gains start from zero and rise over the ramp, so the start has no click.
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
    // The fade reads from a copy of the cursor, so PlayCursor keeps reporting the stop point.
    // tail_frames equals the ramp length, so the gain reaches exactly 0 on the last tail frame.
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
    // A byte offset into the ring, always a multiple of block_align.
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
        // Ratios within 1/256 .. 256.
        voice->frequency =
            std::clamp(frames_per_second, m_device_rate / 255 + 1, m_device_rate * 255);
        FollowFrequency(*voice);
    }
}

// A voice away from the device rate resamples; once resampling it stays so until its next
// start, so that returning to the device rate while playing does not jump.
void SoundMixer::FollowFrequency(MixerVoice& voice) {
    // An existing resampler only takes the new rates, even when they match the device, so the
    // output does not jump.
    if (voice.resampler != nullptr) {
        voice.resampler->SetRates(voice.frequency, m_device_rate);
        return;
    }
    if (voice.frequency == m_device_rate) {
        return;
    }
    voice.resampler = std::make_unique<Resampler>(*m_tables);
    voice.resampler->SetRates(voice.frequency, m_device_rate);
    if (voice.playing) {
        // The filter's history is what was just heard, so the sound goes on without a break.
        const auto ring_frames = static_cast<int32_t>(voice.ring.size()) / voice.format.block_align;
        // At most ring_frames - 1 frames are used. Advancing by ring_frames - count steps back
        // `count` frames from the cursor: with 1000 frames and a count of 16, it reads the 16
        // frames just before the cursor.
        const int32_t count = std::min(voice.resampler->history(), ring_frames - 1);
        uint32_t from = voice.cursor;
        voice.Advance(from, static_cast<uint32_t>(ring_frames - count));
        // m_voice doubles as scratch for these history frames; it grows and never shrinks.
        m_voice.resize(std::max(m_voice.size(), static_cast<std::size_t>(2 * count)));
        voice.ReadFrames(from, count, m_voice.data());
        voice.resampler->Prime(m_voice.data(), count);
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
    // Returns raw values: signed -32768..32767 for 16-bit, and unsigned 0..255 for 8-bit (not
    // centred). Mono gives the same value twice.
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
    // A starting gain applies at once, with no ramp. It is a plain multiplier, not decibels.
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
        // `count` frames are 2 * count int16 values. Nothing caps the queue.
        stream->queued.insert(stream->queued.end(), frames, frames + 2 * count);
    }
}

int32_t SoundMixer::StreamBacklog(int32_t id) {
    std::lock_guard guard(m_lock);
    const MixerStream* stream = FindStream(id);
    // Counts whole frames; an unknown id reports 0.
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
    // Queued samples are dropped at once, with no fade.
    std::erase_if(m_streams, [id](const auto& stream) { return stream->id == id; });
}

void SoundMixer::Render(int16_t* out, int32_t frames) {
    std::lock_guard guard(m_lock);
    // The float mix is zeroed on each call, so voices and streams only add into it.
    m_mix.assign(static_cast<std::size_t>(2 * frames), 0.0f);
    if (m_voice.size() < m_mix.size()) {
        m_voice.resize(m_mix.size());
    }
    float* mix = m_mix.data();
    for (auto& voice : m_voices) {
        MixVoice(*voice, mix, frames, m_voice);
    }
    // Erased after mixing, so a released voice's last tail frames are still heard.
    std::erase_if(m_voices, [](const auto& voice) {
        return voice->releasing && !voice->playing && voice->tail_frames <= 0;
    });
    for (auto& stream : m_streams) {
        // A stream short of data adds only what it has and is silent for the rest of the block.
        // Its gain ramp advances only over the frames actually mixed.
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
    // The output is interleaved, so there are 2 * frames samples.
    ClipToInt16(mix, out, 2 * frames);
}

} // namespace vx
