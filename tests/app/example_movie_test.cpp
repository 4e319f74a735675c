// The example game's intro movie as the build leaves it: vxrun headless shows it in the
// visible picture (--dump-screen) over the scene, never in the root layer (--dump-frame), and
// its chime is in the mixer's output; a copy of the game without the movie starts quietly.
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "storage/image_png.h"
#include "support/image_builders.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kGame = fs::path(VXRUN_PATH).parent_path() / "examples" / "hello";

PixelBuffer ReadPicture(const fs::path& path) {
    PixelBuffer picture;
    EXPECT_TRUE(DecodePng(test::ReadHostFile(path.string()), picture).ok) << path;
    return picture;
}

// Root mean square of the 16-bit stereo samples between two times of a 48 kHz WAV file.
double Rms(const std::vector<uint8_t>& wav, double from_s, double to_s) {
    constexpr std::size_t kHeader = 44;
    double sum = 0;
    std::size_t count = 0;
    for (auto i = static_cast<std::size_t>(from_s * 48000) * 4;
         i < static_cast<std::size_t>(to_s * 48000) * 4 && kHeader + i + 1 < wav.size(); i += 2) {
        const auto sample = static_cast<int16_t>(wav[kHeader + i] | wav[kHeader + i + 1] << 8);
        sum += static_cast<double>(sample) * sample;
        ++count;
    }
    return count != 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

TEST(ExampleMovieTest, IntroPlaysOverTheSceneWithItsChime) {
    if (!fs::exists(kGame / "movie" / "intro.mpg") || !fs::exists(kGame / "cg" / "sky.png")) {
        GTEST_SKIP() << "the example game is not built at " << kGame;
    }
    test::TempFolder out;
    const auto path = [&](const std::string& name) { return (out.path() / name).string(); };
    const test::ProcessResult run = test::RunProcess(
        VXRUN_PATH,
        {"--headless", "--frames", "240", "--dump-screen", "40:" + path("screen40.png"),
         "--dump-frame", "40:" + path("frame40.png"), "--dump-screen",
         "240:" + path("screen240.png"), "--dump-frame", "240:" + path("frame240.png"),
         "--audio-out", path("with.wav"), kGame.string()},
        120s);
    ASSERT_EQ(run.exit_status, 0) << run.err;

    // Frame 40: the colour bars cover the whole picture on screen; the root layer is the scene.
    const PixelBuffer screen = ReadPicture(path("screen40.png"));
    const PixelBuffer scene = ReadPicture(path("frame40.png"));
    ASSERT_EQ(screen.width, 640);
    ASSERT_EQ(screen.bytes.size(), scene.bytes.size());
    int differing = 0;
    int saturated = 0;
    for (int32_t x = 4; x < 640; x += 8) {
        const uint8_t* s = screen.Row(60) + x * 4;
        const uint8_t* f = scene.Row(60) + x * 4;
        differing += std::abs(s[0] - f[0]) + std::abs(s[1] - f[1]) + std::abs(s[2] - f[2]) > 30;
        const int high = std::max({s[0], s[1], s[2]});
        const int low = std::min({s[0], s[1], s[2]});
        saturated += high - low > 150;
    }
    EXPECT_GT(differing, 64) << "of 80 points along a row, the movie changed only " << differing;
    EXPECT_GT(saturated, 40) << "of 80 points along a row, only " << saturated << " are bars";
    // Frame 240: the three seconds are over and the scene shows again.
    EXPECT_EQ(ReadPicture(path("screen240.png")).bytes, ReadPicture(path("frame240.png")).bytes);

    // The same game without its movie: the first second is quiet (the music fades in from
    // nothing); with the movie the chime sounds from 0.4 s on.
    test::TempFolder copy;
    fs::copy(kGame, copy.path(), fs::copy_options::recursive);
    fs::remove_all(copy.path() / "movie");
    const test::ProcessResult quiet = test::RunProcess(
        VXRUN_PATH,
        {"--headless", "--frames", "60", "--audio-out", path("without.wav"), copy.str()}, 120s);
    ASSERT_EQ(quiet.exit_status, 0) << quiet.err;
    const double with_movie = Rms(test::ReadHostFile(path("with.wav")), 0.45, 0.65);
    const double without = Rms(test::ReadHostFile(path("without.wav")), 0.45, 0.65);
    EXPECT_GT(with_movie, 1000.0);
    EXPECT_GT(with_movie, 5 * without) << "with " << with_movie << ", without " << without;
}

} // namespace
} // namespace vx
