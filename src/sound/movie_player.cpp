// Movie playback: the decoder driven from the frame step, sound into the mixer, the overlay.
#include "sound/movie_player.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "display/gpu_presenter.h"
#include "display/window_sizing.h"
#include "layers/layer_tree.h"
#include "layers/message_text.h"
#include "sound/sound_system.h"
#include "storage/file_commands.h"

namespace vx {

namespace {

constexpr int64_t kMaxFramePeriodMs = 1000;
// Time stamps that jump further than this from one frame to the next (a damaged or joined
// file) are taken as a discontinuity: the frame follows the last one after one frame period,
// and later frames keep their distance to it. Otherwise a lying stamp would hold the movie on
// one frame for hours, or rush through the rest of it.
constexpr int64_t kMaxStampJumpMs = 2000;

int64_t ScaledBy(int64_t value, int64_t numerator, int64_t denominator) {
    return denominator != 0 ? value * numerator / denominator : value;
}

float GainOfVolume(int32_t volume) {
    return GainOfAttenuation(AttenuationOf(std::clamp(volume, 0, kMovieFullVolume)));
}

SoundMixer* MixerOf(Engine& engine) {
    return engine.sound != nullptr ? engine.sound->mixer.get() : nullptr;
}

// Ends what is on screen: the decoder, the sound stream and the overlay.
void ReleasePlayback(Engine& engine) {
    MovieState& movie = *engine.movie;
    if (!movie.playback) {
        return;
    }
    if (SoundMixer* mixer = MixerOf(engine); mixer != nullptr && movie.playback->stream != 0) {
        mixer->RemoveStream(movie.playback->stream);
    }
    movie.playback.reset();
    movie.changed = false;
    // The picture under the movie comes back whole on the next present.
    SetMovieOverPicture(engine, false);
}

uint32_t ElapsedMs(Engine& engine, const MoviePlayback& playback) {
    return engine.platform.clock.NowMs() - playback.start_ms; // wraps like the clock
}

// Keeps the mixer stream `kMovieSoundAheadMs` ahead of the clock. Sound the device already
// missed (the engine stalled and the stream ran dry) is dropped so it stays with the picture.
void QueueSound(SoundMixer& mixer, MoviePlayback& p, int64_t elapsed_ms) {
    const int64_t rate = mixer.device_rate();
    const int64_t wanted = (elapsed_ms + kMovieSoundAheadMs) * rate / 1000;
    int64_t missed = elapsed_ms * rate / 1000 - p.sound_queued_frames;
    std::size_t offset = 0; // frames of sound_piece used in this call
    while (!p.sound_ended && p.sound_queued_frames < wanted) {
        const auto piece_frames = static_cast<int64_t>(p.sound_piece.size() / 2);
        if (static_cast<int64_t>(offset) >= piece_frames) {
            p.sound_piece.clear();
            offset = 0;
            if (p.decoder->NextAudio(p.sound_piece) != Status::Ok) {
                p.sound_ended = true;
            }
            continue;
        }
        const int64_t left = piece_frames - static_cast<int64_t>(offset);
        if (missed > 0) {
            const int64_t dropped = std::min(missed, left);
            missed -= dropped;
            offset += static_cast<std::size_t>(dropped);
            p.sound_queued_frames += dropped;
            continue;
        }
        const int64_t count = std::min(left, wanted - p.sound_queued_frames);
        mixer.QueueStream(p.stream, p.sound_piece.data() + offset * 2, static_cast<int32_t>(count));
        offset += static_cast<std::size_t>(count);
        p.sound_queued_frames += count;
    }
    p.sound_piece.erase(p.sound_piece.begin(),
                        p.sound_piece.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(offset * 2, p.sound_piece.size())));
}

// Converts the decoder's current frame at the size the movie now covers in the picture.
void ConvertDueFrame(Engine& engine, MoviePlayback& p) {
    const MovieRect place = MoviePictureRect(engine);
    if (place.width <= 0 || place.height <= 0 || place.width > kMaxPictureWidth ||
        place.height > kMaxPictureWidth) {
        p.frame_ready = false; // nothing of it can be seen
        return;
    }
    if (p.decoder->ConvertVideoFrame(static_cast<int32_t>(place.width),
                                     static_cast<int32_t>(place.height), p.frame) == Status::Ok) {
        p.frame_rect = place;
        p.frame_ready = true;
    }
}

bool MovieFinished(Engine& engine, const MoviePlayback& p, int64_t elapsed_ms) {
    if (!p.video_ended || !p.sound_ended) {
        return false;
    }
    SoundMixer* mixer = MixerOf(engine);
    if (mixer != nullptr && p.stream != 0 && mixer->StreamBacklog(p.stream) > 0) {
        return false;
    }
    // The last frame stays for as long as the one before it did.
    return !p.frame_ready || elapsed_ms >= p.last_pts_ms + p.frame_period_ms;
}

// Copies `frame` (frame_width x frame_height BGRA) into the picture at `place`, scaled to the
// place's size by nearest neighbour when they differ, clipped to the picture.
void PasteFrame(PixelBuffer& picture, const std::vector<uint8_t>& frame,
                const MovieRect& frame_size, const MovieRect& place) {
    if (place.width <= 0 || place.height <= 0 || frame_size.width <= 0 || frame_size.height <= 0) {
        return;
    }
    const int64_t x1 = std::max<int64_t>(place.x, 0);
    const int64_t y1 = std::max<int64_t>(place.y, 0);
    const int64_t x2 = std::min<int64_t>(place.x + place.width, picture.width);
    const int64_t y2 = std::min<int64_t>(place.y + place.height, picture.height);
    if (x1 >= x2 || y1 >= y2) {
        return;
    }
    const bool same_size = frame_size.width == place.width && frame_size.height == place.height;
    for (int64_t y = y1; y < y2; ++y) {
        const int64_t fy = (y - place.y) * frame_size.height / place.height;
        const uint8_t* source = frame.data() + static_cast<std::size_t>(fy * frame_size.width * 4);
        uint8_t* target = picture.Row(static_cast<int32_t>(y)) + x1 * 4;
        if (same_size) {
            std::memcpy(target, source + (x1 - place.x) * 4, static_cast<std::size_t>(x2 - x1) * 4);
            continue;
        }
        for (int64_t x = x1; x < x2; ++x, target += 4) {
            const int64_t fx = (x - place.x) * frame_size.width / place.width;
            std::memcpy(target, source + fx * 4, 4);
        }
    }
}

} // namespace

