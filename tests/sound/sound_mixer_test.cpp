// The mixer: exact samples at the device rate, gains, the pan law, rate changes and
// click-free stops.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "sound/sound_mixer.h"
#include "sound/sound_system.h"
#include "support/sound_fixtures.h"

namespace vx {
namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kRamp = kRate * 5 / 1000; // the 5 ms gain ramp

std::vector<uint8_t> BytesOf(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(static_cast<uint8_t>(s));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return bytes;
}

// A buffer holding `samples` (one ring of exactly their size), playing.
int32_t PlayingBuffer(SoundMixer& mixer, const std::vector<int16_t>& samples, int32_t channels,
                      int32_t rate) {
    const std::vector<uint8_t> bytes = BytesOf(samples);
    const int32_t id =
        mixer.CreateBuffer({channels, rate, 16, channels * 2}, static_cast<int32_t>(bytes.size()));
    EXPECT_NE(id, 0);
    EXPECT_TRUE(mixer.Write(id, 0, bytes.data(), static_cast<int32_t>(bytes.size())));
    EXPECT_TRUE(mixer.Play(id));
    return id;
}

std::vector<int16_t> Render(SoundMixer& mixer, int32_t frames) {
    std::vector<int16_t> out(static_cast<std::size_t>(2 * frames));
    mixer.Render(out.data(), frames);
    return out;
}

TEST(SoundMixerTest, DeviceRateAtFullVolumeIsSampleExact) {
    SoundMixer mixer(kRate);
    const auto source = test::NoiseSamples(4800, 2, 1);
    PlayingBuffer(mixer, source, 2, kRate);
    const auto out = Render(mixer, 9600); // twice round the ring
    // After the fade-in every frame is the source's, across the wrap as well.
    EXPECT_EQ(test::MatchingFrames(out, kRamp, source, 2, kRamp, 4800 - kRamp), 4800 - kRamp);
    EXPECT_EQ(test::MatchingFrames(out, 4800, source, 2, 0, 4800), 4800);
}

TEST(SoundMixerTest, VolumeAndPanFollowTheAttenuationCurve) {
    struct Case {
        const char* name;
        int32_t volume;
        int32_t pan;
        double left;
        double right;
    } cases[] = {
        {"volume 128", 128, 256, std::pow(10.0, -1204 / 2000.0), std::pow(10.0, -1204 / 2000.0)},
        {"volume 64", 64, 256, std::pow(10.0, -2408 / 2000.0), std::pow(10.0, -2408 / 2000.0)},
        {"pan 0 silences the right", 256, 0, 1.0, 0.0},
        {"pan 512 silences the left", 256, 512, 0.0, 1.0},
        {"pan 384", 256, 384, std::pow(10.0, -1204 / 2000.0), 1.0},
        {"pan 600 is centred", 256, 600, 1.0, 1.0},
    };
    const auto source = test::NoiseSamples(4800, 2, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundMixer mixer(kRate);
        const int32_t id = PlayingBuffer(mixer, source, 2, kRate);
        mixer.SetAttenuation(id, AttenuationOf(c.volume));
        mixer.SetPan(id, MixerPanOf(c.pan));
        const auto out = Render(mixer, 4800);
        EXPECT_NEAR(test::GainOver(out, 1000, source, 2, 1000, 3000, 0), c.left, 1e-3);
        EXPECT_NEAR(test::GainOver(out, 1000, source, 2, 1000, 3000, 1), c.right, 1e-3);
    }
}

TEST(SoundMixerTest, FrequencyChangesTheRateTheCursorMoves) {
    struct Case {
        const char* name;
        int32_t rate;
        int32_t frequency;
        int64_t expected_frames; // source frames used for 9600 output frames
    } cases[] = {
        {"32 kHz file at its rate", 32000, 256, 6400},
        {"frequency 512 plays half as fast again", 32000, 512, 9600},
        {"frequency 0 halves", 48000, 0, 4800},
        {"44.1 kHz file", 44100, 256, 8820},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundMixer mixer(kRate);
        const auto source = test::ToneSamples(c.rate, 2, c.rate, 440.0);
        const int32_t id = PlayingBuffer(mixer, source, 2, c.rate);
        mixer.SetFrequency(id, RateOf(c.rate, c.frequency));
        Render(mixer, 9600);
        uint32_t cursor = 0;
        ASSERT_TRUE(mixer.PlayCursor(id, cursor));
        // The resampler holds back at most a few hundred frames of its filter.
        EXPECT_NEAR(cursor / 4.0, static_cast<double>(c.expected_frames), 256.0);
    }
}

TEST(SoundMixerTest, StopFadesOutAndKeepsTheCursor) {
    SoundMixer mixer(kRate);
    const auto source = test::ToneSamples(4800, 2, kRate, 100.0, 30000);
    const int32_t id = PlayingBuffer(mixer, source, 2, kRate);
    Render(mixer, 1000);
    ASSERT_TRUE(mixer.Stop(id));
    uint32_t cursor = 0;
    ASSERT_TRUE(mixer.PlayCursor(id, cursor));
    EXPECT_EQ(cursor, 4000u);
    const auto out = Render(mixer, 1000);
    // The tail falls smoothly: no step between successive frames beyond the tone's own.
    int32_t largest_step = 0;
    for (std::size_t i = 2; i < out.size(); i += 2) {
        largest_step = std::max(largest_step, std::abs(out[i] - out[i - 2]));
    }
    EXPECT_LT(largest_step, 1000);
    for (std::size_t i = 2 * kRamp; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0) << "sample " << i;
    }
    ASSERT_TRUE(mixer.PlayCursor(id, cursor));
    EXPECT_EQ(cursor, 4000u);
}

