// WINDOW, WINDOW_HIDE and WINDOW_GET on headless windows.
#include <map>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "desktop/menu_system.h"
#include "display/window_commands.h"
#include "display/window_events.h"
#include "display/window_management.h"
#include "display/window_sizing.h"
#include "platform/headless/headless_platform.h"
#include "support/game_folder.h"
#include "support/script_project.h"

namespace vx {
namespace {

using platform::headless::HeadlessPlatform;

// Wraps the bytes unchanged, so tests pass plain ASCII as Shift-JIS text.
SjisText Text(const char* bytes) {
    return SjisText(std::string(bytes));
}

// Layers by name with their pictures; records what the commands asked of the tree.
class FakeLayers final : public WindowLayers {
public:
    // Looks up by the raw bytes of the path; an unknown name gives null.
    const PixelBuffer* Picture(const SjisText& path) override {
        auto found = pictures.find(path.bytes);
        return found == pictures.end() ? nullptr : &found->second;
    }
    // An unknown path fails without recording a root, which a command reports as a missing layer
    // (101250).
    bool MakeRoot(int32_t window, const SjisText& path) override {
        if (pictures.count(path.bytes) == 0) {
            return false;
        }
        roots[window] = path.bytes;
        return true;
    }
    // Counts invalidations per window so tests can tell whether a switch really happened.
    void InvalidateRoot(int32_t window) override { ++invalidated[window]; }

    std::map<std::string, PixelBuffer> pictures;
    std::map<int32_t, std::string> roots;
    std::map<int32_t, int> invalidated;
};

// EXPECT_TRUE rather than ASSERT_TRUE, so a failed allocation marks the test yet still returns a
// buffer.
PixelBuffer Picture(int32_t width, int32_t height) {
    PixelBuffer picture;
    EXPECT_TRUE(AllocatePixelBuffer(picture, width, height));
    return picture;
}

// Pixels are 4 bytes in blue, green, red, alpha order with rows of exactly width * 4 bytes: in a
// 4-wide picture, pixel (1, 1) starts at (1 * 4 + 1) * 4 = 20.
void SetPixel(PixelBuffer& picture, int32_t x, int32_t y, uint8_t b, uint8_t g, uint8_t r,
              uint8_t a) {
    // Widened to size_t before multiplying, so large pictures do not overflow int.
    uint8_t* p = picture.bytes.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
}

struct CommandHarness {
    CommandHarness() : engine(host.platform) {
        host.desktop.quiet = true;
        EngineConfig config = test::SmallGameConfig();
        config.game_width = 640;
        config.game_height = 480;
        test::WriteIdleGame(folder, config);
        engine.paths.game_folder = folder.str() + "/";
        engine.paths.data_folder = engine.paths.game_folder;
        // EXPECT_EQ rather than ASSERT_EQ, because an assertion cannot leave a constructor.
        EXPECT_EQ(RunStartup(engine), StepResult::Continue);
    }
    ~CommandHarness() { Shutdown(engine); }
    // Drains queued host events into the engine, so anything the presenter queued while handling a
    // command reaches the engine's state.
    void Pump() {
        HostEvent event;
        while (host.presenter.PollEvent(event)) {
            HandleHostEvent(engine, event);
        }
    }
    // Pumps after the command so window changes reach the engine before the checks; returns the
    // command's own result, 0 on success and 1 when a region shape fails.
    int32_t Window(WindowCommandParams params) {
        const int32_t result = ApplyWindowCommand(engine, layers, params);
        Pump();
        return result;
    }
    uint32_t LastError() const { return engine.errors.last_code; }

