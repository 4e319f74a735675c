// Sound: the resamplers side by side (quality and cost), decoding alone against our whole
// streaming path, many sounds at once, and the start latency of a headless run. Prints each
// figure and its ratio to its target.
//
//   sound_bench [SECONDS]    (default 60: the length of the decoded stream)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <time.h>

#if ENGINE_HAVE_SAMPLERATE
#include <samplerate.h>
#endif
#if ENGINE_HAVE_SPEEXDSP
#include <speex/speex_resampler.h>
#endif

#include "core/engine.h"
#include "platform/headless/headless_platform.h"
#include "platform/vorbis/memory_vorbis.h"
#include "platform/vorbis/vorbis_encoder.h"
#include "sound/resampler.h"
#include "sound/sound_mixer.h"
#include "sound/sound_system.h"

namespace {

// Every mixer here renders at this output rate, and MixerShare's block count is derived from it.
constexpr int32_t kDeviceRate = 48000;

// Time is this thread's processor time, so that other work on a shared machine does not count:
// every figure here is a share of one core.
struct Clock {
    using time_point = double;
    static double now() {
        // This measures processor time for the calling thread only, so the threads the engine
        // starts in StartLatencyMs are not counted here.
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
};

double Seconds(Clock::time_point from) {
    return Clock::now() - from;
}

// Some music-like material: a few partials drifting in pitch, with noise.
std::vector<int16_t> Material(int32_t seconds, int32_t rate) {
    // The output is interleaved stereo with 2 * seconds * rate samples. The partials peak at about
    // 6000 * (1 + 1/2 + 1/3 + 1/4) ≈ 12,500, and the noise adds at most 800, which stays inside
    // the int16 range.
    std::vector<int16_t> out(static_cast<std::size_t>(2 * seconds * rate));
    uint32_t noise = 1;
    for (std::size_t i = 0; i < out.size() / 2; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        for (int k = 1; k <= 4; ++k) {
            v += std::sin(2 * std::numbers::pi * (110.0 * k + 3 * std::sin(t)) * t) / k;
        }
        // This linear congruential generator's top 16 bits, shifted down by 32768, give noise in
        // [-1, 1). It is added to the left channel and subtracted from the right, so the two
        // channels differ.
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<int32_t>(noise >> 16) - 32768) / 32768.0;
        out[2 * i] = static_cast<int16_t>(6000 * v + 800 * n);
        out[2 * i + 1] = static_cast<int16_t>(6000 * v - 800 * n);
    }
    return out;
}

// (a) libvorbisfile alone: the whole stream in 4096-byte pieces.
double DecodeAlone(const std::vector<uint8_t>& ogg) {
    const vx::platform::MemoryVorbisDecoder decoder;
    std::vector<uint8_t> piece(4096);
    // The clock starts before Open, so the decoder's stream set-up is part of the decode time.
    const auto start = Clock::now();
    auto stream = decoder.Open(ogg);
    int64_t total = 0;
    for (int32_t got; (got = stream->Read(piece.data(), 4096)) > 0;) {
        total += got;
    }
    const double seconds = Seconds(start);
    // A stream that yields no bytes aborts the run instead of reporting an impossibly small time.
    if (total == 0) {
        std::abort();
    }
    return seconds;
}

// (b) The whole path: a two-second ring refilled a second at a time from the decoder, as the
// sound thread does, while the mixer resamples it to the device rate and mixes it.
double WholePath(const std::vector<uint8_t>& ogg, int32_t rate, int32_t frequency) {
    const vx::platform::MemoryVorbisDecoder decoder;
    vx::SoundMixer mixer(kDeviceRate);
    // One second of 16-bit stereo is rate * 4 bytes: 176,400 at 44.1 kHz. The ring made below
    // holds two such halves.
    const int32_t half = rate * 4;
    // The extra 4096 bytes let the last read of a fill run past `half` by up to one piece. Those
    // overflow bytes become `carry` and are moved to the front for the next fill.
    std::vector<uint8_t> staging(static_cast<std::size_t>(half) + 4096);
    std::vector<int16_t> out(2 * 1024);
    const auto start = Clock::now();
    auto stream = decoder.Open(ogg);
    const int32_t id = mixer.CreateBuffer({2, rate, 16, 4}, 2 * half);
    int32_t carry = 0;
    bool ended = false;
    auto fill = [&](int32_t offset) {
        int32_t r = carry;
        while (r < half && !ended) {
            const int32_t got = stream->Read(staging.data() + r, 4096);
            ended = got <= 0;
            r += got > 0 ? got : 0;
        }
        // After the stream ends, the rest of the half is filled with zeros, so every Write passes
        // exactly `half` bytes.
        if (r < half) {
            std::fill(staging.begin() + r, staging.begin() + half, 0);
            r = half;
        }
        carry = r - half;
        mixer.Write(id, offset, staging.data(), half);
        std::copy_n(staging.begin() + half, carry, staging.begin());
    };
    // The first half is filled before playback begins. The loop then refills whichever half the
    // play cursor is not in: the second half while the cursor is in the first, and the reverse.
    fill(0);
    mixer.SetFrequency(id, vx::RateOf(rate, frequency));
    mixer.Play(id);
    int32_t phase = 1;
    int32_t silent_halves = 0;
    // `ended` stays true once set, so the loop stops after the fill that reached the end of the
    // stream and one more all-zero fill. At that point the whole stream has been rendered.
    while (silent_halves < 2) {
        mixer.Render(out.data(), 1024);
        uint32_t cursor = 0;
        mixer.PlayCursor(id, cursor);
        const bool in_first = cursor < static_cast<uint32_t>(half);
        if ((phase == 1) == in_first) {
            fill(phase == 1 ? half : 0);
            phase = 3 - phase;
            silent_halves += ended ? 1 : 0;
        }
    }
    return Seconds(start);
}

// The mixer alone: `count` 44.1 kHz sounds playing at once at `frequency`, round and round
// their rings; mixer time per second of output (a share of one core).
double MixerShare(int32_t count, double seconds_out, int32_t frequency) {
    // The sounds are created and filled before the clock starts, so only Render is timed. Each
    // sound is a two-second ring of material that keeps looping.
    vx::SoundMixer mixer(kDeviceRate);
    const auto material = Material(2, 44100);
    std::vector<uint8_t> bytes(material.size() * 2);
    std::memcpy(bytes.data(), material.data(), bytes.size());
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id =
            mixer.CreateBuffer({2, 44100, 16, 4}, static_cast<int32_t>(bytes.size()));
        mixer.Write(id, 0, bytes.data(), static_cast<int32_t>(bytes.size()));
        mixer.SetAttenuation(id, vx::AttenuationOf(200));
        mixer.SetPan(id, vx::MixerPanOf(i * 16));
        mixer.SetFrequency(id, vx::RateOf(44100, frequency));
        mixer.Play(id);
    }
    std::vector<int16_t> out(2 * 1024);
    const auto start = Clock::now();
    // Only whole blocks are rendered: 10 s at 48 kHz gives 480,000 / 1024 = 468 blocks, which is
    // 9.984 s of output. The time is still divided by the requested seconds_out.
    const auto blocks = static_cast<int64_t>(seconds_out * kDeviceRate / 1024);
    for (int64_t b = 0; b < blocks; ++b) {
        mixer.Render(out.data(), 1024);
    }
    return Seconds(start) / seconds_out;
}

