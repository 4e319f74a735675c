// Sound: decoding alone against our whole streaming path, many sounds at once, and the
// start latency of a headless run. Prints each figure and its ratio to its target.
//
//   sound_bench [SECONDS]    (default 60: the length of the decoded stream)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "core/engine.h"
#include "platform/headless/headless_platform.h"
#include "platform/vorbis/memory_vorbis.h"
#include "platform/vorbis/vorbis_encoder.h"
#include "sound/sound_mixer.h"
#include "sound/sound_system.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kDeviceRate = 48000;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Some music-like material: a few partials drifting in pitch, with noise.
std::vector<int16_t> Material(int32_t seconds, int32_t rate) {
    std::vector<int16_t> out(static_cast<std::size_t>(2 * seconds * rate));
    uint32_t noise = 1;
    for (std::size_t i = 0; i < out.size() / 2; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        for (int k = 1; k <= 4; ++k) {
            v += std::sin(2 * std::numbers::pi * (110.0 * k + 3 * std::sin(t)) * t) / k;
        }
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
    const auto start = Clock::now();
    auto stream = decoder.Open(ogg);
    int64_t total = 0;
    for (int32_t got; (got = stream->Read(piece.data(), 4096)) > 0;) {
        total += got;
    }
    const double seconds = Seconds(start);
    if (total == 0) {
        std::abort();
    }
    return seconds;
}

// (b) The whole path: a two-second ring refilled a second at a time from the decoder, as the
// sound thread does, while the mixer resamples it to the device rate and mixes it.
double WholePath(const std::vector<uint8_t>& ogg, int32_t rate, int32_t frequency,
                 double& mixer_share) {
    const vx::platform::MemoryVorbisDecoder decoder;
    vx::SoundMixer mixer(kDeviceRate);
    const int32_t half = rate * 4;
    std::vector<uint8_t> staging(static_cast<std::size_t>(half) + 4096);
    std::vector<int16_t> out(2 * 1024);
    const auto start = Clock::now();
    double in_mixer = 0;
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
        if (r < half) {
            std::fill(staging.begin() + r, staging.begin() + half, 0);
            r = half;
        }
        carry = r - half;
        mixer.Write(id, offset, staging.data(), half);
        std::copy_n(staging.begin() + half, carry, staging.begin());
    };
    fill(0);
    mixer.SetFrequency(id, vx::RateOf(rate, frequency));
    mixer.Play(id);
    int32_t phase = 1;
    int32_t silent_halves = 0;
    while (silent_halves < 2) {
        const auto mix_start = Clock::now();
        mixer.Render(out.data(), 1024);
        in_mixer += Seconds(mix_start);
        uint32_t cursor = 0;
        mixer.PlayCursor(id, cursor);
        const bool in_first = cursor < static_cast<uint32_t>(half);
        if ((phase == 1) == in_first) {
            fill(phase == 1 ? half : 0);
            phase = 3 - phase;
            silent_halves += ended ? 1 : 0;
        }
    }
    const double seconds = Seconds(start);
    mixer_share = in_mixer;
    return seconds;
}

// (c) 32 WAV sounds at 44.1 kHz playing at once: mixer time per second of output.
double ManySounds(int32_t count, double seconds_out) {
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
        mixer.Play(id);
    }
    std::vector<int16_t> out(2 * 1024);
    const auto start = Clock::now();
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
    vx::WaitSoundRequest(engine,
                         vx::PostSoundRequest(engine, &node, vx::SoundOp::Load, 0, "a.wav", wav));
    vx::WaitSoundRequest(engine, vx::PostSoundRequest(engine, &node, vx::SoundOp::Play, 0));
    host.clock.SleepMs(200);
    vx::StopSoundThread(engine);
    vx::ReleaseSoundDevice(engine);
    const auto& samples = host.audio.samples;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0) {
            return static_cast<double>(i / 2) / 48.0 - frame_start;
        }
    }
    return -1;
}

void Row(const char* name, double value, const char* unit, double target, const char* against) {
    std::printf("%-58s %10.3f %-4s target %8.3f %-4s  ratio %.3f  %s\n", name, value, unit, target,
                against, value / target, value <= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    const int32_t seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const auto material = Material(seconds, 44100);
    const auto ogg = vx::platform::EncodeVorbis(material, 2, 44100, 0.4f);
    std::printf("stream: %d s, 44.1 kHz stereo, %zu bytes of Ogg Vorbis\n", seconds, ogg.size());

    double decode = 1e9;
    double path256 = 1e9;
    double path300 = 1e9;
    double mix256 = 1e9;
    double mix300 = 1e9;
    for (int round = 0; round < 3; ++round) { // best of three on a shared machine
        decode = std::min(decode, DecodeAlone(ogg));
        double share = 0;
        path256 = std::min(path256, WholePath(ogg, 44100, 256, share));
        mix256 = std::min(mix256, share);
        path300 = std::min(path300, WholePath(ogg, 44100, 300, share));
        mix300 = std::min(mix300, share);
    }
    std::printf("(a) decoding alone: %.3f s for %d s of sound\n", decode, seconds);
    Row("(b) whole path at frequency 256 / decoding alone", path256 / decode, "x", 1.3, "x");
    Row("(b) whole path at frequency 300 / decoding alone", path300 / decode, "x", 1.3, "x");
    // The mixer's share per stream: its time over the played time of the stream (which at
    // frequency 300 is shorter by 256/300).
    Row("(b) mixer share of a core per stream, frequency 256", 100 * mix256 / seconds, "%", 0.2,
        "%");
    Row("(b) mixer share of a core per stream, frequency 300",
        100 * mix300 / (seconds * 256.0 / 300), "%", 0.2, "%");
    const double many = ManySounds(32, 10.0);
    std::printf("(c) 32 WAV sounds at 44.1 kHz: %.2f %% of a core in all\n", 100 * many);
    Row("(c) mixer share of a core per sound, 32 at once", 100 * many / 32, "%", 0.2, "%");
    const auto tone = Material(1, 44100);
    std::vector<uint8_t> bytes(tone.size() * 2);
    std::memcpy(bytes.data(), tone.data(), bytes.size());
    const auto wav = vx::BuildWavImage({2, 44100, 16, 4}, bytes);
    Row("(d) start latency: first sample after the frame began", StartLatencyMs(wav), "ms",
        1000.0 / 60 + 10, "ms");
    return 0;
}