    test::TempFolder folder;
    HeadlessPlatform host;
    Engine engine;
    FakeLayers layers;
};

TEST(WindowCommandTest, TitleAloneOpensA128SquareSubWindowAtTheOrigin) {
    CommandHarness h;
    WindowCommandParams p;
    p.window = 2;
    p.title = Text("sub");
    EXPECT_EQ(h.Window(p), 0);
    const GameWindow& w = h.engine.windows[2];
    // Status 1 marks an open window; a window never opened stays at -1.
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.design_width, 128);
    EXPECT_EQ(w.design_height, 128);
    EXPECT_TRUE(w.shown);
    EXPECT_FALSE(w.maximize_allowed);
    EXPECT_EQ(w.close_mode, CloseMode::Confirm);
    const auto& host = h.host.presenter.Window(2);
    EXPECT_TRUE(host.exists);
    EXPECT_TRUE(host.shown);
    EXPECT_EQ(host.left, 0);
    EXPECT_EQ(host.top, 0);
    EXPECT_EQ(host.spec.client_width, 128);
    EXPECT_EQ(host.spec.title_utf8, "sub");
}

TEST(WindowCommandTest, OpeningWithoutTitleIsAnError) {
    CommandHarness h;
    WindowCommandParams p;
    p.window = 1;
    p.width = 200;
    h.Window(p);
    // A closed window opened without a title fails with 101320 and stays closed on both sides.
    EXPECT_EQ(h.LastError(), 101320u);
    EXPECT_EQ(h.engine.windows[1].status, -1);
    EXPECT_FALSE(h.host.presenter.GameWindowExists(1));
}

TEST(WindowCommandTest, EmptyTitleBecomesASpace) {
    CommandHarness h;
    WindowCommandParams p;
    p.window = 0;
    p.title = Text("");
    h.Window(p);
    // An empty title is stored and shown as a single space.
    EXPECT_EQ(h.engine.windows[0].title.bytes, " ");
    EXPECT_EQ(h.host.presenter.Window(0).spec.title_utf8, " ");
}

TEST(WindowCommandTest, UpToFourWindowsEachWithItsOwnSize) {
    CommandHarness h;
    for (int32_t slot = 1; slot <= 3; ++slot) {
        WindowCommandParams p;
        p.window = slot;
        p.title = Text("w");
        // Window 1 is 100 x 50, window 2 is 200 x 100 and window 3 is 300 x 150.
        p.width = 100 * slot;
        p.height = 50 * slot;
        h.Window(p);
    }
    for (int32_t slot = 1; slot <= 3; ++slot) {
        SCOPED_TRACE(slot);
        const auto& host = h.host.presenter.Window(slot);
        EXPECT_EQ(host.spec.client_width, 100 * slot);
        EXPECT_EQ(host.spec.client_height, 50 * slot);
    }
    // A user cannot size a sub-window: it goes back to its picture size.
    h.host.presenter.QueueEvent({HostEventKind::Resized, 2, 300, 300, {}});
    h.Pump();
    EXPECT_EQ(h.host.presenter.Window(2).spec.client_width, 200);
    EXPECT_EQ(h.host.presenter.Window(2).spec.client_height, 100);
}

TEST(WindowCommandTest, DesignSizeChangeResizesTheMainWindow) {
    CommandHarness h;
    WindowCommandParams p;
    p.window = 0;
    p.width = 800;
    p.height = 600;
    h.Window(p);
    EXPECT_EQ(h.engine.windows[0].design_width, 800);
    // The input size follows the new design size, and the display's client and scaled sizes follow
    // the host window.
    EXPECT_EQ(h.engine.windows[0].input_width, 800);
    EXPECT_EQ(h.host.presenter.Window(0).spec.client_width, 800);
    EXPECT_EQ(h.engine.display.client_width, 800);
    EXPECT_EQ(h.engine.display.scaled_height, 600);
}

// While maximized, width, height and display width are all ignored: the design width stays 640 and
// the client stays at the maximized 1920.
TEST(WindowCommandTest, SizesAreIgnoredWhileMaximized) {
    CommandHarness h;
    MaximizeMainWindowByEngine(h.engine, 0);
    h.Pump();
    ASSERT_TRUE(h.engine.display.maximized);
    WindowCommandParams p;
    p.window = 0;
    p.width = 800;
    p.height = 600;
    p.display_width = 1000;
    h.Window(p);
    EXPECT_EQ(h.engine.windows[0].design_width, 640);
    EXPECT_EQ(h.host.presenter.Window(0).spec.client_width, 1920);
}

// One given side sets the other at the picture's 640 : 480 ratio: width 1000 gives 1000 * 480 /
// 640 = 750, height 300 gives 400, and height 5000 is cut to 1080 with width 1440.
TEST(WindowCommandTest, DisplaySizeFromOneSide) {
    struct Case {
        const char* name;
        std::optional<int32_t> width;
        std::optional<int32_t> height;
        WindowSize expected;
    };
    const Case cases[] = {
        {"display width", 1000, std::nullopt, {1000, 750}},
        {"display height", std::nullopt, 300, {400, 300}},
        {"capped at the monitor", std::nullopt, 5000, {1440, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandHarness h;
        WindowCommandParams p;
        p.window = 0;
        p.display_width = c.width;
        p.display_height = c.height;
        h.Window(p);
        EXPECT_EQ(h.engine.display.client_width, c.expected.width);
        EXPECT_EQ(h.engine.display.client_height, c.expected.height);
        EXPECT_EQ(h.engine.windows[0].design_width, 640) << "the picture keeps its size";
    }
}

TEST(WindowCommandTest, BadSettingsGiveTheirErrors) {
    struct Case {
        const char* name;
        WindowCommandParams params;
        uint32_t error;
    };
    // Builds parameters for one window and lets the lambda set the single bad field.
    auto with = [](int32_t window, auto set) {
        WindowCommandParams p;
        p.window = window;
        set(p);
        return p;
    };
    const Case cases[] = {
        {"main window behind itself", with(0, [](auto& p) { p.z_order = 3; }), 101310},
        {"close mode 3 on the main window", with(0, [](auto& p) { p.close_mode = 3; }), 101310},
        {"negative close mode", with(0, [](auto& p) { p.close_mode = -1; }), 101310},
        {"missing root layer", with(0, [](auto& p) { p.root_layer = Text("nope"); }), 101250},
        {"missing region layer", with(0, [](auto& p) { p.region_layer = Text("nope"); }), 101250},
        {"missing hit layer", with(0, [](auto& p) { p.hit_layer = Text("nope"); }), 101250},
        {"picture wider than 8192", with(0, [](auto& p) { p.width = 9000; }), 101000},
        {"zero height", with(0, [](auto& p) { p.height = 0; }), 101000},
        {"window number 4", with(4, [](auto&) {}), 101000},
    };
    // Values out of range give 101310, a layer name the fake does not know gives 101250, and a
    // width above 8192, a zero height or window number 4 give 101000, so windows are numbered 0 to
    // 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandHarness h;
        h.Window(c.params);
        EXPECT_EQ(h.LastError(), c.error);
        // A failed command leaves the main window's close mode and design width as they were.
        EXPECT_EQ(h.engine.windows[0].close_mode, CloseMode::Confirm);
        EXPECT_EQ(h.engine.windows[0].design_width, 640);
    }
}

TEST(WindowCommandTest, PropertiesAreStoredAndReachTheWindow) {
    CommandHarness h;
    h.layers.pictures["W0"] = Picture(640, 480);
    h.layers.pictures["hit"] = Picture(10, 10);
    WindowCommandParams p;
    p.window = 1;
    p.title = Text("tools");
    p.alpha = 128;
    p.x = 50;
    p.y = 60;
    // Z order 3 and close mode 3, refused on the main window, are accepted on a sub-window: behind
    // the main window, and closing only that window.
    p.z_order = 3;
    p.close_mode = 3;
    p.maximize_allowed = 1;
    p.minimize_allowed = 0;
    p.flash_count = 3;
    p.root_layer = Text("W0");
    p.hit_layer = Text("hit");
    p.menu = Text("menu1");
    // Adds "menu1" under the menu root's first child, so the named menu exists and window 1 gets
    // the menu bar.
    NamedNode& menu_base = *h.engine.menus->root.first_child;
    AddChildNode(menu_base, "menu1", true, 1).payload = std::make_unique<MenuItemRecord>();
    h.Window(p);
    const GameWindow& w = h.engine.windows[1];
    const auto& host = h.host.presenter.Window(1);
    EXPECT_EQ(w.alpha, 128);
    EXPECT_EQ(host.left, 50);
    EXPECT_EQ(host.top, 60);
    EXPECT_EQ(host.order, WindowOrder::BehindMain);
    EXPECT_EQ(w.close_mode, CloseMode::CloseWindowOnly);
    EXPECT_TRUE(w.maximize_allowed);
    EXPECT_FALSE(w.minimize_allowed);
    EXPECT_EQ(host.flash_count, 3);
    EXPECT_EQ(h.layers.roots[1], "W0");
    EXPECT_EQ(w.hit_layer.bytes, "hit");
    EXPECT_EQ(w.menu_name.bytes, "menu1");
    EXPECT_EQ(h.engine.menus->bar_window, 1);
    EXPECT_EQ(h.LastError(), 0u);

    WindowCommandParams hide;
    hide.window = 1;
    hide.shown = 0x100; // only the low byte counts: 0 hides
    h.Window(hide);
    EXPECT_FALSE(w.shown);
    EXPECT_FALSE(host.shown);
}

// The main root is invalidated only when full screen really switches; repeating the same value
// changes nothing.
TEST(WindowCommandTest, FullScreenSwitchInvalidatesTheMainPicture) {
    CommandHarness h;
    WindowCommandParams p;
    p.window = 0;
    p.full_screen = 1;
    h.Window(p);
    EXPECT_TRUE(h.engine.display.full_screen);
    EXPECT_TRUE(h.host.presenter.Window(0).full_screen);
    EXPECT_EQ(h.layers.invalidated[0], 1);
    h.Window(p);
    EXPECT_EQ(h.layers.invalidated[0], 1) << "no switch, no invalidation";
    p.full_screen = 0;
    h.Window(p);
    EXPECT_FALSE(h.host.presenter.Window(0).full_screen);
    EXPECT_EQ(h.layers.invalidated[0], 2);
}

TEST(WindowCommandTest, MaximizeToggleAndMinimize) {
    CommandHarness h;
    WindowCommandParams toggle;
    toggle.window = 0;
    // The toggle counts as a maximize press.
    toggle.maximize_toggle = 0; // any value toggles
    h.Window(toggle);
    EXPECT_TRUE(h.engine.display.maximized);
    EXPECT_EQ(h.engine.input_events.maximize_press, 1);
    h.Window(toggle);
    EXPECT_FALSE(h.engine.display.maximized);
    // Restoring brings the client back to the 640-wide picture.
    EXPECT_EQ(h.engine.display.client_width, 640);

    WindowCommandParams minimize;
    minimize.window = 0;
    minimize.minimized = 1;
    h.Window(minimize);
    EXPECT_TRUE(h.engine.windows[0].minimized);
    // A minimized window is hidden on the host, and a minimize by command is not counted as the
    // user's button.
    EXPECT_FALSE(h.host.presenter.Window(0).shown);
    EXPECT_EQ(h.engine.input_events.minimize_press, 0) << "not the user's button";
    minimize.minimized = 0;
    h.Window(minimize);
    EXPECT_FALSE(h.engine.windows[0].minimized);
    EXPECT_TRUE(h.host.presenter.Window(0).shown);
}

// With maximizing refused in the same command, the toggle only records the press and the window
// stays as it is.
TEST(WindowCommandTest, MaximizeToggleOnARefusingWindowOnlyReports) {
    CommandHarness h;
    WindowCommandParams p;
    p.window = 0;
    p.maximize_allowed = 0;
    p.maximize_toggle = 1;
    h.Window(p);
    EXPECT_FALSE(h.engine.display.maximized);
    EXPECT_EQ(h.engine.input_events.maximize_press, 1);
}

TEST(WindowCommandTest, ResizableSwitch) {
    CommandHarness h;
    WindowCommandParams p;
    p.window = 0;
    p.resizable = 1;
    h.Window(p);
    EXPECT_TRUE(h.engine.config.resizable);
    EXPECT_TRUE(h.host.presenter.Window(0).spec.resizable);
    // A resizable main window's maximum width is 1440, the same limit as in the display-size case.
    EXPECT_EQ(h.host.presenter.Window(0).max_width, 1440);
    p.resizable = 0;
    h.Window(p);
    EXPECT_FALSE(h.host.presenter.Window(0).spec.resizable);
}

TEST(WindowCommandTest, HideRefusesTheMainWindow) {
    CommandHarness h;
    // The main window cannot be hidden this way: error 101330 and it still exists, while a
    // sub-window is hidden.
    HideSubWindow(h.engine, 0);
    EXPECT_EQ(h.LastError(), 101330u);
    EXPECT_TRUE(h.host.presenter.GameWindowExists(0));
    WindowCommandParams p;
    p.window = 3;
    p.title = Text("x");
    h.Window(p);
    ASSERT_TRUE(h.host.presenter.Window(3).shown);
    HideSubWindow(h.engine, 3);
    EXPECT_FALSE(h.host.presenter.Window(3).shown);
}

// Runs are {first column, column past the last, row}: row 0 has only x = 3, giving {3, 4, 0}, and
// row 3 spans all seven pixels, {0, 7, 3}.
TEST(WindowRegionTest, RoundShapeIncludesTheBottomRow) {
    // A 7 x 7 black picture with a filled circle of radius 3 around (3, 3).
    PixelBuffer picture = Picture(7, 7);
    for (int32_t y = 0; y < 7; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
            if ((x - 3) * (x - 3) + (y - 3) * (y - 3) <= 9) {
                // Red 200 with alpha 0 still counts as inside: only the colour decides.
                SetPixel(picture, x, y, 0, 0, 200, 0);
            }
        }
    }
    const auto runs = ShapeOfPicture(picture);
    ASSERT_TRUE(runs.has_value());
    const std::vector<ShapeRun> expected = {{3, 4, 0}, {1, 6, 1}, {1, 6, 2}, {0, 7, 3},
                                            {1, 6, 4}, {1, 6, 5}, {3, 4, 6}};
    EXPECT_EQ(*runs, expected);
}

// Pixels 0 and 1 each have one channel at 1 and form {0, 2}; the opaque black pixel 2 and the
// untouched pixel 3 are outside; pixels 4 and 5 form {4, 6}.
TEST(WindowRegionTest, RunsSplitAtBlackAndIgnoreAlpha) {
    PixelBuffer picture = Picture(6, 1);
    SetPixel(picture, 0, 0, 1, 0, 0, 0);
    SetPixel(picture, 1, 0, 0, 1, 0, 0);
    SetPixel(picture, 2, 0, 0, 0, 0, 255); // black, opaque: outside
    SetPixel(picture, 4, 0, 0, 0, 1, 0);
    SetPixel(picture, 5, 0, 9, 9, 9, 9);
    EXPECT_EQ(*ShapeOfPicture(picture), (std::vector<ShapeRun>{{0, 2, 0}, {4, 6, 0}}));
}

TEST(WindowRegionTest, MoreThan1999RectanglesFailTheCommand) {
    // Every other pixel lit: 1000 runs a row; two rows make 2000.
    PixelBuffer picture = Picture(2000, 2);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 2000; x += 2) {
            SetPixel(picture, x, y, 255, 255, 255, 255);
        }
    }
    // 2000 runs make the shape fail, while 1000 runs in one row pass.
    EXPECT_FALSE(ShapeOfPicture(picture).has_value());
    PixelBuffer one_row = Picture(2000, 1);
    for (int32_t x = 0; x < 2000; x += 2) {
        SetPixel(one_row, x, 0, 255, 255, 255, 255);
    }
    EXPECT_EQ(ShapeOfPicture(one_row)->size(), 1000u);

    CommandHarness h;
    h.layers.pictures["shape"] = picture;
    WindowCommandParams p;
    p.window = 0;
    p.region_layer = Text("shape");
    p.hit_layer = Text("shape"); // after the region: not reached
    // The command returns 1 when the shape fails and stops there, so the hit layer stays empty.
    EXPECT_EQ(h.Window(p), 1);
    EXPECT_TRUE(h.engine.windows[0].hit_layer.bytes.empty());
}

