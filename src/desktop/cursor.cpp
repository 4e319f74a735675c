// The mouse cursor: CURSOR, the per-frame auto-hide update, start-up and shutdown.
#include "desktop/cursor.h"

#include "core/engine.h"
#include "desktop/desktop_state.h"
#include "layers/layer_tree.h"
#include "platform/shell_services.h"
#include "script/arguments.h"

namespace vx {

namespace {

// Command code handed to FetchArguments to read CURSOR's arguments.
constexpr uint8_t kCursorCode = 55;

// Argument ids.
enum CursorArg : int32_t {
    // Positions passed to args.Given and args.Of.
    kMode = 0,
    kHideDelay = 1,
    kOnMove = 2,
    kOnButtons = 3,
    kOnWheel = 4,
    kX = 5,
    kY = 6,
    kShape = 7,
    kHotX = 8,
    kHotY = 9,
    kLayer = 10,
};

CursorState& CursorOf(Engine& engine) {
    return engine.desktop->cursor;
}

// Keys 1, 2 and 4 are the ones UpdateCursorAutoHide checks for its buttons test.
bool KeyHeld(const Engine& engine, int32_t key) {
    return (engine.input.key_bytes[static_cast<std::size_t>(key)].load(std::memory_order_relaxed) &
            kKeyDown) != 0;
}

// Mode 0 hides and ends auto-hide, 1 turns auto-hide on, 2 keeps the cursor shown; any other value
// changes nothing. Visibility changes are only queued in pending and reach the shell in
// ApplyPendingCursorChange.
void SetMode(Engine& engine, int64_t mode) {
    CursorState& cursor = CursorOf(engine);
    switch (mode) {
    case 0:
        if (cursor.visible) {
            cursor.pending = CursorChange::Hide;
            cursor.visible = false;
        }
        cursor.hide_timer_running = false;
        cursor.auto_hide = false;
        cursor.mode = CursorMode::Hidden;
        break;
    case 1:
        // A countdown already running is left alone, so a cursor about to hide still hides;
        // otherwise the cursor is shown now.
        if (!cursor.hide_timer_running) {
            ShowCursorNow(engine);
        }
        cursor.auto_hide = true;
        cursor.mode = CursorMode::AutoHide;
        break;
    case 2:
        ShowCursorNow(engine);
        cursor.hide_timer_running = false;
        cursor.auto_hide = false;
        cursor.mode = CursorMode::Shown;
        break;
    default:
        break;
    }
}

// A picture coordinate of the main window as a client coordinate: scaled as the picture is
// drawn and moved by its offset.
int32_t ClientCoordinate(int64_t picture, int32_t design, int32_t scaled, int32_t offset) {
    // Picture 100, design 640, scaled 1280, offset 20 gives 100*1280/640+20 = 220; a size of 0 or
    // no scaling just adds the offset. The 64-bit picture value holds the product.
    if (scaled > 0 && design > 0 && scaled != design) {
        picture = picture * scaled / design;
    }
    return static_cast<int32_t>(picture + offset);
}

// Moves the cursor to a picture point; either coordinate may be kept.
void MoveCursor(Engine& engine, const CommandArgs& args) {
    // The stored picture coordinates change even when no warp follows.
    GameWindow& window = engine.windows[0];
    if (args.Given(kX)) {
        window.mouse_x = static_cast<int32_t>(args.Of(kX).integer);
    }
    if (args.Given(kY)) {
        window.mouse_y = static_cast<int32_t>(args.Of(kY).integer);
    }
    ShellServices* shell = engine.platform.shell;
    // The warp happens only with a shell and a main window whose status is 1.
    if (shell == nullptr || window.status != 1) {
        return;
    }
    const DisplayState& display = engine.display;
    shell->WarpCursor(0,
                      ClientCoordinate(window.mouse_x, window.design_width, display.scaled_width,
                                       display.picture_offset_x),
                      ClientCoordinate(window.mouse_y, window.design_height, display.scaled_height,
                                       display.picture_offset_y));
}

CursorShape ShapeOf(int64_t number) {
    // Numbers 1 through Help pass straight through; 0, negatives and larger numbers become Arrow.
    if (number < 1 || number > static_cast<int64_t>(CursorShape::Help)) {
        return CursorShape::Arrow;
    }
    return static_cast<CursorShape>(number);
}

void ShowFailure(Engine& engine, const char* text) {
    engine.platform.desktop.ShowMessageBox(SjisText(engine.platform.desktop.Cp932FromUtf8(text)),
                                           SjisText(), MessageBoxButtons::Ok);
}

// Makes the cursor from a layer's picture; a name that matches no layer does nothing.
void SetLayerCursor(Engine& engine, const CommandArgs& args) {
    std::string path;
    const int32_t kind =
        ResolveLayerPath(engine, path, args.Of(kLayer).Text(), engine.layers.tree.current_folder,
                         SpacesInNames::Allowed);
    // A negative kind means the name resolved to nothing; kind 1 searches for a group, otherwise a
    // leaf.
    if (kind < 0) {
        return;
    }
    const NamedNode* node = FindLayer(engine, engine.layers.tree.root, path,
                                      kind == 1 ? NodeKind::Group : NodeKind::Leaf);
    const LayerRecord* record = node != nullptr ? RecordOf(*node) : nullptr;
    ShellServices* shell = engine.platform.shell;
    if (record == nullptr || shell == nullptr) {
        return;
    }
    // The hot spot is kept in 16 bits.
    const auto hot_x = static_cast<uint16_t>(args.IntegerOr(kHotX, 0));
    const auto hot_y = static_cast<uint16_t>(args.IntegerOr(kHotY, 0));
    // An empty picture shows a message box and leaves custom_cursor as it was.
    if (record->picture.width <= 0 || record->picture.height <= 0) {
        ShowFailure(engine, "CURSOR CreateDIBSection エラー");
        return;
    }
    if (shell->SetCursorPicture(record->picture, hot_x, hot_y) != Status::Ok) {
        ShowFailure(engine, "CURSOR CreateIconIndirect エラー");
        return;
    }
    CursorOf(engine).custom_cursor = true;
    LogLine(engine, "cursor: from layer " + path + ", hot spot " + std::to_string(hot_x) + ", " +
                        std::to_string(hot_y));
}

} // namespace

CursorActivity ReadCursorActivity(const Engine& engine) {
    return {engine.input_events.mouse_moved != 0, engine.input_events.wheel_delta};
}

// Showing an already visible cursor does nothing, not even stopping the hide countdown; callers
// that need it stopped clear hide_timer_running themselves.
void ShowCursorNow(Engine& engine) {
    CursorState& cursor = CursorOf(engine);
    if (cursor.visible) {
        return;
    }
    cursor.hide_timer_running = false;
    cursor.pending = CursorChange::Show;
    cursor.visible = true;
}

// Pending is cleared even without a shell, so the change is dropped while visible still records
// it.
void ApplyPendingCursorChange(Engine& engine) {
    CursorState& cursor = CursorOf(engine);
    ShellServices* shell = engine.platform.shell;
    if (shell != nullptr && cursor.pending != CursorChange::None) {
        const bool shown = cursor.pending == CursorChange::Show;
        shell->ShowCursor(shown);
        LogLine(engine, shown ? "cursor: shown" : "cursor: hidden");
    }
    cursor.pending = CursorChange::None;
}

void UpdateCursorAutoHide(Engine& engine, const CursorActivity& activity) {
    CursorState& cursor = CursorOf(engine);
    const uint32_t now = engine.platform.clock.NowMs();
    // With auto-hide on, the countdown starts while keys[0] is held and no countdown runs.
    if (cursor.auto_hide && !cursor.hide_timer_running && engine.input.keys[0].held) {
        cursor.hide_timer_running = true;
        cursor.hide_timer_start_ms = now;
    }
    if (cursor.hide_timer_running) {
        // The test is strictly greater than the delay, so a delay of 0 hides after 1 ms; the
        // unsigned difference survives a clock wrap.
        if (now - cursor.hide_timer_start_ms > cursor.hide_delay_ms && cursor.visible) {
            cursor.pending = CursorChange::Hide;
            cursor.visible = false;
        }
        const bool buttons = KeyHeld(engine, 1) || KeyHeld(engine, 2) || KeyHeld(engine, 4);
        // FIXME: the full-screen menu strip shows the cursor too once menus exist.
        const bool reappear = engine.windows[0].mouse_outside_window ||
                              (activity.moved && cursor.reappear_on_move) ||
                              (buttons && cursor.reappear_on_buttons) ||
                              (activity.wheel_delta != 0 && cursor.reappear_on_wheel);
        // Reappearing applies only in auto-hide mode; mode 0 has already stopped the countdown.
        if (cursor.auto_hide && reappear) {
            cursor.hide_timer_running = false;
            ShowCursorNow(engine);
        }
    }
    // Runs every update, so changes queued by CmdCursor or SetMode reach the shell here.
    ApplyPendingCursorChange(engine);
}

void SyncCursorAtStartup(Engine& engine) {
    // Hiding then showing leaves the shell's cursor shown whatever state it started in.
    if (ShellServices* shell = engine.platform.shell) {
        shell->ShowCursor(false);
        shell->ShowCursor(true);
    }
}

void RestoreCursorAtShutdown(Engine& engine) {
    if (ShellServices* shell = engine.platform.shell) {
        shell->ShowCursor(true);
    }
    // The flag is set even without a shell, so the state matches the shown cursor.
    CursorOf(engine).visible = true;
}

// Each argument takes effect only when given, in the order below; when both shape and layer are
// given, the layer picture is set last and wins if it succeeds.
HandlerResult CmdCursor(Engine& engine) {
    if (FetchArguments(engine, kCursorCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    CursorState& cursor = CursorOf(engine);
    if (args.Given(kMode)) {
        SetMode(engine, args.Of(kMode).integer);
    }
    if (args.Given(kHideDelay)) {
        // A negative delay wraps to a large unsigned value, so -1 becomes 4294967295 ms.
        cursor.hide_delay_ms = static_cast<uint32_t>(args.Of(kHideDelay).integer);
    }
    if (args.Given(kOnMove)) {
        cursor.reappear_on_move = args.Of(kOnMove).integer != 0;
    }
    if (args.Given(kOnButtons)) {
        cursor.reappear_on_buttons = args.Of(kOnButtons).integer != 0;
    }
    if (args.Given(kOnWheel)) {
        cursor.reappear_on_wheel = args.Of(kOnWheel).integer != 0;
    }
    if (args.Given(kX) || args.Given(kY)) {
        MoveCursor(engine, args);
    }
    if (args.Given(kShape)) {
        const CursorShape shape = ShapeOf(args.Of(kShape).integer);
        cursor.shape = static_cast<int32_t>(shape);
        // Choosing a shape drops any cursor made from a layer.
        cursor.custom_cursor = false;
        if (ShellServices* shell = engine.platform.shell) {
            shell->SetCursorShape(shape);
        }
        LogLine(engine, "cursor: shape " + std::to_string(cursor.shape));
    }
    if (args.Given(kLayer)) {
        SetLayerCursor(engine, args);
    }
    return HandlerResult::Continue;
}

} // namespace vx
