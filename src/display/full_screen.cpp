// Full screen: the display mode, the picture's fit, and the way back to the desktop.
#include "display/full_screen.h"

#include <string>

#include "core/engine.h"
#include "display/gpu_presenter.h"
#include "display/window_management.h"
#include "display/window_sizing.h"

namespace vx {

namespace {

// The window size after leaving full screen: the design size, cut to the monitor.
WindowSize WindowedClientSize(const Engine& engine) {
    // The design size is used rather than the current client size, so the windowed size after
    // leaving full screen does not depend on how full screen scaled the picture.
    const WindowSize design{engine.windows[0].design_width, engine.windows[0].design_height};
    const WindowSize monitor{engine.display.monitor_width, engine.display.monitor_height};
    // A design that fits the monitor both ways is returned as is; for example, 800 x 600 on a 1920
    // x 1080 monitor stays 800 x 600.
    if (design.width <= monitor.width && design.height <= monitor.height) {
        return design;
    }
    // Otherwise AspectClientSize fits the design into the monitor while keeping its shape, and
    // when it yields nothing the design size itself is used.
    return AspectClientSize(design, monitor, design).value_or(design);
}

void LeaveFullScreen(Engine& engine) {
    DisplayState& display = engine.display;
    Presenter& presenter = engine.platform.presenter;
    // Only IoFailure from the host is reported, and only as a warning; the windowed state below is
    // set up whatever the host answered.
    if (presenter.LeaveFullScreen(0) == Status::IoFailure) {
        ReportErrorPlain(engine, ErrorCode::DisplayModeRestoreFailed, Severity::Warning, {},
                         "the desktop display mode could not be restored");
    }
    display.full_screen = false;
    display.maximized = false;
    display.restore_pending = false;
    // The saved sizes are cleared because the windowed size is recomputed from the design size
    // here, not restored from what EnterFullScreen saved.
    display.saved_client_width = display.saved_client_height = 0;
    display.saved_scaled_width = display.saved_scaled_height = 0;
    // The monitor is re-read first, since WindowedClientSize cuts the design to the current
    // monitor_width and monitor_height.
    RefreshMainMonitor(engine);
    const WindowSize client = WindowedClientSize(engine);
    // When windowed, the client and scaled sizes are equal, because the picture is drawn filling
    // the client area.
    display.client_width = display.scaled_width = client.width;
    display.client_height = display.scaled_height = client.height;
    // The scaled picture is regrown to the new size before the picture is placed, the host window
    // is resized and the size limits are applied again.
    RegrowScaledPicture(engine, client.width, client.height);
    PlaceMainPictureWindowed(engine);
    presenter.SetClientSize(0, client.width, client.height);
    ApplyMainWindowLimits(engine);
}

// The full-screen size: with resolution changes the smallest mode of the monitor's shape that
// holds the picture, else the monitor itself. Empty (with the message shown) when resolution
// changes are on and the monitor offers no mode of that size at the desktop depth.
std::optional<DisplayMode> FullScreenMode(Engine& engine, const std::vector<DisplayMode>& modes) {
    const DisplayState& display = engine.display;
    const WindowSize monitor{display.monitor_width, display.monitor_height};
    const WindowSize design{engine.windows[0].design_width, engine.windows[0].design_height};
    // When ChooseFullScreenMode finds nothing, the target falls back to the monitor's own size.
    const WindowSize target =
        ChooseFullScreenMode(modes, monitor, design, display.desktop_bits).value_or(monitor);
    // The target must still appear in the list at exactly the desktop depth; a mode of the right
    // size at another depth does not match and leads to the message below.
    for (const DisplayMode& mode : modes) {
        if (mode.width == target.width && mode.height == target.height &&
            mode.bits_per_pixel == display.desktop_bits) {
            return mode;
        }
    }
    const MessageArg size[] = {MessageArg(target.width), MessageArg(target.height)};
    engine.platform.desktop.ShowMessageBox(
        SjisText(FormatMessage(engine.platform.desktop.Cp932FromUtf8(
                                   "PC環境が %d x %d 解像度でのフルスクリーンに対応していません。"),
                               size)),
        SjisText{}, MessageBoxButtons::Ok);
    LogLine(engine, "full screen: no display mode of " + std::to_string(target.width) + " x " +
                        std::to_string(target.height));
    // An empty result tells EnterFullScreen to give up and go back to windowed sizes.
    return std::nullopt;
}

void EnterFullScreen(Engine& engine) {
    DisplayState& display = engine.display;
    Presenter& presenter = engine.platform.presenter;
    // The monitor is refreshed first so that monitor_index and the monitor size describe the
    // monitor that holds the window now.
    RefreshMainMonitor(engine);
    // The current sizes are saved before the client size is overwritten below.
    display.saved_client_width = display.client_width;
    display.saved_client_height = display.client_height;
    display.saved_scaled_width = display.scaled_width;
    display.saved_scaled_height = display.scaled_height;

    FullScreenRequest request;
    request.monitor = display.monitor_index;
    // Without resolution changes the client takes the monitor's size and the host keeps its
    // display mode.
    WindowSize client{display.monitor_width, display.monitor_height};
    if (display.change_resolution) {
        const auto mode = FullScreenMode(engine, presenter.DisplayModes(display.monitor_index));
        if (!mode) {
            // LeaveFullScreen runs even though full_screen was never set, which resets every size
            // to the windowed one.
            LeaveFullScreen(engine);
            return;
        }
        request.change_mode = true;
        request.mode = *mode;
        client = {mode->width, mode->height};
    }
    // full_screen and the client size are set before FitMainPicture, so the fit works from the
    // full-screen size.
    display.full_screen = true;
    display.client_width = client.width;
    display.client_height = client.height;
    FitMainPicture(engine);
    // All size limits are removed for full screen; LeaveFullScreen puts them back through
    // ApplyMainWindowLimits.
    presenter.SetSizeLimits(0, 0, 0, 0, 0);
    if (presenter.EnterFullScreen(0, request) != Status::Ok) {
        ReportErrorPlain(engine, ErrorCode::DisplayModeChangeFailed, Severity::Warning, {},
                         "the host refused full screen at " + std::to_string(client.width) + " x " +
                             std::to_string(client.height));
        LeaveFullScreen(engine);
        return;
    }
    // frame_added is cleared only when the host accepted full screen.
    display.frame_added = false;
}

} // namespace

int32_t SetFullScreen(Engine& engine, bool on) {
    // Nothing changes when the requested state is already set, or when the main window is not
    // open; status becomes 1 only once CreateMainWindow has created it.
    if (engine.display.full_screen == on || engine.windows[0].status != 1) {
        return 0;
    }
    // The rebuild is requested before the switch because the window's size changes; it does
    // nothing while the GPU renderer is inactive.
    RequestGpuRebuild(engine);
    if (on) {
        EnterFullScreen(engine);
    } else {
        LeaveFullScreen(engine);
    }
    // 1 is returned even when entering failed and the window went back to windowed.
    return 1;
}

} // namespace vx
