// Sound fixtures made at test time.
#include "support/sound_fixtures.h"

#include <cmath>
#include <numbers>

#include "sound/wav_reader.h"
#include "support/game_folder.h"

namespace vx::test {

std::vector<int16_t> NoiseSamples(int32_t frames, int32_t channels, uint32_t seed, int32_t peak) {
    std::vector<int16_t> out(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    // The seed is scrambled by a multiply before the first step, and the same seed always gives
    // the same samples.
    uint32_t state = seed * 2654435761u + 1;
    for (int16_t& sample : out) {
        // A linear congruential step modulo 2^32. Only its top 16 bits are used below.
        state = state * 1664525u + 1013904223u;
        const auto unit = static_cast<int32_t>(state >> 16) - 32768; // -32768 .. 32767
        // Scales the value to the range -peak up to just under peak. For example, unit 16384 with
        // peak 20000 gives 10000.
        sample = static_cast<int16_t>(unit * peak / 32768);
    }
    return out;
}

std::vector<int16_t> ToneSamples(int32_t frames, int32_t channels, int32_t rate, double hz,
                                 int32_t peak) {
    std::vector<int16_t> out;
    for (int32_t i = 0; i < frames; ++i) {
        // The phase advances per frame, and every channel of the frame gets the same rounded
        // value. For example, 1000 Hz at rate 48000 repeats every 48 frames.
        const double value = peak * std::sin(2 * std::numbers::pi * hz * i / rate);
        for (int32_t c = 0; c < channels; ++c) {
            out.push_back(static_cast<int16_t>(std::lround(value)));
        }
    }
    return out;
}

std::vector<uint8_t> WavOf(const std::vector<int16_t>& samples, int32_t channels, int32_t rate) {
    std::vector<uint8_t> bytes;
    for (int16_t sample : samples) {
        // Samples are written little-endian: the low byte, then the high byte.
        bytes.push_back(static_cast<uint8_t>(sample));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
    }
    // The block size is channels × 2 bytes, so stereo gives 4 bytes per frame.
    return BuildWavImage({channels, rate, 16, channels * 2}, bytes);
}

SoundGame::SoundGame(const std::string& main_source, const std::string& input)
    : run(main_source, input) {
    EngineConfig config = SmallGameConfig();
    config.sound_wanted = true;
    config.sound_order = {1, 2, 0, 0};
    WriteEngineConfig(run.folder, config);
    // keep_samples makes the headless audio keep every mixed sample, which Output then returns.
    run.host.audio.keep_samples = true;
}

void SoundGame::Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    run.folder.Write(name, bytes);
}

namespace {

// The source sample of channel `c` (0 left, 1 right) of a frame, as heard in stereo.
int16_t SourceAt(const std::vector<int16_t>& source, int32_t channels, int64_t frame, int c) {
    // A mono source feeds both output channels from its single sample; for stereo, c picks left or
    // right.
    return source[static_cast<std::size_t>(frame * channels + (channels > 1 ? c : 0))];
}

} // namespace

int64_t MatchingFrames(const std::vector<int16_t>& output, int64_t output_frame,
                       const std::vector<int16_t>& source, int32_t channels, int64_t from,
                       int64_t count) {
    // The output is always read as stereo, two samples per frame.
    const auto output_frames = static_cast<int64_t>(output.size() / 2);
    const auto source_frames = static_cast<int64_t>(source.size()) / channels;
    int64_t n = 0;
    // Stops at count, at the end of either buffer, or at the first mismatch, so the result lies
    // between 0 and count.
    for (; n < count && output_frame + n < output_frames && from + n < source_frames; ++n) {
        const auto at = static_cast<std::size_t>(2 * (output_frame + n));
        if (output[at] != SourceAt(source, channels, from + n, 0) ||
            output[at + 1] != SourceAt(source, channels, from + n, 1)) {
            break;
        }
    }
    return n;
}

std::optional<int64_t> FindExactMatch(const std::vector<int16_t>& output,
                                      const std::vector<int16_t>& source, int32_t channels,
                                      int64_t from, int64_t count, int64_t first) {
    const auto output_frames = static_cast<int64_t>(output.size() / 2);
    // Start frames are tried in order and the first full match wins. A count longer than the
    // remaining output gives nullopt.
    for (int64_t at = first; at + count <= output_frames; ++at) {
        if (MatchingFrames(output, at, source, channels, from, count) == count) {
            return at;
        }
    }
    return std::nullopt;
}

double GainOver(const std::vector<int16_t>& output, int64_t output_frame,
                const std::vector<int16_t>& source, int32_t channels, int64_t from, int64_t count,
                int32_t channel) {
    double cross = 0;
    double power = 0;
    for (int64_t n = 0; n < count; ++n) {
        const double s = SourceAt(source, channels, from + n, channel);
        cross += s * output[static_cast<std::size_t>(2 * (output_frame + n) + channel)];
        power += s * s;
    }
    // The least-squares gain is cross / power. For example, an output exactly half the source
    // gives 0.5, and a silent source window gives 0.
    return power > 0 ? cross / power : 0.0;
}

} // namespace vx::test
