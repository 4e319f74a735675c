// The window commands.
#include "display/window_commands.h"

#include <string>

#include "core/engine.h"
#include "desktop/menus.h"
#include "display/full_screen.h"
#include "display/gpu_presenter.h"
#include "display/window_management.h"
#include "display/window_sizing.h"

namespace vx {

namespace {

// Side of a newly opened window's picture when WINDOW gives no width or height.
constexpr int32_t kDefaultSubWindowSide = 128;
// ShapeOfPicture returns nullopt when a run would be added after this many are held.
constexpr std::size_t kMaxShapeRects = 1999;

// A picture whose bytes hold every pixel it claims; a layer without pixels has none.
bool HoldsWholePicture(const PixelBuffer& picture) {
    // The product is taken in size_t, at 4 bytes per pixel, so a large width x height does not
    // overflow 32 bits.
    return picture.width > 0 && picture.height > 0 &&
           picture.bytes.size() >= static_cast<std::size_t>(picture.width) *
                                       static_cast<std::size_t>(picture.height) * 4;
}

bool ValidWindow(int32_t window) {
    return window >= 0 && window < kGameWindowCount;
}

GameWindow& WindowAt(Engine& engine, int32_t window) {
    // No bounds check here; every caller checks ValidWindow first.
    return engine.windows[static_cast<std::size_t>(window)];
}

// The title and path bytes are converted as CP932 by the host desktop.
std::string Utf8(Engine& engine, const SjisText& text) {
    return engine.platform.desktop.Utf8FromCp932(text.bytes);
}

void ReportMissingLayer(Engine& engine, const SjisText& path) {
    ReportError(engine, ErrorCode::LayerNotFound, Severity::Fatal, {MessageArg(path)},
                "window command: no layer named " + Utf8(engine, path));
}

// Defaults of a record whose window is (re)opened.
void InitialiseRecord(GameWindow& window) {
    // Input size follows the design size. Only the main window may maximize by default. A
    // sub-window becomes shown, while the main window keeps its own shown flag.
    window.input_width = window.design_width;
    window.input_height = window.design_height;
    window.alpha = 256;
    window.close_mode = CloseMode::Confirm;
    window.minimize_allowed = true;
    window.maximize_allowed = window.index == 0;
    window.shown = window.index > 0 ? true : window.shown;
}

// Width, height and display size apply only to a window shown at its own size.
void ApplySizes(Engine& engine, GameWindow& window, const WindowCommandParams& p) {
    // Runs before OpenWindow: for a window that is not open yet (status != 1) both blocks below
    // are skipped, and OpenWindow takes width and height instead.
    DisplayState& display = engine.display;
    if (display.full_screen || display.maximized) {
        return;
    }
    const WindowSize design{window.design_width, window.design_height};
    std::optional<WindowSize> client;
    if (p.display_width) {
        client = ClientSizeForDisplayWidth(*p.display_width, display.monitor_width, design);
    }
    // When both display sizes are given, the height's result replaces the width's, because it is
    // computed second.
    if (p.display_height) {
        client = ClientSizeForDisplayHeight(*p.display_height, display.monitor_height, design);
    }
    // A client size is set only on an open window and only when both sides are positive. The main
    // window's drawable changes, so the GPU is asked to rebuild.
    if (client && window.status == 1 && client->width > 0 && client->height > 0) {
        engine.platform.presenter.SetClientSize(window.index, client->width, client->height);
        if (window.index == 0) {
            RequestGpuRebuild(engine);
        }
    }
    if (window.status != 1 || (!p.width && !p.height)) {
        return;
    }
    // A missing side keeps its design value: width 1024 alone on an 800 x 600 window gives 1024 x
    // 600.
    const int32_t width = p.width.value_or(window.design_width);
    const int32_t height = p.height.value_or(window.design_height);
    // An unchanged size does nothing: no resize and no rebuild.
    if (width == window.design_width && height == window.design_height) {
        return;
    }
    // Only the width has an upper bound here.
    if (width <= 0 || height <= 0 || width > kMaxPictureWidth) {
        ReportError(engine, ErrorCode::ArgumentOutOfRange, Severity::Fatal,
                    {MessageArg(width), MessageArg(height)},
                    "window picture size " + std::to_string(width) + " x " +
                        std::to_string(height));
        return;
    }
    // Design and input sizes move together before the host client is resized. For the main window,
    // its limits are reapplied before the rebuild is requested.
    window.design_width = width;
    window.design_height = height;
    window.input_width = width;
    window.input_height = height;
    engine.platform.presenter.SetClientSize(window.index, width, height);
    if (window.index == 0) {
        ApplyMainWindowLimits(engine);
        RequestGpuRebuild(engine);
    }
}

// Opens a window that is not open yet; false when it could not be opened.
bool OpenWindow(Engine& engine, GameWindow& window, const WindowCommandParams& p) {
    window.x = 0;
    window.y = 0;
    window.design_width = p.width.value_or(kDefaultSubWindowSide);
    window.design_height = p.height.value_or(kDefaultSubWindowSide);
    // The title is checked before the size, so a window with no title fails with that error
    // whatever its size.
    if (!p.title) {
        ReportError(engine, ErrorCode::WindowTitleMissing, Severity::Fatal, {},
                    "window " + std::to_string(window.index) + " opened without a title");
        return false;
    }
    if (window.design_width <= 0 || window.design_height <= 0 ||
        window.design_width > kMaxPictureWidth) {
        ReportError(engine, ErrorCode::ArgumentOutOfRange, Severity::Fatal,
                    {MessageArg(window.design_width), MessageArg(window.design_height)},
                    "window picture size out of range");
        return false;
    }
    // An empty title becomes a single space.
    window.title = p.title->bytes.empty() ? SjisText(std::string(" ")) : *p.title;
    WindowSpec spec;
    spec.slot = window.index;
    spec.title_utf8 = Utf8(engine, window.title);
    spec.client_width = window.design_width;
    spec.client_height = window.design_height;
    spec.framed = true;
    spec.resizable = false;
    // The host window is always created framed and not resizable; parameter 25 can change that
    // later in ApplyProperties.
    if (engine.platform.presenter.CreateGameWindow(spec) != Status::Ok) {
        LogLine(engine, "window " + std::to_string(window.index) + ": the host made no window");
        return false;
    }
    // Sub-windows are placed at 0, 0 and shown at once; the main window is not shown here.
    if (window.index > 0) {
        engine.platform.presenter.SetPosition(window.index, 0, 0);
        engine.platform.presenter.ShowGameWindow(window.index);
    }
    InitialiseRecord(window);
    // status becomes 1 only after the host made the window, so any failure above leaves the window
    // unopened and a later WINDOW tries again.
    window.status = 1;
    return true;
}

// Any value outside 0 to 3, such as -1 or 4, becomes NotTopmost.
WindowOrder OrderOf(int32_t value) {
    switch (value) {
    case 0:
        return WindowOrder::Normal;
    case 1:
        return WindowOrder::Topmost;
    case 2:
        return WindowOrder::Bottom;
    case 3:
        return WindowOrder::BehindMain;
    default:
        return WindowOrder::NotTopmost;
    }
}

// The region layer: the main window takes the shape of its non-black pixels. False ends
// the command with result 1.
bool ApplyRegion(Engine& engine, WindowLayers& layers, const SjisText& path) {
    // A missing layer is reported but returns true, so the command goes on. A layer without a
    // whole picture, or one needing too many rectangles, returns false and ends the command with
    // result 1.
    const PixelBuffer* picture = layers.Picture(path);
    if (picture == nullptr) {
        ReportMissingLayer(engine, path);
        return true;
    }
    if (!HoldsWholePicture(*picture)) {
        LogLine(engine, "window shape: the layer has no picture");
        return false;
    }
    const auto runs = ShapeOfPicture(*picture);
    if (!runs) {
        LogLine(engine, "window shape: more than 1999 rectangles");
        return false;
    }
    // The shape always goes to window 0, whatever window the command names.
    const Status status =
        engine.platform.presenter.SetShape(0, *runs, picture->width, picture->height);
    // Unsupported is logged once per run and still counts as success.
    if (status == Status::Unsupported && !engine.display.shape_unsupported_logged) {
        engine.display.shape_unsupported_logged = true;
        LogLine(engine, "window shape: this display cannot shape the main window");
    }
    return status == Status::Ok || status == Status::Unsupported;
}

void ApplyMinimized(Engine& engine, GameWindow& window, int32_t value) {
    Presenter& presenter = engine.platform.presenter;
    // 1 minimizes and then hides, and 0 shows and then restores; other values do nothing.
    // Restoring the main window also clears its maximized and pending-restore state and asks for a
    // GPU rebuild.
    if (value == 1) {
        MinimizeWindowByEngine(engine, window.index);
        presenter.HideGameWindow(window.index);
    } else if (value == 0) {
        presenter.ShowGameWindow(window.index);
        RestoreWindowByEngine(engine, window.index);
        if (window.index == 0) {
            engine.display.maximized = false;
            engine.display.restore_pending = false;
            RequestGpuRebuild(engine);
        }
    }
}

void ApplyMaximizeToggle(Engine& engine, GameWindow& window) {
    // Only the main window's maximized state is tracked, so a sub-window always takes the maximize
    // path.
    const bool maximized = window.index == 0 ? engine.display.maximized : false;
    if (maximized) {
        RestoreWindowByEngine(engine, window.index);
        return;
    }
    // The same as the maximize button: recorded, and refused when not allowed.
    engine.input_events.maximize_press = window.index + 1;
    if (window.maximize_allowed) {
        MaximizeMainWindowByEngine(engine, window.index);
    }
}

void ApplyResizable(Engine& engine, GameWindow& window, int32_t value) {
    const bool resizable = value != 0;
    // The main window's flag lives in the engine config, and a sub-window's in its record.
    bool& current = window.index == 0 ? engine.config.resizable : window.resizable;
    if (resizable == current) {
        return;
    }
    current = resizable;
    // In full screen only the flag changes and the host window is left as it is.
    if (engine.display.full_screen) {
        return;
    }
    if (window.index == 0) {
        engine.display.centre_request = true;
    }
    engine.platform.presenter.SetResizable(window.index, resizable);
    if (window.index == 0) {
        RequestGpuRebuild(engine);
    }
    // Limits are reapplied only when the main window becomes resizable.
    if (window.index == 0 && resizable) {
        ApplyMainWindowLimits(engine);
    }
}

// Parameters 1 to 25 after the window exists, in the command's order.
int32_t ApplyProperties(Engine& engine, WindowLayers& layers, GameWindow& window,
                        const WindowCommandParams& p) {
    // Parameters apply in a fixed order; a failed region returns 1 and leaves hit layer, maximize
    // box, foreground, full screen, minimize, maximize and resizable unapplied.
    Presenter& presenter = engine.platform.presenter;
    const int32_t index = window.index;
    if (p.title) {
        window.title = p.title->bytes.empty() ? SjisText(std::string(" ")) : *p.title;
        presenter.SetTitle(index, Utf8(engine, window.title));
    }
    if (p.alpha) {
        window.alpha = *p.alpha;
    }
    if (p.shown) {
        // Only the low byte counts, read as signed: 1 to 127 show the window, while 0 or 128 to
        // 255 hide it. For example, 256 has low byte 0 and 255 reads as -1, so both hide it.
        const bool shown = static_cast<int8_t>(*p.shown & 0xFF) >= 1;
        if (shown != window.shown) {
            window.shown = shown;
            if (shown) {
                presenter.ShowGameWindow(index);
            } else {
                presenter.HideGameWindow(index);
            }
        }
    }
    // Either coordinate alone moves the window; the other keeps its recorded value.
    if (p.x || p.y) {
        window.x = p.x.value_or(window.x);
        window.y = p.y.value_or(window.y);
        presenter.SetPosition(index, window.x, window.y);
    }
    if (p.z_order) {
        // Order 3 places a window behind the main one, so it is refused for the main window.
        if (*p.z_order == 3 && index == 0) {
            ReportError(engine, ErrorCode::WindowSettingRefused, Severity::Fatal, {},
                        "the main window cannot go behind itself");
        } else {
            presenter.SetOrder(index, OrderOf(*p.z_order));
        }
    }
    if (p.maximize_allowed) {
        window.maximize_allowed = *p.maximize_allowed != 0;
    }
    if (p.minimize_allowed) {
        window.minimize_allowed = *p.minimize_allowed != 0;
    }
    if (p.close_mode) {
        // The range 0 to 2 is checked only for the main window; a sub-window's value is narrowed
        // through int8_t as it stands.
        if (index == 0 && (*p.close_mode < 0 || *p.close_mode > 2)) {
            ReportError(engine, ErrorCode::WindowSettingRefused, Severity::Fatal, {},
                        "close mode " + std::to_string(*p.close_mode) + " for the main window");
        } else {
            window.close_mode = static_cast<CloseMode>(static_cast<int8_t>(*p.close_mode));
        }
    }
    if (p.flash_count) {
        presenter.Flash(index, *p.flash_count, p.flash_interval.value_or(0));
    }
    // A missing root layer is reported, but the remaining parameters still apply.
    if (p.root_layer && !layers.MakeRoot(index, *p.root_layer)) {
        ReportMissingLayer(engine, *p.root_layer);
    }
    if (p.menu) {
        window.menu_name = *p.menu;
        AttachMenu(engine, window.menu_name.bytes, index); // reports a missing group itself
    }
    if (p.region_layer && !ApplyRegion(engine, layers, *p.region_layer)) {
        return 1;
    }
    if (p.hit_layer) {
        if (layers.Picture(*p.hit_layer) == nullptr) {
            ReportMissingLayer(engine, *p.hit_layer);
        } else {
            // The canonical path is stored, so a later change of the current layer folder does not
            // change which layer is hit-tested.
            window.hit_layer = layers.Canonical(*p.hit_layer);
        }
    }
    // Ignored in full screen; only 1 turns the box on, and any other given value turns it off.
    if (p.maximize_box && !engine.display.full_screen) {
        window.maximize_box = *p.maximize_box == 1;
    }
    if (p.foreground && *p.foreground == 1) {
        presenter.RaiseGameWindow(index);
    }
    // Full screen is for the main window only. When SetFullScreen returns 1, the root is
    // invalidated so the whole picture is transferred again.
    if (p.full_screen && index == 0 && SetFullScreen(engine, *p.full_screen != 0) == 1) {
        layers.InvalidateRoot(0);
    }
    if (p.minimized) {
        ApplyMinimized(engine, window, *p.minimized);
    }
    if (p.maximize_toggle) {
        ApplyMaximizeToggle(engine, window);
    }
    if (p.resizable) {
        ApplyResizable(engine, window, *p.resizable);
    }
    return 0;
}

} // namespace

int32_t ApplyWindowCommand(Engine& engine, WindowLayers& layers,
                           const WindowCommandParams& params) {
    // The window-number error carries the valid range 0 to 3, and the result is still 0.
    if (!ValidWindow(params.window)) {
        ReportError(engine, ErrorCode::ArgumentOutOfRange, Severity::Fatal,
                    {MessageArg(params.window), MessageArg(0), MessageArg(3)},
                    "window number " + std::to_string(params.window));
        return 0;
    }
    GameWindow& window = WindowAt(engine, params.window);
    ApplySizes(engine, window, params);
    // When opening fails, the error has already been reported or logged and no property is
    // applied.
    if (window.status != 1 && !OpenWindow(engine, window, params)) {
        return 0;
    }
    return ApplyProperties(engine, layers, window, params);
}

int32_t HideSubWindow(Engine& engine, int32_t window) {
    // Window 0 is refused with an error. Other invalid numbers are ignored without one.
    if (window == 0) {
        ReportError(engine, ErrorCode::MainWindowHideRefused, Severity::Fatal, {},
                    "the main window cannot be hidden");
        return 0;
    }
    if (ValidWindow(window)) {
        engine.platform.presenter.HideGameWindow(window);
    }
    return 0;
}

int32_t FirstWindowGetSelector(const bool (&given)[18]) {
    // The order is not the parameter order: 14 is checked after 15 and 16, and 9 is never
    // returned.
    for (int32_t position : kWindowGetOrder) {
        if (given[position]) {
            return position;
        }
    }
    return 0;
}

WindowGetValue QueryWindow(Engine& engine, int32_t window, int32_t selector) {
    using Kind = WindowGetValue::Kind;
    WindowGetValue value;
    // Selector 0 or an invalid window stores nothing; a window that is not open stores the Cleared
    // value.
    if (selector == 0 || !ValidWindow(window)) {
        return value;
    }
    GameWindow& record = WindowAt(engine, window);
    if (record.status != 1) {
        value.kind = Kind::Cleared;
        return value;
    }
    const DisplayState& display = engine.display;
    WindowPlacement placement;
    // Placement is asked for on every query; when it fails, x and y fall back to the recorded
    // values.
    const bool placed = engine.platform.presenter.GetPlacement(window, placement);
    auto number = [&](int64_t n) {
        value.kind = Kind::Number;
        value.number = n;
    };
    switch (selector) {
    case 2:
        value.kind = Kind::Flag;
        value.number = 1;
        break;
    case 3:
        number(record.alpha);
        break;
    case 4:
        number(record.shown ? 1 : 0);
        break;
    case 5:
        number(record.active ? 1 : 0);
        break;
    case 6:
        value.kind = Kind::Text;
        value.text = record.title;
        break;
    case 7:
        // Reading x or y also refreshes the record from the host's placement.
        if (placed) {
            record.x = placement.left;
        }
        number(record.x);
        break;
    case 8:
        if (placed) {
            record.y = placement.top;
        }
        number(record.y);
        break;
    case 10:
        number(record.design_width);
        break;
    case 11:
        number(record.design_height);
        break;
    case 12:
        // The main window's client size comes from the display state, and a sub-window's from the
        // host's placement.
        number(window == 0 ? display.client_width : placement.client_width);
        break;
    case 13:
        number(window == 0 ? display.client_height : placement.client_height);
        break;
    case 14:
        number(display.monitor_index);
        break;
    case 15:
        number(display.full_screen ? 1 : 0);
        break;
    case 16:
        number(display.maximized ? 1 : 0);
        break;
    case 17:
        value.kind = Kind::Flag;
        value.number = record.minimized ? 1 : 0;
        break;
    default:
        break;
    }
    return value;
}

std::optional<std::vector<ShapeRun>> ShapeOfPicture(const PixelBuffer& picture) {
    std::vector<ShapeRun> runs;
    // A picture without every pixel's bytes gives an empty vector, not nullopt.
    if (!HoldsWholePicture(picture)) {
        return runs;
    }
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.bytes.data() + static_cast<std::size_t>(y) * picture.width * 4;
        int32_t x = 0;
        while (x < picture.width) {
            while (x < picture.width && !HitPixelStartsDrag(row + x * 4)) {
                ++x;
            }
            const int32_t start = x;
            while (x < picture.width && HitPixelStartsDrag(row + x * 4)) {
                ++x;
            }
            // Runs are half-open, [start, x): the row black, red, red, black, green gives {1, 3}
            // and {4, 5}.
            if (x > start) {
                // The check comes before the push, so 1999 runs are accepted and the 2000th gives
                // nullopt.
                if (runs.size() == kMaxShapeRects) {
                    return std::nullopt;
                }
                runs.push_back({start, x, y});
            }
        }
    }
    return runs;
}

