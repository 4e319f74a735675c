// Message text with hand-made fixed-pitch glyphs: pacing on the virtual clock, click waits,
// advance and skip inputs, the line rules at the margin, full pages, mode 0 and the buffers'
// limits.
#include <string>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "layers/layer_tree.h"
#include "layers/message_text.h"
#include "layers/text_render.h"
#include "layers/text_system.h"
#include "script/script_context.h"
#include "support/glyph_fixture.h"
#include "support/layer_fixture.h"

namespace vx {
namespace {

// Code page 932 characters.
const std::string kA = "\x82\xa0";      // あ
const std::string kI = "\x82\xa2";      // い
const std::string kPeriod = "\x81\x42"; // 。
const std::string kOpen = "\x81\x75";   // 「
const std::string kBang = "\x81\x49";   // ！
const std::string kWhat = "\x81\x48";   // ？

std::string Repeat(const std::string& character, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += character;
    }
    return text;
}

// A message layer of the given size in a headless engine whose font draws solid blocks at
// fixed pitch: one byte advances 5 pixels, two bytes 10 (size 10, height 10).
class MessageHarness {
public:
    explicit MessageHarness(int32_t width = 100, int32_t height = 100) : layers(320, 240) {
        layers.host.platform.glyphs = &glyphs;
        InitTextSystem(engine());
        layers.AddImage("W0/msg", 0, 0, width, height, 0, 1);
        message().layer = &layers.Node("W0/msg");
        message().style.size = 10;
        message().style.height = 10;
        message().style.blend = 1;
        context.waiting_for_advance = 1;
    }
    Engine& engine() { return layers.engine; }
    MessageRecord& message() { return engine().text->message; }
    PixelBuffer& picture() { return layers.Record("W0/msg").picture; }

    void Say(const std::string& text, bool end = true) {
        ASSERT_EQ(AppendMessageText(engine(), text), Status::Ok);
        if (end) {
            ASSERT_EQ(AppendMessageEnd(engine()), Status::Ok);
        }
        context.waiting_for_advance = 1;
    }
    // One frame: the input as polling leaves it, then the message's turn.
    void Frame(uint32_t elapsed_ms = 0, bool click = false, bool control = false) {
        layers.host.clock.SleepMs(elapsed_ms);
        engine().input.keys[1].counter = click ? 1 : 0;
        engine().input.keys[1].held = click;
        engine().input.keys[17].held = control;
        engine().input.keys[17].counter = control ? 2 : 0;
        AdvanceMessage(engine(), context);
    }
    bool Waiting() const { return context.waiting_for_advance != 0; }
    // Characters drawn so far (the pen moves 10 per two-byte, 5 per one-byte character).
    std::size_t Shown() { return message().text_position; }
    bool InkAt(int32_t x, int32_t y) {
        return (test::LayerHarness::PixelAt(picture(), x, y) >> 24) != 0;
    }

