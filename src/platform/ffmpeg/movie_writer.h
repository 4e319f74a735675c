// Movie encoding with FFmpeg, for tools and tests that make movie files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vx::platform {

struct MovieWriterSpec {
    std::string container = "mpeg";         // an FFmpeg muxer name ("mpeg": MPEG-1 program stream)
    std::string video_codec = "mpeg1video"; // an FFmpeg encoder name; empty: no video
    std::string audio_codec = "mp2";        // empty: no sound
    int32_t width = 160;
    int32_t height = 120;
    int32_t frames_per_second = 25;
    int32_t frame_count = 25;
    int64_t video_bit_rate = 2000000;
    std::string video_options; // encoder options, "key=value:key=value" (e.g. "preset=veryfast")
    int32_t audio_rate = 48000;
    int64_t audio_bit_rate = 192000;
};

// Draws frame `index` into `bgra` (width x height x 4 bytes, blue, green, red, alpha).
using MovieFramePainter = std::function<void(int32_t index, std::vector<uint8_t>& bgra)>;

// Writes a movie file: the painter's frames and `sound` (interleaved 16-bit stereo at
// spec.audio_rate; shorter than the video is padded with silence, longer is cut). Returns an
// empty string on success, else why it failed (an encoder the library does not have, ...).
std::string WriteMovie(const std::string& path, const MovieWriterSpec& spec,
                       const MovieFramePainter& painter, const std::vector<int16_t>& sound);

// True when the installed libraries can encode with this encoder name.
bool HasMovieEncoder(const std::string& name);

} // namespace vx::platform