MovieState& MovieOf(Engine& engine) {
    MovieState& movie = *engine.movie;
    if (!movie.rect_defaults) {
        const GameWindow& main = engine.windows[0];
        movie.rect = {0, 0, main.design_width, main.design_height};
        movie.rect_defaults = main.design_width > 0;
    }
    return movie;
}

bool PlayMovie(Engine& engine) {
    MovieState& movie = MovieOf(engine);
    ReleasePlayback(engine);
    movie.playing = false;
    movie.device_open = false;
    if (movie.file_name.empty()) {
        ReportError(engine, kMovieNameEmpty, Severity::Warning, {MessageArg("MOVIE")},
                    "MOVIE: no movie file is set");
        return false;
    }
    const std::string host = HostPathOfScriptPath(engine, movie.file_name);
    std::string why = "this backend cannot play movies";
    std::unique_ptr<MovieDecoder> decoder;
    SoundMixer* mixer = MixerOf(engine);
    if (engine.platform.movies != nullptr) {
        decoder =
            engine.platform.movies->Open(host, mixer != nullptr ? mixer->device_rate() : 0, why);
    }
    if (!decoder) {
        ReportError(engine, kMovieCannotPlay, Severity::Warning, {MessageArg("MOVIE")},
                    "movie " + host + ": " + why);
        return false;
    }
    auto playback = std::make_unique<MoviePlayback>();
    const MovieStreamInfo& info = decoder->Info();
    playback->decoder = std::move(decoder);
    playback->start_ms = engine.platform.clock.NowMs();
    playback->video_ended = !info.has_video;
    if (info.has_audio && mixer != nullptr) {
        playback->stream = mixer->AddStream(GainOfVolume(movie.volume));
        playback->sound_ended = false;
    }
    movie.playback = std::move(playback);
    movie.playing = true;
    movie.device_open = engine.settings.movie_backend != 1;
    movie.changed = true;
    LogLine(engine, "movie " + host + ": playing");
    return true;
}