// (d) Start latency in a headless engine: a sound is loaded and started by the same calls the
// SOUND command makes, at the start of a frame; the output position of its first sample is
// compared with the virtual time the frame began.
double StartLatencyMs(const std::vector<uint8_t>& wav) {
    vx::platform::headless::HeadlessPlatform host;
    // keep_samples makes the headless audio output record what it plays, so the first non-silent
    // sample can be found afterwards.
    host.audio.keep_samples = true;
    vx::Engine engine(host.platform);
    engine.config.sound_wanted = true;
    vx::BuildSoundTree(engine);
    vx::ProbeSoundDevice(engine);
    if (!vx::StartSoundSystem(engine)) {
        std::abort();
    }
    host.clock.SleepMs(500); // the engine has been running for a while
    const uint32_t frame_start = host.clock.NowMs();
    vx::NamedNode* s0 = vx::FindChildNode(engine.sound->root, "S0", vx::NodeKind::Group);
    vx::NamedNode& node = vx::AddChildNode(*s0, "a", false, 1);
    auto channel = std::make_unique<vx::SoundChannel>();
    channel->format = vx::SoundFormat::Wav;
    node.payload = std::move(channel);
    // Waiting on each request in turn makes the Load finish before the Play is posted, as one
    // SOUND command would run them.
    vx::WaitSoundRequest(engine,
                         vx::PostSoundRequest(engine, &node, vx::SoundOp::Load, 0, "a.wav", wav));
    vx::WaitSoundRequest(engine, vx::PostSoundRequest(engine, &node, vx::SoundOp::Play, 0));
    host.clock.SleepMs(200);
    // The sound thread is stopped and the device released before the recorded samples are read, so
    // the vector is no longer being appended to.
    vx::StopSoundThread(engine);
    vx::ReleaseSoundDevice(engine);
    const auto& samples = host.audio.samples;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0) {
            // The code treats sample 0 as virtual time 0, and each 48 frames at 48 kHz are one
            // millisecond. For example, a first non-zero sample at index 48,960 is frame 24,480,
            // which is 510 ms, so with frame_start 500 the latency is 10 ms. If every sample is
            // silent, the function returns -1.
            return static_cast<double>(i / 2) / 48.0 - frame_start;
        }
    }
    return -1;
}

