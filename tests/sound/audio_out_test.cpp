// vxrun --headless --audio-out: the mixer's output as a WAV file, repeatable from run to run,
// with a whole header also when a sound error stops the run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/byte_io.h"
#include "sound/wav_reader.h"
#include "support/game_folder.h"
#include "support/process.h"
#include "support/script_game.h"
#include "support/sound_fixtures.h"

namespace vx {
namespace {

// The exit status of vxrun and the bytes of the WAV file it left.
struct AudioRun {
    int exit_status = -1;
    std::vector<uint8_t> file;
};

// Writes a compiled game with sound enabled into a fresh folder and adds the sound file under
// sound_name. It then runs vxrun headless for the given number of frames, with --audio-out
// pointing at out.wav inside the game folder. The file is read only after the process has
// returned, so it holds what vxrun left on exit.
AudioRun RunWithAudio(const std::string& source, const std::string& sound_name,
                      const std::vector<uint8_t>& sound, int frames) {
    test::TempFolder game;
    EngineConfig config = test::SmallGameConfig();
    config.sound_wanted = true;
    config.sound_order = {1, 2, 0, 0};
    std::string errors;
    EXPECT_TRUE(test::WriteCompiledGame(game, {{"main.vxs", source}}, config, &errors)) << errors;
    game.Write(sound_name, sound);
    const std::string out = game.str() + "/out.wav";
    const test::ProcessResult result =
        test::RunProcess(VXRUN_PATH, {"--headless", "--frames", std::to_string(frames),
                                      "--audio-out", out, game.str()});
    return {result.exit_status, test::ReadWholeFile(out)};
}

// Both runs use the same noise bytes and must give byte-identical files. The RIFF size at offset 4
// plus the 8 bytes before it must equal the file size, and the data chunk must end at the end of
// the file. A 16-bit stereo frame takes 4 bytes, so data_size / 4 counts frames: 48000 are
// expected, within 960 frames (20 ms).
TEST(AudioOutTest, WritesTheSameWholeFileEveryRun) {
    const std::string script = "@SYSTEM_START\nSOUND name=\"a\" file=\"n\" play=1\n"
                               "loop\n    WAIT frames=1\nend\n";
    const auto noise = test::WavOf(test::NoiseSamples(48000, 2, 29), 2, 48000);
    const AudioRun first = RunWithAudio(script, "n.wav", noise, 60);
    const AudioRun second = RunWithAudio(script, "n.wav", noise, 60);
    ASSERT_EQ(first.exit_status, 0);
    WavImage image;
    ASSERT_EQ(ReadWavImage(first.file, image), 0);
    EXPECT_EQ(image.format.rate, 48000);
    EXPECT_EQ(image.format.channels, 2);
    EXPECT_EQ(image.format.bits, 16);
    EXPECT_EQ(ReadU32(first.file, 4) + 8, first.file.size());
    EXPECT_EQ(image.data_offset + image.data_size, first.file.size());
    // Sixty frames at 60 per second: one second of output.
    EXPECT_NEAR(static_cast<double>(image.data_size) / 4, 48000.0, 48.0 * 20);
    EXPECT_TRUE(first.file == second.file) << "two runs gave different samples";
}

// The sound file is 100 'x' bytes, not a WAV. SOUND runs after 30 frames, half a second at 60 per
// second, and the run then exits with status 2. The header must still be whole, and the data must
// keep at least the 24000 frames mixed before the error.
TEST(AudioOutTest, HeaderIsWholeAfterASoundError) {
    const std::string script = "@SYSTEM_START\nWAIT frames=30\nSOUND name=\"a\" file=\"bad\" "
                               "play=1\nloop\n    WAIT frames=1\nend\n";
    const AudioRun run = RunWithAudio(script, "bad.wav", std::vector<uint8_t>(100, 'x'), 600);
    EXPECT_EQ(run.exit_status, 2);
    WavImage image;
    ASSERT_EQ(ReadWavImage(run.file, image), 0);
    EXPECT_EQ(ReadU32(run.file, 4) + 8, run.file.size());
    EXPECT_EQ(image.data_offset + image.data_size, run.file.size());
    EXPECT_GE(image.data_size / 4, 48000u / 2) << "the half second before the error is kept";
}

} // namespace
} // namespace vx
