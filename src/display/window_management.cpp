// Keeping the display state in step with the host's windows.
#include "display/window_management.h"

#include <string>

#include "core/engine.h"
#include "display/gpu_presenter.h"
#include "display/window_sizing.h"

namespace vx {

namespace {

WindowSize DesignOf(const GameWindow& window) {
    return {window.design_width, window.design_height};
}

WindowSize MonitorOf(const DisplayState& display) {
    return {display.monitor_width, display.monitor_height};
}

void SetClientAndScaled(DisplayState& display, WindowSize client, WindowSize scaled) {
    display.client_width = client.width;
    display.client_height = client.height;
    display.scaled_width = scaled.width;
    display.scaled_height = scaled.height;
}

// A window system that was asked by the engine reports the change like a user's; these
// flags tell the two apart so the engine's own requests are not recorded as button presses.
bool TakeEngineRequest(bool& flag) {
    // Returns the flag and clears it, so one engine request accounts for exactly one following
    // host event.
    const bool was = flag;
    flag = false;
    return was;
}

void EnterMaximized(Engine& engine) {
    DisplayState& display = engine.display;
    display.maximized = true;
    // The windowed sizes are saved first, so LeaveMaximized can go back to them.
    display.saved_client_width = display.client_width;
    display.saved_client_height = display.client_height;
    display.saved_scaled_width = display.scaled_width;
    display.saved_scaled_height = display.scaled_height;
    RequestGpuRebuild(engine);
    // A maximized window fills the monitor whatever the aspect ratio.
    engine.platform.presenter.SetSizeLimits(0, 0, 0, 0, 0);
}

void LeaveMaximized(Engine& engine) {
    DisplayState& display = engine.display;
    GameWindow& main = engine.windows[0];
    // Clears the restore_pending flag that OnWindowRestored sets before calling here.
    display.restore_pending = false;
    display.maximized = false;
    // The sizing frame is taken away only if it was added for maximizing and the configuration
    // does not make the window resizable anyway.
    if (display.frame_added) {
        display.frame_added = false;
        if (!engine.config.resizable) {
            engine.platform.presenter.SetResizable(0, false);
        }
    }
    WindowSize client{display.saved_client_width, display.saved_client_height};
    WindowSize scaled{display.saved_scaled_width, display.saved_scaled_height};
    // When no usable size was saved (zero or negative), both sizes fall back to window 0's design
    // size.
    if (client.width <= 0 || client.height <= 0) {
        client = scaled = DesignOf(main);
    }
    SetClientAndScaled(display, client, scaled);
    // The saved sizes are zeroed, so a later leave without a fresh enter falls back to the design
    // size.
    display.saved_client_width = display.saved_client_height = 0;
    display.saved_scaled_width = display.saved_scaled_height = 0;
    // The buffer is regrown to the restored size before the picture is placed. Limits are applied
    // after maximized is cleared, since ApplyMainWindowLimits does nothing while it is set.
    RegrowScaledPicture(engine, scaled.width, scaled.height);
    PlaceMainPictureWindowed(engine);
    ApplyMainWindowLimits(engine);
    RequestGpuRebuild(engine);
}

// The user sized the windowed main window: keep the aspect ratio by the side that moved,
// cap at the monitor, and send the window back to the corrected size when it differs.
void ResizeWindowedMain(Engine& engine, WindowSize reported) {
    DisplayState& display = engine.display;
    const WindowSize before{display.client_width, display.client_height};
    // A report equal to the current client size returns at once, so a later report of the size set
    // at the end causes no further work.
    if (reported == before) {
        return;
    }
    const WindowSize design = DesignOf(engine.windows[0]);
    // The edge that moved is found by comparing the old and reported sizes. The design aspect
    // ratio is kept along that edge, and the result is then limited by the monitor size.
    const SizingEdge edge = SizingEdgeOfChange(before, reported);
    const WindowRect kept =
        KeepAspectWhileSizing({0, 0, reported.width, reported.height}, edge, {}, design);
    const auto client = AspectClientSize({kept.right - kept.left, kept.bottom - kept.top},
                                         MonitorOf(display), design);
    // If no client size can be computed, the report is ignored and the stored sizes stay as they
    // were.
    if (!client) {
        return;
    }
    // In the windowed state the scaled picture fills the client area, so both sizes are equal.
    SetClientAndScaled(display, *client, *client);
    RegrowScaledPicture(engine, client->width, client->height);
    PlaceMainPictureWindowed(engine);
    // The host is told the size only when the correction changed it.
    if (*client != reported) {
        engine.platform.presenter.SetClientSize(0, client->width, client->height);
    }
}

} // namespace

bool RegrowScaledPicture(Engine& engine, int32_t width, int32_t height) {
    PixelBuffer& buffer = engine.display.scaled_picture;
    // A width above kMaxPictureWidth frees the buffer, shows a message box and reports a fatal
    // out-of-memory error.
    if (width > kMaxPictureWidth) {
        buffer = PixelBuffer{};
        const MessageArg size[] = {MessageArg(width), MessageArg(height)};
        engine.platform.desktop.ShowMessageBox(
            SjisText(FormatMessage(
                engine.platform.desktop.Cp932FromUtf8("ＣＧサイズが大きすぎます。X=%d, Y=%d"),
                size)),
            SjisText{}, MessageBoxButtons::Ok);
        ReportErrorPlain(engine, ErrorCode::OutOfMemory, Severity::Fatal, {},
                         "scaled picture of " + std::to_string(width) +
                             " pixels wide, at most 8192");
        return false;
    }
    // An existing buffer of the same size that holds pixels is kept, so a call for an unchanged
    // size does no work.
    if (buffer.width == width && buffer.height == height && !buffer.bytes.empty()) {
        return true;
    }
    // A zero or negative size frees the buffer and returns false without any report.
    if (width <= 0 || height <= 0) {
        buffer = PixelBuffer{};
        return false;
    }
    if (!AllocatePixelBuffer(buffer, width, height)) {
        buffer = PixelBuffer{};
        ReportErrorPlain(engine, ErrorCode::FileOutOfMemory, Severity::Fatal, {std::string()},
                         "no memory for a scaled picture of " + std::to_string(width) + " x " +
                             std::to_string(height));
        return false;
    }
    return true;
}

bool RefreshMainMonitor(Engine& engine) {
    DisplayState& display = engine.display;
    const std::vector<MonitorInfo> monitors = engine.platform.presenter.Monitors();
    // With no monitor list, the desktop size is used as the monitor size, and the index is left as
    // it was.
    if (monitors.empty()) {
        display.monitor_width = display.desktop_width;
        display.monitor_height = display.desktop_height;
        return false;
    }
    // A monitor is usable when its index is in range and both of its sizes are positive.
    auto usable = [&](int32_t i) {
        return i >= 0 && static_cast<std::size_t>(i) < monitors.size() &&
               monitors[static_cast<std::size_t>(i)].width > 0 &&
               monitors[static_cast<std::size_t>(i)].height > 0;
    };
    int32_t index = engine.platform.presenter.MonitorOfWindow(0);
    if (!usable(index)) {
        // When the window's own monitor is unusable, the first usable monitor among the first 16
        // is taken instead.
        for (int32_t i = 0; i < static_cast<int32_t>(monitors.size()) && i < 16; ++i) {
            if (usable(i)) {
                index = i;
                break;
            }
        }
    }
    // If none is usable, the stored monitor size stays unchanged, but the index is still recorded
    // and compared.
    if (usable(index)) {
        display.monitor_width = monitors[static_cast<std::size_t>(index)].width;
        display.monitor_height = monitors[static_cast<std::size_t>(index)].height;
    }
    const bool changed = index != display.monitor_index;
    display.monitor_index = index;
    return changed;
}

void FitMainPicture(Engine& engine) {
    DisplayState& display = engine.display;
    const WindowSize client{display.client_width, display.client_height};
    const FitResult previous{{display.scaled_width, display.scaled_height},
                             static_cast<PictureFit>(display.picture_fit)};
    // The fit counts as maximized only when the window is maximized and not full screen. The
    // current scaled size and fit are passed in as the previous result.
    const FitResult fit =
        FitPicture(DesignOf(engine.windows[0]), client, display.full_screen_scaling,
                   display.maximized && !display.full_screen, MonitorOf(display), previous);
    display.picture_fit = static_cast<int32_t>(fit.fit);
    // The scaled buffer is regrown only when the fitted size differs from the current one.
    if (fit.scaled != previous.scaled) {
        display.scaled_width = fit.scaled.width;
        display.scaled_height = fit.scaled.height;
        RegrowScaledPicture(engine, fit.scaled.width, fit.scaled.height);
    }
    // PictureOffset positions the scaled picture inside the client area. The offset is stored and
    // sent to the presenter together with the size.
    const WindowSize offset = PictureOffset(client, fit.scaled);
    display.picture_offset_x = offset.width;
    display.picture_offset_y = offset.height;
    engine.platform.presenter.SetPictureRect(
        0, {offset.width, offset.height, fit.scaled.width, fit.scaled.height});
}

void PlaceMainPictureWindowed(Engine& engine) {
    DisplayState& display = engine.display;
    // In the windowed state the picture sits at the client's top-left corner with no offset.
    display.picture_offset_x = 0;
    display.picture_offset_y = 0;
    engine.platform.presenter.SetPictureRect(0,
                                             {0, 0, display.scaled_width, display.scaled_height});
}

void ApplyMainWindowLimits(Engine& engine) {
    DisplayState& display = engine.display;
    // No limits are set in full screen or maximized, or before a scaled size exists.
    // EnterMaximized clears the limits by passing zeros.
    if (display.full_screen || display.maximized || display.scaled_width == 0 ||
        display.scaled_height == 0) {
        return;
    }
    // Host sizes are client sizes: the frame adds nothing here.
    const auto sizes = MainWindowTrackSizes(DesignOf(engine.windows[0]), MonitorOf(display), {});
    if (!sizes) {
        return;
    }
    engine.platform.presenter.SetSizeLimits(0, sizes->minimum.width, sizes->minimum.height,
                                            sizes->maximum.width, sizes->maximum.height);
}

void OnWindowResized(Engine& engine, int32_t slot, int32_t width, int32_t height) {
    GameWindow& window = engine.windows[static_cast<std::size_t>(slot)];
    // Resizes are ignored for a window whose status is not 1, and while a refused maximize is
    // being undone. OnWindowRestored clears refusing_maximize.
    if (window.status != 1 || window.refusing_maximize) {
        return;
    }
    if (slot != 0) {
        // Sub-windows always show their picture at its own size.
        if (width != window.design_width || height != window.design_height) {
            engine.platform.presenter.SetClientSize(slot, window.design_width,
                                                    window.design_height);
        }
        return;
    }
    DisplayState& display = engine.display;
    // In full screen or maximized, any new client size is taken as is and the picture is refit
    // into it. The windowed main window keeps its aspect ratio instead.
    if (display.full_screen || display.maximized) {
        if (width == display.client_width && height == display.client_height) {
            return;
        }
        display.client_width = width;
        display.client_height = height;
        FitMainPicture(engine);
        return;
    }
    ResizeWindowedMain(engine, {width, height});
}

void OnWindowMoved(Engine& engine, int32_t slot, int32_t, int32_t) {
    // Only moves of window 0 are handled, and work follows only when its monitor index changed.
    if (slot != 0 || engine.windows[0].status != 1) {
        return;
    }
    if (RefreshMainMonitor(engine)) {
        ApplyMainWindowLimits(engine);
        if (!engine.display.full_screen && !engine.display.maximized) {
            RequestGpuRebuild(engine);
        }
    }
}

void OnWindowMaximized(Engine& engine, int32_t slot) {
    GameWindow& window = engine.windows[static_cast<std::size_t>(slot)];
    window.minimized = false;
    // The request flag is consumed even when the maximize is then refused.
    const bool by_engine = TakeEngineRequest(window.maximize_requested);
    if (!by_engine) {
        // A user's press is stored as the slot index plus one, as for the close button.
        engine.input_events.maximize_press = slot + 1;
        if (!window.maximize_allowed) {
            // The host maximized before asking; put the window back and let the sizes it
            // reports on the way pass unnoticed.
            window.refusing_maximize = true;
            engine.platform.presenter.RestoreGameWindow(slot);
            return;
        }
    }
    DisplayState& display = engine.display;
    // Only window 0 in the windowed state enters maximized. A repeated maximize while already
    // maximized changes nothing.
    if (slot != 0 || display.full_screen || display.maximized) {
        return;
    }
    // A non-resizable main window is given a sizing frame while maximized. frame_added lets
    // LeaveMaximized take it away again.
    if (!engine.config.resizable && !display.frame_added) {
        display.frame_added = true;
        engine.platform.presenter.SetResizable(0, true);
    }
    EnterMaximized(engine);
}

void OnWindowMinimized(Engine& engine, int32_t slot) {
    GameWindow& window = engine.windows[static_cast<std::size_t>(slot)];
    const bool by_engine = TakeEngineRequest(window.minimize_requested);
    if (!by_engine) {
        engine.input_events.minimize_press = slot + 1;
        // A disallowed user minimize is undone at once, and the window's minimized state is not
        // set.
        if (!window.minimize_allowed) {
            engine.platform.presenter.RestoreGameWindow(slot);
            return;
        }
    }
    window.minimized = true;
    // A minimized window is also inactive, and Activated does not make it active until it is
    // restored.
    window.active = false;
}

void OnWindowRestored(Engine& engine, int32_t slot) {
    GameWindow& window = engine.windows[static_cast<std::size_t>(slot)];
    // The minimized state is read before it is cleared, to tell a restore from minimized apart
    // from a restore from maximized.
    const bool was_minimized = window.minimized;
    window.minimized = false;
    // The restore that undoes a refused maximize only clears the flag; no sizes change.
    if (window.refusing_maximize) {
        window.refusing_maximize = false;
        return;
    }
    DisplayState& display = engine.display;
    // The window leaves maximized only when it is window 0, not full screen, and maximized. A
    // restore from minimized keeps display.maximized as it is.
    if (slot != 0 || display.full_screen || !display.maximized || was_minimized) {
        return;
    }
    // The size that follows belongs to the restored window: take the saved sizes now.
    display.restore_pending = true;
    LeaveMaximized(engine);
}

void MaximizeMainWindowByEngine(Engine& engine, int32_t slot) {
    GameWindow& window = engine.windows[static_cast<std::size_t>(slot)];
    window.maximize_requested = true;
    // As in OnWindowMaximized, a non-resizable main window needs a sizing frame before the host
    // will maximize it.
    if (slot == 0 && !engine.display.full_screen && !engine.config.resizable) {
        // Window systems maximize only windows that can be sized.
        engine.display.frame_added = true;
        engine.platform.presenter.SetResizable(0, true);
    }
    // maximize_requested is set before the call, so OnWindowMaximized treats the resulting event
    // as the engine's own and not as a press.
    engine.platform.presenter.MaximizeGameWindow(slot);
}

void MinimizeWindowByEngine(Engine& engine, int32_t slot) {
    // Set before the call, so OnWindowMinimized neither records a press nor refuses the minimize.
    engine.windows[static_cast<std::size_t>(slot)].minimize_requested = true;
    engine.platform.presenter.MinimizeGameWindow(slot);
}

void RestoreWindowByEngine(Engine& engine, int32_t slot) {
    // No flag is set, so OnWindowRestored handles this restore just as it would a user's.
    engine.platform.presenter.RestoreGameWindow(slot);
}

void CountDownStyleReset(Engine& engine) {
    DisplayState& display = engine.display;
    // A countdown of 0 or less does nothing. The call that sees 1 removes a non-resizable main
    // window's sizing frame, so a countdown of 3 acts on the third call and then rests at 0.
    if (display.style_reset_countdown <= 0) {
        return;
    }
    if (display.style_reset_countdown == 1 && !engine.config.resizable) {
        engine.platform.presenter.SetResizable(0, false);
    }
    --display.style_reset_countdown;
}

} // namespace vx
