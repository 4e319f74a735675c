// Game window records, the display state they share, and creating the main window.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/sjis_text.h"
#include "core/status.h"
#include "layers/pixel_buffer.h"

namespace vx {

struct Engine;
struct NamedNode;

inline constexpr int32_t kGameWindowCount = 4;

// How a window's close button behaves.
enum class CloseMode : int8_t {
    ReportOnly = 0,
    Confirm = 1, // ask, then quit (the default)
    Quit = 2,
    CloseWindowOnly = 3,
};

struct GameWindow {
    int32_t index = 0;        // slot 0..3; 0 is the main window
    int32_t design_width = 0; // size of the window's picture (the root layer's size)
    int32_t design_height = 0;
    bool shown = false; // the window is to be visible; hidden windows are painted black
    CloseMode close_mode = CloseMode::Confirm;
    bool maximize_allowed = true;
    bool minimize_allowed = true;
    bool painted = false;
    bool active = false; // focused and not minimised
    bool minimized = false;
    bool maximize_requested = false; // the engine asked the host; not the user's button
    bool minimize_requested = false;
    bool refusing_maximize = false; // a refused maximize is being undone: sizes are passing
    int32_t mouse_x = 0;            // mouse position in picture coordinates
    int32_t mouse_y = 0;
    bool mouse_outside_game = true;   // outside the picture
    bool mouse_outside_window = true; // outside the picture and its letterbox margins
    // Properties the window command sets and reads back.
    SjisText title;
    int32_t alpha = 256; // kept for the scripts; it does not change how the window shows
    int32_t x = 0;       // outer top-left corner as last set or read
    int32_t y = 0;
    int32_t input_width = 0; // input rectangle (0, 0, width, height)
    int32_t input_height = 0;
    bool resizable = false; // sub-windows; the main window follows the configuration
    bool maximize_box = true;
    SjisText menu_name;
    SjisText hit_layer;              // empty: no hit-layer dragging
    int32_t status = -1;             // -1 while the slot's window is not open, 1 once open
    NamedNode* root_layer = nullptr; // the window's screen layer; its picture is shown
};

struct DisplayState {
    int32_t client_width = 0; // current client size of the main window
    int32_t client_height = 0;
    int32_t scaled_width = 0; // size the picture is drawn at in the main window
    int32_t scaled_height = 0;
    int32_t picture_offset_x = 0;
    int32_t picture_offset_y = 0;
    int32_t desktop_width = 0; // queried once at start-up
    int32_t desktop_height = 0;
    int32_t desktop_bits = 32;
    int32_t desktop_refresh_hz = 60; // -1 when below 60
    int32_t monitor_width = 0;
    int32_t monitor_height = 0;
    bool full_screen = false;
    bool maximized = false;
    bool drawing_suspended = false;
    bool suspended = false;  // the display-mode switch paused the engine
    PixelBuffer work_buffer; // 32-bit picture of the client size
    // The main window's picture scaled to scaled_width x scaled_height by the software
    // renderer when the window does not show it at its design size.
    PixelBuffer scaled_picture;
    bool gpu_drawing = false;        // the GPU renderer presents the main window
    bool smoothing = true;           // bilinear rather than nearest-neighbour scaling
    bool simd_drawing = true;        // SSE drawing switch: bilinear scaling on the pixel workers
    int32_t full_screen_scaling = 1; // 0 lets the host stretch; 1..3 the engine scales

    // Window management and full screen.
    int32_t monitor_index = 0;      // monitor holding the main window
    int32_t picture_fit = 0;        // PictureFit of the last fit (full screen, maximized)
    bool change_resolution = false; // full screen picks the smallest suitable display mode
    bool start_full_screen = false; // enter full screen at start-up
    bool report_caption_double_click = false;
    int32_t saved_client_width = 0; // sizes before maximize or full screen
    int32_t saved_client_height = 0;
    int32_t saved_scaled_width = 0;
    int32_t saved_scaled_height = 0;
    bool restore_pending = false; // a restore was accepted; the next size change finishes it
    bool frame_added = false;     // the sizing frame was added only to maximize
    bool centre_request = false;  // keep the client area in place on the next size change
    int32_t centre_frame_width = 0;
    int32_t centre_frame_height = 0;
    int32_t style_reset_countdown = 0; // frames until a temporarily added frame goes again
    bool shape_unsupported_logged = false;
};

// Fills the four records with their defaults (start-up step 14).
void InitGameWindows(Engine& engine);

// Sizes the main window from the configuration and desktop, allocates the work buffer and
// creates the hidden main window (start-up steps 16 and 17). False ends start-up.
[[nodiscard]] bool CreateMainWindow(Engine& engine);

// The main window's composed picture at its design size: the pixels of its root layer
// (an empty picture before the layer tree exists).
const PixelBuffer& MainWindowPicture(const Engine& engine);

} // namespace vx
