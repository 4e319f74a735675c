// The resampler: accuracy against the exact sine at common and odd ratios, alias rejection
// on the way down, block-size independence, and rate changes without clicks in the mixer.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "sound/resampler.h"
#include "sound/sound_mixer.h"
#include "sound/sound_system.h"
#include "support/sound_fixtures.h"

namespace vx {
namespace {

// Stereo input: a sine at `hz` on the left, its negation on the right.
std::vector<float> Sine(int32_t frames, int32_t rate, double hz, double amplitude = 0.5) {
    std::vector<float> out(static_cast<std::size_t>(2 * frames));
    for (int32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * hz * i / rate);
        out[2 * static_cast<std::size_t>(i)] = static_cast<float>(v);
        out[2 * static_cast<std::size_t>(i) + 1] = static_cast<float>(-v);
    }
    return out;
}

// Runs `input` through a resampler in blocks of `block` output frames; as many output frames
// as the input allows.
std::vector<float> Resample(const std::vector<float>& input, int32_t in_rate, int32_t out_rate,
                            int32_t block, bool plain = false) {
    SincTableCache cache;
    Resampler resampler(cache);
    if (plain) {
        resampler.UsePlainLoop();
    }
    resampler.SetRates(in_rate, out_rate);
    std::vector<float> out;
    std::vector<float> piece(static_cast<std::size_t>(2 * block));
    const auto frames = static_cast<int32_t>(input.size() / 2);
    for (int32_t used = 0;;) {
        const int32_t needed = resampler.InputNeeded(block);
        if (used + needed > frames) {
            return out;
        }
        std::copy_n(input.begin() + 2 * used, 2 * needed, resampler.InputSpace(needed));
        resampler.CommitInput(needed);
        used += needed;
        const int32_t made = resampler.Process(piece.data(), block);
        EXPECT_EQ(made, block);
        out.insert(out.end(), piece.begin(), piece.begin() + 2 * made);
    }
}

TEST(ResamplerTest, FollowsTheExactSine) {
    struct Case {
        const char* name;
        int32_t in_rate;
        int32_t out_rate;
        double hz;
        double max_error; // against an amplitude of 0.5
        bool exact;
    } cases[] = {
        {"44.1 to 48 kHz, 1 kHz", 44100, 48000, 1000, 3e-5, true},
        {"44.1 to 48 kHz, 16 kHz", 44100, 48000, 16000, 5e-5, true},
        {"22.05 to 48 kHz, 5 kHz", 22050, 48000, 5000, 3e-5, true},
        {"frequency 300: 47889 to 48000, 1 kHz", 47889, 48000, 1000, 3e-5, false},
        {"frequency 512: 66150 to 48000, 1 kHz", 66150, 48000, 1000, 3e-5, true},
        {"96 to 48 kHz, 3 kHz", 96000, 48000, 3000, 3e-5, true},
        {"equal rates copy", 48000, 48000, 1000, 1e-7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = Sine(c.in_rate, c.in_rate, c.hz);
        const auto out = Resample(input, c.in_rate, c.out_rate, 480);
        ASSERT_GT(out.size(), static_cast<std::size_t>(c.out_rate)); // most of a second
        SincTableCache cache;
        Resampler probe(cache);
        probe.SetRates(c.in_rate, c.out_rate);
        EXPECT_EQ(probe.exact(), c.exact);
        // Output frame n lies at input time n / out_rate; the first few hundred frames still
        // see the silence before the input.
        double worst = 0;
        for (std::size_t n = 400; n < out.size() / 2; ++n) {
            const double t = static_cast<double>(n) / c.out_rate;
            const double want = 0.5 * std::sin(2 * std::numbers::pi * c.hz * t);
            worst = std::max({worst, std::abs(out[2 * n] - want), std::abs(out[2 * n + 1] + want)});
        }
        EXPECT_LE(worst, c.max_error);
    }
}

TEST(ResamplerTest, RemovesWhatTheOutputCannotHold) {
    struct Case {
        const char* name;
        int32_t in_rate;
        double hz;
    } cases[] = {
        {"96 to 48 kHz, 30 kHz tone", 96000, 30000},
        {"frequency 512 of 44.1 kHz (66150), 29 kHz tone", 66150, 29000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = Resample(Sine(c.in_rate, c.in_rate, c.hz), c.in_rate, 48000, 480);
        double energy = 0;
        std::size_t count = 0;
        for (std::size_t i = 800; i < out.size(); ++i, ++count) {
            energy += out[i] * out[i];
        }
        // The tone had an RMS of 0.35; what is left would alias into the audible band.
        const double rms = std::sqrt(energy / static_cast<double>(count));
        EXPECT_LT(rms, 0.35 * 1e-4) << "rms " << rms; // -80 dB
    }
}

TEST(ResamplerTest, BlockSizeDoesNotChangeTheOutput) {
    const auto input = Sine(20000, 44100, 440);
    const auto whole = Resample(input, 44100, 48000, 1000);
    const auto small = Resample(input, 44100, 48000, 48);
    const std::size_t common = std::min(whole.size(), small.size());
    ASSERT_GT(common, 30000u);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(common),
                           small.begin()));
}

// The AVX2 build of the filter loop (where the processor has it) and the plain one do the
// same sums in the same order.
TEST(ResamplerTest, BothBuildsOfTheLoopAgree) {
    struct Case {
        const char* name;
        int32_t in_rate;
    } cases[] = {{"exact phases", 44100}, {"interpolated phases", 47889}, {"widened", 110250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = Sine(c.in_rate / 4, c.in_rate, 3000);
        const auto plain = Resample(input, c.in_rate, 48000, 480, true);
        const auto chosen = Resample(input, c.in_rate, 48000, 480);
        ASSERT_GT(plain.size(), 4000u);
        EXPECT_EQ(plain, chosen);
    }
}

// Rate changes keep the place in the input: every output frame is the input sine at the
// position the steps so far have reached, across each change.
TEST(ResamplerTest, RateChangesKeepThePlace) {
    struct Case {
        const char* name;
        std::vector<int32_t> rates; // input rate for each 4800 output frames, into 48 kHz
    } cases[] = {
        {"44.1 kHz through frequency 512, 0 and 300", {44100, 66150, 22050, 47889, 44100}},
        {"down by more than two and back", {44100, 110250, 48000, 33375, 48000}},
    };
    constexpr double kHz = 440.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SincTableCache cache;
        Resampler resampler(cache);
        std::vector<float> piece(2 * 480);
        int64_t fed = 0;
        double place = 0; // input frames, where the next output frame lies
        double worst = 0;
        int64_t n = 0;
        for (int32_t rate : c.rates) {
            resampler.SetRates(rate, 48000);
            for (int block = 0; block < 10; ++block) {
                const int32_t needed = resampler.InputNeeded(480);
                float* in = resampler.InputSpace(needed);
                for (int32_t i = 0; i < needed; ++i, ++fed) {
                    in[2 * i] = in[2 * i + 1] =
                        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * kHz *
                                                          static_cast<double>(fed) / 44100.0));
                }
                resampler.CommitInput(needed);
                ASSERT_EQ(resampler.Process(piece.data(), 480), 480);
                for (int32_t i = 0; i < 480; ++i, ++n) {
                    const double want =
                        0.5 * std::sin(2 * std::numbers::pi * kHz * place / 44100.0);
                    if (n >= 400) {
                        worst = std::max(worst,
                                         std::abs(piece[2 * static_cast<std::size_t>(i)] - want));
                    }
                    place += static_cast<double>(rate) / 48000.0;
                }
            }
        }
        EXPECT_LE(worst, 5e-5);
    }
}

