// A streaming stereo resampler: polyphase windowed sinc (Kaiser window) with a variable
// ratio.
//
// When the ratio of the two rates is a fraction with a small denominator (44.1 kHz to
// 48 kHz is 147/160) the filter table holds one row per output phase and the position is
// exact, so nothing drifts. Any other ratio uses a table of 512 phases and interpolates
// linearly between the two rows around the position. Downward ratios lower the cutoff to
// the output's band and widen the filter by the same factor (up to 16). Changing the rates
// keeps the history and the position, so the pitch changes without a click.
//
// Use: InputNeeded(n) frames are written into InputSpace and committed, then Process makes
// n output frames. Samples are interleaved stereo floats.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace vx {

// Coefficients per output frame at the output's own rate or above (a multiple of 8).
inline constexpr int32_t kResamplerTaps = 32;

// One filter: `rows` rows of `taps` coefficients, each stored twice (left, right) so that a
// row multiplies interleaved stereo input directly.
struct SincTable {
    int32_t phases = 0; // rows per input frame; interpolated tables hold one row more
    int32_t taps = 0;
    std::vector<float> coefficients;
    const float* Row(uint32_t row) const {
        return coefficients.data() + std::size_t{row} * static_cast<std::size_t>(2 * taps);
    }
};

// Tables shared by the resamplers of one mixer. Not thread-safe: its owner serialises use.
class SincTableCache {
public:
    // `cutoff` as a fraction of the input's Nyquist frequency.
    std::shared_ptr<const SincTable> Get(int32_t phases, int32_t taps, double cutoff,
                                         bool extra_row);

private:
    using Key = std::tuple<int32_t, int32_t, int64_t, bool>;
    std::map<Key, std::shared_ptr<const SincTable>> m_tables;
};

class Resampler {
public:
    explicit Resampler(SincTableCache& cache, int32_t taps = kResamplerTaps);

    // Frames per second in and out; may change while running.
    void SetRates(int32_t in_rate, int32_t out_rate);
    // Forgets the history (silence before the next input) and starts at a whole frame.
    void Reset();
    // After Reset: the `count` frames just before the next input (older ones stay silent),
    // so that a voice that starts resampling while playing goes on without a break.
    void Prime(const float* frames, int32_t count);
    // Frames of history worth priming with.
    int32_t history() const { return m_keep - 1; }
    // Input frames still needed before `out_frames` output frames can be made.
    int32_t InputNeeded(int32_t out_frames) const;
    // Room for `frames` input frames; CommitInput adds what was written.
    float* InputSpace(int32_t frames);
    void CommitInput(int32_t frames);
    // Makes up to `out_frames` frames (fewer when the input runs out); returns the count.
    int32_t Process(float* out, int32_t out_frames);
    // Moves on as Process would but makes nothing and forgets the history (the input is
    // taken to be silence); returns the input frames consumed.
    int32_t Skip(int32_t out_frames);

    // Runs the plain build of the filter loop even where the AVX2 one could (for tests).
    void UsePlainLoop() { m_avx2 = false; }
    // True when the table is exact for the ratio (no interpolation between phases).
    bool exact() const { return m_exact; }
    int32_t taps() const { return m_table ? m_table->taps : 0; }

private:
    void ChooseTable();
    int32_t FilterLoop(float* out, int32_t out_frames);
    int32_t FilterPlain(float* out, int32_t out_frames);
    int32_t FilterAvx2(float* out, int32_t out_frames); // x86 processors with AVX2 only
    void Advance();
    void DropConsumed();

    SincTableCache& m_cache;
    const int32_t m_base_taps;
    const int32_t m_keep; // frames kept before the centre: half the widest filter
    bool m_avx2;          // the processor runs the AVX2 build of the filter loop
    int32_t m_in_rate = 0;
    int32_t m_out_rate = 0;
    std::shared_ptr<const SincTable> m_table;
    bool m_exact = true;
    int32_t m_half = 0;         // taps / 2
    uint64_t m_denominator = 1; // units of the phase per input frame
    uint64_t m_phase = 0;       // position within the current frame, 0 .. m_denominator - 1
    uint32_t m_step_frames = 1; // whole input frames per output frame
    uint64_t m_step_phase = 0;  // and the rest, in phase units
    int32_t m_row_shift = 0;    // interpolated: phase >> shift is the row
    int64_t m_index = 0;        // input frame the next output frame is centred after
    int64_t m_count = 0;        // frames in m_in
    std::vector<float> m_in;    // interleaved stereo: history, then new input
};

} // namespace vx