    test::LayerHarness layers;
    test::BlockGlyphSource glyphs;
    ScriptContext context;
};

TEST(MessageTest, CharactersComeOutAtTheirDelayAndLateOnesTogether) {
    MessageHarness h;
    h.message().character_delay = 100; // one-byte characters: 50 ms
    h.message().click_after = 0;
    h.Say("abcdefghijkl");
    h.Frame();
    EXPECT_EQ(h.Shown(), 1u) << "the first character of the buffer does not wait";
    h.Frame(49);
    EXPECT_EQ(h.Shown(), 1u);
    h.Frame(1);
    EXPECT_EQ(h.Shown(), 2u) << "50 ms after the first";
    h.Frame(50);
    EXPECT_EQ(h.Shown(), 3u);
    h.Frame(400); // a slow frame: eight characters were due meanwhile
    EXPECT_EQ(h.Shown(), 11u);
    EXPECT_EQ(h.message().pen_x, 55);
    EXPECT_TRUE(h.Waiting());
    h.Frame(50);
    EXPECT_FALSE(h.Waiting()) << "all shown, no click wait: the script goes on";
}

TEST(MessageTest, AClickShowsThePageAtOnceAndASecondClickPassesTheWait) {
    MessageHarness h;
    h.message().character_delay = 100;
    h.Say(Repeat(kA, 5));
    h.Frame();
    EXPECT_EQ(h.Shown(), 2u);
    h.Frame(10, true); // clicking while the text appears
    EXPECT_EQ(h.Shown(), 2u) << "the click takes effect from the next frame";
    h.Frame(10);
    EXPECT_EQ(h.Shown(), 10u);
    EXPECT_EQ(h.message().waiting_for_click, 1);
    h.Frame(1000);
    EXPECT_TRUE(h.Waiting()) << "a click wait holds without input";
    EXPECT_TRUE(h.InkAt(45, 5));
    h.Frame(0, true);
    EXPECT_EQ(h.message().waiting_for_click, 0);
    EXPECT_TRUE(h.Waiting()) << "line break, page break and end come next frame";
    h.Frame();
    EXPECT_FALSE(h.Waiting());
    EXPECT_FALSE(h.InkAt(45, 5)) << "the page break cleared the layer";
    EXPECT_TRUE(h.message().operations.empty()) << "the finished message was reset";
}

TEST(MessageTest, HoldingControlSkipsClickWaitsAndTypesInstantly) {
    MessageHarness h;
    h.message().character_delay = 200;
    h.Say(Repeat(kA, 3), false);
    ASSERT_EQ(AppendMessageEnd(h.engine()), Status::Ok); // C R P E
    h.Say(Repeat(kI, 3));                                // another page: C R P E
    int frames = 0;
    while (h.Waiting() && frames < 10) {
        h.Frame(1, false, true);
        ++frames;
    }
    EXPECT_FALSE(h.Waiting());
    EXPECT_LE(frames, 4);
}

TEST(MessageTest, ModeZeroDiscardsTheMessage) {
    MessageHarness h;
    h.message().mode = 0;
    h.Say("hello");
    h.Frame();
    EXPECT_FALSE(h.Waiting());
    EXPECT_TRUE(h.message().text.empty());
    EXPECT_FALSE(h.InkAt(1, 1));
}

TEST(MessageTest, LineRulesAtTheMargin) {
    // Width 100, characters 10 wide: the pen after n two-byte characters is 10 n, and
    // g = pen + 2. Within four characters of the end (g + 40 >= 100) opening brackets move
    // down and "！？" stays together; within two (g + 20 >= 100) only small kana and closing
    // punctuation stay; from g + 10 >= 100 everything breaks.
    struct Case {
        const char* name;
        std::string text;
        int32_t pen_x, pen_y;
    };
    const Case cases[] = {
        {"two-byte within four: drawn", Repeat(kA, 6) + kI, 70, 0},
        {"one-byte within four: drawn", Repeat(kA, 6) + "a", 65, 0},
        {"opening bracket within four: next line", Repeat(kA, 6) + kOpen, 10, 10},
        {"opening bracket further in: drawn", Repeat(kA, 5) + kOpen, 60, 0},
        {"！？ within four: both on this line", Repeat(kA, 7) + kBang + kWhat, 90, 0},
        {"！ alone within four: drawn", Repeat(kA, 6) + kBang + kA, 80, 0},
        {"。 within two: hangs", Repeat(kA, 8) + kPeriod, 90, 0},
        {"other within two: next line", Repeat(kA, 8) + kI, 10, 10},
        {"one-byte within two: next line", Repeat(kA, 8) + "a", 5, 10},
        {"at the margin even 。 breaks", Repeat(kA, 8) + kPeriod + kPeriod, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageHarness h;
        h.Say(c.text, false);
        h.Frame();
        EXPECT_FALSE(h.Waiting());
        EXPECT_EQ(h.message().pen_x, c.pen_x);
        EXPECT_EQ(h.message().pen_y, c.pen_y);
    }
}

TEST(MessageTest, AFullPageIsNotDrawnButTheMessageFinishes) {
    // Height 30: lines start at 0 and 10; a third (10 + 10 + 2 >= 30 fails at 20) is full.
    MessageHarness h(100, 30);
    h.message().click_after = 0;
    h.message().page_after = 0;
    h.Say(Repeat(kA, 25));
    h.Frame();
    h.Frame();
    EXPECT_FALSE(h.Waiting());
    EXPECT_TRUE(h.InkAt(0, 0)) << "first line";
    bool ink_below = false;
    for (int32_t y = 20; y < 30; ++y) {
        for (int32_t x = 0; x < 100; ++x) {
            ink_below = ink_below || h.InkAt(x, y);
        }
    }
    EXPECT_FALSE(ink_below);
}

TEST(MessageTest, PenPositionsFollowCharactersAndBreaks) {
    MessageHarness h;
    h.message().click_after = 0;
    h.message().page_after = 0;
    h.Say("ab" + kA);
    h.Frame();
    h.Frame();
    EXPECT_FALSE(h.Waiting());
    EXPECT_EQ(h.message().pen_x, 0) << "the line break after the message";
    EXPECT_EQ(h.message().pen_y, 10);
    EXPECT_TRUE(h.InkAt(0, 0));
    EXPECT_TRUE(h.InkAt(19, 9));
    EXPECT_FALSE(h.InkAt(20, 0));
}

TEST(MessageTest, BuffersStopAtTheirLimits) {
    struct Case {
        const char* name;
        std::size_t first, second;
        Status expected;
    };
    const Case cases[] = {
        {"8190 bytes fit", 8190, 0, Status::Ok},
        {"8191 bytes are refused", 8191, 0, Status::NotFound},
        {"8190 then one more is refused", 8190, 1, Status::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageHarness h;
        h.layers.host.desktop.quiet = true;
        Status status = AppendMessageText(h.engine(), std::string(c.first, 'a'));
        if (status == Status::Ok && c.second > 0) {
            status = AppendMessageText(h.engine(), std::string(c.second, 'a'));
        }
        EXPECT_EQ(status, c.expected);
        if (c.expected != Status::Ok) {
            EXPECT_EQ(h.engine().errors.last_code, 102000u);
        }
    }
    // 8190 one-byte characters leave room for two of the four end operations.
    MessageHarness h;
    h.layers.host.desktop.quiet = true;
    ASSERT_EQ(AppendMessageText(h.engine(), std::string(8190, 'a')), Status::Ok);
    EXPECT_EQ(AppendMessageEnd(h.engine()), Status::NotFound);
    EXPECT_EQ(h.message().operations.size(), 8192u);
    EXPECT_EQ(h.engine().errors.last_code, 102000u);
}

TEST(MessageTest, DeletingTheMessageLayerWhileDrawingIsSafe) {
    MessageHarness h;
    h.message().character_delay = 100;
    h.Say(Repeat(kA, 20));
    h.Frame();
    DeleteLayer(h.engine(), h.layers.Node("W0/msg"));
    EXPECT_EQ(h.message().layer, nullptr);
    for (int frame = 0; frame < 10 && h.Waiting(); ++frame) {
        h.Frame(100, frame % 2 == 1); // the player clicks every other frame
    }
    EXPECT_FALSE(h.Waiting()) << "the message still finishes";
}

TEST(MessageTest, AnUnknownOperationStopsDrawingWithAReport) {
    MessageHarness h;
    h.layers.host.desktop.quiet = true;
    SetMessageOperationLetters(h.engine(), "X");
    h.Frame();
    EXPECT_EQ(h.engine().errors.last_code, 900010u);
    EXPECT_TRUE(h.engine().state.halt);
}

TEST(MessageTest, SystemValuesShowOperationsAndText) {
    MessageHarness h;
    h.Say("a" + kA);
    EXPECT_EQ(MessageOperationLetters(h.engine()), "12CRPE");
    EXPECT_EQ(MessageTextBytes(h.engine()), "a" + kA);
    SetMessageTextBytes(h.engine(), std::string(9000, 'x'));
    EXPECT_EQ(MessageTextBytes(h.engine()).size(), 8190u);
}

} // namespace
} // namespace vx