void StopMovie(Engine& engine) {
    ReleasePlayback(engine);
    engine.movie->playing = false;
}

void CloseMovie(Engine& engine) {
    MovieState& movie = *engine.movie;
    ReleasePlayback(engine);
    movie.file_name.clear();
    movie.playing = false;
    movie.volume = kMovieFullVolume;
    movie.device_open = false;
}

void ApplyMovieVolume(Engine& engine) {
    MovieState& movie = *engine.movie;
    SoundMixer* mixer = MixerOf(engine);
    if (movie.playback && movie.playback->stream != 0 && mixer != nullptr) {
        mixer->SetStreamGain(movie.playback->stream, GainOfVolume(movie.volume));
    }
}

void UpdateMovie(Engine& engine) {
    MovieState& movie = *engine.movie;
    if (!movie.playback) {
        return;
    }
    if (movie.skip_with_advance && MessageAdvancePressed(engine)) {
        LogLine(engine, "movie " + movie.file_name + ": skipped");
        StopMovie(engine);
        return;
    }
    MoviePlayback& p = *movie.playback;
    const int64_t elapsed = ElapsedMs(engine, p);
    if (SoundMixer* mixer = MixerOf(engine); mixer != nullptr && p.stream != 0) {
        QueueSound(*mixer, p, elapsed);
    }
    while (!p.video_ended) {
        if (!p.have_pending) {
            int64_t stamp = 0;
            if (p.decoder->NextVideoFrame(stamp) != Status::Ok) {
                p.video_ended = true; // the end, or damage the decoder cannot get past
                break;
            }
            p.pending_pts_ms = stamp + p.stamp_shift_ms;
            if (std::abs(p.pending_pts_ms - p.last_pts_ms) > kMaxStampJumpMs) {
                const int64_t wanted = p.last_pts_ms + p.frame_period_ms;
                p.stamp_shift_ms += wanted - p.pending_pts_ms;
                p.pending_pts_ms = wanted;
            }
            p.have_pending = true;
        }
        if (p.pending_pts_ms > elapsed) {
            break;
        }
        if (p.frame_ready) {
            p.frame_period_ms =
                std::clamp<int64_t>(p.pending_pts_ms - p.last_pts_ms, 1, kMaxFramePeriodMs);
        }
        ConvertDueFrame(engine, p);
        p.last_pts_ms = p.pending_pts_ms;
        p.have_pending = false;
        movie.changed = true;
    }
    if (MovieFinished(engine, p, elapsed)) {
        LogLine(engine, "movie " + movie.file_name + ": ended");
        StopMovie(engine);
    }
}

