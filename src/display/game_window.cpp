// Game window records and the main window.
#include "display/game_window.h"

#include "core/engine.h"
#include "display/window_management.h"
#include "layers/layer_tree.h"

namespace vx {

namespace {

// Converts a UTF-8 literal into code page 932 bytes for the desktop's message boxes.
SjisText Cp932(Engine& engine, const char* utf8) {
    return SjisText(engine.platform.desktop.Cp932FromUtf8(utf8));
}

// Client size of the main window: the game size, the desktop size for a game size of 0 x 0
// (and in screen-saver mode), or half the desktop when the game does not fit on it.
void ChooseClientSize(Engine& engine, int32_t& width, int32_t& height) {
    const DisplayState& display = engine.display;
    width = engine.config.game_width;
    height = engine.config.game_height;
    // Only a size of 0 in both directions selects the desktop size, so a game size of 0 x 480
    // stays 0 x 480.
    if ((width == 0 && height == 0) || engine.paths.screen_saver) {
        width = display.desktop_width;
        height = display.desktop_height;
    }
    // The design size is recorded before the half-desktop fallback, so the picture keeps the game
    // size and only the window shrinks. For example, a 2560 x 1440 game on a 1920 x 1080 desktop
    // gives a 2560 x 1440 design and a 960 x 540 client.
    engine.windows[0].design_width = width;
    engine.windows[0].design_height = height;
    if (width > display.desktop_width || height > display.desktop_height) {
        width = display.desktop_width / 2;
        height = display.desktop_height / 2;
    }
}

} // namespace

void InitGameWindows(Engine& engine) {
    // Each slot is reset whole and then given its index, so that index always equals the array
    // position.
    for (int32_t slot = 0; slot < kGameWindowCount; ++slot) {
        engine.windows[static_cast<std::size_t>(slot)] = GameWindow{};
        engine.windows[static_cast<std::size_t>(slot)].index = slot;
    }
}

bool CreateMainWindow(Engine& engine) {
    DisplayState& display = engine.display;
    GameWindow& main = engine.windows[0];
    int32_t width = 0;
    int32_t height = 0;
    ChooseClientSize(engine, width, height);
    display.client_width = width;
    display.client_height = height;
    display.scaled_width = width;
    display.scaled_height = height;
    if (width > kMaxPictureWidth) {
        // The engine goes on without a work buffer; HaltFlag keeps any frame from running.
        const MessageArg size[] = {MessageArg(width), MessageArg(height)};
        engine.platform.desktop.ShowMessageBox(
            SjisText(
                FormatMessage(Cp932(engine, "ＣＧサイズが大きすぎます。X=%d, Y=%d").bytes, size)),
            SjisText{}, MessageBoxButtons::Ok);
        ReportErrorPlain(engine, ErrorCode::OutOfMemory, Severity::Fatal, {},
                         "window of " + std::to_string(width) + " pixels, at most 8192");
    } else if (!AllocatePixelBuffer(display.work_buffer, width, height)) {
        // Both buffer failures are reported as fatal, yet start-up still goes on to create the
        // window.
        ReportErrorPlain(engine, ErrorCode::FileOutOfMemory, Severity::Fatal, {std::string()},
                         "no memory for the work buffer");
    }

    WindowSpec spec;
    spec.slot = 0;
    spec.title_utf8 = engine.platform.desktop.Utf8FromCp932(engine.config.title.bytes);
    spec.client_width = width;
    spec.client_height = height;
    spec.resizable = engine.config.resizable;
    spec.framed = engine.config.framed;
    // The window is kept on top only in screen-saver mode with a framed window.
    spec.always_on_top = engine.paths.screen_saver && engine.config.framed;
    // Only a failed window creation returns false and ends start-up.
    if (engine.platform.presenter.CreateGameWindow(spec) != Status::Ok) {
        engine.platform.desktop.ShowMessageBox(Cp932(engine, "ウィンドウが生成できませんでした。"),
                                               Cp932(engine, "エラー"), MessageBoxButtons::Ok);
        return false;
    }
    main.shown = engine.config.show_on_first_frame;
    main.title = engine.config.title;
    // The input rectangle starts at the design size, not at the client size, which may have been
    // halved.
    main.input_width = main.design_width;
    main.input_height = main.design_height;
    // status 1 marks the window as open; SetFullScreen refuses to act until it is set.
    main.status = 1;
    main.active = true;
    RefreshMainMonitor(engine);
    PlaceMainPictureWindowed(engine);
    // Size limits are applied only when the configuration allows resizing.
    if (engine.config.resizable) {
        ApplyMainWindowLimits(engine);
    }
    return true;
}

const PixelBuffer& MainWindowPicture(const Engine& engine) {
    // A static empty buffer lets a reference be returned before the root layer or its record
    // exists.
    static const PixelBuffer kNoPicture{};
    const NamedNode* root = engine.windows[0].root_layer;
    const LayerRecord* record = root != nullptr ? RecordOf(*root) : nullptr;
    return record != nullptr ? record->picture : kNoPicture;
}

} // namespace vx
