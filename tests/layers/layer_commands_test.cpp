// The layer commands as scripts use them: games written in the script language, compiled in
// process, run frame by frame on the headless backend, with the composed picture read back.
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "core/main_loop.h"
#include "core/startup.h"
#include "layers/layer_commands.h"
#include "layers/layer_image.h"
#include "platform/headless/headless_platform.h"
#include "storage/frame_sequence.h"
#include "storage/image_bmp.h"
#include "storage/image_jpeg.h"
#include "storage/png_writer.h"
#include "support/game_folder.h"
#include "support/image_builders.h"
#include "support/layer_fixture.h"
#include "support/script_game.h"

namespace vx {
namespace {

using test::LayerHarness;

// Colours are ARGB words with alpha in the top byte, all of them fully opaque.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kFirstGlobal = 1000; // the compiler numbers globals from here in order

// EXPECT_TRUE records a failed allocation but carries on; the pixels are then written through
// SetPixel.
PixelBuffer Solid(int32_t width, int32_t height, uint32_t argb) {
    PixelBuffer picture;
    EXPECT_TRUE(AllocatePixelBuffer(picture, width, height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            LayerHarness::SetPixel(picture, x, y, argb);
        }
    }
    return picture;
}

// The encoded bytes are written into the game folder as .bmp pictures for the scripts to load.
std::vector<uint8_t> Bmp(const PixelBuffer& picture) {
    std::vector<uint8_t> bytes;
    EncodeBmp(picture, bytes);
    return bytes;
}

// PNG is used where the test needs per-pixel alpha to reach the loader; a failed encode is
// recorded as a test failure.
std::vector<uint8_t> RgbaPng(const PixelBuffer& picture) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(EncodeRgbaPng(picture, bytes), Status::Ok);
    return bytes;
}

// A game of one script, 128 x 16 pixels, in a folder of its own. Pictures are written into the
// folder before Start.
struct ScriptGame {
    // The engine is built over the headless platform, the script is compiled into the temporary
    // folder with its compile errors kept in errors, and both the game and data folders point at
    // that folder with a trailing slash.
    explicit ScriptGame(const std::string& source) : engine(host.platform) {
        host.desktop.quiet = true;
        auto config = test::SmallGameConfig();
        config.game_width = 128;
        config.game_height = 16;
        config.image_order = {1, 2, 3, 4, 0, 0, 0, 0}; // png bmp jpg gif
        compiled = test::WriteCompiledGame(folder, {{"main.vxs", source}}, config, &errors);
        engine.paths.game_folder = folder.str() + "/";
        engine.paths.data_folder = engine.paths.game_folder;
    }
    // Shutdown runs in the destructor body, before any member is destroyed, so the engine stops
    // while host and folder still exist.
    ~ScriptGame() { Shutdown(engine); }
    // Copying is deleted because the engine is bound to this object's host platform.
    ScriptGame(const ScriptGame&) = delete;
    ScriptGame& operator=(const ScriptGame&) = delete;

    // Start succeeds only when the compile succeeded and startup asks to continue.
    bool Start() { return compiled && RunStartup(engine) == StepResult::Continue; }
    // Runs frames until the first global variable reaches `stage` (at most 30 frames).
    void RunToStage(int64_t stage) {
        // The loop stops when stage is reached, when the engine halts, or after 30 frames,
        // whichever comes first.
        for (int i = 0; i < 30 && Integer(0) < stage && !engine.state.halt; ++i) {
            FrameStep(engine);
        }
        // An ASSERT inside a void helper returns only from the helper; the calling test goes on
        // running.
        ASSERT_EQ(Integer(0), stage);
    }
    void Frames(int count) {
        for (int i = 0; i < count && !engine.state.halt; ++i) {
            FrameStep(engine);
        }
    }
    // The n-th global variable of the script, counted from 0.
    const VariableRecord& Global(uint32_t n) {
        // at() throws if the record is missing, so a wrong global number fails loudly instead of
        // reading stray memory.
        return engine.variables.records.at(kFirstGlobal + n);
    }
    int64_t Integer(uint32_t n) { return Global(n).integers.at(0); }
    uint32_t Pixel(int32_t x, int32_t y) {
        return LayerHarness::PixelAt(MainWindowPicture(engine), x, y);
    }
    // FindLayer searches from the tree root; the default kind accepts either a group or an image
    // layer.
    NamedNode* Layer(const std::string& path, NodeKind kind = NodeKind::Either) {
        return FindLayer(engine, engine.layers.tree.root, path, kind);
    }

