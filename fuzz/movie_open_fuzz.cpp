// Fuzzes the movie opening path: the MPEG type probe, then the file opened through our FFmpeg
// wrapper, the first frames decoded and converted and the first pieces of sound resampled, as
// the player does them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/ffmpeg/ffmpeg_movies.h"
#include "sound/movie_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const int32_t type = vx::MpegTypeOf(data, size);
    if (type != 1 && type != 2 && type != 255) {
        __builtin_trap();
    }
    // The decoder reads files by name, as movies are read from disk.
    // One file per process, removed when the process ends.
    struct ScratchFile {
        std::string path = "/tmp/movie_open_fuzz." + std::to_string(getpid()) + ".bin";
        ~ScratchFile() { std::remove(path.c_str()); }
    };
    static const ScratchFile scratch;
    const std::string& path = scratch.path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (!written) {
        return 0;
    }
    vx::platform::FfmpegMovies movies;
    std::string error;
    auto decoder = movies.Open(path, 48000, error);
    if (decoder == nullptr) {
        if (error.empty()) {
            __builtin_trap(); // a refusal always says why
        }
        return 0;
    }
    std::vector<uint8_t> frame;
    for (int i = 0; i < 4; ++i) {
        int64_t pts = 0;
        if (decoder->NextVideoFrame(pts) != vx::Status::Ok) {
            break;
        }
        if (decoder->ConvertVideoFrame(33 + i, 17 + i, frame) == vx::Status::Ok &&
            frame.size() !=
                static_cast<std::size_t>(33 + i) * static_cast<std::size_t>(17 + i) * 4) {
            __builtin_trap();
        }
    }
    std::vector<int16_t> sound;
    for (int i = 0; i < 8 && decoder->NextAudio(sound) == vx::Status::Ok; ++i) {
        if (sound.size() % 2 != 0) {
            __builtin_trap();
        }
    }
    return 0;
}
