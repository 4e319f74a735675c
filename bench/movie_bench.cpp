// Movie playback cost against the decoding floor.
//
//   movie_bench [SECONDS]        (default 10)
//
// Makes two movies in a temporary folder with the installed encoders: 1920 x 1080 at 30 frames
// per second in H.264 with AAC sound (MP4), and 1280 x 720 VP9 with Opus sound (WebM), each
// SECONDS long. For each it measures the CPU time (all threads, user + system) of
//   floor: FFmpeg's own command-line decoder writing to null (`ffmpeg -f null`), when the
//          ffmpeg program is installed, and our wrapper decoding every frame and sound piece
//          without converting anything;
//   ours:  what the player does per movie: every frame decoded, converted to BGRA at a
//          1280 x 720 game picture and pasted over a copy of that picture, and the sound
//          resampled to 48 kHz stereo;
// and prints each per second of movie and as a ratio to the floor. Target: ours at most 1.3 x.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ffmpeg/ffmpeg_movies.h"
#include "platform/ffmpeg/movie_writer.h"

namespace {

constexpr int32_t kGameWidth = 1280;
constexpr int32_t kGameHeight = 720;
constexpr int32_t kRate = 48000;

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Moving diagonal stripes and a gradient: enough detail that the encoders have work to do.
void Paint(int32_t index, int32_t width, int32_t height, std::vector<uint8_t>& bgra) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            const int32_t stripe = ((x + y + index * 6) / 24) % 2;
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(stripe != 0 ? 200 : 40);
            p[2] = static_cast<uint8_t>(y * 255 / height);
            p[3] = 255;
        }
    }
}

std::vector<int16_t> Tone(int32_t seconds) {
    std::vector<int16_t> samples;
    for (int32_t i = 0; i < seconds * kRate; ++i) {
        const auto value = static_cast<int16_t>(8000 * ((i / 55) % 2 == 0 ? 1 : -1));
        samples.push_back(value);
        samples.push_back(value);
    }
    return samples;
}

// Ours: decode, convert at the game's size, paste over a copy of the picture, resample.
double PlayerSeconds(const std::string& path, int64_t& frames) {
    vx::platform::FfmpegMovies movies;
    std::string error;
    const double before = CpuSeconds(RUSAGE_SELF);
    auto decoder = movies.Open(path, kRate, error);
    if (!decoder) {
        std::fprintf(stderr, "movie_bench: %s: %s\n", path.c_str(), error.c_str());
        std::exit(1);
    }
    const std::vector<uint8_t> picture(static_cast<std::size_t>(kGameWidth) * kGameHeight * 4, 90);
    std::vector<uint8_t> screen;
    std::vector<uint8_t> frame;
    std::vector<int16_t> sound;
    int64_t pts = 0;
    frames = 0;
    while (decoder->NextVideoFrame(pts) == vx::Status::Ok) {
        ++frames;
        if (decoder->ConvertVideoFrame(kGameWidth, kGameHeight, frame) != vx::Status::Ok) {
            std::exit(1);
        }
        screen = picture;
        std::memcpy(screen.data(), frame.data(), std::min(screen.size(), frame.size()));
        // About as much sound as one frame lasts goes to the mixer each frame.
        while (static_cast<int64_t>(sound.size() / 2) < (pts + 200) * kRate / 1000 &&
               decoder->NextAudio(sound) == vx::Status::Ok) {
        }
    }
    while (decoder->NextAudio(sound) == vx::Status::Ok) {
    }
    return CpuSeconds(RUSAGE_SELF) - before;
}

// Our wrapper decoding alone: the frames and the sound, nothing converted.
double DecodeSeconds(const std::string& path) {
    vx::platform::FfmpegMovies movies;
    std::string error;
    const double before = CpuSeconds(RUSAGE_SELF);
    auto decoder = movies.Open(path, kRate, error);
    int64_t pts = 0;
    std::vector<int16_t> sound;
    while (decoder && decoder->NextVideoFrame(pts) == vx::Status::Ok) {
        while (static_cast<int64_t>(sound.size() / 2) < (pts + 200) * kRate / 1000 &&
               decoder->NextAudio(sound) == vx::Status::Ok) {
        }
    }
    while (decoder && decoder->NextAudio(sound) == vx::Status::Ok) {
    }
    return CpuSeconds(RUSAGE_SELF) - before;
}

// FFmpeg's program decoding to null; negative when it is not installed.
double FfmpegProgramSeconds(const std::string& path) {
    const char* program = "/usr/bin/ffmpeg";
    if (access(program, X_OK) != 0) {
        return -1;
    }
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    const pid_t child = fork();
    if (child == 0) {
        execl(program, "ffmpeg", "-nostdin", "-v", "error", "-i", path.c_str(), "-f", "null", "-",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return CpuSeconds(RUSAGE_CHILDREN) - before;
}

struct Movie {
    const char* name;
    vx::platform::MovieWriterSpec spec;
};

} // namespace

int main(int argc, char** argv) {
    const int32_t seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: movie_bench [SECONDS]\n");
        return 2;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("movie_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    Movie movies[2];
    movies[0].name = "h264-1080p30.mp4";
    movies[0].spec = {"mp4",   "libx264",         "aac", 1920,  1080, 30, 30 * seconds,
                      8000000, "preset=veryfast", kRate, 128000};
    movies[1].name = "vp9-720p30.webm";
    movies[1].spec = {"webm",       "libvpx-vp9", "libopus",
                      1280,         720,          30,
                      30 * seconds, 3000000,      "deadline=realtime:cpu-used=8",
                      kRate,        96000};
    const std::vector<int16_t> tone = Tone(seconds);
    int failures = 0;
    for (const Movie& m : movies) {
        const std::string path = (folder / m.name).string();
        if (!vx::platform::HasMovieEncoder(m.spec.video_codec)) {
            std::printf("%-18s skipped: no %s encoder\n", m.name, m.spec.video_codec.c_str());
            continue;
        }
        const std::string why = vx::platform::WriteMovie(
            path, m.spec,
            [&](int32_t index, std::vector<uint8_t>& bgra) {
                Paint(index, m.spec.width, m.spec.height, bgra);
            },
            tone);
        if (!why.empty()) {
            std::printf("%-18s skipped: %s\n", m.name, why.c_str());
            continue;
        }
        int64_t frames = 0;
        const double ours = PlayerSeconds(path, frames);
        const double decode = DecodeSeconds(path);
        const double program = FfmpegProgramSeconds(path);
        const double floor = program > 0 ? program : decode;
        std::printf("%-18s %lld frames: ours %.3f s CPU per movie second; wrapper decode %.3f; "
                    "ffmpeg to null %s; ratio ours / floor %.2f (target 1.30)\n",
                    m.name, static_cast<long long>(frames), ours / seconds, decode / seconds,
                    program > 0 ? std::to_string(program / seconds).c_str() : "not installed",
                    ours / floor);
        failures += ours / floor > 1.3 ? 1 : 0;
    }
    std::filesystem::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