// Frequency changes of a playing voice, also from the device rate to another and back: the
// output is the looping tone at the place the rates so far have reached, so nothing jumps.
TEST(ResamplerTest, FrequencyChangesWhilePlayingDoNotJump) {
    struct Case {
        const char* name;
        int32_t rate;
        std::vector<int32_t> frequencies; // one per 100 ms of output
    } cases[] = {
        {"44.1 kHz file through 512, 0, 300 and back", 44100, {256, 512, 0, 300, 256}},
        {"48 kHz file leaves the device rate and returns", 48000, {256, 300, 256, 100, 256}},
    };
    constexpr double kHz = 440.0;
    constexpr int32_t kPeak = 16000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundMixer mixer(48000);
        // One second holds whole cycles, so the ring loops without a seam.
        const auto source = test::ToneSamples(c.rate, 2, c.rate, kHz, kPeak);
        std::vector<uint8_t> bytes(source.size() * 2);
        for (std::size_t i = 0; i < source.size(); ++i) {
            bytes[2 * i] = static_cast<uint8_t>(source[i]);
            bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(source[i]) >> 8);
        }
        const int32_t id =
            mixer.CreateBuffer({2, c.rate, 16, 4}, static_cast<int32_t>(bytes.size()));
        ASSERT_TRUE(mixer.Write(id, 0, bytes.data(), static_cast<int32_t>(bytes.size())));
        ASSERT_TRUE(mixer.Play(id));
        std::vector<int16_t> block(2 * 4800);
        double place = 0;
        int32_t worst = 0;
        int64_t n = 0;
        for (int32_t frequency : c.frequencies) {
            const int32_t rate = RateOf(c.rate, frequency);
            mixer.SetFrequency(id, rate);
            mixer.Render(block.data(), 4800);
            for (int32_t i = 0; i < 4800; ++i, ++n) {
                const auto want = static_cast<int32_t>(
                    std::lround(kPeak * std::sin(2 * std::numbers::pi * kHz * place / c.rate)));
                if (n >= 480) { // after the start's fade-in
                    worst =
                        std::max(worst, std::abs(block[2 * static_cast<std::size_t>(i)] - want));
                }
                place += static_cast<double>(rate) / 48000.0;
            }
        }
        EXPECT_LE(worst, 3);
    }
}

} // namespace
} // namespace vx
