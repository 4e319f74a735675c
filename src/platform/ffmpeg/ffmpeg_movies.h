// Movie decoding with FFmpeg: demuxing, decoding, picture conversion and sound resampling.
#pragma once

#include "platform/movie_host.h"

namespace vx::platform {

// Opens any container and codec the installed FFmpeg libraries can read.
class FfmpegMovies final : public MovieHost {
public:
    std::unique_ptr<MovieDecoder> Open(const std::string& host_path, int32_t audio_rate,
                                       std::string& error) override;
};

} // namespace vx::platform