// --- Resamplers side by side -------------------------------------------------------------

constexpr int32_t kBlock = 1024; // output frames asked for at a time, as the mixer does

// Converts interleaved stereo `in` from one rate to another, streaming in blocks.
using Converter = std::function<std::vector<float>(const std::vector<float>& in, int32_t in_rate,
                                                   int32_t out_rate)>;

// An empty output with room for all of the conversion (every converter gets the same).
std::vector<float> OutputFor(const std::vector<float>& in, int32_t in_rate, int32_t out_rate) {
    std::vector<float> out;
    // The reservation is the scaled input plus two spare blocks. For 88,200 stereo frames from
    // 44.1 to 48 kHz, that is 192,000 + 2048 floats, so inserts should not reallocate while CostNs
    // is timing.
    out.reserve(in.size() * static_cast<std::size_t>(out_rate) / static_cast<std::size_t>(in_rate) +
                2 * kBlock);
    return out;
}

Converter Ours(int32_t taps) {
    return [taps](const std::vector<float>& in, int32_t in_rate, int32_t out_rate) {
        // A fresh table cache is made on every call, so each timed conversion includes building
        // its sinc tables.
        vx::SincTableCache cache;
        vx::Resampler resampler(cache, taps);
        resampler.SetRates(in_rate, out_rate);
        std::vector<float> out = OutputFor(in, in_rate, out_rate);
        std::vector<float> piece(2 * kBlock);
        const auto frames = static_cast<int32_t>(in.size() / 2);
        for (int32_t used = 0;;) {
            const int32_t needed = resampler.InputNeeded(kBlock);
            // Conversion stops as soon as the remaining input cannot cover the next block, so a
            // short tail of input is never converted.
            if (used + needed > frames) {
                return out;
            }
            std::memcpy(resampler.InputSpace(needed), in.data() + 2 * used,
                        sizeof(float) * 2 * static_cast<std::size_t>(needed));
            resampler.CommitInput(needed);
            used += needed;
            const int32_t made = resampler.Process(piece.data(), kBlock);
            out.insert(out.end(), piece.begin(), piece.begin() + 2 * made);
        }
    };
}

