// Window events: close buttons with their confirmation, focus.
#include "display/window_events.h"

#include "core/engine.h"
#include "core/main_loop.h"
#include "desktop/cursor.h"
#include "devtools/compiler_link.h"
#include "display/gpu_presenter.h"
#include "display/window_layers.h"
#include "display/window_management.h"

namespace vx {

namespace {

// The close button of a window, by its close mode.
void HandleCloseButton(Engine& engine, GameWindow& window) {
    switch (window.close_mode) {
    case CloseMode::ReportOnly:
        engine.input_events.close_press = window.index + 1;
        return;
    case CloseMode::Confirm: {
        const SjisText question(
            engine.platform.desktop.Cp932FromUtf8("終了します。よろしいですか？"));
        // The cursor is shown and any pending cursor change applied before the modal box opens, so
        // the user can reach its buttons. paused_by_dialog is true only while the blocking
        // ShowMessageBox call runs.
        ShowCursorNow(engine);
        ApplyPendingCursorChange(engine);
        engine.state.paused_by_dialog = true;
        const MessageBoxAnswer answer = engine.platform.desktop.ShowMessageBox(
            question, engine.config.title, MessageBoxButtons::YesNo);
        engine.state.paused_by_dialog = false;
        // Any answer other than Yes returns here, so the window stays open and nothing is halted.
        if (answer != MessageBoxAnswer::Yes) {
            return;
        }
        engine.state.halt = true;
        break;
    }
    case CloseMode::Quit:
        engine.state.halt = true;
        break;
    case CloseMode::CloseWindowOnly:
        break;
    }
    // Only slot 0 sets close_requested, and sub-windows close without it. This point is reached
    // for every close mode except ReportOnly and a refused confirmation.
    if (window.index == 0) {
        engine.state.close_requested = true;
    }
    CloseGameWindow(engine, window.index);
}

// A drop replaces the previous list; its first file carries b = 1.
void RecordDroppedFile(Engine& engine, const HostEvent& event) {
    auto& files = engine.input_events.dropped_files;
    // A b of 1 marks the first file of a new drop, so the earlier list is cleared before it. The
    // drop's later files append to it.
    if (event.b == 1) {
        files.clear();
    }
    // Once the list holds kMaxDroppedFiles names, further files of the same drop are left out
    // without any report.
    if (files.size() >= kMaxDroppedFiles) {
        return;
    }
    // The name is converted from UTF-8 to code page 932 before the length limit is applied, so
    // kMaxDroppedNameBytes counts bytes of the converted text.
    std::string name = engine.platform.desktop.Cp932FromUtf8(event.text);
    if (name.size() > kMaxDroppedNameBytes) {
        name.resize(kMaxDroppedNameBytes);
    }
    files.emplace_back(std::move(name));
}

} // namespace

void HandleHostEvent(Engine& engine, const HostEvent& event) {
    // Events naming a slot outside 0..kGameWindowCount-1 are ignored. This also keeps the windows
    // index below in range.
    if (event.window < 0 || event.window >= kGameWindowCount) {
        return;
    }
    GameWindow& window = engine.windows[static_cast<std::size_t>(event.window)];
    switch (event.kind) {
    case HostEventKind::CloseRequested:
        HandleCloseButton(engine, window);
        break;
    case HostEventKind::QuitRequested:
        // A quit request halts and sets close_requested directly. It skips the window's close mode
        // and any confirmation box.
        engine.state.halt = true;
        engine.state.close_requested = true;
        break;
    case HostEventKind::RaiseRequested:
        // The window in slot 0 is raised whichever slot the event names.
        engine.platform.presenter.RaiseGameWindow(0);
        LogLine(engine, "a second copy asked this one to come forward");
        break;
    case HostEventKind::Activated:
        // Activating a window that is still minimized leaves it inactive.
        window.active = !window.minimized;
        break;
    case HostEventKind::Deactivated:
        window.active = false;
        break;
    case HostEventKind::Minimized:
        OnWindowMinimized(engine, window.index);
        break;
    case HostEventKind::Maximized:
        OnWindowMaximized(engine, window.index);
        break;
    case HostEventKind::Restored:
        OnWindowRestored(engine, window.index);
        break;
    case HostEventKind::Resized:
        OnWindowResized(engine, window.index, event.a, event.b);
        break;
    case HostEventKind::Moved:
        OnWindowMoved(engine, window.index, event.a, event.b);
        break;
    case HostEventKind::WindowCommand:
        // The script decides what the window-size reset means.
        if (event.a == kWindowSizeResetCommand) {
            RequestGpuRebuild(engine);
        }
        // Only the low 16 bits of the command reach the scripts. The reset test above compares the
        // full value.
        engine.input_events.last_command = event.a & 0xFFFF;
        break;
    case HostEventKind::KeyDown:
        engine.input_events.last_key = event.a;
        HandleAuthorKey(engine, event.a);
        break;
    case HostEventKind::MouseMoved:
        // A fixed marker is stored rather than a position.
        engine.input_events.mouse_moved = kMouseMovedMarker;
        break;
    case HostEventKind::ButtonDown:
        engine.input_events.last_button = event.a;
        // The button number is recorded for every button, but only button 1 is tested against the
        // window's hit layer.
        if (event.a == 1) {
            HitLayerClick(engine, window.index);
        }
        break;
    case HostEventKind::Wheel:
        engine.input_events.wheel_delta = event.a;
        break;
    case HostEventKind::FileDropped:
        RecordDroppedFile(engine, event);
        break;
    case HostEventKind::KeyUp:
    case HostEventKind::ButtonUp:
        // Key and button states come from polling.
        break;
    }
}

void CloseGameWindow(Engine& engine, int32_t slot) {
    GameWindow& window = engine.windows[static_cast<std::size_t>(slot)];
    // A slot whose status is not 1 is not destroyed again. For slot 0 the run is still stopped, so
    // a repeated close of window 0 still ends the loop.
    if (window.status != 1) {
        if (slot == 0) {
            engine.state.running = false;
        }
        return;
    }
    // The status is set to -1 before anything is destroyed, so a later call for the same slot
    // takes the early return above.
    window.status = -1;
    // For example, a sub-window in slot 2 with CloseWindowOnly gives false and the loop keeps
    // running. Slot 0 gives true whatever its mode.
    const bool ends_run = window.close_mode != CloseMode::CloseWindowOnly || slot == 0;
    if (ends_run) {
        // In threaded mode the frame thread may be presenting into this window right now.
        StopFrameThread(engine);
    }
    engine.platform.presenter.DestroyGameWindow(slot);
    if (ends_run) {
        engine.state.running = false;
    }
}

} // namespace vx
