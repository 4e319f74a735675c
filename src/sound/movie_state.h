// Movie playback state: at most one movie, laid over the main window's picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error_code.h"
#include "layers/layer_record.h"
#include "platform/movie_host.h"

namespace vx {

// Error numbers of the movie commands. They live here rather than in core/error_code.h,
// which nearly every file includes.
inline constexpr ErrorCode kMovieNameEmpty = static_cast<ErrorCode>(101510);
inline constexpr ErrorCode kMovieCannotPlay = static_cast<ErrorCode>(101520);

inline constexpr int32_t kMovieFullVolume = 256;
// Sound decoded ahead of the device, in milliseconds: more than a frame's sleep, so the
// mixer never runs dry between two frame steps.
inline constexpr int32_t kMovieSoundAheadMs = 200;

// The movie's rectangle in client coordinates of the main window, or in picture coordinates.
struct MovieRect {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    friend bool operator==(const MovieRect&, const MovieRect&) = default;
};

// The decoder and what it produced, while a movie plays.
struct MoviePlayback {
    std::unique_ptr<MovieDecoder> decoder;
    uint32_t start_ms = 0;           // clock time of the play
    int32_t stream = 0;              // mixer stream of its sound, 0 for none
    int64_t sound_queued_frames = 0; // frames handed to the mixer since the play
    bool sound_ended = true;         // no more sound to queue
    bool video_ended = true;         // no more frames to show
    bool have_pending = false;       // a decoded frame waits for its time
    int64_t pending_pts_ms = 0;
    int64_t last_pts_ms = 0;          // of the frame on show
    int64_t stamp_shift_ms = 0;       // added to the decoder's stamps after discontinuities
    int64_t frame_period_ms = 40;     // between the last two frames, for the last one's end
    std::vector<uint8_t> frame;       // the frame on show, BGRA at frame_rect's size
    MovieRect frame_rect;             // where the frame goes in the picture
    bool frame_ready = false;         // `frame` holds a picture
    std::vector<int16_t> sound_piece; // decoded sound not yet queued
};

struct MovieState {
    std::string file_name;             // engine name (lower case, "\" separators); empty when none
    MovieRect rect;                    // design coordinates
    bool rect_defaults = false;        // width and height took the design size once
    int32_t volume = kMovieFullVolume; // 0 .. 256
    bool playing = false;
    bool device_open = false;       // the back end of setting 0 opened its device for the movie
    bool skip_with_advance = false; // the message advance inputs skip a playing movie
    std::unique_ptr<MoviePlayback> playback; // while the movie is on screen
    bool changed = false;                    // the overlay changed since the last present
    LayerRecord screen; // the main picture with the movie pasted in, as presented
};

} // namespace vx