#if ENGINE_HAVE_SAMPLERATE
Converter Samplerate(int kind) {
    return [kind](const std::vector<float>& in, int32_t in_rate, int32_t out_rate) {
        int error = 0;
        SRC_STATE* state = src_new(kind, 2, &error);
        std::vector<float> out = OutputFor(in, in_rate, out_rate);
        std::vector<float> piece(2 * kBlock);
        const long frames = static_cast<long>(in.size() / 2);
        for (long used = 0; used < frames;) {
            // The zeroed SRC_DATA leaves end_of_input at 0, so samples held inside the converter
            // are not flushed at the end, much like the other converters.
            SRC_DATA data{};
            data.data_in = in.data() + 2 * used;
            data.input_frames = frames - used;
            data.data_out = piece.data();
            data.output_frames = kBlock;
            data.src_ratio = static_cast<double>(out_rate) / in_rate;
            if (src_process(state, &data) != 0 || data.output_frames_gen == 0) {
                break;
            }
            // src_process reports how much input it consumed and how much output it produced. Only
            // the consumed frames are skipped, and the loop ends when no output comes back.
            used += data.input_frames_used;
            out.insert(out.end(), piece.begin(), piece.begin() + 2 * data.output_frames_gen);
        }
        src_delete(state);
        return out;
    };
}
#endif

#if ENGINE_HAVE_SPEEXDSP
Converter Speex(int quality) {
    return [quality](const std::vector<float>& in, int32_t in_rate, int32_t out_rate) {
        int error = 0;
        SpeexResamplerState* state =
            speex_resampler_init(2, static_cast<spx_uint32_t>(in_rate),
                                 static_cast<spx_uint32_t>(out_rate), quality, &error);
        // This drops the resampler's leading filter-delay samples, so the output starts with
        // signal rather than ramp-in.
        speex_resampler_skip_zeros(state);
        std::vector<float> out = OutputFor(in, in_rate, out_rate);
        std::vector<float> piece(2 * kBlock);
        const auto frames = static_cast<spx_uint32_t>(in.size() / 2);
        for (spx_uint32_t used = 0; used < frames;) {
            spx_uint32_t in_len = frames - used;
            spx_uint32_t out_len = kBlock;
            // in_len and out_len go in as the space available and come back as the frames consumed
            // and produced.
            speex_resampler_process_interleaved_float(state, in.data() + 2 * used, &in_len,
                                                      piece.data(), &out_len);
            if (out_len == 0) {
                break;
            }
            used += in_len;
            out.insert(out.end(), piece.begin(), piece.begin() + 2 * out_len);
        }
        speex_resampler_destroy(state);
        return out;
    };
}
#endif

std::vector<float> StereoSine(int32_t frames, int32_t rate, double hz) {
    // Both channels carry the same sine at amplitude 0.5. SineSnr reads only the left channel, and
    // LeftOverDb compares against this level.
    std::vector<float> out(static_cast<std::size_t>(2 * frames));
    for (int32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate));
        out[2 * static_cast<std::size_t>(i)] = v;
        out[2 * static_cast<std::size_t>(i) + 1] = v;
    }
    return out;
}

// Signal to noise and distortion of the left channel against the best-fitting sine of the
// same frequency (any delay and gain), in dB; `gain_db` is that sine's level against 0.5.
double SineSnr(const std::vector<float>& out, int32_t rate, double hz, double& gain_db) {
    // 4096 frames are skipped at each end to leave out start and end transients. The output must
    // therefore hold more than 8192 frames for the range to be non-empty.
    const std::size_t first = 4096;
    const std::size_t last = out.size() / 2 - 4096;
    const double w = 2 * std::numbers::pi * hz / rate;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t n = first; n < last; ++n) {
        const double s = std::sin(w * static_cast<double>(n));
        const double c = std::cos(w * static_cast<double>(n));
        const double y = out[2 * n];
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y * s;
        yc += y * c;
    }
    // These are the 2x2 least-squares normal equations for a * sin + b * cos at the known
    // frequency. Solving them fits any phase, and so any delay, as well as any gain.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    double signal = 0, noise = 0;
    for (std::size_t n = first; n < last; ++n) {
        const double fit =
            a * std::sin(w * static_cast<double>(n)) + b * std::cos(w * static_cast<double>(n));
        signal += fit * fit;
        noise += (out[2 * n] - fit) * (out[2 * n] - fit);
    }
    // hypot(a, b) is the fitted amplitude: a = 0.5 and b = 0 give 0 dB. The noise is floored at
    // 1e-30 so a perfect fit does not take the log of zero.
    gain_db = 20 * std::log10(std::hypot(a, b) / 0.5);
    return 10 * std::log10(signal / std::max(noise, 1e-30));
}

