// The headless input file format.
#include <gtest/gtest.h>

#include "platform/headless/input_script.h"

namespace vx::platform::headless {
namespace {

// Frames in the text run 9, 3, 3, 4, 5, yet the results come out ordered by frame, and the two
// frame-3 lines keep their order in the text: the button line is action 0 and the mouse line is
// action 1.
TEST(InputScriptTest, ParsesEveryActionInFrameOrder) {
    std::vector<InputAction> actions;
    std::string error;
    // A whole-line comment yields no action, and a `#` after the fields is cut off before the key
    // name is read.
    ASSERT_TRUE(ParseInputScript("# comment\n"
                                 "9 key down f5   # trailing comment\n"
                                 "3 button up middle\n"
                                 "3 mouse 4 5 1\n"
                                 "4 resize 800 600\n"
                                 "5 close\n",
                                 actions, error))
        << error;
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions[0].frame, 3u);
    // A middle button comes out as code 4; in the window test below, a left button comes out as
    // code 1.
    EXPECT_EQ(actions[0].code, 4);
    // The last number of a mouse line, 1 here, is read as the window.
    EXPECT_EQ(actions[1].window, 1);
    EXPECT_EQ(actions[2].event, HostEventKind::Resized);
    // For a resize, the width goes into `x`.
    EXPECT_EQ(actions[2].x, 800);
    EXPECT_EQ(actions[4].code, 116); // F5
}

// A text line keeps what follows the verb as one string instead of splitting it into fields.
TEST(InputScriptTest, DialogAnswersKeepTheirText) {
    std::vector<InputAction> actions;
    std::string error;
    // The CR before LF and the blank before it are both dropped, so only the trailing whitespace
    // goes.
    ASSERT_TRUE(ParseInputScript("4 text  two  words \r\n"
                                 "4 answer 2\n"
                                 "5 text\n"
                                 "6 text 名前 # a comment\n",
                                 actions, error))
        << error;
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[0].kind, InputAction::Kind::DialogText);
    EXPECT_EQ(actions[0].paths.at(0), " two  words"); // one blank separates, the rest is text
    EXPECT_EQ(actions[1].kind, InputAction::Kind::DialogButton);
    EXPECT_EQ(actions[1].code, 2);
    // A text line with nothing after the verb still gives an action, holding one empty string.
    EXPECT_EQ(actions[2].paths.at(0), "");
    // Non-ASCII bytes pass through unchanged, and the blank before `#` is trimmed together with
    // the comment.
    EXPECT_EQ(actions[3].paths.at(0), "名前");
}

// Each message begins with its line number and names the action that failed, so the expected
// pieces are matched as substrings.
TEST(InputScriptTest, ErrorsNameTheLine) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"frame zero", "0 key down A", "line 1:"},
        {"unknown key", "1 key down NOPE", "unknown key"},
        {"unknown action", "\n2 jump", "line 2: unknown action"},
        {"mouse without y", "1 mouse 3", "mouse needs"},
        {"window out of range", "1 close 4", "close takes"},
        {"joystick 16", "1 joystick 16 0 0 0", "joystick needs"},
        {"move without top", "1 move 10", "move needs"},
        {"move to window 5", "1 move 10 20 5", "move needs"},
        {"button in window 4", "1 button down left 4", "button needs"},
        {"key with a window", "1 key down A 1", "key needs"},
        {"answer without a button", "1 answer", "answer needs"},
        {"answer 4", "1 answer 4", "answer needs"},
        {"answer 0", "1 answer 0", "answer needs"},
        {"menu without a verb", "1 menu", "menu needs"},
        {"menu choose nothing", "1 menu choose", "menu needs"},
        {"menu cancel with more", "1 menu cancel 3", "menu needs"},
        {"menu pick", "1 menu pick 3", "menu needs"},
        {"tray middle", "1 tray middle", "tray needs"},
        {"tray alone", "1 tray", "tray needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InputAction> actions;
        std::string error;
        EXPECT_FALSE(ParseInputScript(c.text, actions, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

// Lines that are not menu lines compare against the defaults, identifier 0 and empty path; tray
// lines also check the menu choice kind.
TEST(InputScriptTest, MenuAndTrayLines) {
    struct Case {
        const char* text;
        InputAction::Kind kind;
        MenuChoice::Kind choice;
        uint32_t identifier;
        const char* path;
        TrayEvent tray;
    };
    const Case cases[] = {
        {"4 menu choose 1001", InputAction::Kind::Menu, MenuChoice::Kind::Identifier, 1001, "",
         TrayEvent::Activate},
        {"4 menu choose game/save", InputAction::Kind::Menu, MenuChoice::Kind::Path, 0, "game/save",
         TrayEvent::Activate},
        {"4 menu choose a b/c", InputAction::Kind::Menu, MenuChoice::Kind::Path, 0, "a b/c",
         TrayEvent::Activate},
        {"4 menu choose 12x", InputAction::Kind::Menu, MenuChoice::Kind::Path, 0, "12x",
         TrayEvent::Activate},
        {"4 menu cancel", InputAction::Kind::Menu, MenuChoice::Kind::Cancel, 0, "",
         TrayEvent::Activate},
        {"4 tray left", InputAction::Kind::Tray, MenuChoice::Kind::Identifier, 0, "",
         TrayEvent::Activate},
        {"4 tray right", InputAction::Kind::Tray, MenuChoice::Kind::Identifier, 0, "",
         TrayEvent::Popup},
        {"4 tray double", InputAction::Kind::Tray, MenuChoice::Kind::Identifier, 0, "",
         TrayEvent::Popup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<InputAction> actions;
        std::string error;
        ASSERT_TRUE(ParseInputScript(c.text, actions, error)) << error;
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].frame, 4u);
        EXPECT_EQ(actions[0].kind, c.kind);
        EXPECT_EQ(actions[0].menu.kind, c.choice);
        EXPECT_EQ(actions[0].menu.identifier, c.identifier);
        EXPECT_EQ(actions[0].menu.path, c.path);
        EXPECT_EQ(actions[0].tray, c.tray);
    }
}

TEST(InputScriptTest, ButtonsNameTheirWindow) {
    std::vector<InputAction> actions;
    std::string error;
    ASSERT_TRUE(ParseInputScript("2 button down left 2\n3 button up left\n", actions, error))
        << error;
    ASSERT_EQ(actions.size(), 2u);
    // A button press is stored as a KeyDown action whose code names the button.
    EXPECT_EQ(actions[0].kind, InputAction::Kind::KeyDown);
    EXPECT_EQ(actions[0].code, 1);
    EXPECT_EQ(actions[0].window, 2);
    // A button line with no window number gives window 0.
    EXPECT_EQ(actions[1].window, 0);
}

TEST(InputScriptTest, MoveNamesTheCornerAndWindow) {
    std::vector<InputAction> actions;
    std::string error;
    // Negative coordinates are accepted for the corner of a move.
    ASSERT_TRUE(ParseInputScript("2 move -30 40 3\n", actions, error)) << error;
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].event, HostEventKind::Moved);
    EXPECT_EQ(actions[0].x, -30);
    EXPECT_EQ(actions[0].y, 40);
    EXPECT_EQ(actions[0].window, 3);
}

} // namespace
} // namespace vx::platform::headless
