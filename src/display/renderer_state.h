// The GPU renderer's engine-side state (drawing mode, fallback, rebuild requests).
#pragma once

#include <atomic>
#include <cstdint>

namespace vx {

// The command line's choice of renderer, over the settings file's drawing mode.
enum class RendererChoice : uint8_t {
    Settings, // the drawing mode of vxcfg.dat
    Cpu,      // the software renderer (with smoothing unless the settings turn it off)
    Gl,       // the GPU renderer (the bicubic effect unless the settings pick the other)
};

// Drawing modes: 3 and 2 are the GPU renderer's bicubic and sharpened bilinear effects;
// 1 and 0 the software renderer with and without smoothing.
inline constexpr int32_t kDrawingModeBicubic = 3;
inline constexpr int32_t kDrawingModeSharpBilinear = 2;

struct RendererState {
    int32_t drawing_mode = kDrawingModeBicubic; // after the command line's choice
    RendererChoice choice = RendererChoice::Settings;
    bool vertical_sync = false; // present on the display's refresh (no tearing)
    int32_t texture_width = 0;  // TW x TH, fixed at start-up from the game size
    int32_t texture_height = 0;
    // The flags below are read by the thread that draws (the frame thread in threaded mode)
    // and set by the main thread's window handling.
    std::atomic<bool> active{false};          // the GPU renderer presents the main window
    std::atomic<bool> fallen_back{false};     // it failed: software drawing for the rest of the run
    std::atomic<bool> rebuild_request{false}; // consumed by the next draw
    // Set while a movie plays over the picture: the picture is uploaded but neither drawn
    // nor presented.
    std::atomic<bool> movie_over_picture{false};
    bool drawn = false; // a picture was drawn this frame and waits for the present
};

} // namespace vx
