// Makes the example game's intro movie, <game folder>/movie/intro.mpg: three seconds of colour
// bars sliding across with a rising two-note chime, encoded as an MPEG-1 program stream with
// the installed FFmpeg libraries. Nothing recorded is kept in the repository.
//
//   example_movie GAME_DIR
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "platform/ffmpeg/movie_writer.h"

namespace {

constexpr int kSeconds = 3;

// Eight bars in the classic order, sliding left a little every frame, darkening towards the
// bottom so that the movement is easy to follow.
void PaintBars(int32_t index, int32_t width, int32_t height, std::vector<uint8_t>& bgra) {
    static const uint8_t kBars[8][3] = {
        {235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
        {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16},
    };
    const int32_t bar_width = width / 8;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t shade = 256 - 128 * y / height;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t bar = ((x + index * 4) / bar_width) % 8;
            uint8_t* p = bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            p[0] = static_cast<uint8_t>(kBars[bar][2] * shade / 256);
            p[1] = static_cast<uint8_t>(kBars[bar][1] * shade / 256);
            p[2] = static_cast<uint8_t>(kBars[bar][0] * shade / 256);
            p[3] = 255;
        }
    }
}

// A soft chime: quiet for the first 0.4 s (the game's music fades in from silence
// meanwhile), then A4, then E5 from 1.7 s on, fading out at the end.
std::vector<int16_t> Chime(int32_t rate) {
    std::vector<int16_t> samples;
    const int32_t frames = kSeconds * rate;
    for (int32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        if (t < 0.4) {
            samples.push_back(0);
            samples.push_back(0);
            continue;
        }
        const double hz = t < 1.7 ? 440.0 : 659.25;
        const double local = t < 1.7 ? t - 0.4 : t - 1.7;
        const double envelope = std::exp(-2.0 * local) * std::min(1.0, (kSeconds - t) / 0.2);
        const double value = 9000 * envelope * std::sin(2 * std::numbers::pi * hz * t);
        samples.push_back(static_cast<int16_t>(value));
        samples.push_back(static_cast<int16_t>(value));
    }
    return samples;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: example_movie GAME_DIR\n");
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "movie";
    std::filesystem::create_directories(folder);
    vx::platform::MovieWriterSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.frames_per_second = 25;
    spec.frame_count = kSeconds * spec.frames_per_second;
    const std::string why =
        vx::platform::WriteMovie((folder / "intro.mpg").string(), spec,
                                 [&](int32_t index, std::vector<uint8_t>& bgra) {
                                     PaintBars(index, spec.width, spec.height, bgra);
                                 },
                                 Chime(spec.audio_rate));
    if (!why.empty()) {
        std::fprintf(stderr, "example_movie: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
