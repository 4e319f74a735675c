// Window sizing arithmetic: the game's aspect ratio while sizing, size limits, the picture's
// fit inside a full-screen or maximized window, and the choice of a full-screen display mode.
//
// Pure functions over sizes, so every rounding rule can be checked without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace vx {

struct WindowSize {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// A window rectangle in screen coordinates, right and bottom exclusive.
struct WindowRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// The edge or corner the user drags.
enum class SizingEdge : uint8_t {
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// Design width / design height; 1.0 when the height is not positive.
double AspectRatio(int32_t design_width, int32_t design_height);

// Adjusts a proposed window rectangle so that its client area keeps the design aspect ratio,
// moving the edge that the dragged edge or corner implies. `frame` is the outer size minus
// the client size.
WindowRect KeepAspectWhileSizing(WindowRect proposed, SizingEdge edge, WindowSize frame,
                                 WindowSize design);

// A window system that reports only the new size: the edge that best explains the change
// from `before` to `after`. One axis changed: that side. Both: the axis that grew (or shrank)
// more in proportion leads and the other follows, as a side drag would.
SizingEdge SizingEdgeOfChange(WindowSize before, WindowSize after);

// The smallest and largest outer window sizes while sizing the main window.
struct TrackSizes {
    WindowSize minimum;
    WindowSize maximum;
    friend bool operator==(const TrackSizes&, const TrackSizes&) = default;
};

// Size limits for the main window: the largest aspect-correct client size on the monitor and
// a quarter of the smaller design side as the smallest. Empty when a frame size is negative.
std::optional<TrackSizes> MainWindowTrackSizes(WindowSize design, WindowSize monitor,
                                               WindowSize frame);

// The client size a resized main window settles on: the available client area capped at the
// monitor, then cut to the design aspect ratio. A dimension that would not be positive keeps
// the available value and the result is empty.
std::optional<WindowSize> AspectClientSize(WindowSize available, WindowSize monitor,
                                           WindowSize design);

// How the picture is placed in a full-screen or maximized window.
enum class PictureFit : int32_t {
    Centred = 0,   // 1:1 in the middle
    FitWidth = 1,  // scaled to the client width
    FitHeight = 2, // scaled to the client height
    Stretched = 3, // scaled to the whole client area
};

// The full-screen scaling setting as the engine keeps it. The settings file stores 0
// letterbox, 1 fill, 2 stretch, 3 none; inside they are 1, 2, 3 and 0.
enum class FullScreenScaling : int32_t {
    None = 0,
    Letterbox = 1,
    Fill = 2,
    Stretch = 3,
};

// The internal scaling value of a settings-file word; empty for a value that selects nothing.
std::optional<FullScreenScaling> FullScreenScalingOfSetting(uint32_t stored);

struct FitResult {
    WindowSize scaled;
    PictureFit fit = PictureFit::Centred;
    friend bool operator==(const FitResult&, const FitResult&) = default;
};

// The scaled size and fit for a picture of `design` in a client area of `client`. A maximized
// window (not full screen) always letterboxes. `scaling` values outside 0..3 keep `previous`.
// Except for fill, a scaled size larger than the monitor becomes half the monitor.
FitResult FitPicture(WindowSize design, WindowSize client, int32_t scaling, bool maximized_windowed,
                     WindowSize monitor, FitResult previous);

// Where the scaled picture's top-left corner lies in the client area; negative when the
// picture overflows (fill).
WindowSize PictureOffset(WindowSize client, WindowSize scaled);

// The full-screen resolution when the resolution may change: the smallest listed mode with
// the monitor's shape (width x 1000 / height, integer), at least the design size and of the
// desktop depth. A mode replaces the best so far only when both its sides are smaller. Empty
// when no mode qualifies (full screen then keeps the monitor's size).
std::optional<WindowSize> ChooseFullScreenMode(const std::vector<DisplayMode>& modes,
                                               WindowSize monitor, WindowSize design,
                                               int32_t bits_per_pixel);

// Client size for a requested display width (or height): the value capped at the monitor and
// the other side from the design ratio. Empty when the design side it divides by is 0.
std::optional<WindowSize> ClientSizeForDisplayWidth(int32_t width, int32_t monitor_width,
                                                    WindowSize design);
std::optional<WindowSize> ClientSizeForDisplayHeight(int32_t height, int32_t monitor_height,
                                                     WindowSize design);

// Where a window of outer size `outer` is centred in a work area (integer halves truncated).
WindowSize CentredPosition(WindowRect work_area, WindowSize outer);

} // namespace vx