// Level of what is left of a tone the output cannot hold, in dB against the tone.
double LeftOverDb(const std::vector<float>& out) {
    double energy = 0;
    std::size_t count = 0;
    // This indexes interleaved samples, so the 8192 samples skipped at each end are 4096 frames
    // per end across both channels.
    for (std::size_t i = 8192; i + 8192 < out.size(); ++i, ++count) {
        energy += static_cast<double>(out[i]) * out[i];
    }
    // 0.125 is the mean square of a sine of amplitude 0.5 (0.5² / 2), so a tone passed through at
    // full level reads 0 dB.
    return 10 * std::log10(std::max(energy / static_cast<double>(count), 1e-30) / 0.125);
}

// Nanoseconds per output frame, best of three, converting `seconds` of music-like material.
double CostNs(const Converter& convert, int32_t in_rate, int32_t out_rate,
              const std::vector<float>& material) {
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        const auto out = convert(material, in_rate, out_rate);
        const double seconds = Seconds(start);
        // The cost per output frame is taken from whichever of the three rounds was fastest,
        // starting from 1e9 so the first round always counts.
        best = std::min(best, 1e9 * seconds / static_cast<double>(out.size() / 2));
    }
    return best;
}

// Each candidate is judged on the same sines and the same 10 s of material. Which candidates
// appear depends on the ENGINE_HAVE_ flags.
void CompareResamplers() {
    struct Candidate {
        std::string name;
        Converter convert;
    };
    std::vector<Candidate> candidates = {
        {"ours, 16 taps", Ours(16)},
        {"ours, 24 taps", Ours(24)},
        {"ours, 32 taps (chosen)", Ours(32)},
        {"ours, 48 taps", Ours(48)},
    };
#if ENGINE_HAVE_SAMPLERATE
    candidates.push_back({"libsamplerate SINC_FASTEST", Samplerate(SRC_SINC_FASTEST)});
#endif
#if ENGINE_HAVE_SPEEXDSP
    for (int quality : {1, 3, 5}) {
        candidates.push_back({"speexdsp quality " + std::to_string(quality), Speex(quality)});
    }
#endif
    std::vector<float> material(2 * 10 * 44100);
    {
        const auto music = Material(10, 44100);
        for (std::size_t i = 0; i < material.size(); ++i) {
            material[i] = static_cast<float>(music[i]) / 32768.0f;
        }
    }
    std::printf("\nResamplers, stereo float, %d-frame blocks. SNR: against the best-fitting sine "
                "(higher is better); alias: what is left of a tone above the output's band "
                "(lower is better); cost: ns per output frame (lower is better).\n",
                kBlock);
    std::printf("%-30s %9s %9s %9s %9s %9s %11s %11s\n", "", "1k SNR", "18k SNR", "20k SNR",
                "20k gain", "alias", "ns 44.1>48", "ns 47889>48");
    for (const Candidate& c : candidates) {
        double gain = 0;
        // `gain` is overwritten by each SineSnr call, so the printed "20k gain" is the value from
        // the 20 kHz call alone.
        const double snr1 =
            SineSnr(c.convert(StereoSine(88200, 44100, 1000), 44100, 48000), 48000, 1000, gain);
        const double snr18 =
            SineSnr(c.convert(StereoSine(88200, 44100, 18000), 44100, 48000), 48000, 18000, gain);
        const double snr20 =
            SineSnr(c.convert(StereoSine(88200, 44100, 20000), 44100, 48000), 48000, 20000, gain);
        // Frequency 512 of a 44.1 kHz file plays at 66150: a 29 kHz tone cannot be kept.
        const double alias = LeftOverDb(c.convert(StereoSine(132300, 66150, 29000), 66150, 48000));
        const double cost = CostNs(c.convert, 44100, 48000, material);
        // The same 44.1 kHz material is also converted as if it were at 47,889 Hz, to time a ratio
        // just under one.
        const double cost_odd = CostNs(c.convert, 47889, 48000, material);
        std::printf("%-30s %7.1f dB %6.1f dB %6.1f dB %6.2f dB %6.1f dB %8.1f ns %8.1f ns\n",
                    c.name.c_str(), snr1, snr18, snr20, gain, alias, cost, cost_odd);
    }
}

