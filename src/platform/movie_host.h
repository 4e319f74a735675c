// Movie decoding on the host's media libraries.
//
// A decoder is pulled by the engine: it asks for the next video frame when the last one is due
// and for sound while the mixer's queue runs short, so playback is paced by whatever clock the
// engine follows (the virtual clock in headless runs). Every call comes from the thread that
// opened the decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/status.h"

namespace vx {

// What a movie file holds, as far as the decoder can play it.
struct MovieStreamInfo {
    bool has_video = false;
    bool has_audio = false; // a sound stream that is decoded (a sound rate was asked for)
    int32_t width = 0;      // coded size of the video stream; 0 without video
    int32_t height = 0;
    int64_t duration_ms = -1; // -1 when the container does not say
};

class MovieDecoder {
public:
    virtual ~MovieDecoder() = default;
    virtual const MovieStreamInfo& Info() const = 0;
    // Decodes the next video frame in presentation order; `pts_ms` receives its time in
    // milliseconds from the start of the movie. Status::NotFound at the end of the video,
    // Status::Damaged when decoding cannot go on. Damaged packets inside the stream are skipped.
    virtual Status NextVideoFrame(int64_t& pts_ms) = 0;
    // Converts the frame NextVideoFrame gave last into `bgra`: width x height pixels, rows top
    // to bottom, bytes blue, green, red, alpha (alpha 255). Status::NotFound when no frame was
    // decoded yet; Status::IoFailure when the size cannot be converted to (0, or above 8192).
    virtual Status ConvertVideoFrame(int32_t width, int32_t height, std::vector<uint8_t>& bgra) = 0;
    // Appends the next piece of sound to `frames`: interleaved 16-bit stereo at the rate asked
    // for at Open. Silence is inserted where the sound starts after the movie. NotFound at the
    // end of the sound (or when the movie has none), Damaged when decoding cannot go on.
    virtual Status NextAudio(std::vector<int16_t>& frames) = 0;
};

// Implemented by a backend; the Platform record points at it, or holds nullptr when the
// backend has none.
class MovieHost {
public:
    virtual ~MovieHost() = default;
    // Opens a movie file by host path. `audio_rate` is the rate sound is wanted at, 0 for no
    // sound. Null with a one-line English `error` when the file cannot be opened or holds
    // neither a video nor a sound stream that can be decoded.
    virtual std::unique_ptr<MovieDecoder> Open(const std::string& host_path, int32_t audio_rate,
                                               std::string& error) = 0;
};

} // namespace vx
