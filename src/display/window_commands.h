// The window commands: WINDOW opens sub-windows and sets every window property, WINDOW_HIDE
// hides a sub-window, WINDOW_GET reads a property back.
//
// The handlers take their parameters as plain records so the argument fetcher's binding stays
// a few lines; what they need of the layer tree comes through WindowLayers.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/sjis_text.h"
#include "platform/platform.h"

namespace vx {

struct Engine;
struct PixelBuffer;

// Parameters of WINDOW by position; all but the window number are optional.
struct WindowCommandParams {
    int32_t window = 0;                      // 0
    std::optional<SjisText> title;           // 1
    std::optional<int32_t> alpha;            // 2
    std::optional<int32_t> shown;            // 3
    std::optional<int32_t> x;                // 4
    std::optional<int32_t> y;                // 5
    std::optional<int32_t> z_order;          // 6
    std::optional<int32_t> width;            // 7
    std::optional<int32_t> height;           // 8
    std::optional<int32_t> display_width;    // 9
    std::optional<int32_t> display_height;   // 10
    std::optional<int32_t> foreground;       // 11
    std::optional<int32_t> maximize_box;     // 12
    std::optional<int32_t> full_screen;      // 13
    std::optional<int32_t> minimized;        // 14
    std::optional<int32_t> maximize_toggle;  // 15
    std::optional<int32_t> maximize_allowed; // 16
    std::optional<int32_t> minimize_allowed; // 17
    std::optional<int32_t> close_mode;       // 18
    std::optional<int32_t> flash_count;      // 19
    std::optional<int32_t> flash_interval;   // 20
    std::optional<SjisText> root_layer;      // 21
    std::optional<SjisText> menu;            // 22
    std::optional<SjisText> region_layer;    // 23
    std::optional<SjisText> hit_layer;       // 24
    std::optional<int32_t> resizable;        // 25
};

// What the window commands ask of the layer tree.
class WindowLayers {
public:
    virtual ~WindowLayers() = default;
    // The picture of the layer at `path`; null when no layer has that path.
    virtual const PixelBuffer* Picture(const SjisText& path) = 0;
    // Makes the layer the window's root (screen) layer; false when it does not exist.
    virtual bool MakeRoot(int32_t window, const SjisText& path) = 0;
    // Marks the whole picture of the window's root layer changed.
    virtual void InvalidateRoot(int32_t window) = 0;
    // The name as an absolute path, so that a later change of the current layer folder does
    // not change which layer it means; the name itself when no layer has it.
    virtual SjisText Canonical(const SjisText& path) { return path; }
};

// WINDOW. Returns the command result: 0 done, 1 ended early (a window shape that could not be
// made). Errors are reported here: 101310, 101320, 101250.
int32_t ApplyWindowCommand(Engine& engine, WindowLayers& layers, const WindowCommandParams& params);

// WINDOW_HIDE. Window 0 gives 101330.
int32_t HideSubWindow(Engine& engine, int32_t window);

// WINDOW_GET selectors by parameter position; the first of kWindowGetOrder that is given wins.
inline constexpr int32_t kWindowGetOrder[] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 14, 17};

// The first selector given (positions 2..17, `given[p]` true when parameter p is present);
// 0 when none is.
int32_t FirstWindowGetSelector(const bool (&given)[18]);

// What WINDOW_GET stores.
struct WindowGetValue {
    enum class Kind : uint8_t {
        Nothing, // nothing is stored
        Number,  // any variable type: the number, converted
        Flag,    // integer or real only; a text variable is error 101140
        Text,    // text variables only; others are left alone
        Cleared, // the window is not open: 0, 0.0 or the empty text whatever the type
    };
    Kind kind = Kind::Nothing;
    int64_t number = 0;
    SjisText text;
};

// WINDOW_GET for one selector (a parameter position, 0 for none).
WindowGetValue QueryWindow(Engine& engine, int32_t window, int32_t selector);

// A window shape from a picture: each maximal run of pixels that are not black (blue, green
// and red not all 0; alpha ignored) becomes one rectangle, row by row. Empty when more than
// 1999 rectangles would be needed.
std::optional<std::vector<ShapeRun>> ShapeOfPicture(const PixelBuffer& picture);

// Whether a left click on this hit-layer pixel (blue, green, red, alpha bytes) starts
// dragging the window: any colour but black, whatever the alpha.
bool HitPixelStartsDrag(const uint8_t* bgra);

// The hit-layer test of a left click in a window, given the hit layer's picture and its
// absolute origin in the window's picture: records the press for the scripts and lets the
// host drag the window. True when a drag started.
bool TryHitLayerDrag(Engine& engine, int32_t window, const PixelBuffer& hit_picture,
                     int32_t origin_x, int32_t origin_y);

} // namespace vx