TEST(SoundMixerTest, ClipsTheSumAndMixesExtraStreams) {
    SoundMixer mixer(kRate);
    const std::vector<int16_t> loud(2 * 480, 30000);
    PlayingBuffer(mixer, loud, 2, kRate);
    const int32_t stream = mixer.AddStream(1.0f);
    mixer.QueueStream(stream, loud.data(), 480);
    EXPECT_EQ(mixer.StreamBacklog(stream), 480);
    const auto out = Render(mixer, 480);
    EXPECT_EQ(out[2 * 400], 32767); // 60000 clipped
    EXPECT_EQ(mixer.StreamBacklog(stream), 0);
    mixer.RemoveStream(stream);
    const auto after = Render(mixer, 480);
    EXPECT_EQ(after[2 * 400], 30000);
}

// A voice at silent volume does no mixing work but keeps moving: its cursor ends where an
// audible twin's does, and once its volume comes back it plays what its twin plays.
TEST(SoundMixerTest, SilentVoicesKeepTheirPlace) {
    struct Case {
        const char* name;
        int32_t rate;
        int32_t frequency;
    } cases[] = {
        {"device rate", kRate, 256},
        {"44.1 kHz", 44100, 256},
        {"44.1 kHz at frequency 300", 44100, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = test::NoiseSamples(c.rate, 2, 5);
        SoundMixer quiet_mixer(kRate);
        SoundMixer heard_mixer(kRate);
        const int32_t quiet = PlayingBuffer(quiet_mixer, source, 2, c.rate);
        const int32_t heard = PlayingBuffer(heard_mixer, source, 2, c.rate);
        quiet_mixer.SetFrequency(quiet, RateOf(c.rate, c.frequency));
        heard_mixer.SetFrequency(heard, RateOf(c.rate, c.frequency));
        quiet_mixer.SetAttenuation(quiet, kSilentAttenuation);
        // Blocks of 48 frames, as the headless device asks for them.
        for (int32_t i = 0; i < 200; ++i) {
            const auto out = Render(quiet_mixer, 48);
            if (i >= 10) { // after the 5 ms ramp down
                ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
            }
            Render(heard_mixer, 48);
        }
        uint32_t quiet_cursor = 0;
        uint32_t heard_cursor = 0;
        ASSERT_TRUE(quiet_mixer.PlayCursor(quiet, quiet_cursor));
        ASSERT_TRUE(heard_mixer.PlayCursor(heard, heard_cursor));
        EXPECT_EQ(quiet_cursor, heard_cursor);
        EXPECT_GT(heard_cursor, 0u);
        // Back to full volume: after the ramp and the filter's length the two agree.
        quiet_mixer.SetAttenuation(quiet, 0);
        const auto back = Render(quiet_mixer, 2400);
        const auto twin = Render(heard_mixer, 2400);
        for (std::size_t i = 2 * 600; i < back.size(); ++i) {
            ASSERT_NEAR(back[i], twin[i], 1) << "sample " << i;
        }
    }
}

} // namespace
} // namespace vx
