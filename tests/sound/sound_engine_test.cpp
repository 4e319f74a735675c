// The sound engine and commands heard through the headless device: every sample the mixer
// produced in a scripted run, compared with the files the test wrote.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "platform/headless/headless_platform.h"
#include "platform/vorbis/memory_vorbis.h"
#include "platform/vorbis/vorbis_encoder.h"
#include "sound/sound_system.h"
#include "support/sound_fixtures.h"

namespace vx {
namespace {

using test::SoundGame;

// Device rate of the headless output; at 48 frames per millisecond the tests turn times into
// frames as ms * 48.
constexpr int32_t kRate = 48000;

// A script that runs `commands` once and then waits for ever.
std::string Script(const std::string& commands, const std::string& globals = "") {
    // The globals go before the start label so the script declares them. The endless one-frame
    // WAIT keeps the script alive after the commands, so a test can run as many frames as it needs
    // and still read the globals.
    return globals + "@SYSTEM_START\n" + commands + "\nloop\n    WAIT frames=1\nend\n";
}

// Returns the frame index of the last non-zero sample in interleaved stereo output, or -1 when
// every sample is zero or the output is empty.
int64_t LastLoudFrame(const std::vector<int16_t>& out) {
    // Scans backwards so the first hit is the last sound.
    for (auto i = static_cast<int64_t>(out.size()) - 1; i >= 0; --i) {
        if (out[static_cast<std::size_t>(i)] != 0) {
            // Two samples per frame, so sample 9 (right channel) gives frame 4.
            return i / 2;
        }
    }
    return -1;
}

TEST(SoundEngineTest, WavAtDeviceRateIsSampleExactAndLoops) {
    const auto source = test::NoiseSamples(kRate / 2, 2, 7);
    SoundGame game(Script("SOUND name=\"a\" file=\"noise.wav\" play=1"));
    game.Write("noise.wav", test::WavOf(source, 2, kRate));
    ASSERT_TRUE(game.run.compiled) << game.run.errors;
    ASSERT_TRUE(game.Start());
    // At 60 frames a second (330 frames are 5.5 s below), 90 frames give 1.5 s: room for the
    // start-up delay and two half-second passes.
    game.Frames(90);
    const auto& out = game.Output();
    // Matching starts at source frame 4800, 100 ms in, past the opening gain ramp, so the
    // comparison can be exact; the hit is the output frame holding source frame 4800.
    const auto found = test::FindExactMatch(out, source, 2, 4800, 2000);
    ASSERT_TRUE(found.has_value()) << "the sound never came out unchanged";
    const int64_t start = *found - 4800;
    ASSERT_GE(start, 0);
    // Stereo output, so 2 * start samples cover every frame before the sound began.
    for (int64_t i = 0; i < 2 * start; ++i) {
        ASSERT_EQ(out[static_cast<std::size_t>(i)], 0) << "before the sound, sample " << i;
    }
    // The rest of the first pass, and the whole second one after the loop-back to 0.
    EXPECT_EQ(test::MatchingFrames(out, start + 4800, source, 2, 4800, kRate / 2 - 4800),
              kRate / 2 - 4800);
    // At the device rate one source frame is one output frame, so the second pass starts 24000
    // output frames after the first and matches from source frame 0.
    EXPECT_EQ(test::MatchingFrames(out, start + kRate / 2, source, 2, 0, kRate / 2), kRate / 2);
}

// The expected gains follow the attenuation curve: volume 128 gives about 0.25 and volume 64 about
// 0.0625, and a group's volume scales its leaf the same way.
TEST(SoundEngineTest, VolumeAndPanThroughTheTree) {
    struct Case {
        const char* name;
        std::string commands;
        double left;
        double right;
    } cases[] = {
        {"volume 128", "SOUND name=\"a\" file=\"n.wav\" play=1 volume=128", 0.25003, 0.25003},
        {"volume 64", "SOUND name=\"a\" file=\"n.wav\" play=1 volume=64", 0.06252, 0.06252},
        {"group at 128 scales its leaf",
         "SOUND name=\"g/\" volume=128\nSOUND name=\"g/a\" file=\"n.wav\" play=1", 0.25003,
         0.25003},
        {"pan 0", "SOUND name=\"a\" file=\"n.wav\" play=1 pan=0", 1.0, 0.0},
        {"pan 512", "SOUND name=\"a\" file=\"n.wav\" play=1 pan=512", 0.0, 1.0},
        {"not audible", "SOUND name=\"a\" file=\"n.wav\" play=1 audible=0", 0.0, 0.0},
    };
    const auto source = test::NoiseSamples(kRate, 2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundGame game(Script(c.commands));
        game.Write("n.wav", test::WavOf(source, 2, kRate));
        ASSERT_TRUE(game.run.compiled) << game.run.errors;
        ASSERT_TRUE(game.Start());
        game.Frames(30);
        const auto& out = game.Output();
        // The play began on the first frame, within the first 100 ms of output.
        const int64_t first = static_cast<int64_t>(out.size() / 2) - 9600;
        double best_left = 0;
        double best_right = 0;
        double best_total = -1;
        // Tries every onset up to 100 ms (4800 frames) and keeps the alignment with the largest
        // combined gain. Misaligned noise gives little gain, so the best one is the true onset.
        for (int64_t start = 0; start <= 100 * 48; ++start) {
            const double l = test::GainOver(out, first, source, 2, first - start, 4800, 0);
            const double r = test::GainOver(out, first, source, 2, first - start, 4800, 1);
            // Summing absolute gains lets a case with one silent channel (pan 0 or 512) still pick
            // its alignment.
            if (std::abs(l) + std::abs(r) > best_total) {
                best_total = std::abs(l) + std::abs(r);
                best_left = l;
                best_right = r;
            }
        }
        EXPECT_NEAR(best_left, c.left, 2e-3);
        EXPECT_NEAR(best_right, c.right, 2e-3);
    }
}

TEST(SoundEngineTest, FrequencyFiveTwelvePlaysHalfAsFastAgain) {
    const auto source = test::NoiseSamples(kRate, 2, 5);
    // Last loud frame of each run: index 0 for frequency 256, index 1 for 512.
    int64_t ends[2] = {};
    const char* frequencies[2] = {"256", "512"};
    for (int i = 0; i < 2; ++i) {
        // passes=1 plays the file once, so the last loud frame marks where it ended.
        SoundGame game(Script(std::string("SOUND name=\"a\" file=\"n.wav\" passes=1 frequency=") +
                              frequencies[i] + " play=1"));
        game.Write("n.wav", test::WavOf(source, 2, kRate));
        ASSERT_TRUE(game.run.compiled) << game.run.errors;
        ASSERT_TRUE(game.Start());
        // 120 frames are 2 s, enough for the one-second file at either speed.
        game.Frames(120);
        ends[i] = LastLoudFrame(game.Output());
    }
    // One second at 48 kHz, then two thirds of it: 16000 frames sooner, within one block of
    // the resampler.
    EXPECT_NEAR(static_cast<double>(ends[0] - ends[1]), 16000.0, 256.0);
}

TEST(SoundEngineTest, PassesLoopBackStartAndEnd) {
    // Two seconds of mono noise.
    const auto source = test::NoiseSamples(2 * kRate, 1, 9);
    // Expected result: half a second of silence first, then the whole file, then the second half
    // twice. The end_ms beyond the file is clamped to its length.
    SoundGame game(Script("SOUND name=\"a\" file=\"n.wav\" passes=3 loop_ms=1000 start_ms=-500 "
                          "end_ms=99999 play=1\n"
                          "WAIT frames=6\n"
                          "SOUND_QUERY name=\"a\" end_ms target=end_at\n"
                          "SOUND_QUERY name=\"a\" length_ms target=length",
                          "global int end_at = 0\nglobal int length = 0\n"
                          "global int playing = 0\n"),
                   "");
    game.Write("n.wav", test::WavOf(source, 1, kRate));
    ASSERT_TRUE(game.run.compiled) << game.run.errors;
    ASSERT_TRUE(game.Start());
    // 0.5 s of silence plus 4 s of sound fits within 5.5 s, with room for the trailing silence.
    game.Frames(330); // 5.5 s
    // The globals are read by index from 1000 in the order the script declares them: end_at, then
    // length.
    EXPECT_EQ(game.Integer(1000), 2000) << "an end beyond the length is the length";
    EXPECT_EQ(game.Integer(1001), 2000);
    const auto& out = game.Output();
    // Source offset 0 works here because the leading silence covers the start-up ramp.
    const auto found = test::FindExactMatch(out, source, 1, 0, 4800);
    ASSERT_TRUE(found.has_value());
    const int64_t data = *found;
    // Half a second of silence came first, from the play on the first frame (the load and
    // the play each wait for a pass of the sound thread).
    EXPECT_GE(data, 24000);
    // At most 50 ms (2400 frames) later than the half second.
    EXPECT_LE(data, 24000 + 50 * 48);
    // The whole file, then twice its second half, then silence.
    EXPECT_EQ(test::MatchingFrames(out, data, source, 1, 0, 2 * kRate), 2 * kRate);
    EXPECT_EQ(test::MatchingFrames(out, data + 2 * kRate, source, 1, kRate, kRate), kRate);
    EXPECT_EQ(test::MatchingFrames(out, data + 3 * kRate, source, 1, kRate, kRate), kRate);
    // Exactly 4 s of sound: 192000 frames from data, so the last loud frame is data + 191999.
    EXPECT_EQ(LastLoudFrame(out), data + 4 * kRate - 1);
    // The script's sounds live under the group "S0" of the sound tree root; after its passes are
    // used up the leaf's channel must be idle.
    const SoundChannel* channel = ChannelOf(*FindChildNode(
        *FindChildNode(game.run.engine.sound->root, "S0", NodeKind::Group), "a", NodeKind::Leaf));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->state, SoundState::Idle);
}

TEST(SoundEngineTest, FadeOutFollowsItsSlope) {
    // Two seconds of stereo noise, so the sound is still in its first pass when the fade begins.
    const auto source = test::NoiseSamples(2 * kRate, 2, 11);
    SoundGame game(Script("SOUND name=\"a\" file=\"n.wav\" play=1\nWAIT frames=30\n"
                          "SOUND name=\"a\" play=0 ramp_ms=500"));
    game.Write("n.wav", test::WavOf(source, 2, kRate));
    ASSERT_TRUE(game.run.compiled) << game.run.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(90);
    const auto& out = game.Output();
    const auto found = test::FindExactMatch(out, source, 2, 4800, 2000);
    ASSERT_TRUE(found.has_value());
    const int64_t start = *found - 4800;
    // Gains in 10 ms windows from 0.4 s to 1.1 s after the start.
    std::vector<double> gains;
    // Seventy windows of 480 frames (10 ms). Window k covers 400 + 10k ms after the start,
    // compared with the same stretch of the source.
    for (int64_t ms = 400; ms < 1100; ms += 10) {
        const int64_t at = start + ms * 48;
        gains.push_back(test::GainOver(out, at, source, 2, at - start, 480, 0));
    }
    std::size_t begin = 0;
    // begin becomes the first window below full gain, where the fade shows.
    while (begin < gains.size() && gains[begin] > 0.98) {
        ++begin;
    }
    // At least five windows at full gain: the fade must not start before 450 ms.
    ASSERT_GE(begin, 5u) << "the fade began before its command";
    // Leaves windows after the 500 ms ramp for the check that it reached zero.
    ASSERT_LT(begin + 55, gains.size());
    for (std::size_t i = 1; i < gains.size(); ++i) {
        // The gain may only fall, within a tolerance of 1e-3.
        EXPECT_LE(gains[i], gains[i - 1] + 1e-3) << "window " << i;
    }
    // The volume falls linearly from 256 to 0 in 500 ms, so the amplitude, (volume / 256)
    // squared, is a quarter at the middle and nothing once the ramp is over.
    EXPECT_NEAR(gains[begin + 25], 0.25, 0.07);
    // 53 windows after the fade began is 530 ms, past the ramp, so the output is exactly zero.
    EXPECT_EQ(gains[begin + 53], 0.0);
}

TEST(SoundEngineTest, PauseAndResumeKeepThePosition) {
    // Four seconds of noise, long enough that the sound is still in its first pass throughout.
    const auto source = test::NoiseSamples(4 * kRate, 2, 13);
    // Play for 30 frames (0.5 s), pause for 60 (1 s), then resume for 30, querying the position at
    // each step.
    SoundGame game(Script("SOUND name=\"a\" file=\"n.wav\" play=1\nWAIT frames=30\n"
                          "SOUND_QUERY name=\"a\" position_ms target=before\n"
                          "SOUND name=\"a\" pause=1\nWAIT frames=60\n"
                          "SOUND_QUERY name=\"a\" position_ms target=paused\n"
                          "SOUND name=\"a\" pause=0\nWAIT frames=30\n"
                          "SOUND_QUERY name=\"a\" position_ms target=after",
                          "global int before = 0\nglobal int paused = 0\nglobal int after = 0\n"));
    game.Write("n.wav", test::WavOf(source, 2, kRate));
    ASSERT_TRUE(game.run.compiled) << game.run.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(130);
    const int64_t before = game.Integer(1000);
    // Half a second of play puts the cursor near 500 ms.
    EXPECT_NEAR(static_cast<double>(before), 500.0, 40.0);
    // Played bytes follow the cursor once per pass: the pause itself adds at most 20 ms.
    EXPECT_NEAR(static_cast<double>(game.Integer(1001)), static_cast<double>(before), 25.0);
    // Another 30 frames of play after the resume add about 500 ms.
    EXPECT_NEAR(static_cast<double>(game.Integer(1002)), static_cast<double>(before) + 500.0, 40.0);
    // The second of silence is really silent, and the sound goes on where it stopped.
    const auto& out = game.Output();
    // Looks for the source 100 ms past the paused position, beyond the resume ramp. For example,
    // before = 500 gives source frame 28800, expected near output frame 76800.
    const auto resumed = test::FindExactMatch(out, source, 2, (before + 100) * 48, 2000, kRate);
    ASSERT_TRUE(resumed.has_value()) << "the sound did not come back where it stopped";
    // One second later than it would have come without the pause.
    EXPECT_NEAR(static_cast<double>(*resumed - (before + 100) * 48), kRate, 80 * 48.0);
}

TEST(SoundEngineTest, FocusLossPausesEverythingAndResumesEach) {
    const auto source = test::NoiseSamples(4 * kRate, 2, 17);
    // With background_run=0, losing focus pauses sound. The host script deactivates the window at
    // frame 31 and activates it at 61, so it is away for 30 frames, which is 500 ms. "b" is paused
    // by the script itself before that.
    SoundGame game(Script("ENGINE_SETTINGS background_run=0\n"
                          "SOUND name=\"a\" file=\"n.wav\" play=1\n"
                          "SOUND name=\"b\" file=\"n.wav\" play=1\n"
                          "SOUND name=\"b\" pause=1\nWAIT frames=29\n"
                          "SOUND_QUERY name=\"a\" position_ms target=a1\nWAIT frames=60\n"
                          "SOUND_QUERY name=\"a\" position_ms target=a2\n"
                          "SOUND_QUERY name=\"b\" paused target=b_paused",
                          "global int a1 = 0\nglobal int a2 = 0\nglobal int b_paused = 0\n"),
                   "31 deactivate\n61 activate\n");
    game.Write("n.wav", test::WavOf(source, 2, kRate));
    ASSERT_TRUE(game.run.compiled) << game.run.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(100);
    // Thirty frames away from the window did not move "a"; the thirty after did.
    EXPECT_NEAR(static_cast<double>(game.Integer(1001) - game.Integer(1000)), 500.0, 60.0);
    EXPECT_EQ(game.Integer(1002), 1) << "b was paused by the script and stays paused";
    // The output falls silent once, for as long as the window was away: thirty frames.
    const auto& out = game.Output();
    // Tells whether the millisecond ms of stereo output is all zeros: 48 frames, samples 96 * ms
    // up to 96 * (ms + 1).
    auto silent_ms = [&](int64_t ms) {
        for (int64_t i = 2 * ms * 48; i < 2 * (ms + 1) * 48; ++i) {
            if (out[static_cast<std::size_t>(i)] != 0) {
                return false;
            }
        }
        return true;
    };
    // Starts at 100 ms, past the silence before the play began, and finds the first fully silent
    // millisecond.
    int64_t first_silent = 100;
    while (first_silent < 1500 && !silent_ms(first_silent)) {
        ++first_silent;
    }
    int64_t heard_again = first_silent;
    // Then counts forward to the first millisecond with sound again.
    while (heard_again < 1500 && silent_ms(heard_again)) {
        ++heard_again;
    }
    EXPECT_NEAR(static_cast<double>(heard_again - first_silent), 500.0, 30.0);
}

TEST(SoundEngineTest, ReleasingAGroupReleasesItsChildren) {
    const auto source = test::NoiseSamples(kRate, 2, 19);
    // Two leaves under the group "g/", both playing, released as a group after 10 frames.
    SoundGame game(Script("SOUND name=\"g/\"\nSOUND name=\"g/a\" file=\"n.wav\" play=1\n"
                          "SOUND name=\"g/b\" file=\"n.wav\" play=1\nWAIT frames=10\n"
                          "SOUND_RELEASE name=\"g/\"\n"
                          "SOUND_QUERY name=\"g/\" loaded target=a_loaded\n"
                          "SOUND_QUERY name=\"g/\" file target=a_file",
                          "global int a_loaded = 7\nglobal text a_file = \"x\"\n"));
    game.Write("n.wav", test::WavOf(source, 2, kRate));
    ASSERT_TRUE(game.run.compiled) << game.run.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(40);
    NamedNode* s0 = FindChildNode(game.run.engine.sound->root, "S0", NodeKind::Group);
    ASSERT_NE(s0, nullptr);
    // The group itself is gone from "S0", not just its leaves.
    EXPECT_EQ(s0->first_child, nullptr);
    // Querying a released name gives 0 and an empty text.
    EXPECT_EQ(game.Integer(1000), 0);
    EXPECT_EQ(game.Text(1001), "");
    const auto& out = game.Output();
    // 800 output frames per game frame (48000 / 60). The release came after frame 10, so nothing
    // may sound from frame 20 on.
    EXPECT_LT(LastLoudFrame(out), 20 * 800) << "released sounds went on playing";
}

TEST(SoundEngineTest, FullRequestQueueReports110200) {
    // The loop posts 1100 volume requests within one script frame, with no WAIT between them.
    SoundGame game(Script("SOUND name=\"a\" file=\"n.wav\"\nloop 1100\n"
                          "    SOUND name=\"a\" volume=100\nend"));
    game.Write("n.wav", test::WavOf(test::NoiseSamples(4800, 2, 1), 2, kRate));
    ASSERT_TRUE(game.run.compiled) << game.run.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(3);
    // The overflow is recorded as code 110200, but it is not reported as fatal and the run does
    // not halt.
    EXPECT_EQ(game.run.engine.errors.last_code, 110200u);
    EXPECT_FALSE(game.run.engine.errors.fatal_reported);
    EXPECT_FALSE(game.run.engine.state.halt);
}

TEST(SoundEngineTest, QueryAnswersOverVirtualTime) {
    // file="tone" resolves to the written "tone.wav", as the file query shows.
    SoundGame game(Script("SOUND name=\"a\" file=\"tone\" play=1\n"
                          "SOUND_QUERY name=\"a\" format target=format\n"
                          "SOUND_QUERY name=\"a\" rate target=rate\n"
                          "SOUND_QUERY name=\"a\" channels target=channels\n"
                          "SOUND_QUERY name=\"a\" file target=file\n"
                          "WAIT frames=60\n"
                          "SOUND_QUERY name=\"a\" position_ms target=position\n"
                          "SOUND_QUERY name=\"a\" playing target=playing\n"
                          "SOUND_QUERY name=\"nothing\" file target=missing",
                          "global int format = 0\nglobal int rate = 0\nglobal int channels = 0\n"
                          "global text file = \"\"\nglobal int position = 0\n"
                          "global int playing = 0\nglobal text missing = \"x\"\n"));
    // Three seconds of a mono 300 Hz tone at 22050 Hz, away from the 48 kHz device rate.
    game.Write("tone.wav", test::WavOf(test::ToneSamples(3 * 22050, 1, 22050, 300.0), 1, 22050));
    ASSERT_TRUE(game.run.compiled) << game.run.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(70);
    EXPECT_EQ(game.Integer(1000), 2);
    EXPECT_EQ(game.Integer(1001), 22050);
    EXPECT_EQ(game.Integer(1002), 1);
    EXPECT_EQ(game.Text(1003), "tone.wav");
    // Sixty frames give about 1000 ms, counted in the file's own time even though it is resampled
    // to 48 kHz.
    EXPECT_NEAR(static_cast<double>(game.Integer(1004)), 1000.0, 60.0);
    EXPECT_EQ(game.Integer(1005), 1);
    // An unknown name answers with an empty text, replacing "x".
    EXPECT_EQ(game.Text(1006), "");
}

TEST(SoundEngineTest, BrokenFilesStopTheEngineWithTheirNumber) {
    // Two Vorbis streams back to back in one file.
    auto chained = [] {
        const auto tone = test::ToneSamples(4800, 2, kRate, 440.0);
        auto first = platform::EncodeVorbis(tone, 2, kRate, 0.4f, 1);
        const auto second = platform::EncodeVorbis(tone, 2, kRate, 0.4f, 2);
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    auto float_wav = [] {
        auto wav = test::WavOf(test::NoiseSamples(480, 2, 1), 2, kRate);
        // 12 bytes of RIFF header plus the 8-byte "fmt " header put the format tag's low byte at
        // offset 20.
        wav[20] = 3; // format tag: IEEE float
        return wav;
    };
    auto cut_ogg = [] {
        auto ogg = platform::EncodeVorbis(test::ToneSamples(4800, 2, kRate, 440.0), 2, kRate);
        ogg.resize(40); // cut inside the first page
        return ogg;
    };
    struct Case {
        const char* name;
        const char* file;
        std::vector<uint8_t> bytes;
        int32_t failure;
    } cases[] = {
        {"chained Ogg", "s.ogg", chained(), 1045},
        {"float WAV", "s.wav", float_wav(), 10200},
        {"Ogg cut short", "s.ogg", cut_ogg(), 1030},
        {"not RIFF", "s.wav", std::vector<uint8_t>(64, 'x'), 10040},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundGame game(Script(std::string("SOUND name=\"a\" file=\"") + c.file + "\" play=1"));
        game.Write(c.file, c.bytes);
        ASSERT_TRUE(game.run.compiled) << game.run.errors;
        // Running 20 frames must end with result 2, the sound error's number must be on the sound
        // system, and exactly one message box must have been shown.
        EXPECT_EQ(game.run.Play(20), 2) << "a sound error ends the run as a fatal error";
        EXPECT_EQ(game.run.engine.sound->failure, c.failure);
        EXPECT_EQ(game.run.host.desktop.message_box_count, 1);
    }
}

TEST(SoundEngineTest, OggPlaysTheDecodedSamples) {
    // Vorbis is lossy, so the output is checked against the decoder's own output rather than this
    // noise.
    const auto tone = test::NoiseSamples(kRate, 2, 23, 12000);
    const auto ogg = platform::EncodeVorbis(tone, 2, kRate);
    ASSERT_FALSE(ogg.empty());
    // What the decoder makes of the file on its own.
    std::vector<int16_t> decoded;
    {
        platform::MemoryVorbisDecoder decoder;
        // Decodes the same bytes apart from the engine to get the reference samples.
        auto stream = decoder.Open(ogg);
        ASSERT_NE(stream, nullptr);
        std::vector<uint8_t> piece(4096);
        // Reads in 4096-byte pieces until Read returns zero or less.
        for (int32_t got; (got = stream->Read(piece.data(), 4096)) > 0;) {
            // Joins little-endian byte pairs into 16-bit samples; an odd trailing byte is skipped.
            for (int32_t i = 0; i + 1 < got; i += 2) {
                decoded.push_back(
                    static_cast<int16_t>(piece[static_cast<std::size_t>(i)] |
                                         piece[static_cast<std::size_t>(i) + 1] << 8));
            }
        }
    }
    // The reference must be longer than 48000 samples, so the offsets used below lie inside it.
    ASSERT_GT(decoded.size(), static_cast<std::size_t>(kRate));
    // "music" resolves to the written "music.ogg".
    SoundGame game(Script("SOUND name=\"a\" file=\"music\" play=1"));
    game.Write("music.ogg", ogg);
    ASSERT_TRUE(game.run.compiled) << game.run.errors;
    ASSERT_TRUE(game.Start());
    // 150 frames are 2.5 s, enough for one full pass and half a second of the next.
    game.Frames(150);
    const auto& out = game.Output();
    const auto found = test::FindExactMatch(out, decoded, 2, 4800, 2000);
    ASSERT_TRUE(found.has_value());
    const int64_t start = *found - 4800;
    const auto frames = static_cast<int64_t>(decoded.size() / 2);
    // Every decoded frame, across the one-second fills, and again after the loop-back.
    EXPECT_EQ(test::MatchingFrames(out, start + 4800, decoded, 2, 4800, frames - 4800),
              frames - 4800);
    // Half a second (24000 frames) of the second pass, from its start.
    EXPECT_EQ(test::MatchingFrames(out, start + frames, decoded, 2, 0, 24000), 24000);
}

// A request is served at the next millisecond, wherever the sound thread's 20 ms cadence
// stands, and the play's volume comes up at the short cadence: a load and a play posted at
// any moment are heard within a few milliseconds.
TEST(SoundEngineTest, RequestsAreServedWithoutWaitingForTheCadence) {
    struct Case {
        const char* name;
        // 21, 30 and 39 ms fall 1, 10 and 19 ms into the 20 ms cadence.
        uint32_t after_ms; // when the requests are posted, after the sound system started
    } cases[] = {
        {"just after a pass", 21},
        {"mid-cadence", 30},
        {"just before a pass", 39},
        {"a while later", 507},
    };
    // A tenth of a second of stereo noise at the device rate.
    const auto source = test::NoiseSamples(kRate / 10, 2, 11);
    const auto wav = test::WavOf(source, 2, kRate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drives the engine directly, with no script or game, so the time of each request is
        // known.
        platform::headless::HeadlessPlatform host;
        // Keeps the rendered samples for inspection after the run.
        host.audio.keep_samples = true;
        Engine engine(host.platform);
        // The tree, device and sound thread are set up in that order before any request is posted.
        engine.config.sound_wanted = true;
        BuildSoundTree(engine);
        ProbeSoundDevice(engine);
        ASSERT_TRUE(StartSoundSystem(engine));
        host.clock.SleepMs(c.after_ms);
        // posted and heard_ms both count milliseconds from the start, so they can be compared
        // directly.
        const uint32_t posted = host.clock.NowMs();
        NamedNode* s0 = FindChildNode(engine.sound->root, "S0", NodeKind::Group);
        ASSERT_NE(s0, nullptr);
        NamedNode* node = nullptr;
        {
            // The sound thread is already running, so the new leaf and its channel are attached
            // under the engine's lock.
            std::lock_guard guard(engine.state.lock);
            node = &AddChildNode(*s0, "a", false, 1);
            auto channel = std::make_unique<SoundChannel>();
            channel->format = SoundFormat::Wav;
            node->payload = std::move(channel);
        }
        // Each request is waited for before the next is posted, so the play cannot come before the
        // load.
        WaitSoundRequest(engine, PostSoundRequest(engine, node, SoundOp::Load, 0, "a.wav", wav));
        WaitSoundRequest(engine, PostSoundRequest(engine, node, SoundOp::Play, 0));
        // 50 ms is enough for the sound to be heard well within the 6 ms bound checked below.
        host.clock.SleepMs(50);
        // The thread is stopped before the device it renders into is released.
        StopSoundThread(engine);
        ReleaseSoundDevice(engine);
        const auto& out = host.audio.samples;
        const auto loud = std::find_if(out.begin(), out.end(), [](int16_t s) { return s != 0; });
        ASSERT_NE(loud, out.end()) << "never heard";
        // Sample index / 2 gives the frame, / 48 gives the millisecond. For example, first
        // non-zero sample 2976 is frame 1488, 31 ms.
        const double heard_ms = static_cast<double>((loud - out.begin()) / 2) / 48.0;
        // Passes for the load and the play one millisecond apart, the ramp's first step 3 ms
        // later, then the next device block.
        EXPECT_GE(heard_ms, posted);
        EXPECT_LE(heard_ms, posted + 6.0);
    }
}

} // namespace
} // namespace vx