    // Members are built in declaration order, so folder and host exist before engine, whose
    // constructor takes host.platform.
    test::TempFolder folder;
    platform::headless::HeadlessPlatform host;
    Engine engine;
    bool compiled = false;
    std::string errors;
};

// A full-screen red layer sits under a 4 x 4 blue box that is moved by relative updates and then
// deleted, and every screen pixel is checked after each stage.
TEST(LayerCommandsTest, ScriptCreatesMovesAndDeletesLayers) {
    ScriptGame game(R"(global int stage = 0
@SYSTEM_START
LAYER path="bg" file="red" order=1
LAYER path="box" file="blue" order=2 x=4 y=2
stage = 1
WAIT frames=1
LAYER path="box" x+=3 y-=1
stage = 2
WAIT frames=1
LAYER path="box" x*=2 y/=0
stage = 3
WAIT frames=1
LAYER_DELETE path="box"
stage = 4
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    // Pictures are written after compiling but before Start, because the script loads them when it
    // runs.
    game.folder.Write("red.bmp", Bmp(Solid(128, 16, kRed)));
    game.folder.Write("blue.bmp", Bmp(Solid(4, 4, kBlue)));
    ASSERT_TRUE(game.Start());

    struct Case {
        const char* name;
        int64_t stage;
        int32_t box_x;
        int32_t box_y;
    };
    // x 7 times 2 gives 14 while y / 0 keeps 1; the deleted case puts the box at -100 so no pixel
    // counts as inside it.
    const Case cases[] = {
        {"created at 4,2", 1, 4, 2},
        {"moved by +3, -1", 2, 7, 1},
        {"x doubled, y divided by 0 stays", 3, 14, 1},
        {"deleted", 4, -100, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game.RunToStage(c.stage);
        for (int32_t y = 0; y < 16; ++y) {
            for (int32_t x = 0; x < 128; ++x) {
                const bool in_box =
                    x >= c.box_x && x < c.box_x + 4 && y >= c.box_y && y < c.box_y + 4;
                ASSERT_EQ(game.Pixel(x, y), in_box ? kBlue : kRed) << "at " << x << "," << y;
            }
        }
    }
    // The script's bare names are found under "W0/", and after LAYER_DELETE only the background is
    // left.
    EXPECT_EQ(game.Layer("W0/box"), nullptr);
    EXPECT_NE(game.Layer("W0/bg"), nullptr);
    EXPECT_FALSE(game.engine.state.halt);
}

// A group at 2,2 clips and moves its child, and deleting the group removes the child with it.
TEST(LayerCommandsTest, GroupsAreCreatedAndDeletedWithTheirLayers) {
    ScriptGame game(R"(global int stage = 0
global int group_exists = 9
@SYSTEM_START
LAYER path="bg" file="red" order=1
LAYER path="grp/" order=2 width=8 height=8 x=2 y=2
LAYER path="grp/dot" file="blue" order=1 x=1 y=1
LAYER path="empty/" order=3
stage = 1
WAIT frames=1
LAYER path="grp/" x+=10
stage = 2
WAIT frames=1
LAYER_DELETE path="grp/"
LAYER_GET path="grp/" exists target=group_exists
stage = 3
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    game.folder.Write("red.bmp", Bmp(Solid(128, 16, kRed)));
    game.folder.Write("blue.bmp", Bmp(Solid(4, 4, kBlue)));
    ASSERT_TRUE(game.Start());
    game.RunToStage(1);
    // A group without a key, width or height is not created at all.
    EXPECT_EQ(game.Layer("W0/empty", NodeKind::Group), nullptr);
    // The group's picture is cleared black-transparent and drawn as opaque into the screen.
    EXPECT_EQ(game.Pixel(2, 2), 0x00000000u);
    EXPECT_EQ(game.Pixel(3, 3), kBlue);
    EXPECT_EQ(game.Pixel(6, 6), kBlue);
    EXPECT_EQ(game.Pixel(7, 7), 0x00000000u);
    // The group covers screen columns and rows 2 to 9, so 10,10 shows the background.
    EXPECT_EQ(game.Pixel(10, 10), kRed);
    game.RunToStage(2);
    // x += 10 moves the group to 12, so the dot now starts at screen x 13.
    EXPECT_EQ(game.Pixel(3, 3), kRed);
    EXPECT_EQ(game.Pixel(13, 3), kBlue);
    game.RunToStage(3);
    // group_exists started at 9, so reading 0 shows LAYER_GET wrote that the group is gone.
    EXPECT_EQ(game.Integer(1), 0);
    EXPECT_EQ(game.Layer("W0/grp", NodeKind::Group), nullptr);
    // Once the group is gone, row 3 is red from 0 to 31, where both the group and the dot used to
    // be.
    for (int32_t x = 0; x < 32; ++x) {
        ASSERT_EQ(game.Pixel(x, 3), kRed) << x;
    }
}

TEST(LayerCommandsTest, NewSizedGroupAppliesPendingChangesOfOtherLayersAtOnce) {
    // Creating a group with its width and height composes it at once, which applies every
    // pending opacity and visibility change in the tree; without a size nothing is created and
    // the other layer keeps its values until the next frame.
    struct Case {
        const char* name;
        const char* group_line;
        bool applied;
    };
    const Case cases[] = {
        {"group with width and height", "LAYER path=\"grp/\" order=3 width=8 height=8", true},
        {"group without a size", "LAYER path=\"grp/\" order=3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds the same script around its own group line; the first frame shows the
        // background with its original values before they are changed.
        ScriptGame game(std::string(R"(global int stage = 0
global int before_opacity = -1
global int before_visible = -1
global int after_opacity = -1
global int after_visible = -1
@SYSTEM_START
LAYER path="bg" file="red" order=1
WAIT frames=1
LAYER_GET path="bg" opacity target=before_opacity
LAYER_GET path="bg" visible target=before_visible
LAYER path="bg" opacity=100 visible=0
)") + c.group_line + R"(
LAYER_GET path="bg" opacity target=after_opacity
LAYER_GET path="bg" visible target=after_visible
stage = 1
loop
    WAIT frames=1
end
)");
        ASSERT_TRUE(game.compiled) << game.errors;
        game.folder.Write("red.bmp", Bmp(Solid(128, 16, kRed)));
        ASSERT_TRUE(game.Start());
        game.RunToStage(1);
        // Integers 1 to 4 are before_opacity, before_visible, after_opacity and after_visible,
        // read just before and just after the group line.
        EXPECT_EQ(game.Integer(1), 256);
        EXPECT_EQ(game.Integer(2), 1);
        EXPECT_EQ(game.Integer(3), c.applied ? 100 : 256);
        EXPECT_EQ(game.Integer(4), c.applied ? 0 : 1);
        EXPECT_EQ(game.Layer("W0/grp", NodeKind::Group) != nullptr, c.applied);
        EXPECT_FALSE(game.engine.state.halt);
    }
}

// With layer_base set, the bare name "dot" is created inside the group and not under W0.
TEST(LayerCommandsTest, LayerBaseNamesTheFolderOfRelativeNames) {
    ScriptGame game(R"(global int stage = 0
global int inside = 0
global text base = ""
@SYSTEM_START
LAYER path="grp/" order=1 width=8 height=8 x=4 y=4
layer_base = "W0/grp"
LAYER path="dot" file="blue" order=1
LAYER_GET path="dot" exists target=inside
base = layer_base
stage = 1
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    game.folder.Write("blue.bmp", Bmp(Solid(4, 4, kBlue)));
    ASSERT_TRUE(game.Start());
    game.RunToStage(1);
    // Global 2 is the text copy of layer_base, which reads back exactly as it was assigned.
    EXPECT_EQ(game.Integer(1), 1);
    EXPECT_EQ(game.Global(2).texts.at(0), "W0/grp");
    EXPECT_EQ(game.Layer("W0/dot"), nullptr);
    // The group sits at 4,4 and the dot at its origin, so the dot shows at screen 4,4.
    EXPECT_EQ(game.Pixel(4, 4), kBlue);
    EXPECT_FALSE(game.engine.state.halt);
}

// Each LAYER_GET writes one element, and reading from a missing layer gives 0, 0.0 or an empty
// text, while elements no command targets keep their initial values.
TEST(LayerCommandsTest, LayerGetFillsIntegerFloatAndTextElements) {
    ScriptGame game(R"(global int stage = 0
global int ints[12] = -7
global float reals[3] = -7.5
global text texts[3] = "unset"
@SYSTEM_START
LAYER path="pic" file="dots" order=5 x=3 y=1 mask="mask" user=40
LAYER path="pic" user+=2
LAYER_GET path="pic" x target=ints[0]
LAYER_GET path="pic" order target=ints[1]
LAYER_GET path="pic" width target=ints[2]
LAYER_GET path="pic" colour px=1 py=0 target=ints[3]
LAYER_GET path="pic" colour px=9 py=0 target=ints[4]
LAYER_GET path="pic" bounds=1 target=ints[5]
LAYER_GET path="pic" bounds=4 target=ints[6]
LAYER_GET path="pic" user target=ints[7]
LAYER_GET path="pic" window_pixel=0 px=4 py=1 target=ints[8]
LAYER_GET path="pic" window_alpha=0 px=4 py=1 target=ints[9]
LAYER_GET path="pic" window_colour=0 px=0 py=0 target=ints[10]
LAYER_GET path="gone" opacity target=ints[11]
LAYER_GET path="pic" opacity target=reals[0]
LAYER_GET path="gone" x target=reals[1]
LAYER_GET path="pic" mask_path target=texts[0]
LAYER_GET path="gone" mask_path target=texts[1]
stage = 1
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    // 4 x 2: (1,0) green, (2,1) half-transparent blue, the rest fully transparent.
    PixelBuffer dots = Solid(4, 2, 0x00FFFFFFu);
    LayerHarness::SetPixel(dots, 1, 0, kGreen);
    LayerHarness::SetPixel(dots, 2, 1, 0x800000FFu);
    game.folder.Write("dots.png", RgbaPng(dots));
    ASSERT_TRUE(game.Start());
    game.RunToStage(1);
    const VariableRecord& ints = game.Global(1);
    // The bounds come from the visible pixels (1,0) and (2,1): top row 0 and right column 2; user
    // is 40 + 2.
    const std::vector<int64_t> expected = {
        3,        // x
        5,        // order key
        4,        // width
        0x00FF00, // colour at a layer point
        -1,       // outside the picture
        0,        // top row of the visible pixels
        2,        // right column
        42,       // user value after += 2
        // the window point (4, 1) is layer point (1, 0)
        static_cast<int64_t>(static_cast<int32_t>(kGreen)), 255,
        -1, // window point outside the layer
        0,  // a missing layer's opacity
    };
    // The size is asserted first so the loop below never indexes past the end.
    ASSERT_EQ(ints.integers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ints.integers[i], expected[i]) << "ints[" << i << "]";
    }
    const VariableRecord& reals = game.Global(2);
    // Opacity read into a float gives 256.0; a missing layer's x gives 0.0, and reals[2], which no
    // command targets, keeps -7.5.
    EXPECT_EQ(reals.floats[0], 256.0);
    EXPECT_EQ(reals.floats[1], 0.0);
    EXPECT_EQ(reals.floats[2], -7.5);
    const VariableRecord& texts = game.Global(3);
    EXPECT_EQ(texts.texts[0], "mask");
    EXPECT_EQ(texts.texts[1], "");
    EXPECT_EQ(texts.texts[2], "unset");
    EXPECT_FALSE(game.engine.state.halt);
}

// Relative changes clamp at each property's bounds, division by 0 keeps the value, and opacity
// changes made in one frame only show after the next.
TEST(LayerCommandsTest, RelativeUpdatesStayInsideTheirBounds) {
    ScriptGame game(R"(global int stage = 0
global int got[7] = -1
@SYSTEM_START
LAYER path="a" file="blue" order=3
LAYER path="a" opacity-=200 order-=10 mask_level+=200
LAYER path="a" opacity-=200 colour*=1000
LAYER_GET path="a" opacity target=got[0]
WAIT frames=1
LAYER_GET path="a" opacity target=got[1]
LAYER_GET path="a" order target=got[2]
LAYER_GET path="a" mask_level target=got[3]
LAYER path="a" order=7 x=5
LAYER path="a" x/=0 order/=2
LAYER_GET path="a" x target=got[4]
LAYER_GET path="a" order target=got[5]
LAYER path="a" opacity-=200
WAIT frames=1
LAYER_GET path="a" opacity target=got[6]
stage = 1
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    game.folder.Write("blue.bmp", Bmp(Solid(4, 4, kBlue)));
    ASSERT_TRUE(game.Start());
    game.RunToStage(1);
    const VariableRecord& got = game.Global(1);
    EXPECT_EQ(got.integers[0], 256) << "opacity changes only at the next frame";
    EXPECT_EQ(got.integers[1], 56) << "both changes start from the opacity shown, 256";
    EXPECT_EQ(got.integers[6], 0) << "56 - 200 stops at 0";
    EXPECT_EQ(got.integers[2], 1) << "3 - 10 stops at the lower bound 1";
    EXPECT_EQ(got.integers[3], 256) << "256 + 200 stops at 256";
    EXPECT_EQ(got.integers[4], 5) << "division by 0 keeps the value";
    // order 7 / 2 truncates to 3.
    EXPECT_EQ(got.integers[5], 3);
    // The stored colour is read straight from the layer record, since no LAYER_GET above reads it
    // back.
    const LayerRecord* a = RecordOf(*game.Layer("W0/a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->stored_colour, 16777216) << "8421504 * 1000 is clamped to 16777216";
}

// The operator codes follow the cases: 0 sets, 1 adds, 2 subtracts, 3 multiplies, 4 divides, and
// any other keeps the current value; 64-bit overflow saturates instead of wrapping.
TEST(LayerCommandsTest, RelativeUpdateArithmetic) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const PropertyBounds weight{0, 256};
    // Default bounds leave the overflow cases below to saturation alone.
    const PropertyBounds none{};
    struct Case {
        const char* name;
        int64_t current;
        uint8_t op;
        int64_t value;
        PropertyBounds bounds;
        int64_t expected;
    };
    const Case cases[] = {
        {"set is not clamped", 10, 0, 999, weight, 999},
        {"add up to the upper bound", 200, 1, 100, weight, 256},
        {"add does not apply the lower bound", 10, 1, -50, weight, -40},
        {"subtract down to the lower bound", 10, 2, 50, weight, 0},
        {"multiply clamps both ways", 10, 3, -3, weight, 0},
        {"divide truncates toward zero", -7, 4, 2, none, -3},
        {"divide by zero keeps the value", 77, 4, 0, weight, 77},
        {"unknown operator keeps the value", 5, 9, 100, none, 5},
        {"add saturates", kMax, 1, 1, none, kMax},
        {"subtract saturates", kMin, 2, 1, none, kMin},
        {"multiply saturates", kMax, 3, -2, none, kMin},
        {"smallest divided by -1 saturates", kMin, 4, -1, none, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RelativeUpdate(c.current, c.op, c.value, c.bounds), c.expected);
    }
}

// Width 6 and height 5 give a black opaque canvas with the 4 x 4 picture in its top-left corner,
// placed at screen 1,1.
TEST(LayerCommandsTest, LeafGivenASizeGetsABlackCanvasWithThePictureInItsCorner) {
    ScriptGame game(R"(global int stage = 0
@SYSTEM_START
LAYER path="c" file="blue" width=6 height=5 order=1 x=1 y=1
stage = 1
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    game.folder.Write("blue.bmp", Bmp(Solid(4, 4, kBlue)));
    ASSERT_TRUE(game.Start());
    game.RunToStage(1);
    // The canvas covers screen x 1 to 6 and y 1 to 5; only the corner x 1 to 4, y 1 to 4 is blue.
    for (int32_t y = 1; y < 6; ++y) {
        for (int32_t x = 1; x < 7; ++x) {
            const bool blue = x < 5 && y < 5;
            ASSERT_EQ(game.Pixel(x, y), blue ? kBlue : kBlack) << x << "," << y;
        }
    }
    // x 7 lies outside the canvas, and there is no background layer, so the screen is 0 there.
    EXPECT_EQ(game.Pixel(7, 1), 0u);
}

// The add layer doubles the grey below it inside its 4 x 4 area, and a hidden stencil's blue bytes
// become the alpha of the red "cut" layer.
TEST(LayerCommandsTest, AlphaSourceAndBlendModesShapeTheFrame) {
    ScriptGame game(R"(global int stage = 0
@SYSTEM_START
LAYER path="bg" file="grey" order=1
LAYER path="add" file="grey" order=2 width=4 height=4 blend=1
LAYER path="stencil" file="stencil" order=0 visible=0
LAYER path="cut" file="red" order=3 x=8 alpha_source="stencil"
stage = 1
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    game.folder.Write("grey.bmp", Bmp(Solid(32, 16, 0xFF404040u)));
    game.folder.Write("red.bmp", Bmp(Solid(2, 1, kRed)));
    PixelBuffer stencil = Solid(2, 1, 0xFF000000u);
    // The stencil's left pixel has blue 0 and its right pixel blue 255, which become the left and
    // right alpha of "cut".
    LayerHarness::SetPixel(stencil, 1, 0, 0xFF0000FFu); // blue 255: opaque
    game.folder.Write("stencil.bmp", Bmp(stencil));
    ASSERT_TRUE(game.Start());
    game.RunToStage(1);
    // The stencil's blue bytes became the alpha of "cut": 0 left, 255 right.
    EXPECT_EQ(game.Pixel(8, 0), 0xFF404040u);
    EXPECT_EQ(game.Pixel(9, 0), kRed);
    EXPECT_TRUE(RecordOf(*game.Layer("W0/cut"))->picture.alpha_mark);
    // 0x40 added to 0x40 gives 0x80 in each channel; column 4 is outside the add layer and stays
    // plain grey.
    EXPECT_EQ(game.Pixel(0, 0), 0xFF808080u) << "add mode doubles the grey";
    EXPECT_EQ(game.Pixel(4, 0), 0xFF404040u);
}

// Each failing command halts the engine and leaves its error code as the last one reported.
TEST(LayerCommandsTest, CommandFailuresReportTheirNumbers) {
    struct Case {
        const char* name;
        const char* commands;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"image layer without a picture", "LAYER path=\"x\" order=1\n",
         ErrorCode::LayerSourceMissing},
        {"image layer without a key", "LAYER path=\"x\" file=\"blue\"\n",
         ErrorCode::LayerOrderKeyMissing},
        {"source layer missing", "LAYER path=\"x\" source=\"nothing\" order=1\n",
         ErrorCode::LayerNotFound},
        {"picture for a group", "LAYER path=\"g/\" file=\"blue\" order=1 width=2 height=2\n",
         ErrorCode::GroupImageRefused},
        {"size without a file",
         "LAYER path=\"x\" file=\"blue\" order=1\nLAYER path=\"x\" width=2 height=2\n",
         ErrorCode::LayerSizeWithoutFile},
        {"only a width", "LAYER path=\"x\" file=\"blue\" order=1 width=2\n",
         ErrorCode::LayerSizeIncomplete},
        {"layer point without y",
         "global int v = 0\nLAYER path=\"x\" file=\"blue\" order=1\n"
         "LAYER_GET path=\"x\" colour px=1 target=v\n",
         ErrorCode::LayerPointMissing},
        {"missing picture group on the way", "LAYER path=\"no/x\" file=\"blue\" order=1\n",
         ErrorCode::PathComponentMissing},
        {"damaged picture", "LAYER path=\"x\" file=\"broken\" order=1\n",
         ErrorCode::BmpTypeInvalid},
        {"space after a folder", "LAYER path=\"W0/a b\" file=\"blue\" order=1\n",
         ErrorCode::NodeNameInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs its own game, so one case's halt or error code cannot leak into the next.
        ScriptGame game(std::string("@SYSTEM_START\n") + c.commands +
                        "loop\n    WAIT frames=1\nend\n");
        ASSERT_TRUE(game.compiled) << game.errors;
        game.folder.Write("blue.bmp", Bmp(Solid(4, 4, kBlue)));
        // This 16-byte file is rejected by the BMP decoder, which gives the BmpTypeInvalid case
        // below.
        game.folder.Write("broken.bmp", {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        ASSERT_TRUE(game.Start());
        // Two frames give the script time to reach the failing command.
        game.Frames(2);
        EXPECT_TRUE(game.engine.state.halt);
        EXPECT_EQ(game.engine.errors.last_code, static_cast<uint32_t>(c.expected));
    }
}

// The warning for an image layer without a picture halts the script unless switch 1 is off, and
// only its low byte is read, so 256 counts as 0.
TEST(LayerCommandsTest, MissingSourceWarningCanBeSwitchedOff) {
    struct Case {
        const char* name;
        const char* option;
        bool halts;
    };
    const Case cases[] = {
        {"warning on by default", "", true},
        {"switch 1 set to 0", "COMMAND_OPTIONS switch1=0\n", false},
        {"only the low byte counts", "COMMAND_OPTIONS switch1=256\n", false},
        {"switch 1 set to 1 again", "COMMAND_OPTIONS switch1=0\nCOMMAND_OPTIONS switch1=1\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptGame game(std::string("global int stage = 0\n@SYSTEM_START\n") + c.option +
                        "LAYER path=\"x\" order=1\nstage = 1\nloop\n    WAIT frames=1\nend\n");
        ASSERT_TRUE(game.compiled) << game.errors;
        ASSERT_TRUE(game.Start());
        game.Frames(2);
        // A halted script never sets stage to 1, and in no case is the layer created.
        EXPECT_EQ(game.engine.state.halt.load(), c.halts);
        EXPECT_EQ(game.Integer(0), c.halts ? 0 : 1);
        EXPECT_EQ(game.Layer("W0/x"), nullptr);
    }
}

// A three-frame JPEG sequence is shown on a layer, with frame numbers clamped to the first and
// last frame; the queries read the frame count and the information values.
TEST(LayerCommandsTest, SequenceFramesAreShownClampedAndQueried) {
    ScriptGame game(R"(global int stage = 0
global int got[6] = -1
@SYSTEM_START
LAYER path="movie" file="blank" order=1
SEQUENCE_FRAME layer="movie" file="anim" frame=-5
SEQUENCE_QUERY frames target=got[0]
SEQUENCE_QUERY info2 target=got[1]
stage = 1
WAIT frames=1
SEQUENCE_FRAME layer="movie" frame=1000
stage = 2
WAIT frames=1
SEQUENCE_CLOSE
SEQUENCE_QUERY frames target=got[2]
SEQUENCE_QUERY info3 target=got[3]
SEQUENCE_FRAME layer="movie" frame=0
stage = 3
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    game.folder.Write("blank.bmp", Bmp(Solid(1, 1, kBlack)));
    std::vector<SequenceFrame> frames;
    for (uint32_t colour : {kRed, kGreen, kBlue}) {
        SequenceFrame frame;
        ASSERT_TRUE(EncodeJpeg(Solid(8, 8, colour), 100, frame.colour).ok);
        frames.push_back(std::move(frame));
    }
    // The sequence file has no extension, and its information values are 11, -22 and 33.
    game.folder.Write("anim", BuildFrameSequence(frames, 0, {11, -22, 33}));
    ASSERT_TRUE(game.Start());
    // JPEG is lossy, so colours are compared with a tolerance of 4 per byte.
    const auto near = [](uint32_t got, uint32_t want) {
        for (int shift = 0; shift < 32; shift += 8) {
            if (std::abs(static_cast<int>((got >> shift) & 0xFF) -
                         static_cast<int>((want >> shift) & 0xFF)) > 4) {
                return false;
            }
        }
        return true;
    };
    game.RunToStage(1);
    EXPECT_PRED2(near, game.Pixel(3, 3), kRed) << "frame -5 shows frame 0";
    // The layer takes the 8 x 8 frame size from the 1 x 1 blank picture, so x 8 lies outside it.
    EXPECT_EQ(game.Pixel(8, 0), 0u) << "the layer takes the frame's size";
    game.RunToStage(2);
    EXPECT_PRED2(near, game.Pixel(3, 3), kBlue) << "frame 1000 of 3 shows the last";
    game.RunToStage(3);
    // After the close, frame 0 draws nothing, so the last frame, blue, stays on screen.
    EXPECT_PRED2(near, game.Pixel(3, 3), kBlue) << "nothing is drawn once closed";
    const VariableRecord& got = game.Global(1);
    EXPECT_EQ(got.integers[0], 3);
    EXPECT_EQ(got.integers[1], -22);
    // Once the sequence is closed the frame count reads 0, but the information value still reads
    // 33.
    EXPECT_EQ(got.integers[2], 0);
    EXPECT_EQ(got.integers[3], 33) << "information values outlive the file";
    EXPECT_FALSE(game.engine.state.halt);
}

// LoadLayerImage on its own, in an engine without scripts.
TEST(LoadLayerImageTest, MissingOrEmptyNamesGiveOneEmptyPixel) {
    LayerHarness h;
    test::TempFolder folder;
    h.engine.paths.data_folder = folder.str() + "/";
    for (const char* name : {"", "nothing/here"}) {
        SCOPED_TRACE(name);
        LayerRecord record;
        // The record is filled with a 3 x 3 picture and alpha_mark set, so the test can see that
        // both are replaced.
        record.picture = Solid(3, 3, kRed);
        record.picture.alpha_mark = true;
        ASSERT_EQ(LoadLayerImage(h.engine, record, name), Status::Ok);
        EXPECT_EQ(record.picture.width, 1);
        EXPECT_EQ(record.picture.height, 1);
        EXPECT_FALSE(record.picture.alpha_mark);
        EXPECT_EQ(LayerHarness::PixelAt(record.picture, 0, 0), 0u);
    }
    // The empty name and the missing file report no error.
    EXPECT_EQ(h.engine.errors.report_count, 0);
}

TEST(LoadLayerImageTest, FindsTheNameWithTheConfiguredExtensionsAndNormalisesTransparency) {
    LayerHarness h;
    test::TempFolder folder;
    h.engine.paths.data_folder = folder.str() + "/";
    // The configured extensions are tried in the order png, bmp, jpg, gif.
    h.engine.config.image_order = {1, 2, 3, 4, 0, 0, 0, 0}; // png bmp jpg gif
    PixelBuffer picture = Solid(2, 1, 0x00FFFFFFu);         // white, alpha 0
    LayerHarness::SetPixel(picture, 1, 0, 0x80102030u);
    folder.Write("cg/bg01.png", RgbaPng(picture));
    folder.Write("cg/bg02.bmp", Bmp(Solid(1, 1, kGreen)));
    // The frame clock is set to 0 and the host clock is moved 700 ms ahead, so a load that
    // restarts the clock leaves reference_ms at 700.
    h.engine.timing.pacing.reference_ms = 0;
    h.host.clock.SleepMs(700);

    LayerRecord record;
    // The mixed-case name finds the lower-case file, and the fully transparent white pixel comes
    // back as 0x00808080, while the half-transparent pixel is kept exactly.
    ASSERT_EQ(LoadLayerImage(h.engine, record, "CG/Bg01"), Status::Ok);
    EXPECT_TRUE(record.picture.alpha_mark);
    EXPECT_EQ(LayerHarness::PixelAt(record.picture, 0, 0), 0x00808080u);
    EXPECT_EQ(LayerHarness::PixelAt(record.picture, 1, 0), 0x80102030u);
    EXPECT_EQ(h.engine.timing.pacing.reference_ms, 700u) << "the frame clock starts again";

    // The "./" and "x/.." segments are resolved before the lookup, which finds bg02 through its
    // .bmp extension; a BMP leaves alpha_mark cleared.
    ASSERT_EQ(LoadLayerImage(h.engine, record, "cg/./x/../bg02"), Status::Ok);
    EXPECT_FALSE(record.picture.alpha_mark);
    EXPECT_EQ(LayerHarness::PixelAt(record.picture, 0, 0), kGreen);
}

TEST(LoadLayerImageTest, UndecodablePicturesReportTheirNumbers) {
    struct Case {
        const char* name;
        const char* file;
        std::vector<uint8_t> bytes;
        ErrorCode expected;
    };
    // 64 repeated bytes match no picture format's header.
    const std::vector<uint8_t> junk(64, 0x5A);
    // A 1 x 1 screen followed by a block byte that no GIF has.
    const std::vector<uint8_t> bad_gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x5A};
    const Case cases[] = {
        {"jpeg", "a.jpg", junk, ErrorCode::JpegDecodeFailed},
        {"gif", "a.gif", bad_gif, ErrorCode::GifDecodeFailed},
        {"bmp", "a.bmp", junk, ErrorCode::BmpTypeInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh harness, so last_code comes only from this load.
        LayerHarness h;
        h.host.desktop.quiet = true;
        test::TempFolder folder;
        h.engine.paths.data_folder = folder.str() + "/";
        folder.Write(c.file, c.bytes);
        LayerRecord record;
        // A picture that cannot be decoded gives NotFound, and the specific cause is kept as the
        // last error code.
        EXPECT_EQ(LoadLayerImage(h.engine, record, c.file), Status::NotFound);
        EXPECT_EQ(h.engine.errors.last_code, static_cast<uint32_t>(c.expected));
    }
}

} // namespace
} // namespace vx
