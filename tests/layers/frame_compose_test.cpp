// Whole frames on the headless backend: the frame step composes the screen layer, hands the
// picture to the host only when it changed, and scales it when the window is smaller.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "platform/headless/headless_platform.h"
#include "support/game_folder.h"
#include "support/layer_fixture.h"
#include "support/script_project.h"

namespace vx {
namespace {

using platform::headless::HeadlessPlatform;
using test::LayerHarness;

// Owns a temporary game folder, a headless host and an engine on that host. Members are built in
// declaration order, so host exists before engine takes host.platform. The destructor runs
// Shutdown before engine, host and folder are destroyed, in that order.
struct Game {
    explicit Game(int32_t width, int32_t height) : engine(host.platform) {
        host.desktop.quiet = true;
        // A small idle game resized to the given width and height is written into the folder. The
        // engine's game and data folders both point at it with a trailing slash.
        auto config = test::SmallGameConfig();
        config.game_width = width;
        config.game_height = height;
        test::WriteIdleGame(folder, config);
        engine.paths.game_folder = folder.str() + "/";
        engine.paths.data_folder = engine.paths.game_folder;
    }
    ~Game() { Shutdown(engine); }
    // Adds a layer at path under the root, with a w x h picture in one colour at x, y. It
    // invalidates the layer so the next FrameStep composes it.
    LayerRecord& AddImage(const std::string& path, int64_t x, int64_t y, int32_t w, int32_t h,
                          uint32_t pixel) {
        NamedNode* node = CreateLayerNode(engine, engine.layers.tree.root, path, false, 1);
        LayerRecord* record = AttachNewRecord(*node);
        EXPECT_TRUE(AllocPixels(engine, record->picture, w, h, nullptr));
        for (int32_t py = 0; py < h; ++py) {
            for (int32_t px = 0; px < w; ++px) {
                LayerHarness::SetPixel(record->picture, px, py, pixel);
            }
        }
        record->x = x;
        record->y = y;
        InvalidateLayer(*node);
        return *record;
    }
    test::TempFolder folder;
    HeadlessPlatform host;
    Engine engine;
};

TEST(FrameComposeTest, ChangedFramesArePresentedOnce) {
    Game g(128, 16);
    ASSERT_EQ(RunStartup(g.engine), StepResult::Continue);
    // Startup must have started at least one compose worker.
    EXPECT_GE(g.engine.layers.workers.Count(), 1);
    g.AddImage("W0/bg", 4, 2, 8, 8, 0xFF336699u);
    EXPECT_FALSE(FrameStep(g.engine));
    const PixelBuffer& picture = MainWindowPicture(g.engine);
    ASSERT_EQ(picture.width, 128);
    // The 8 x 8 image at 4, 2 covers x 4 to 11 and y 2 to 9. (11, 9) is its last pixel, and (12,
    // 9) lies outside and is still 0.
    EXPECT_EQ(LayerHarness::PixelAt(picture, 4, 2), 0xFF336699u);
    EXPECT_EQ(LayerHarness::PixelAt(picture, 11, 9), 0xFF336699u);
    EXPECT_EQ(LayerHarness::PixelAt(picture, 12, 9), 0u);
    const auto& window = g.host.presenter.Window(0);
    EXPECT_EQ(window.present_count, 1u);
    // The host received exactly the bytes of the composed picture.
    EXPECT_EQ(window.last_presented.bytes, picture.bytes);
    // Nothing changed: nothing is composed or presented.
    EXPECT_FALSE(FrameStep(g.engine));
    EXPECT_EQ(window.present_count, 1u);
    // A pending opacity change shows at the next frame.
    LayerRecord& bg = *RecordOf(*g.engine.layers.tree.root.first_child->first_child);
    bg.pending_opacity = 0;
    bg.pending_opacity_set = 1;
    EXPECT_FALSE(FrameStep(g.engine));
    EXPECT_EQ(window.present_count, 2u);
    EXPECT_EQ(LayerHarness::PixelAt(MainWindowPicture(g.engine), 4, 2), 0u);
}

TEST(FrameComposeTest, HiddenScreenLayerIsPaintedBlackOnce) {
    Game g(128, 16);
    ASSERT_EQ(RunStartup(g.engine), StepResult::Continue);
    g.AddImage("W0/bg", 0, 0, 128, 16, 0xFFFFFFFFu);
    EXPECT_FALSE(FrameStep(g.engine));
    const auto& window = g.host.presenter.Window(0);
    ASSERT_EQ(window.present_count, 1u);
    // The window's root layer is hidden. The next frame presents a picture whose first byte is 0,
    // and a further frame presents nothing new.
    RecordOf(*g.engine.windows[0].root_layer)->visible = 0;
    EXPECT_FALSE(FrameStep(g.engine));
    EXPECT_EQ(window.present_count, 2u);
    EXPECT_EQ(window.last_presented.bytes[0], 0);
    EXPECT_FALSE(FrameStep(g.engine));
    EXPECT_EQ(window.present_count, 2u);
}

TEST(FrameComposeTest, WindowSmallerThanTheGameGetsAScaledPicture) {
    Game g(2000, 1200); // the headless desktop is 1920 x 1080: the window is 960 x 540
    ASSERT_EQ(RunStartup(g.engine), StepResult::Continue);
    g.AddImage("W0/bg", 0, 0, 2000, 1200, 0xFF808080u);
    EXPECT_FALSE(FrameStep(g.engine));
    const auto& window = g.host.presenter.Window(0);
    ASSERT_EQ(window.present_count, 1u);
    EXPECT_EQ(window.last_presented.width, 960);
    EXPECT_EQ(window.last_presented.height, 540);
    // The workers' bilinear rounding: row 270 has vertical weight 161, so opaque alpha gives
    // (65280 * 95 >> 16) + (65280 * 161 >> 16) = 254, while 128 stays 128.
    EXPECT_EQ(LayerHarness::PixelAt(window.last_presented, 480, 270), 0xFE808080u);
    // Only the presented copy is scaled; the composed picture keeps the game width of 2000.
    EXPECT_EQ(MainWindowPicture(g.engine).width, 2000);
}

} // namespace
} // namespace vx
