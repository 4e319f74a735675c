// Window sizing arithmetic.
#include "display/window_sizing.h"

#include <algorithm>
#include <cstdlib>

namespace vx {

namespace {

// Converts toward zero, so 2.9 gives 2 and -2.9 gives -2; the size limits below use it and so
// never round up past the monitor.
int32_t Truncate(double value) {
    return static_cast<int32_t>(value);
}

int32_t RoundHalfUp(double value) {
    return static_cast<int32_t>(value + 0.5);
}

} // namespace

double AspectRatio(int32_t design_width, int32_t design_height) {
    // A non-positive height would divide by zero below, so the square ratio stands in.
    if (design_height <= 0) {
        return 1.0;
    }
    return static_cast<double>(design_width) / design_height;
}

WindowRect KeepAspectWhileSizing(WindowRect proposed, SizingEdge edge, WindowSize frame,
                                 WindowSize design) {
    const double ratio = AspectRatio(design.width, design.height);
    const int32_t client_width = proposed.right - proposed.left - frame.width;
    const int32_t client_height = proposed.bottom - proposed.top - frame.height;
    // dw is how far the client width is from the width the current height implies, and dh the
    // reverse. Example: design 640x480 (ratio 4/3), client 800x500: dw = 667 - 800 = -133, dh =
    // 600 - 500 = 100.
    const int32_t dw = RoundHalfUp(client_height * ratio) - client_width;
    const int32_t dh = RoundHalfUp(client_width / ratio) - client_height;
    WindowRect r = proposed;
    // A side drag keeps the dragged axis and corrects the other one (Right in the example above
    // gives bottom += 100, a client of 800x600). A corner grows the width when it falls short (dw
    // > 0), otherwise it moves the height by dh. Left and top corners move the left or top edge,
    // so the edges opposite the drag stay put.
    switch (edge) {
    case SizingEdge::Left:
    case SizingEdge::Right:
        r.bottom += dh;
        break;
    case SizingEdge::Top:
    case SizingEdge::Bottom:
        r.right += dw;
        break;
    case SizingEdge::TopLeft:
        if (dw > 0) {
            r.left -= dw;
        } else {
            r.top -= dh;
        }
        break;
    case SizingEdge::TopRight:
        if (dw > 0) {
            r.right += dw;
        } else {
            r.top -= dh;
        }
        break;
    case SizingEdge::BottomLeft:
        if (dw > 0) {
            r.left -= dw;
        } else {
            r.bottom += dh;
        }
        break;
    case SizingEdge::BottomRight:
        if (dw > 0) {
            r.right += dw;
        } else {
            r.bottom += dh;
        }
        break;
    }
    return r;
}

SizingEdge SizingEdgeOfChange(WindowSize before, WindowSize after) {
    // The differences are taken in 64 bits, so extreme sizes cannot overflow.
    const int64_t dw = std::abs(int64_t{after.width} - before.width);
    const int64_t dh = std::abs(int64_t{after.height} - before.height);
    // Checked first, so an unchanged size reports Right.
    if (dh == 0) {
        return SizingEdge::Right;
    }
    if (dw == 0) {
        return SizingEdge::Bottom;
    }
    // Compare dw / before.width with dh / before.height without dividing.
    const int64_t width_share = dw * std::max<int64_t>(before.height, 1);
    const int64_t height_share = dh * std::max<int64_t>(before.width, 1);
    // A tie goes to Right. Example: 800x600 to 880x630 gives 80 x 600 = 48000 against 30 x 800 =
    // 24000, so Right.
    return width_share >= height_share ? SizingEdge::Right : SizingEdge::Bottom;
}

std::optional<TrackSizes> MainWindowTrackSizes(WindowSize design, WindowSize monitor,
                                               WindowSize frame) {
    if (frame.width < 0 || frame.height < 0) {
        return std::nullopt;
    }
    const double ratio = AspectRatio(design.width, design.height);
    int32_t max_width = monitor.width;
    // Fits the ratio into the monitor. Example: 1920x1080 at 4/3: 1920 / 1.333 = 1440 is over
    // 1080, so the largest client is 1440x1080.
    int32_t max_height = Truncate(monitor.width / ratio);
    if (monitor.width / ratio > monitor.height) {
        max_width = Truncate(ratio * monitor.height);
        max_height = monitor.height;
    }
    const int32_t m = std::min(max_width, max_height);
    // The smallest client takes a quarter of the smaller design side: 640x480 gives g = 120, a
    // 160x120 client plus the frame.
    const int32_t g = std::min(design.width, design.height) / 4;
    TrackSizes sizes;
    sizes.minimum = {Truncate(ratio * g + frame.width), g + frame.height};
    sizes.maximum = {Truncate(ratio * m + frame.width), m + frame.height};
    return sizes;
}

std::optional<WindowSize> AspectClientSize(WindowSize available, WindowSize monitor,
                                           WindowSize design) {
    const double ratio = AspectRatio(design.width, design.height);
    const int32_t w = std::min(available.width, monitor.width);
    const int32_t h = std::min(available.height, monitor.height);
    // A zero height counts as a square area, so the width branch is not taken by division by zero.
    const double shape = h == 0 ? 1.0 : static_cast<double>(w) / h;
    // Example: 1000x600 available at 4/3 is wider (1.667), so the width is cut to 800 and the
    // result is 800x600.
    if (shape > ratio) {
        const int32_t width = RoundHalfUp(ratio * h);
        if (width <= 0) {
            return std::nullopt;
        }
        return WindowSize{width, h};
    }
    const int32_t height = RoundHalfUp(w / ratio);
    if (height <= 0) {
        return std::nullopt;
    }
    return WindowSize{w, height};
}

std::optional<FullScreenScaling> FullScreenScalingOfSetting(uint32_t stored) {
    switch (stored) {
    case 0:
        return FullScreenScaling::Letterbox;
    case 1:
        return FullScreenScaling::Fill;
    case 2:
        return FullScreenScaling::Stretch;
    case 3:
        return FullScreenScaling::None;
    default:
        return std::nullopt;
    }
}

FitResult FitPicture(WindowSize design, WindowSize client, int32_t scaling, bool maximized_windowed,
                     WindowSize monitor, FitResult previous) {
    const double width_for_ratio = design.width == 0 ? 1.0 : design.width;
    // True when the client is at least as wide as the design shape. Example: design 640x480,
    // client 1920x1080: 480 x 1920 / 640 = 1440, and 1080 <= 1440.
    const bool client_wider =
        client.height <= static_cast<double>(design.height) * client.width / width_for_ratio;
    auto fit_height = [&] {
        const int32_t width =
            design.height == 0
                ? client.height
                : static_cast<int32_t>(int64_t{design.width} * client.height / design.height);
        return FitResult{{width, client.height}, PictureFit::FitHeight};
    };
    auto fit_width = [&] {
        const int32_t height =
            design.width == 0
                ? client.width
                : static_cast<int32_t>(int64_t{design.height} * client.width / design.width);
        return FitResult{{client.width, height}, PictureFit::FitWidth};
    };
    FitResult result = previous;
    // Letterbox fits the tighter side: the example gives 1440x1080, FitHeight. Fill fits the
    // looser side and overflows: 1920x1440, FitWidth.
    if (scaling == static_cast<int32_t>(FullScreenScaling::Letterbox) || maximized_windowed) {
        result = client_wider ? fit_height() : fit_width();
    } else if (scaling == static_cast<int32_t>(FullScreenScaling::Fill)) {
        result = client_wider ? fit_width() : fit_height();
    } else if (scaling == static_cast<int32_t>(FullScreenScaling::Stretch)) {
        result = {client, PictureFit::Stretched};
    } else if (scaling == static_cast<int32_t>(FullScreenScaling::None)) {
        result = {design, PictureFit::Centred};
    }
    // A filled picture overflows the client on purpose; it is never capped.
    if (scaling != static_cast<int32_t>(FullScreenScaling::Fill) &&
        (result.scaled.width > monitor.width || result.scaled.height > monitor.height)) {
        result.scaled = {monitor.width / 2, monitor.height / 2};
    }
    return result;
}

WindowSize PictureOffset(WindowSize client, WindowSize scaled) {
    // Integer halves truncate toward zero; the fill example gives (1080 - 1440) / 2 = -180 for the
    // top.
    return {(client.width - scaled.width) / 2, (client.height - scaled.height) / 2};
}

std::optional<WindowSize> ChooseFullScreenMode(const std::vector<DisplayMode>& modes,
                                               WindowSize monitor, WindowSize design,
                                               int32_t bits_per_pixel) {
    if (monitor.height <= 0) {
        return std::nullopt;
    }
    // The shape is compared as per-mille integers, so 1920x1080 and 1280x720 both give 1777 and
    // match.
    const int64_t shape = int64_t{monitor.width} * 1000 / monitor.height;
    std::optional<WindowSize> best;
    for (const DisplayMode& mode : modes) {
        if (mode.height <= 0 || int64_t{mode.width} * 1000 / mode.height != shape ||
            mode.width < design.width || mode.height < design.height ||
            mode.bits_per_pixel != bits_per_pixel) {
            continue;
        }
        // The first qualifying mode is kept until one is smaller on both sides, so the list order
        // matters. Example: 1920x1080, 1280x720, 1600x900 for a 1280x720 design gives 1280x720.
        if (!best || (mode.width < best->width && mode.height < best->height)) {
            best = WindowSize{mode.width, mode.height};
        }
    }
    return best;
}

std::optional<WindowSize> ClientSizeForDisplayWidth(int32_t width, int32_t monitor_width,
                                                    WindowSize design) {
    if (design.width == 0) {
        return std::nullopt;
    }
    // Only the requested side is capped; the other side follows the ratio with integer truncation.
    // Example: 2000 on a 1920 monitor with a 640x480 design gives 1920x1440.
    const int32_t client_width = std::min(width, monitor_width);
    return WindowSize{client_width,
                      static_cast<int32_t>(int64_t{client_width} * design.height / design.width)};
}

std::optional<WindowSize> ClientSizeForDisplayHeight(int32_t height, int32_t monitor_height,
                                                     WindowSize design) {
    if (design.height == 0) {
        return std::nullopt;
    }
    const int32_t client_height = std::min(height, monitor_height);
    return WindowSize{static_cast<int32_t>(int64_t{client_height} * design.width / design.height),
                      client_height};
}

WindowSize CentredPosition(WindowRect work_area, WindowSize outer) {
    const int32_t work_width = work_area.right - work_area.left;
    const int32_t work_height = work_area.bottom - work_area.top;
    // Each half is truncated on its own. Example: a 0,0 to 1920,1040 work area and an 801x601
    // window give 960 - 400 = 560 and 520 - 300 = 220.
    return {work_width / 2 + work_area.left - outer.width / 2,
            work_height / 2 + work_area.top - outer.height / 2};
}

} // namespace vx
