// The menu tree commands, building menus from groups, the menu bar and popups, and the
// identifiers scripted input delivers to the scripts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/menus.h"
#include "support/game_run.h"

namespace vx {
namespace {

using test::GameRun;

// An idle label that waits one frame forever, so a game built from `Game` never ends on its own.
constexpr const char* kIdle = "@idle\nloop\nWAIT frames=1\nend\n";

std::string Game(const std::string& globals, const std::string& start) {
    // The globals come first, then the start code runs once in @SYSTEM_START, then control jumps
    // to the idle loop.
    return globals + "@SYSTEM_START\n" + start + "goto @idle\n" + kIdle;
}

// A small menu: Game (Save 11, Load 12 grey, separator, Quit 13), Settings (Fast 21 checked,
// Hidden 22 invisible, Slow 23) and a top-level item Help 30.
constexpr const char* kMenuTree =
    "MENU_ITEM path=\"bar/\" text=\"bar\" order=1\n"
    "MENU_ITEM path=\"bar/game/\" text=\"&Game\" order=1\n"
    "MENU_ITEM path=\"bar/game/save\" text=\"&Save\" order=1 id=11\n"
    "MENU_ITEM path=\"bar/game/load\" text=\"&Load\" order=2 id=12 enabled=0\n"
    "MENU_ITEM path=\"bar/game/line\" text=\"\" order=3 id=99\n"
    "MENU_ITEM path=\"bar/game/quit\" text=\"&Quit\" order=4 id=13\n"
    "MENU_ITEM path=\"bar/settings/\" text=\"&Settings\" order=2\n"
    "MENU_ITEM path=\"bar/settings/fast\" text=\"Fast\" order=1 id=21 checked=1\n"
    "MENU_ITEM path=\"bar/settings/hidden\" text=\"Hidden\" order=2 id=22 visible=0\n"
    "MENU_ITEM path=\"bar/settings/slow\" text=\"Slow\" order=3 id=23\n"
    "MENU_ITEM path=\"bar/help\" text=\"Help\" order=3 id=30\n";

TEST(MenuCommandTest, ItemsKeepWhatTheyAreGivenAndGetAnswersByPrecedence) {
    struct Case {
        const char* query; // MENU_GET arguments after target and path
        const char* path;
        const char* type; // "int", "float" or "text"
        const char* expected;
    };
    // When several selectors are given, the earliest one in the precedence list below wins. "id
    // checked" on Fast gives its checked 1 rather than id 21. "order visible" on Load gives 1,
    // "text order" on Quit gives 4, and "enabled exists" on Load gives 1 rather than 0.
    const Case cases[] = {
        {"exists", "bar/game/save", "int", "1"},
        {"visible", "bar/settings/hidden", "int", "0"},
        {"enabled", "bar/game/load", "int", "0"},
        {"order", "bar/game/quit", "int", "4"},
        {"checked", "bar/settings/fast", "int", "1"},
        {"id", "bar/help", "int", "30"},
        {"text", "bar/game/save", "text", "&Save"},
        {"text", "bar/game/", "text", "&Game"},
        // Several selectors: exists, visible, enabled, order, checked, id, text.
        {"id checked", "bar/settings/fast", "int", "1"},
        {"order visible", "bar/game/load", "int", "1"},
        {"text order", "bar/game/quit", "int", "4"},
        {"enabled exists", "bar/game/load", "int", "1"},
        // Missing nodes read as nothing of the target's type.
        {"exists", "bar/game/nothing", "int", "0"},
        {"id", "bar/nothing/", "float", "0.000000"},
        {"text", "bar/game/nothing", "text", ""},
        // A group is not an item of the same name.
        {"exists", "bar/game", "int", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " " + c.path);
        const bool text = std::string(c.type) == "text";
        // The initial value -7 or "?" is something no case expects, so a written 0 or empty text
        // can be told from no write at all.
        const std::string initial = text ? "\"?\"" : "-7";
        GameRun run(Game(std::string("global ") + c.type + " answer = " + initial + "\n" +
                             "global text shown = \"\"\n",
                         std::string(kMenuTree) + "MENU_GET target=answer path=\"" + c.path +
                             "\" " + c.query + "\n" +
                             (text ? "shown = answer\n" : "shown = text(answer)\n")));
        ASSERT_TRUE(run.compiled) << run.errors;
        // `Play` returns 0 when the game ran its frames without an error stopping it. In the other
        // tests a stopping error gives 2 and an "error N" line on stderr.
        EXPECT_EQ(run.Play(2), 0);
        EXPECT_EQ(run.Text(1001), c.expected);
    }
}

TEST(MenuCommandTest, OrderOperatorsMoveTheNodeAmongItsSiblings) {
    struct Case {
        const char* change;
        int64_t order;
        const char* first; // text of the first child afterwards
    };
    // Node `a` starts at order 3 next to `b` at 5, and the child with the lower order comes first.
    // `-=` ends at 1 here both for 3-5 and 3-3, and `/=2` gives 1. `/=0` leaves 3 and `*=-1` gives
    // -3.
    const Case cases[] = {
        {"order=9", 9, "b"},  {"order+=5", 8, "b"}, {"order-=5", 1, "a"},
        {"order-=3", 1, "a"}, {"order-=1", 2, "a"}, {"order*=3", 9, "b"},
        {"order/=2", 1, "a"}, {"order/=0", 3, "a"}, {"order*=-1", -3, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        GameRun run(Game("global int order = 0\nglobal text first = \"\"\n",
                         "MENU_ITEM path=\"g/\" text=\"g\" order=1\n"
                         "MENU_ITEM path=\"g/a\" text=\"a\" order=3\n"
                         "MENU_ITEM path=\"g/b\" text=\"b\" order=5\n"
                         "MENU_ITEM path=\"g/a\" " +
                             std::string(c.change) +
                             "\n"
                             "MENU_GET target=order path=\"g/a\" order\n"));
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        run.Frames(1);
        EXPECT_EQ(run.Integer(1000), c.order);
        // The script's group "g/" is found in the menu root under the path "M0/g" as a group node.
        const NamedNode* group =
            LookUpNodePath(run.engine.menus->root, "M0/g", NodeKind::Group).node;
        ASSERT_NE(group, nullptr);
        ASSERT_NE(group->first_child, nullptr);
        EXPECT_EQ(group->first_child->name, c.first);
    }
}

TEST(MenuCommandTest, CreatingANodeNeedsTextAndOrder) {
    struct Case {
        const char* line;
        const char* error; // expected on stderr, or "" for none
    };
    // A new node with no text fails with 100260 even when order is missing too, a missing order
    // alone gives 100240, and a missing parent group gives 100230. An empty text is accepted.
    const Case cases[] = {
        {"MENU_ITEM path=\"x\" order=1 id=4", "error 100260"},
        {"MENU_ITEM path=\"x/\" order=1", "error 100260"},
        {"MENU_ITEM path=\"x\" text=\"X\"", "error 100240"},
        {"MENU_ITEM path=\"x\"", "error 100260"},
        {"MENU_ITEM path=\"no/x\" text=\"X\" order=1", "error 100230"},
        {"MENU_ITEM path=\"x\" text=\"\" order=1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        GameRun run(Game("global int after = 0\n", std::string(c.line) + "\nafter = 1\n"));
        ASSERT_TRUE(run.compiled) << run.errors;
        // Stderr is captured from before play so that the error line written while the command
        // runs can be searched.
        testing::internal::CaptureStderr();
        const int status = run.Play(2);
        const std::string err = testing::internal::GetCapturedStderr();
        if (*c.error == '\0') {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(run.Integer(1000), 1);
        } else {
            // The failing command stops the game before `after = 1`, so `after` stays 0.
            EXPECT_EQ(status, 2);
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
            EXPECT_EQ(run.Integer(1000), 0);
        }
    }
}

TEST(MenuCommandTest, ExistingNodesChangeOnlyWhatIsGiven) {
    // The second MENU_ITEM on the existing node gives only `enabled=0`, so text, checked, id and
    // order must keep their first values. The array elements are read with `Integer(1001, i)`.
    GameRun run(Game("global text words = \"\"\nglobal int values[4] = 0\n",
                     "MENU_ITEM path=\"a\" text=\"Old\" order=2 id=5 checked=1\n"
                     "MENU_ITEM path=\"a\" enabled=0\n"
                     "MENU_GET target=words path=\"a\" text\n"
                     "MENU_GET target=values[0] path=\"a\" enabled\n"
                     "MENU_GET target=values[1] path=\"a\" checked\n"
                     "MENU_GET target=values[2] path=\"a\" id\n"
                     "MENU_GET target=values[3] path=\"a\" order\n"));
    ASSERT_TRUE(run.compiled) << run.errors;
    EXPECT_EQ(run.Play(2), 0);
    EXPECT_EQ(run.Text(1000), "Old");
    EXPECT_EQ(run.Integer(1001, 0), 0);
    EXPECT_EQ(run.Integer(1001, 1), 1);
    EXPECT_EQ(run.Integer(1001, 2), 5);
    EXPECT_EQ(run.Integer(1001, 3), 2);
}

TEST(MenuCommandTest, FlagIntoTextVariableStopsTheGame) {
    // `exists` reads as a flag, and writing it into a text variable is error 101140, which stops
    // the game.
    GameRun run(Game("global text answer = \"\"\n", "MENU_ITEM path=\"a\" text=\"A\" order=1\n"
                                                    "MENU_GET target=answer path=\"a\" exists\n"));
    ASSERT_TRUE(run.compiled) << run.errors;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Play(2), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error 101140"), std::string::npos);
}

TEST(MenuCommandTest, DeletingAGroupTakesItsSubtree) {
    // Re-creating the deleted group must not bring back its old child `save`, and the sibling
    // group stays. Deleting a path that does not exist is not an error, since play still returns
    // 0.
    GameRun run(Game("global int exists[4] = 0\n",
                     std::string(kMenuTree) +
                         "MENU_DELETE path=\"bar/game/\"\n"
                         "MENU_DELETE path=\"bar/nothing\"\n"
                         "MENU_GET target=exists[0] path=\"bar/game/\" exists\n"
                         "MENU_ITEM path=\"bar/game/\" text=\"again\" order=1\n"
                         "MENU_GET target=exists[1] path=\"bar/game/save\" exists\n"
                         "MENU_GET target=exists[2] path=\"bar/settings/\" exists\n"
                         "MENU_DELETE path=\"bar/help\"\n"
                         "MENU_GET target=exists[3] path=\"bar/help\" exists\n"));
    ASSERT_TRUE(run.compiled) << run.errors;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Play(2), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.Integer(1000, 0), 0);
    EXPECT_EQ(run.Integer(1000, 1), 0) << err;
    EXPECT_EQ(run.Integer(1000, 2), 1);
    EXPECT_EQ(run.Integer(1000, 3), 0);
}

// Builds the menu tree of kMenuTree by hand-written commands, then attaches it.
class MenuBarTest : public testing::Test {
protected:
    // Returns menu `index` of menu set `set` as built by the engine.
    static const BuiltMenu& Menu(const GameRun& run, int32_t set, int32_t index) {
        return run.engine.menus->sets[static_cast<std::size_t>(set)]
            .menus[static_cast<std::size_t>(index)];
    }
};

TEST_F(MenuBarTest, BuildingLeavesOutInvisibleItemsAndGreysSeparators) {
    GameRun run(Game("", std::string(kMenuTree) + "WINDOW window=0 menu=\"bar/\"\n"));
    ASSERT_TRUE(run.compiled) << run.errors;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    ASSERT_EQ(run.engine.menus->bar_window, 0);
    // The bar is menu 0 of the bar set. Game and Settings point to submenus 1 and 2, and Help is a
    // plain item with id 30. The counter of 3 matches the three menus, 0 to 2.
    const BuiltMenu& bar = Menu(run, kMenuBarSet, 0);
    ASSERT_EQ(bar.items.size(), 3u);
    EXPECT_EQ(bar.items[0].text, "&Game");
    EXPECT_EQ(bar.items[0].submenu, 1);
    EXPECT_EQ(bar.items[1].submenu, 2);
    EXPECT_EQ(bar.items[2].submenu, -1);
    EXPECT_EQ(bar.items[2].identifier, 30u);
    EXPECT_EQ(run.engine.menus->sets[kMenuBarSet].counter, 3);

    struct Case {
        int32_t menu;
        std::size_t item;
        const char* text;
        bool separator;
        bool enabled;
        bool checked;
        uint32_t identifier;
    };
    // The item with empty text becomes a separator: disabled, but still carrying its id 99. Hidden
    // is left out, so Settings builds only Fast and Slow.
    const Case cases[] = {
        {1, 0, "&Save", false, true, false, 11}, {1, 1, "&Load", false, false, false, 12},
        {1, 2, "", true, false, false, 99},      {1, 3, "&Quit", false, true, false, 13},
        {2, 0, "Fast", false, true, true, 21},   {2, 1, "Slow", false, true, false, 23},
    };
    EXPECT_EQ(Menu(run, kMenuBarSet, 1).items.size(), 4u);
    EXPECT_EQ(Menu(run, kMenuBarSet, 2).items.size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const BuiltMenu& menu = Menu(run, kMenuBarSet, c.menu);
        ASSERT_LT(c.item, menu.items.size());
        const BuiltMenuItem& item = menu.items[c.item];
        EXPECT_EQ(item.text, c.text);
        EXPECT_EQ(item.separator, c.separator);
        EXPECT_EQ(item.enabled, c.enabled);
        EXPECT_EQ(item.checked, c.checked);
        EXPECT_EQ(item.identifier, c.identifier);
    }
}

TEST_F(MenuBarTest, InvisibleGroupIsLeftOutWithItsSubmenuAndEmptyGroupIsAnItem) {
    // Group A is invisible, so it and its child X are left out. Group B has no children, so it
    // becomes a plain item with id 7. Group C therefore gets submenu 1, and no menu 2 is built.
    GameRun run(Game("", "MENU_ITEM path=\"m/\" text=\"m\" order=1\n"
                         "MENU_ITEM path=\"m/a/\" text=\"A\" order=1 visible=0\n"
                         "MENU_ITEM path=\"m/a/x\" text=\"X\" order=1 id=1\n"
                         "MENU_ITEM path=\"m/b/\" text=\"B\" order=2 id=7\n"
                         "MENU_ITEM path=\"m/c/\" text=\"C\" order=3\n"
                         "MENU_ITEM path=\"m/c/y\" text=\"Y\" order=1 id=2\n"
                         "WINDOW window=0 menu=\"m/\"\n"));
    ASSERT_TRUE(run.compiled) << run.errors;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    const BuiltMenu& bar = Menu(run, kMenuBarSet, 0);
    ASSERT_EQ(bar.items.size(), 2u);
    EXPECT_EQ(bar.items[0].text, "B");
    EXPECT_EQ(bar.items[0].submenu, -1);
    EXPECT_EQ(bar.items[0].identifier, 7u);
    EXPECT_EQ(bar.items[1].text, "C");
    EXPECT_EQ(bar.items[1].submenu, 1); // the invisible group took no index
    EXPECT_FALSE(Menu(run, kMenuBarSet, 2).exists);
}

TEST_F(MenuBarTest, TheSetHoldsAtMost127Menus) {
    struct Case {
        int32_t submenus;
        bool attached;
    };
    // The bar is menu 0; each nested group adds one menu.
    const Case cases[] = {{125, true}, {126, true}, {127, false}, {140, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.submenus);
        // Each loop pass appends "g/" to the path and creates one more nested group, so `submenus`
        // groups lie below "m/", with a leaf item at the bottom.
        std::string script = "global int i = 0\nglobal text path = \"m/\"\n@SYSTEM_START\n"
                             "MENU_ITEM path=\"m/\" text=\"m\" order=1\n"
                             "loop\n"
                             "if i == " +
                             std::to_string(c.submenus) +
                             "\nbreak\nend\n"
                             "path = path + \"g/\"\n"
                             "MENU_ITEM path=path text=\"G\" order=1\n"
                             "i += 1\n"
                             "end\n"
                             "MENU_ITEM path=path + \"leaf\" text=\"L\" order=1 id=5\n"
                             "WINDOW window=0 menu=\"m/\"\n"
                             "goto @idle\n" +
                             kIdle;
        GameRun run(script);
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        run.Frames(1);
        EXPECT_FALSE(run.engine.state.halt);
        // Going over the limit does not stop the game; the bar is simply not attached, so
        // `bar_window` is not 0.
        EXPECT_EQ(run.engine.menus->bar_window == 0, c.attached);
    }
}

TEST_F(MenuBarTest, AMissingMenuGroupIsAnErrorOfTheWindowCommand) {
    // Attaching a group that does not exist is error 101250, and it stops the game.
    GameRun run(Game("", "WINDOW window=0 menu=\"nothing/\"\n"));
    ASSERT_TRUE(run.compiled) << run.errors;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Play(2), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("error 101250"), std::string::npos);
}

// Scripted input chooses items of the menu bar and of popups; the scripts read the last
// command identifier.
TEST(MenuChoiceTest, ChoicesReachTheScriptsAsTheLastCommand) {
    struct Case {
        const char* input;
        int64_t seen; // menu_command at frame 6
        bool popup;   // the script opens a popup at frame 2
    };
    // On the bar, an item can be chosen by id or by a path below the bar's group. Grey items,
    // left-out items, a group that only opens a submenu, unknown ids and a cancel with no popup
    // open all leave the -1 set by the script. In a popup, paths are relative to the popup's
    // group, and a cancel gives 0.
    const Case cases[] = {
        {"3 menu choose 11\n", 11, false},
        {"3 menu choose game/save\n", 11, false},
        {"3 menu choose settings/slow\n", 23, false},
        {"3 menu choose help\n", 30, false},
        {"3 menu choose game/load\n", -1, false},       // grey
        {"3 menu choose 12\n", -1, false},              // grey
        {"3 menu choose settings/hidden\n", -1, false}, // left out
        {"3 menu choose game\n", -1, false},            // opens a submenu only
        {"3 menu choose 999\n", -1, false},
        {"3 menu cancel\n", -1, false}, // no popup open
        // Popups: the popup opens at the end of frame 2; a later choice answers it.
        {"4 menu choose quit\n", 13, true},
        {"4 menu choose 13\n", 13, true},
        {"4 menu cancel\n", 0, true},
        {"4 menu choose load\n5 menu cancel\n", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // The popup opens on frame 2, after one waited frame, and it is answered from frame 4.
        // Choosing the grey Load does not answer it; the cancel on the next frame does.
        const std::string popup =
            c.popup ? "WAIT frames=1\nMENU_POPUP group=\"bar/game/\" show=1\n" : "";
        GameRun run(Game("global int seen = 0\n",
                         std::string(kMenuTree) + "WINDOW window=0 menu=\"bar/\"\n" +
                             "menu_command = -1\n" + popup +
                             "loop\nseen = menu_command\nWAIT frames=1\nend\n"),
                    c.input);
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        run.Frames(6);
        EXPECT_EQ(run.Integer(1000), c.seen);
        // After six frames, no case leaves the menu loop active.
        EXPECT_FALSE(MenuLoopActive(run.engine));
    }
}

TEST(MenuChoiceTest, AnOpenPopupHoldsTheScriptsUntilItIsAnswered) {
    // The popup opens on frame 1, so `ticks` is 1 after that frame. While the popup is open no
    // script runs and `ticks` stays 1, yet the virtual clock keeps moving. The choice of Fast on
    // frame 8 gives 21 and lets the loop run once more.
    GameRun run(Game("global int ticks = 0\nglobal int seen = -1\n",
                     std::string(kMenuTree) +
                         "MENU_POPUP group=\"bar/settings/\" show=1\n"
                         "loop\nticks += 1\nseen = menu_command\nWAIT frames=1\nend\n"),
                "8 menu choose fast\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    EXPECT_EQ(run.Integer(1000), 1);
    EXPECT_TRUE(MenuLoopActive(run.engine));
    const uint32_t before = run.host.clock.NowMs();
    run.Frames(6); // frames 2..7: the popup is open
    EXPECT_EQ(run.Integer(1000), 1);
    EXPECT_GT(run.host.clock.NowMs(), before); // frames keep their pace
    run.Frames(1);                             // frame 8 answers it and runs the scripts again
    EXPECT_FALSE(MenuLoopActive(run.engine));
    EXPECT_EQ(run.Integer(1000), 2);
    EXPECT_EQ(run.Integer(1001), 21);
}

TEST(MenuChoiceTest, PopupNeedsAnExistingGroupAndShowOne) {
    struct Case {
        const char* line;
        bool opens;
    };
    // The group path opens a popup with or without its trailing slash. A `show` other than 1, a
    // missing `show`, or a missing group opens nothing and does not stop the game.
    const Case cases[] = {
        {"MENU_POPUP group=\"bar/game/\" show=1", true},
        {"MENU_POPUP group=\"bar/game\" show=1", true},
        {"MENU_POPUP group=\"bar/game/\" show=2", false},
        {"MENU_POPUP group=\"bar/game/\"", false},
        {"MENU_POPUP group=\"bar/nothing/\" show=1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        GameRun run(Game("", std::string(kMenuTree) + c.line + "\n"));
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        run.Frames(1);
        EXPECT_EQ(MenuLoopActive(run.engine), c.opens);
        EXPECT_FALSE(run.engine.state.halt);
        if (c.opens) {
            // The popup set's menu 0 holds one holder item, whose submenu 1 has the group's four
            // built items: Save, Load, the separator and Quit.
            const MenuSet& set = run.engine.menus->sets[kPopupMenuSet];
            ASSERT_EQ(set.menus[0].items.size(), 1u);
            EXPECT_EQ(set.menus[0].items[0].text, kPopupHolderText);
            EXPECT_EQ(set.menus[0].items[0].submenu, 1);
            EXPECT_EQ(set.menus[1].items.size(), 4u);
        }
    }
}

TEST(MenuChoiceTest, IdentifiersKeepTheirLow16Bits) {
    GameRun run(Game("global int seen = 0\n",
                     "MENU_ITEM path=\"m/\" text=\"m\" order=1\n"
                     "MENU_ITEM path=\"m/big\" text=\"Big\" order=1 id=305419896\n"
                     "WINDOW window=0 menu=\"m/\"\n"
                     "loop\nseen = menu_command\nWAIT frames=1\nend\n"),
                "2 menu choose big\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    // 305419896 is 0x12345678, so the scripts see only its low 16 bits, 0x5678.
    EXPECT_EQ(run.Integer(1000), 0x5678);
}

TEST(MenuChoiceTest, TheFullScreenStripFollowsTheMouse) {
    GameRun run(Game("", std::string(kMenuTree) + "WINDOW window=0 menu=\"bar/\" full_screen=1\n"),
                "1 mouse 100 200\n3 mouse 100 5\n5 mouse 100 200\n7 mouse 100 3\n");
    ASSERT_TRUE(run.compiled) << run.errors;
    ASSERT_TRUE(run.Start());
    struct Step {
        int32_t frames;
        bool shown;
    };
    // Each step plays two frames. The strip shows only after the mouse has been at y 5 or y 3 near
    // the top, and it hides again at y 200.
    const Step steps[] = {{2, false}, {2, true}, {2, false}, {2, true}};
    for (const Step& step : steps) {
        run.Frames(step.frames);
        SCOPED_TRACE(run.engine.state.frame_counter.load());
        ASSERT_TRUE(run.engine.display.full_screen);
        EXPECT_EQ(run.engine.menus->strip_shown, step.shown);
    }
}

} // namespace
} // namespace vx
