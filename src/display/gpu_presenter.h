// Hands the main window's picture to the GPU renderer, and falls back to the software renderer
// for good when it fails.
#pragma once

#include <cstdint>

#include "platform/gpu_renderer.h"

namespace vx {

struct DisplayState;
struct Engine;
struct LayerRecord;

// The picture texture's side for a game side: the smallest of 256, 512, 1024, 2048 and 4096
// that holds it, 4096 for anything larger.
int32_t PictureTextureSize(int32_t game_side);

// Where the main window's W x H picture, held in a TW x TH texture, is drawn: windowed the
// quad's right edge lies at scaled width x TW / W so that W texels cover the scaled width;
// full screen and maximized by the picture's fit.
GpuQuad MainPictureQuad(const DisplayState& display, int32_t picture_width, int32_t picture_height,
                        int32_t texture_width, int32_t texture_height);

// Start-up: settles the drawing mode (settings file, then the command line) and starts the GPU
// renderer when a GPU mode is chosen and the backend has one. A renderer that cannot draw
// leaves the software renderer in charge with a message; there is no hard failure.
void StartGpuRenderer(Engine& engine);

// True while the GPU renderer presents the main window.
bool GpuDrawing(const Engine& engine);

// The main window's transfer of `picture` (the root layer's picture, or a copy with menus
// over it, which is uploaded whole). False when the software renderer is to do it (no GPU
// drawing, or the GPU renderer failed just now and drawing moved to the CPU for good).
bool TransferWithGpu(Engine& engine, const LayerRecord& root, const PixelBuffer& picture);

// Paints the main window black (it was hidden). False when the GPU does not draw it.
bool PaintBlackWithGpu(Engine& engine);

// Frame step, present: shows the frame drawn by the transfer, or draws and shows the picture
// again when the window system lost it. Nothing while a movie covers the picture.
void PresentGpuFrame(Engine& engine);

// The drawable changed (maximize, restore, full screen, another monitor, a size set by a
// command, the window-size reset): the next draw rebuilds first. Nothing without GPU drawing.
void RequestGpuRebuild(Engine& engine);

// The movie player's hook: while on, the picture is uploaded but neither drawn nor presented.
void SetMovieOverPicture(Engine& engine, bool on);

// Shutdown: releases the GPU renderer if it is in use.
void ReleaseGpuRenderer(Engine& engine);

} // namespace vx
