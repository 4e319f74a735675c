// The example game's sound, heard through vxrun --headless --audio-out: the music fades in at
// the title, and the player's advance at the end of a story page sounds a click.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/wav_reader.h"
#include "support/example_frames.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

constexpr int kFrames = 620;
// The first story page waits for a click after its second line (about frame 330: no sound),
// then types its third line and waits at the page's end (about frame 460).
constexpr int kMidPageClick = 400;
constexpr int kPageEndClick = 560;
constexpr double kSamplesPerFrame = 48000.0 / 60;

struct Heard {
    int exit_status = -1;
    std::string err;
    std::vector<int16_t> samples; // interleaved left, right
};

Heard Play(const test::TempFolder& out, const std::string& name, const std::string& input) {
    test::ExampleFrames example;
    const std::string input_path = out.str() + "/" + name + ".txt";
    const std::string wav_path = out.str() + "/" + name + ".wav";
    out.Write(name + ".txt", std::vector<uint8_t>(input.begin(), input.end()));
    const test::ProcessResult run =
        test::RunProcess(VXRUN_PATH,
                         {"--headless", "--frames", std::to_string(kFrames), "--input", input_path,
                          "--audio-out", wav_path, example.Game().string()},
                         300s);
    Heard heard{run.exit_status, run.err, {}};
    const std::vector<uint8_t> file = test::ReadWholeFile(wav_path);
    WavImage image;
    if (ReadWavImage(file, image) != 0 || image.format.bits != 16 || image.format.channels != 2) {
        ADD_FAILURE() << wav_path << " is not 16-bit stereo PCM";
        return heard;
    }
    heard.samples.resize(image.data_size / 2);
    for (std::size_t i = 0; i < heard.samples.size(); ++i) {
        const uint8_t* at = file.data() + image.data_offset + 2 * i;
        heard.samples[i] = static_cast<int16_t>(at[0] | at[1] << 8);
    }
    return heard;
}

double Rms(const std::vector<int16_t>& samples, double from_s, double to_s) {
    const auto from = static_cast<std::size_t>(from_s * 48000) * 2;
    const auto to = std::min(samples.size(), static_cast<std::size_t>(to_s * 48000) * 2);
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

std::string Clicks(std::initializer_list<int> frames) {
    // In the middle of the picture, clear of the menu bar at the top.
    std::string text = "1 mouse 320 240\n";
    for (const int frame : frames) {
        text += std::to_string(frame) + " button down left\n" + std::to_string(frame + 1) +
                " button up left\n";
    }
    return text;
}

TEST(ExampleSoundTest, MusicFadesInAndThePagesAdvanceClicks) {
    test::ExampleFrames example;
    if (!example.Built()) {
        GTEST_SKIP() << "the example game is not built at " << example.Game();
    }
    test::TempFolder out;
    const Heard quiet = Play(out, "mid-page", Clicks({kMidPageClick}));
    const Heard clicked = Play(out, "page-end", Clicks({kMidPageClick, kPageEndClick}));
    ASSERT_EQ(quiet.exit_status, 0) << quiet.err;
    ASSERT_EQ(clicked.exit_status, 0) << clicked.err;
    // The output ends where the run stopped; the click still sounding may add a little.
    const std::size_t both = std::min(quiet.samples.size(), clicked.samples.size());
    ASSERT_GE(quiet.samples.size() / 2,
              static_cast<std::size_t>(kFrames * kSamplesPerFrame * 0.99));

    // The music: almost silent at first, fully in after its two-second fade.
    const double start = Rms(quiet.samples, 0, 0.25);
    const double full = Rms(quiet.samples, 3, 5);
    EXPECT_GT(full, 1000) << "the music is not heard";
    EXPECT_LT(start * 4, full) << "the music does not fade in";

    // The two runs differ only from the page-end click on: a click a few frames after it.
    std::size_t first = both;
    for (std::size_t i = 0; i < both; ++i) {
        if (quiet.samples[i] != clicked.samples[i]) {
            first = i;
            break;
        }
    }
    ASSERT_LT(first, both) << "the page-end click was not heard";
    const double frame = static_cast<double>(first / 2) / kSamplesPerFrame;
    EXPECT_GE(frame, kPageEndClick - 1) << "sound differed before the click";
    EXPECT_LE(frame, kPageEndClick + 10) << "the click came late";
}

} // namespace
} // namespace vx
