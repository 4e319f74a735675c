// Numbered error reports: texts, location header, the shown-once dialog and HaltFlag.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/error_report.h"
#include "platform/headless/headless_platform.h"
#include "platform/posix/editor_launch.h"

namespace vx {
namespace {

// The fixture is a headless host whose desktop records each error dialog instead of showing it.
// host is declared before engine so it is constructed first; engine takes host.platform in its
// initializer, and swapping the two members would hand it an unconstructed platform.
class ErrorReportTest : public ::testing::Test {
protected:
    ErrorReportTest() { host.desktop.quiet = true; }
    // The engine holds CP932 bytes, so these helpers let tests write their game texts and expected
    // dialogs in UTF-8.
    std::string Cp932(const char* utf8) { return host.desktop.Cp932FromUtf8(utf8); }
    std::string Utf8(const std::string& cp932) { return host.desktop.Utf8FromCp932(cp932); }
    // Reads the message of the most recent dialog and converts it back to UTF-8 for comparison.
    std::string DialogText() { return Utf8(host.desktop.last_error_dialog.message.bytes); }

    platform::headless::HeadlessPlatform host;
    Engine engine{host.platform};
};

bool FixedLocation(const Engine&, SjisText& script, int32_t& line) {
    script = SjisText(std::string("scenario\\start.txt"));
    line = 42;
    return true;
}

// A game text is supplied under 104010, yet FileReadFailed still shows its built-in wording, with
// %s filled by "a.png".
TEST_F(ErrorReportTest, BuiltInTextWinsOverGameText) {
    SetErrorTexts(engine.errors, {{104010, Cp932("game wording %s")}, {108180, Cp932("label %s")}});
    ReportErrorPlain(engine, ErrorCode::FileReadFailed, Severity::Fatal, {"a.png"});
    EXPECT_EQ(DialogText(), "[a.png]ファイルを\n読み込めませんでした。");
}

// LabelNotFound has no built-in text, so the game text keyed by 108180 is used and %s becomes
// "START".
TEST_F(ErrorReportTest, GameTextUsedWhenNotBuiltIn) {
    SetErrorTexts(engine.errors, {{108180, Cp932("ラベル[%s]がありません")}});
    ReportErrorPlain(engine, ErrorCode::LabelNotFound, Severity::Fatal, {"START"});
    EXPECT_EQ(DialogText(), "ラベル[START]がありません");
}

// Without any game texts, a code with no built-in text gets the fixed internal-error text.
TEST_F(ErrorReportTest, UnknownNumberGivesFallbackText) {
    ReportErrorPlain(engine, ErrorCode::ConfigValueOutOfRange, Severity::Fatal);
    EXPECT_EQ(DialogText(), "[内部エラー]\n\nエラー文字列の指定ミスです。\n"
                            "システム開発者までお問い合わせください。");
}

// 300 texts are offered, numbered 500000 to 500299. Only the first 256 are kept, so 500255 (the
// 256th) is found. 500256 gives the same result as code 1, which has no text at all, so it falls
// back.
TEST_F(ErrorReportTest, OnlyFirst256GameTextsAreKept) {
    std::vector<std::pair<uint32_t, std::string>> texts;
    for (uint32_t i = 0; i < 300; ++i) {
        texts.emplace_back(500000 + i, "t" + std::to_string(i));
    }
    SetErrorTexts(engine.errors, texts);
    EXPECT_EQ(engine.errors.texts.size(), 256u);
    EXPECT_EQ(LookUpErrorText(engine, static_cast<ErrorCode>(500255)), "t255");
    EXPECT_EQ(LookUpErrorText(engine, static_cast<ErrorCode>(500256)),
              LookUpErrorText(engine, static_cast<ErrorCode>(1)));
}

// ReportError asks location_source for a location, and none is set yet. The report therefore has
// no header, and last_line reads 1.
TEST_F(ErrorReportTest, LocationHeaderOnlyWithScriptLocation) {
    SetErrorTexts(engine.errors, {{108180, Cp932("label %s")}});
    ReportError(engine, ErrorCode::LabelNotFound, Severity::Warning, {"X"});
    EXPECT_EQ(DialogText(), "label X"); // no script list yet: no header
    EXPECT_FALSE(engine.errors.last_has_location);
    EXPECT_EQ(engine.errors.last_line, 1);

    // dialog_shown must be cleared before each further report. Otherwise the report would show no
    // dialog, and DialogText would still return the earlier message.
    engine.errors.dialog_shown = false;
    engine.errors.location_source = FixedLocation;
    ReportError(engine, ErrorCode::LabelNotFound, Severity::Warning, {"X"});
    EXPECT_EQ(DialogText(), "[対象ファイル]\nscenario\\start.txt\n\n[場所]\n42 行目\n\n[内容]\n\n"
                            "label X");
    EXPECT_TRUE(engine.errors.last_has_location);
    EXPECT_EQ(engine.errors.last_line, 42);

    // The plain forms never carry the header.
    engine.errors.dialog_shown = false;
    ReportErrorPlain(engine, ErrorCode::LabelNotFound, Severity::Warning, {"X"});
    EXPECT_EQ(DialogText(), "label X");
}

// The text forms show the stored text without formatting, so a literal %s survives even though no
// argument is passed.
TEST_F(ErrorReportTest, TextFormsDoNotFormat) {
    SetErrorTexts(engine.errors, {{108180, Cp932("100%s done")}});
    ReportErrorTextPlain(engine, ErrorCode::LabelNotFound, Severity::Warning);
    EXPECT_EQ(DialogText(), "100%s done");
}

// Only the first report opens a dialog, even though it is a warning and the later ones are fatal.
// A fatal report still sets halt without a dialog, and report_count counts all three reports.
TEST_F(ErrorReportTest, SecondFatalShowsNoDialogButHalts) {
    ReportErrorPlain(engine, ErrorCode::SoundDeviceFailed, Severity::Warning);
    EXPECT_EQ(host.desktop.error_dialog_count, 1);
    EXPECT_FALSE(engine.state.halt); // a warning lets the engine go on
    ReportErrorPlain(engine, ErrorCode::LabelNotFound, Severity::Fatal, {"A"});
    ReportErrorPlain(engine, ErrorCode::LabelNotFound, Severity::Fatal, {"B"});
    EXPECT_EQ(host.desktop.error_dialog_count, 1);
    EXPECT_TRUE(engine.state.halt);
    EXPECT_EQ(engine.errors.report_count, 3);
}

// The edit button is offered only when config.debug is set. An Edit answer from a dialog that had
// no button opens nothing. With debug on, the editor path joins data_folder with the script path,
// its backslash turned into a slash: "/games/demo/" + "scenario/start.txt". The line passed is 42.
TEST_F(ErrorReportTest, EditButtonOnlyWithDebugSwitch) {
    engine.errors.location_source = FixedLocation;
    host.desktop.error_dialog_answer = ErrorDialogChoice::Edit;
    ReportError(engine, ErrorCode::LabelNotFound, Severity::Fatal, {"A"});
    EXPECT_FALSE(host.desktop.last_error_dialog.edit_button);
    EXPECT_TRUE(host.desktop.editor_path.empty()); // an answer it could not give is ignored

    engine.errors.dialog_shown = false;
    engine.config.debug = true;
    engine.paths.data_folder = "/games/demo/";
    ReportError(engine, ErrorCode::LabelNotFound, Severity::Fatal, {"A"});
    EXPECT_TRUE(host.desktop.last_error_dialog.edit_button);
    EXPECT_TRUE(host.desktop.last_error_dialog.edit_enabled);
    EXPECT_EQ(host.desktop.editor_path, "/games/demo/scenario/start.txt");
    EXPECT_EQ(host.desktop.editor_line, 42);
}

// The plain form carries no location, so the button appears but is disabled, and an Edit answer
// opens nothing.
TEST_F(ErrorReportTest, EditButtonDisabledWithoutLocation) {
    engine.config.debug = true;
    host.desktop.error_dialog_answer = ErrorDialogChoice::Edit;
    ReportErrorPlain(engine, ErrorCode::LabelNotFound, Severity::Fatal, {"A"});
    EXPECT_TRUE(host.desktop.last_error_dialog.edit_button);
    EXPECT_FALSE(host.desktop.last_error_dialog.edit_enabled);
    EXPECT_TRUE(host.desktop.editor_path.empty());
}

// 1500 units of three bytes give 4500 bytes of text, which must be cut to fit the dialog limit.
TEST_F(ErrorReportTest, LongMessageIsCutWithinDialogLimit) {
    std::string text;
    for (int i = 0; i < 1500; ++i) {
        text += "\x82\xa0\n"; // a double-byte character and a line feed
    }
    SetErrorTexts(engine.errors, {{108180, text}});
    ReportErrorTextPlain(engine, ErrorCode::LabelNotFound, Severity::Warning);
    const std::string& shown = host.desktop.last_error_dialog.message.bytes;
    // Each line feed is counted twice, as the size the message would have with every "\n" written
    // as "\r\n".
    std::size_t with_crlf = shown.size();
    for (char c : shown) {
        with_crlf += c == '\n' ? 1 : 0;
    }
    EXPECT_LE(with_crlf, kMaxMessageBytes);
    // The cut must land within the last few bytes under the limit. This shows it keeps as much
    // text as fits instead of cutting far short.
    EXPECT_GT(with_crlf, kMaxMessageBytes - 4);
    // Whole units are "\x82\xa0\n"; a cut may fall before the line feed, never inside the
    // double-byte character.
    EXPECT_NE(shown.size() % 3, 1u) << "a character was split";
}

// The command is split on spaces, and the base name of its first word picks the line-argument
// form; nvim is recognised through a full path. Any extra words the command has are kept before
// the editor's own arguments. An unknown editor gets only the file, and a blank command gives no
// arguments.
TEST(EditorArgumentsTest, KnownEditorsGetTheirLineArgument) {
    struct Case {
        const char* name;
        const char* command;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"vim", "vim", {"vim", "+7", "/p/a.txt"}},
        {"nvim by path", "/usr/bin/nvim", {"/usr/bin/nvim", "+7", "/p/a.txt"}},
        {"emacs", "emacs", {"emacs", "+7", "/p/a.txt"}},
        {"nano", "nano", {"nano", "+7", "/p/a.txt"}},
        {"gedit", "gedit", {"gedit", "+7", "/p/a.txt"}},
        {"code with its own flag", "code --wait", {"code", "--wait", "-g", "/p/a.txt:7"}},
        {"kate", "kate", {"kate", "-l", "7", "/p/a.txt"}},
        {"subl", "subl", {"subl", "/p/a.txt:7"}},
        {"unknown editor", "myedit", {"myedit", "/p/a.txt"}},
        {"empty command", "  ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::EditorArguments(c.command, "/p/a.txt", 7), c.expected);
    }
}

} // namespace
} // namespace vx