bool HitPixelStartsDrag(const uint8_t* bgra) {
    // Blue, green and red are weighted into one non-negative number that is above 0 when any of
    // the three is not 0; the alpha byte, bgra[3], is never read.
    return bgra[0] + 256 * bgra[1] + 65536 * bgra[2] > 0;
}

bool TryHitLayerDrag(Engine& engine, int32_t window, const PixelBuffer& hit_picture,
                     int32_t origin_x, int32_t origin_y) {
    if (!ValidWindow(window) || !HoldsWholePicture(hit_picture)) {
        return false;
    }
    const GameWindow& record = WindowAt(engine, window);
    const int32_t mx = record.mouse_x;
    const int32_t my = record.mouse_y;
    // A drag needs a hit layer name and a mouse position inside the window's design size.
    if (record.hit_layer.bytes.empty() || mx < 0 || my < 0 || mx >= record.design_width ||
        my >= record.design_height) {
        return false;
    }
    // In 64 bits, the mouse position relative to the hit layer's origin must fall inside its
    // picture.
    const int64_t px = int64_t{mx} - origin_x;
    const int64_t py = int64_t{my} - origin_y;
    if (px < 0 || py < 0 || px >= hit_picture.width || py >= hit_picture.height) {
        return false;
    }
    const uint8_t* pixel = hit_picture.bytes.data() + (py * hit_picture.width + px) * 4;
    if (!HitPixelStartsDrag(pixel)) {
        return false;
    }
    engine.input_events.hit_layer_press = window + 1;
    // y goes to the high 16 bits and x to the low 16: x = 100 and y = 50 give 50 x 65536 + 100 =
    // 3276900.
    engine.input_events.hit_layer_lparam = static_cast<int32_t>(
        (static_cast<uint32_t>(my) << 16) | (static_cast<uint32_t>(mx) & 0xFFFF));
    // The press is recorded before the host starts the drag.
    engine.platform.presenter.BeginDrag(window);
    return true;
}

} // namespace vx