MovieRect MovieScreenRect(const Engine& engine) {
    const MovieState& movie = *engine.movie;
    const DisplayState& display = engine.display;
    const int64_t design_width = engine.windows[0].design_width;
    const int64_t design_height = engine.windows[0].design_height;
    MovieRect area{display.picture_offset_x, display.picture_offset_y, display.scaled_width,
                   display.scaled_height};
    if (engine.settings.movie_backend != 1 &&
        display.full_screen_scaling == static_cast<int32_t>(FullScreenScaling::Fill) &&
        design_width > 0 && design_height > 0) {
        // The largest rectangle of the design's aspect ratio inside the client area, centred.
        const int64_t client_width = display.client_width;
        const int64_t client_height = display.client_height;
        const int64_t fitted_height = design_height * client_width / design_width;
        if (fitted_height <= client_height) {
            area = {0, (client_height - fitted_height) / 2, client_width, fitted_height};
        } else {
            const int64_t fitted_width = client_height * design_width / design_height;
            area = {(client_width - fitted_width) / 2, 0, fitted_width, client_height};
        }
    }
    // The position scales with the area as the size does, so the movie lands on the part of
    // the picture its design coordinates name at any window size.
    return {area.x + ScaledBy(movie.rect.x, area.width, design_width),
            area.y + ScaledBy(movie.rect.y, area.height, design_height),
            ScaledBy(movie.rect.width, area.width, design_width),
            ScaledBy(movie.rect.height, area.height, design_height)};
}

MovieRect MoviePictureRect(const Engine& engine) {
    const DisplayState& display = engine.display;
    const MovieRect screen = MovieScreenRect(engine);
    const int64_t design_width = engine.windows[0].design_width;
    const int64_t design_height = engine.windows[0].design_height;
    if (display.scaled_width <= 0 || display.scaled_height <= 0 ||
        (design_width == display.scaled_width && design_height == display.scaled_height)) {
        return {screen.x - display.picture_offset_x, screen.y - display.picture_offset_y,
                screen.width, screen.height};
    }
    return {ScaledBy(screen.x - display.picture_offset_x, design_width, display.scaled_width),
            ScaledBy(screen.y - display.picture_offset_y, design_height, display.scaled_height),
            ScaledBy(screen.width, design_width, display.scaled_width),
            ScaledBy(screen.height, design_height, display.scaled_height)};
}

bool TakeMovieChange(Engine& engine) {
    const bool changed = engine.movie->changed;
    engine.movie->changed = false;
    return changed;
}

const LayerRecord& MainScreenRecord(Engine& engine, const LayerRecord& root) {
    MovieState& movie = *engine.movie;
    if (!movie.playback || !root.HasPixels()) {
        return root;
    }
    LayerRecord& screen = movie.screen;
    PixelBuffer& picture = screen.picture;
    if (picture.width != root.picture.width || picture.height != root.picture.height ||
        picture.bytes.size() != root.picture.bytes.size()) {
        picture.width = root.picture.width;
        picture.height = root.picture.height;
    }
    picture.bytes = root.picture.bytes;
    picture.alpha_mark = root.picture.alpha_mark;
    const MoviePlayback& p = *movie.playback;
    const MovieRect place = MoviePictureRect(engine);
    if (p.frame_ready) {
        PasteFrame(picture, p.frame, p.frame_rect, place);
    } else {
        // Before its first frame the movie's area is black, as an empty video window is.
        const std::vector<uint8_t> black{0, 0, 0, 255};
        PasteFrame(picture, black, {0, 0, 1, 1}, place);
    }
    screen.presenter_rect = {0, 0, int64_t{picture.width} - 1, int64_t{picture.height} - 1};
    return screen;
}

const PixelBuffer& VisibleMainPicture(Engine& engine) {
    const NamedNode* root = engine.windows[0].root_layer;
    const LayerRecord* record = root != nullptr ? RecordOf(*root) : nullptr;
    if (record == nullptr) {
        return MainWindowPicture(engine);
    }
    return MainScreenRecord(engine, *record).picture;
}

int32_t MpegTypeOf(const uint8_t* bytes, std::size_t size) {
    if (size < 5 || bytes[0] != 0x00 || bytes[1] != 0x00 || bytes[2] != 0x01 || bytes[3] != 0xBA) {
        return 255;
    }
    if ((bytes[4] >> 4) == 0x2) {
        return 1;
    }
    return bytes[4] >= 0x40 && bytes[4] <= 0x7F ? 2 : 255;
}

} // namespace vx