// The lone pixel at (1, 1) gives the single run {1, 2, 1}.
TEST(WindowRegionTest, ShapeGoesToTheMainWindow) {
    CommandHarness h;
    PixelBuffer picture = Picture(4, 2);
    SetPixel(picture, 1, 1, 255, 0, 0, 255);
    h.layers.pictures["shape"] = picture;
    WindowCommandParams p;
    p.window = 0;
    p.region_layer = Text("shape");
    EXPECT_EQ(h.Window(p), 0);
    EXPECT_EQ(h.host.presenter.Window(0).shape, (std::vector<ShapeRun>{{1, 2, 1}}));
    // A display that cannot shape windows leaves the window whole; the command goes on.
    h.host.presenter.refuse_shapes = true;
    // Even when the display refuses shapes, the command still succeeds with no error.
    EXPECT_EQ(h.Window(p), 0);
    EXPECT_EQ(h.LastError(), 0u);
}

// Only a pixel with blue, green and red all zero refuses a drag; alpha plays no part.
TEST(HitLayerTest, OnlyBlackPixelsDoNotDrag) {
    struct Case {
        const char* name;
        uint8_t bgra[4];
        bool drags;
    };
    const Case cases[] = {
        {"black, transparent", {0, 0, 0, 0}, false},
        {"black, opaque", {0, 0, 0, 255}, false},
        {"blue 1", {1, 0, 0, 0}, true},
        {"green 1", {0, 1, 0, 0}, true},
        {"red 1, transparent", {0, 0, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HitPixelStartsDrag(c.bgra), c.drags);
    }
}

TEST(HitLayerTest, ClickOnTheHitLayerStartsADrag) {
    CommandHarness h;
    PixelBuffer hit = Picture(20, 10);
    SetPixel(hit, 5, 5, 0, 0, 0, 255);
    SetPixel(hit, 6, 5, 0, 0, 10, 0);
    h.layers.pictures["hit"] = hit;
    WindowCommandParams p;
    p.window = 0;
    p.hit_layer = Text("hit");
    h.Window(p);
    GameWindow& main = h.engine.windows[0];
    struct Case {
        const char* name;
        int32_t mouse_x;
        int32_t mouse_y;
        bool drags;
    };
    // The hit layer lies at (100, 50) in the picture.
    const Case cases[] = {
        {"black pixel", 105, 55, false},
        {"coloured pixel", 106, 55, true},
        {"outside the hit layer", 99, 55, false},
        {"outside the picture", -1, 55, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each case, because the flag is only ever set.
        h.engine.input_events.hit_layer_press = 0;
        main.mouse_x = c.mouse_x;
        main.mouse_y = c.mouse_y;
        const int before = h.host.presenter.Window(0).drag_count;
        // The mouse position minus the layer's (100, 50) picks the pixel: (105, 55) reads the
        // black (5, 5), (106, 55) the red (6, 5), and (99, 55) falls at x = -1, outside the layer.
        EXPECT_EQ(TryHitLayerDrag(h.engine, 0, hit, 100, 50), c.drags);
        EXPECT_EQ(h.engine.input_events.hit_layer_press, c.drags ? 1 : 0);
        EXPECT_EQ(h.host.presenter.Window(0).drag_count - before, c.drags ? 1 : 0);
    }
    // The y position sits in the high 16 bits and x in the low: 55 * 65536 + 106 = 3604586.
    EXPECT_EQ(h.engine.input_events.hit_layer_lparam, (55 << 16) | 106) << "the last drag";
}

// The order is not ascending: 2 beats 3 and 17, 16 beats 14, 14 beats 17 and 10 beats 12; with
// nothing given the result is 0.
TEST(WindowGetTest, FirstSelectorInOrderWins) {
    struct Case {
        const char* name;
        std::vector<int32_t> given;
        int32_t expected;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"open beats everything", {17, 2, 3}, 2},
        {"monitor comes after maximized", {14, 16}, 16},
        {"minimized is last", {17, 14}, 14},
        {"design width before client width", {12, 10}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 18 entries, so every selector from 0 to 17 indexes directly.
        bool given[18] = {};
        for (int32_t position : c.given) {
            given[position] = true;
        }
        EXPECT_EQ(FirstWindowGetSelector(given), c.expected);
    }
}

TEST(WindowGetTest, EverySelector) {
    CommandHarness h;
    h.host.presenter.SetPosition(0, 11, 22);
    using Kind = WindowGetValue::Kind;
    struct Case {
        const char* name;
        int32_t selector;
        Kind kind;
        int64_t number;
    };
    // Selectors 2 and 17 answer as flags and 0 as nothing; alpha reads 256 although no command set
    // it.
    const Case cases[] = {
        {"open", 2, Kind::Flag, 1},
        {"alpha", 3, Kind::Number, 256},
        {"shown", 4, Kind::Number, 1},
        {"active", 5, Kind::Number, 1},
        {"x", 7, Kind::Number, 11},
        {"y", 8, Kind::Number, 22},
        {"design width", 10, Kind::Number, 640},
        {"design height", 11, Kind::Number, 480},
        {"client width", 12, Kind::Number, 640},
        {"client height", 13, Kind::Number, 480},
        {"monitor", 14, Kind::Number, 0},
        {"full screen", 15, Kind::Number, 0},
        {"maximized", 16, Kind::Number, 0},
        {"minimized", 17, Kind::Flag, 0},
        {"none", 0, Kind::Nothing, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowGetValue v = QueryWindow(h.engine, 0, c.selector);
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.number, c.number);
    }
    // Querying the x position stores it in the window record too.
    EXPECT_EQ(h.engine.windows[0].x, 11) << "the position is kept in the record";
    const WindowGetValue title = QueryWindow(h.engine, 0, 6);
    EXPECT_EQ(title.kind, Kind::Text);
    EXPECT_EQ(title.text.bytes, "Test Game");
}

TEST(WindowGetTest, ClosedWindowClearsWhateverIsSelected) {
    CommandHarness h;
    // For a window that is not open, every selector gives Cleared, whatever its usual kind.
    for (int32_t selector : {2, 6, 10, 17}) {
        SCOPED_TRACE(selector);
        EXPECT_EQ(QueryWindow(h.engine, 1, selector).kind, WindowGetValue::Kind::Cleared);
    }
}

TEST(WindowGetTest, StateFlagsFollowTheWindow) {
    CommandHarness h;
    WindowCommandParams p;
    p.window = 0;
    p.full_screen = 1;
    h.Window(p);
    EXPECT_EQ(QueryWindow(h.engine, 0, 15).number, 1);
    // In full screen the client size reported is the 1920 x 1080 screen.
    EXPECT_EQ(QueryWindow(h.engine, 0, 12).number, 1920);
    EXPECT_EQ(QueryWindow(h.engine, 0, 13).number, 1080);
}

} // namespace
} // namespace vx
