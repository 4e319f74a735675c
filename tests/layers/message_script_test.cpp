// Messages and text styles from compiled scripts, played in process with scripted clicks and
// the installed IPA fonts: inline values, click waits, the pen after a message, the style
// queries and the message log.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "layers/layer_tree.h"
#include "layers/message_text.h"
#include "layers/text_system.h"
#include "platform/posix/text_convert.h"
#include "support/game_run.h"
#include "support/temp_folder.h"

namespace vx {
namespace {

// These are the value slots of the script's globals, numbered from 1000 in declaration order:
// pen_x, pen_y, size, width, stage, face.
constexpr uint32_t kPenX = 1000;
constexpr uint32_t kPenY = 1001;
constexpr uint32_t kSize = 1002;
constexpr uint32_t kWidth = 1003;
constexpr uint32_t kStage = 1004;
constexpr uint32_t kFace = 1005;

// stage records how far the script has run past each advance. The second message turns off the
// line break, page break and click wait after it, so the pen position read afterwards is where
// "abc" left it.
const char* const kScript = R"(
global int pen_x = -1
global int pen_y = -1
global int size = 0
global int width = 0
global int stage = 0
global text face = ""

@SYSTEM_START
LAYER path="msg" file="cg/none" order=1 width=300 height=200
MESSAGE_SETUP layer="msg" page
TEXT_STYLE slot=0 size=20 height=20 face="ＭＳ ゴシック"
TEXT_STYLE_GET size target=size
TEXT_STYLE_GET char_width text="A" target=width
TEXT_STYLE_GET face_name target=face
> Hello {6 * 7},
MESSAGE_SETUP newline
> 「世界」
stage = 1
advance
stage = 2
MESSAGE_SETUP newline_after=0 page_after=0 click_after=0
> abc
advance
MESSAGE_GET pen_x target=pen_x
MESSAGE_GET pen_y target=pen_y
stage = 3
loop
    WAIT frames=1
end
)";

// Counts the pixels of W0/msg whose alpha byte, the fourth of each 4-byte pixel, is non-zero. It
// returns -1 when the layer or its record is absent.
int32_t InkedPixels(Engine& engine) {
    NamedNode* node = FindLayer(engine, engine.layers.tree.root, "W0/msg", NodeKind::Leaf);
    if (node == nullptr || RecordOf(*node) == nullptr) {
        return -1;
    }
    const PixelBuffer& picture = RecordOf(*node)->picture;
    int32_t inked = 0;
    for (int32_t i = 0; i < picture.width * picture.height; ++i) {
        inked += picture.bytes[static_cast<std::size_t>(i) * 4 + 3] != 0 ? 1 : 0;
    }
    return inked;
}

// The input script presses and releases the left button over two frames. After 4 frames the script
// must still be held at the first click wait, and after 6 more it must have passed it.
TEST(MessageScriptTest, AMessageWaitsForTheClickAndIsLogged) {
    // The engine's compiler takes code page 932 sources (vxc converts UTF-8 files first).
    test::GameRun game(platform::Cp932FromUtf8(kScript), "5 button down left\n6 button up left\n");
    ASSERT_TRUE(game.compiled) << game.errors;
    test::TempFolder logs;
    const std::string log_path = logs.str() + "/messages.txt";
    ASSERT_TRUE(OpenMessageLog(game.engine, log_path));
    ASSERT_TRUE(game.Start());
    // Widths and ink depend on the font that was actually used, so the test is skipped unless slot
    // 0 resolved to the IPAGothic family.
    if (game.engine.text->fonts.empty() ||
        game.engine.text->fonts[static_cast<std::size_t>(game.engine.text->slots[0].font)]
                .host_family != "IPAGothic") {
        GTEST_SKIP() << "the IPA fonts are not installed (scripts/install-deps.sh)";
    }
    game.Frames(4);
    EXPECT_EQ(game.Integer(kStage), 1) << "waiting at the click";
    EXPECT_EQ(game.engine.text->message.waiting_for_click, 1);
    EXPECT_GT(InkedPixels(game.engine), 100) << "the first message is drawn";
    game.Frames(6);
    EXPECT_EQ(game.Integer(kStage), 3);
    EXPECT_EQ(game.Integer(kSize), 20);
    EXPECT_EQ(game.Integer(kWidth), 10) << "fixed pitch: half the size for one byte";
    EXPECT_EQ(game.Text(kFace), game.host.desktop.Cp932FromUtf8("ＭＳ ゴシック"));
    EXPECT_EQ(game.Integer(kPenX), 30) << "three one-byte characters of size 20";
    EXPECT_EQ(game.Integer(kPenY), 0) << "the first message ended with a page break";
    std::ifstream log(log_path);
    std::stringstream lines;
    lines << log.rdbuf();
    EXPECT_EQ(lines.str(), "Hello 42, 「世界」\nabc\n");
}

// With mode 0 the message is dropped and advance does not wait. The only global, stage, is slot
// 1000.
TEST(MessageScriptTest, ModeZeroGoesOnWithoutShowingAnything) {
    test::GameRun game(R"(
global int stage = 0
@SYSTEM_START
LAYER path="msg" file="cg/none" order=1 width=300 height=200
MESSAGE_SETUP layer="msg" page mode=0
> Never shown.
advance
stage = 1
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(3);
    EXPECT_EQ(game.Integer(1000), 1);
    EXPECT_TRUE(game.engine.text->message.text.empty());
}

// A MESSAGE_SETUP naming a layer that does not exist does not stop the script from starting; the
// code 101250 is reported while the frames run.
TEST(MessageScriptTest, AMissingMessageLayerIsReported) {
    test::GameRun game(R"(
@SYSTEM_START
MESSAGE_SETUP layer="nowhere"
loop
    WAIT frames=1
end
)");
    ASSERT_TRUE(game.compiled) << game.errors;
    game.host.desktop.quiet = true;
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    EXPECT_EQ(game.engine.errors.last_code, 101250u);
}

// Each command runs in a fresh game, so the last code belongs to that command alone. Font 0 gives
// a different code from a number past the end of the font list.
TEST(MessageScriptTest, FontNumbersOutsideTheListAreReported) {
    struct Case {
        const char* command;
        uint32_t code;
    };
    const Case cases[] = {
        {"TEXT_STYLE slot=0 font=0", 101010},
        {"TEXT_STYLE slot=0 font=100000", 101240},
        {"TEXT_STYLE_GET face_name font=100000 target=n", 101240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        test::GameRun game(std::string("global int n = 0\n@SYSTEM_START\n") + c.command +
                           "\nloop\n    WAIT frames=1\nend\n");
        ASSERT_TRUE(game.compiled) << game.errors;
        game.host.desktop.quiet = true;
        ASSERT_TRUE(game.Start());
        game.Frames(2);
        EXPECT_EQ(game.engine.errors.last_code, c.code);
    }
}

} // namespace
} // namespace vx
