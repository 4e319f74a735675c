// Sound fixtures made at test time: noise and tones as 16-bit PCM, WAV images, and a game
// run with sound switched on whose mixer output is kept sample by sample.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace vx::test {

// Interleaved 16-bit samples: repeatable noise of the given peak level.
std::vector<int16_t> NoiseSamples(int32_t frames, int32_t channels, uint32_t seed,
                                  int32_t peak = 20000);
// A sine tone.
std::vector<int16_t> ToneSamples(int32_t frames, int32_t channels, int32_t rate, double hz,
                                 int32_t peak = 16000);
// A RIFF WAVE image of 16-bit PCM.
std::vector<uint8_t> WavOf(const std::vector<int16_t>& samples, int32_t channels, int32_t rate);

// A compiled game with sound on (ogg, then wav), whose headless mixer output is kept.
class SoundGame {
public:
    explicit SoundGame(const std::string& main_source, const std::string& input = "");
    // Writes a file into the game folder.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes);
    bool Start() { return run.Start(); }
    void Frames(int32_t count) { run.Frames(count); }
    // The kept output: interleaved stereo at 48 kHz.
    const std::vector<int16_t>& Output() const { return run.host.audio.samples; }
    int64_t Integer(uint32_t number, int64_t index = 0) const { return run.Integer(number, index); }
    std::string Text(uint32_t number, int64_t index = 0) const { return run.Text(number, index); }

    GameRun run;
};

// The output frame at which `source` (interleaved, `channels` channels, heard as stereo)
// starts so that `count` frames from source frame `from` match exactly; searched from
// output frame `first` on.
std::optional<int64_t> FindExactMatch(const std::vector<int16_t>& output,
                                      const std::vector<int16_t>& source, int32_t channels,
                                      int64_t from, int64_t count, int64_t first = 0);

// Frames (from `first`) equal to the source, counted while they match.
int64_t MatchingFrames(const std::vector<int16_t>& output, int64_t output_frame,
                       const std::vector<int16_t>& source, int32_t channels, int64_t from,
                       int64_t count);

// The least-squares gain of one output channel against the source over a window.
double GainOver(const std::vector<int16_t>& output, int64_t output_frame,
                const std::vector<int16_t>& source, int32_t channels, int64_t from, int64_t count,
                int32_t channel);

} // namespace vx::test
