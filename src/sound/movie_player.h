// Movie playback: the decoder driven from the frame step, sound into the mixer, and the
// picture laid over the main window's picture where the movie's rectangle falls.
//
// Everything runs on the thread that runs the frame step. Frames are due by their time stamps
// against the engine's clock since the play (the virtual clock in headless runs, so frames and
// sound come out the same in every run); sound is decoded a little ahead into a mixer stream.
#pragma once

#include <cstdint>

#include "sound/movie_state.h"

namespace vx {

struct Engine;
struct PixelBuffer;

// The movie state with its rectangle's defaults (the main window's design size) in place.
MovieState& MovieOf(Engine& engine);

// Starts playing the current file from its start. False after a reported error (101510 for
// an empty name, 101520 when the file cannot be played); nothing plays then.
[[nodiscard]] bool PlayMovie(Engine& engine);
// Stops playback; the picture under the movie shows again. The file stays set.
void StopMovie(Engine& engine);
// Stops, forgets the file and sets the volume back to 256 (MOVIE_CLOSE, shutdown).
void CloseMovie(Engine& engine);
// Applies the movie volume to the playing sound.
void ApplyMovieVolume(Engine& engine);

// Frame step, after the script pass: shows the frames that are due, keeps the sound queued
// ahead and ends the movie when both streams have ended.
void UpdateMovie(Engine& engine);

// The movie's rectangle in the main window's client area, by the back-end setting's rule.
MovieRect MovieScreenRect(const Engine& engine);
// The same rectangle in the main window's picture (design coordinates).
MovieRect MoviePictureRect(const Engine& engine);

// True (once) when the overlay changed since this was last asked: the main window is to be
// presented again even though its layers did not change.
bool TakeMovieChange(Engine& engine);
// What the main window shows: `root` itself while no movie is on screen, else a copy of its
// picture with the movie pasted in (kept in the movie state).
const LayerRecord& MainScreenRecord(Engine& engine, const LayerRecord& root);
// The main window's whole visible picture at design size, the movie included.
const PixelBuffer& VisibleMainPicture(Engine& engine);

// The MPEG type of a file's first bytes: 1 MPEG-1 program stream, 2 MPEG-2 program stream,
// 255 anything else.
int32_t MpegTypeOf(const uint8_t* bytes, std::size_t size);

} // namespace vx