void Row(const char* name, double value, const char* unit, double target, const char* against) {
    // The ratio is value / target, and a row counts as met when the value is at or below its
    // target.
    std::printf("%-58s %10.3f %-4s target %8.3f %-4s  ratio %.3f  %s\n", name, value, unit, target,
                against, value / target, value <= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    const int32_t seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    CompareResamplers();
    const auto material = Material(seconds, 44100);
    const auto ogg = vx::platform::EncodeVorbis(material, 2, 44100, 0.4f);
    std::printf("stream: %d s, 44.1 kHz stereo, %zu bytes of Ogg Vorbis\n", seconds, ogg.size());

    // Each figure starts at 1e9, so the first round always sets it. Each keeps its own best across
    // the rounds, so a ratio below may combine bests from different rounds.
    double decode = 1e9;
    double path256 = 1e9;
    double path300 = 1e9;
    double mix256 = 1e9;
    double mix300 = 1e9;
    for (int round = 0; round < 3; ++round) { // best of three on a shared machine
        decode = std::min(decode, DecodeAlone(ogg));
        path256 = std::min(path256, WholePath(ogg, 44100, 256));
        path300 = std::min(path300, WholePath(ogg, 44100, 300));
        mix256 = std::min(mix256, MixerShare(1, 10.0, 256));
        mix300 = std::min(mix300, MixerShare(1, 10.0, 300));
    }
    std::printf("(a) decoding alone: %.3f s for %d s of sound\n", decode, seconds);
    // The target for the whole path is 1.3 times the time taken by decoding alone.
    Row("(b) whole path at frequency 256 / decoding alone", path256 / decode, "x", 1.3, "x");
    Row("(b) whole path at frequency 300 / decoding alone", path300 / decode, "x", 1.3, "x");
    Row("(b) mixer share of a core per stream, frequency 256", 100 * mix256, "%", 0.2, "%");
    Row("(b) mixer share of a core per stream, frequency 300", 100 * mix300, "%", 0.2, "%");
    // The 32-sound figure is measured once rather than as a best of three.
    const double many = MixerShare(32, 10.0, 256);
    std::printf("(c) 32 WAV sounds at 44.1 kHz: %.2f %% of a core in all\n", 100 * many);
    Row("(c) mixer share of a core per sound, 32 at once", 100 * many / 32, "%", 0.2, "%");
    const auto tone = Material(1, 44100);
    std::vector<uint8_t> bytes(tone.size() * 2);
    std::memcpy(bytes.data(), tone.data(), bytes.size());
    // One second of the material, 44,100 stereo frames, becomes the WAV image that StartLatencyMs
    // loads.
    const auto wav = vx::BuildWavImage({2, 44100, 16, 4}, bytes);
    Row("(d) start latency: first sample after the frame began", StartLatencyMs(wav), "ms",
        1000.0 / 60 + 10, "ms");
    return 0;
}
