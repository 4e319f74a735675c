// CLIPBOARD_SET, CLIPBOARD_GET and MESSAGE_BOX on the headless backend: the in-process
// clipboard, message-box results for every button set, answers from the input script, and
// the text-input dialog.
#include <string>

#include <gtest/gtest.h>

#include "core/engine.h"
#include "desktop/dialog_commands.h"
#include "layers/pixel_buffer.h"
#include "layers/text_system.h"
#include "platform/posix/text_convert.h"
#include "support/game_run.h"

namespace vx {
namespace {

using test::GameRun;

// Runs `body` once after start-up, then idles; variable `done` (declared last) becomes 1.
// The text is turned into the engine's code page as vxc does with UTF-8 sources.
std::string Script(const std::string& declarations, const std::string& body) {
    // The whole script goes through the conversion so that text literals such as the Japanese ones
    // arrive as engine bytes. Because the declarations come before `done`, globals are numbered
    // from 1000 in declaration order, and `done` is 1000 plus the number of declarations.
    return platform::Cp932FromUtf8(declarations + "\nglobal int done = 0\n@SYSTEM_START\n" + body +
                                   "\ndone = 1\nloop\n    WAIT frames=1\nend\n");
}

TEST(ClipboardTest, TextSetIsReadBackWithoutControlCharacters) {
    // `got` is global 1000, `empty` is 1001 and `done` is 1002. The first pair of commands checks
    // an empty clipboard text, and the second sets text with a line feed, a tab and two-byte
    // characters.
    GameRun game(Script("global text got = \"unset\"\nglobal text empty = \"unset\"",
                        "CLIPBOARD_SET set text=\"\"\n"
                        "CLIPBOARD_GET get target=empty\n"
                        "CLIPBOARD_SET set text=\"line one\\nline\\ttwo 名前\"\n"
                        "CLIPBOARD_GET get target=got"));
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    ASSERT_EQ(game.Integer(1002), 1) << "error " << game.engine.errors.last_code;
    EXPECT_EQ(game.Text(1001), ""); // an empty text is still text
    // The script variable loses the line feed and the tab, while the clipboard below keeps the
    // bytes exactly as they were set.
    EXPECT_EQ(game.Text(1000), "line onelinetwo \x96\xbc\x91\x4f");
    ASSERT_TRUE(game.host.shell.clipboard.has_value());
    EXPECT_EQ(game.host.shell.clipboard->bytes, "line one\nline\ttwo \x96\xbc\x91\x4f");
}

TEST(ClipboardTest, SetWithoutItsFirstArgumentDoesNothing) {
    // The `set` switch that the other tests pass first is left out here. The command then stores
    // nothing, yet the script still runs to its end.
    GameRun game(Script("", "CLIPBOARD_SET text=\"x\""));
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    EXPECT_EQ(game.Integer(1000), 1);
    EXPECT_FALSE(game.host.shell.clipboard.has_value());
}

TEST(ClipboardTest, EmptyClipboardFailsTheCommandAndLeavesTheVariable) {
    // Nothing was ever put on the clipboard, so the read fails and `got` keeps its initial text.
    GameRun game(Script("global text got = \"unset\"", "CLIPBOARD_GET get target=got"));
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(3);
    EXPECT_EQ(game.Text(1000), "unset");
    EXPECT_FALSE(game.engine.state.halt); // a failed read reports nothing
}

TEST(ClipboardTest, ScriptTextKeepsTheFirst1024BytesAndWholeCharacters) {
    struct Case {
        const char* name;
        std::string clipboard;
        std::string expected;
    };
    const std::string a1023(1023, 'a');
    // `lines` holds 1000 copies of "x\r\n", 3000 bytes in all.
    const std::string lines = [] {
        std::string text;
        for (int i = 0; i < 1000; ++i) {
            text += "x\r\n";
        }
        return text;
    }();
    // Within the first 1024 bytes of `lines`, 341 whole "x\r\n" groups (1023 bytes) plus one more
    // 'x' remain, and dropping CR and LF leaves 342 'x'. A two-byte character starting at byte
    // 1024 is kept whole, giving 1025 bytes. A trail byte is kept even when it equals a control
    // byte. NUL is dropped but DEL is kept.
    const Case cases[] = {
        {"2000 characters", std::string(2000, 'b'), std::string(1024, 'b')},
        {"line breaks dropped within the first 1024 bytes", lines, std::string(342, 'x')},
        {"lead byte as the 1024th byte", a1023 + "\x82\xa0zz", a1023 + "\x82\xa0"},
        {"trail byte equal to a control byte is kept", "\x81\x1f", "\x81\x1f"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "ab\x7f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The conversion is called directly, with no game run needed.
        EXPECT_EQ(ClipboardTextForScript(c.clipboard), c.expected);
    }
}

TEST(MessageBoxTest, ResultsForEveryButtonSet) {
    struct Case {
        const char* name;
        const char* switches;
        const char* input; // the answer on frame 1, when any
        int64_t result;
        DialogButtons buttons;
        // The second box writes to a float variable, so this also checks that a box result can be
        // stored as a real number.
        double second_result; // a second box in the same frame takes its default
    };
    // An answer given on frame 1 goes to the first box only, and the second box takes its default.
    // That default is 1 unless `default_button` names another button that exists. A default or an
    // answer beyond the box's buttons falls back to the first button.
    const Case cases[] = {
        {"OK", "", "", 1, DialogButtons::Ok, 1.0},
        {"OK and Cancel, Cancel pressed", "ok_cancel", "1 answer 2", 2, DialogButtons::OkCancel,
         1.0},
        {"OK and Cancel, default 2", "ok_cancel default_button=2", "", 2, DialogButtons::OkCancel,
         2.0},
        {"Yes and No, No pressed", "yes_no", "1 answer 2", 2, DialogButtons::YesNo, 1.0},
        {"Yes, No, Cancel: Cancel", "yes_no_cancel", "1 answer 3", 3, DialogButtons::YesNoCancel,
         1.0},
        {"Yes, No, Cancel: default 3", "yes_no_cancel default_button=3", "", 3,
         DialogButtons::YesNoCancel, 3.0},
        {"both 13 and 15 give three buttons", "ok_cancel yes_no_cancel", "1 answer 3", 3,
         DialogButtons::YesNoCancel, 1.0},
        {"default 3 on two buttons is the first", "yes_no default_button=3", "", 1,
         DialogButtons::YesNo, 1.0},
        {"a button beyond the box is the first", "yes_no", "1 answer 3", 1, DialogButtons::YesNo,
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both boxes use the same switches and open in the same frame. The first also gets a
        // caption and an icon.
        GameRun game(Script("global int result = 0\nglobal float real_result = 0.0",
                            std::string("MESSAGE_BOX caption=\"Title\" text=\"Question?\" ") +
                                c.switches +
                                " icon=2 result=result\n"
                                "MESSAGE_BOX text=\"again\" " +
                                c.switches + " result=real_result"),
                     c.input);
        ASSERT_TRUE(game.compiled) << game.errors;
        ASSERT_TRUE(game.Start());
        game.Frames(2);
        ASSERT_EQ(game.Integer(1002), 1) << "error " << game.engine.errors.last_code;
        EXPECT_EQ(game.Integer(1000), c.result);
        // `real_result` is global 1001, and `done` is 1002.
        EXPECT_EQ(game.Real(1001), c.second_result);
        // `last_dialog` is the second box; since both boxes use the same switches, its buttons
        // stand for both.
        EXPECT_EQ(game.host.shell.last_dialog.buttons, c.buttons);
        // Each case makes exactly two message boxes, one per command.
        EXPECT_EQ(game.host.shell.dialog_count, 2);
    }
}

TEST(MessageBoxTest, BoxCarriesItsTextsAndIcon) {
    GameRun game(Script("", "MESSAGE_BOX caption=\"確認\" text=\"Save?\" yes_no icon=3 "
                            "default_button=2"));
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    const DialogSpec& box = game.host.shell.last_dialog;
    // The caption arrives as the converted engine bytes, not as the UTF-8 of the source.
    EXPECT_EQ(box.caption.bytes, "\x8a\x6d\x94\x46");
    EXPECT_EQ(box.text.bytes, "Save?");
    // `icon=3` maps to the warning icon, and `default_button=2` is passed through to the box
    // unchanged.
    EXPECT_EQ(box.icon, DialogIcon::Warning);
    EXPECT_EQ(box.default_button, 2);
}

TEST(MessageBoxTest, AnswersApplyOnlyToTheirFrame) {
    // The box opens after frame 1; the answer for frame 1 is not used.
    GameRun game(Script("global int result = 0", "WAIT frames=2\nMESSAGE_BOX yes_no result=result"),
                 "1 answer 2\n");
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(4);
    ASSERT_EQ(game.Integer(1001), 1);
    // No answer applies to the frame the box opens on, so the result is the default first button.
    // The global `done` is 1001 here.
    EXPECT_EQ(game.Integer(1000), 1);
}

TEST(InputDialogTest, ScriptedTextOrTheInitialText) {
    struct Case {
        const char* name;
        const char* input;
        const char* max_length;
        std::string expected;
    };
    // `max_length` counts bytes. Four bytes keep "Alex", while three bytes of two two-byte
    // characters keep only the first, because cutting at 3 would split the second.
    const Case cases[] = {
        {"typed text", "1 text Alice Smith", "", "Alice Smith"},
        {"no answer keeps the initial text", "", "", "Nobody"},
        {"Japanese text in the engine's encoding", "1 text 名前", "", "\x96\xbc\x91\x4f"},
        {"cut to the maximum length", "1 text Alexandra", "max_length=4", "Alex"},
        {"never inside a character", "1 text 名前", "max_length=3", "\x96\xbc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun game(Script("global text name = \"\"\nglobal int result = 0",
                            std::string("MESSAGE_BOX caption=\"Name\" text=\"Your name?\" "
                                        "input=\"Nobody\" input_target=name result=result "
                                        "input_dialog ") +
                                c.max_length),
                     c.input);
        ASSERT_TRUE(game.compiled) << game.errors;
        ASSERT_TRUE(game.Start());
        game.Frames(2);
        ASSERT_EQ(game.Integer(1002), 1) << "error " << game.engine.errors.last_code;
        EXPECT_EQ(game.Text(1000), c.expected);
        // `result` is 1 in every case, including when no text was typed and the initial text
        // stayed.
        EXPECT_EQ(game.Integer(1001), 1);
        EXPECT_EQ(game.host.shell.input_dialog_count, 1);
        // The MESSAGE_BOX `text` becomes the input dialog's prompt.
        EXPECT_EQ(game.host.shell.last_input_dialog.prompt.bytes, "Your name?");
    }
}

TEST(InputDialogTest, TheDialogIsDrawnWithTheEngineFonts) {
    GameRun game(Script("global text name = \"\"",
                        "MESSAGE_BOX caption=\"Name\" text=\"Your name?\" input_target=name "
                        "input_dialog"),
                 "1 text Alice");
    ASSERT_TRUE(game.compiled) << game.errors;
    ASSERT_TRUE(game.Start());
    game.Frames(2);
    ASSERT_EQ(game.Integer(1001), 1) << "error " << game.engine.errors.last_code;
    // The painter draws with the engine's fonts, so without any installed font there is no text
    // ink to compare.
    if (game.engine.text->fonts.empty()) {
        GTEST_SKIP() << "no fonts installed (scripts/install-deps.sh installs the IPA fonts)";
    }
    const InputDialogPainter& paint = game.host.shell.last_input_dialog.paint;
    ASSERT_TRUE(paint) << "the command hands the backend a painter";
    const DialogRect& box = kInputDialogEditBox;
    // Dark pixels inside the edit box's text rows, without the caret's column.
    auto text_ink = [&](const PixelBuffer& picture) {
        int32_t count = 0;
        for (int32_t y = box.y + 5; y < box.y + 17; ++y) {
            for (int32_t x = box.x + 2; x < box.x + box.width - 2; ++x) {
                const uint8_t* p = picture.Row(y) + static_cast<std::ptrdiff_t>(x) * 4;
                count += p[0] + p[1] + p[2] < 3 * 96 ? 1 : 0;
            }
        }
        return count;
    };
    PixelBuffer empty;
    PixelBuffer typed;
    // The same painter draws an empty view and a typed view into separate buffers. Only the typed
    // one may carry clearly more ink in the edit box, by more than 20 pixels.
    paint({SjisText(std::string()), SjisText(std::string()), false}, empty);
    paint({SjisText(std::string("Alice \x96\xbc")), SjisText(std::string()), false}, typed);
    ASSERT_EQ(typed.width, kInputDialogWidth);
    EXPECT_GT(text_ink(typed), text_ink(empty) + 20) << "the typed text shows in the edit box";
    // Painting outside the command must not report any error.
    EXPECT_EQ(game.engine.errors.report_count, 0);
}

} // namespace
} // namespace vx
