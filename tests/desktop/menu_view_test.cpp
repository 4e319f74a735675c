// Menus drawn by the engine: layout and hit-testing in picture coordinates, keyboard and
// mouse navigation, and the pictures the main window shows with a menu open.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/menu_view.h"
#include "desktop/menus.h"
#include "display/game_window.h"
#include "support/game_run.h"
#include "support/glyph_fixture.h"

namespace vx {
namespace {

using test::GameRun;

std::string Game(const std::string& globals, const std::string& start) {
    return globals + "@SYSTEM_START\n" + start + "goto @idle\n@idle\nloop\nWAIT frames=1\nend\n";
}

// The bar: Game (Save 11, Load 12 grey, separator, Quit 13), Settings (Fast 21 checked,
// Slow 23) and a plain item Help 30.
constexpr const char* kBarTree =
    "MENU_ITEM path=\"bar/\" text=\"bar\" order=1\n"
    "MENU_ITEM path=\"bar/game/\" text=\"&Game\" order=1\n"
    "MENU_ITEM path=\"bar/game/save\" text=\"&Save\" order=1 id=11\n"
    "MENU_ITEM path=\"bar/game/load\" text=\"&Load\" order=2 id=12 enabled=0\n"
    "MENU_ITEM path=\"bar/game/line\" text=\"\" order=3\n"
    "MENU_ITEM path=\"bar/game/quit\" text=\"&Quit\" order=4 id=13\n"
    "MENU_ITEM path=\"bar/settings/\" text=\"&Settings\" order=2\n"
    "MENU_ITEM path=\"bar/settings/fast\" text=\"Fast\" order=1 id=21 checked=1\n"
    "MENU_ITEM path=\"bar/settings/slow\" text=\"Slow\" order=2 id=23\n"
    "MENU_ITEM path=\"bar/help\" text=\"Help\" order=3 id=30\n";

// A popup: Alpha 1, Beta 2 grey, separator, Cascade (One 31, Two 32), Delta 4 checked,
// Again 5 (a second "A").
constexpr const char* kPopupTree =
    "MENU_ITEM path=\"pop/\" text=\"pop\" order=1\n"
    "MENU_ITEM path=\"pop/alpha\" text=\"&Alpha\" order=1 id=1\n"
    "MENU_ITEM path=\"pop/beta\" text=\"&Beta\" order=2 id=2 enabled=0\n"
    "MENU_ITEM path=\"pop/line\" text=\"\" order=3\n"
    "MENU_ITEM path=\"pop/cascade/\" text=\"&Cascade\" order=4\n"
    "MENU_ITEM path=\"pop/cascade/one\" text=\"&One\" order=1 id=31\n"
    "MENU_ITEM path=\"pop/cascade/two\" text=\"T&wo\" order=2 id=32\n"
    "MENU_ITEM path=\"pop/delta\" text=\"&Delta\" order=5 id=4 checked=1\n"
    "MENU_ITEM path=\"pop/again\" text=\"&Again\" order=6 id=5\n";

constexpr int32_t kUntouched = 777; // the last command before the menu opened

// A run with the bar attached and the popup opened at (popup_x, popup_y) when asked.
struct MenuRun {
    explicit MenuRun(bool popup, const std::string& input = "", int32_t popup_x = 40,
                     int32_t popup_y = 40)
        : run(Game("global int seen = 0\n",
                   std::string(kBarTree) + kPopupTree + "WINDOW window=0 menu=\"bar/\"\n" +
                       "menu_command = -1\n" + (popup ? "MENU_POPUP group=\"pop/\" show=1\n" : "") +
                       "loop\nseen = menu_command\nWAIT frames=1\nend\n"),
              "1 mouse " + std::to_string(popup_x) + " " + std::to_string(popup_y) + "\n" + input) {
    }
    GameRun run;
};

struct OpenState {
    bool open = false;
    int32_t depth = 0;       // open levels
    int32_t highlighted = 0; // of the innermost level
    int32_t command = kUntouched;
};

OpenState StateOf(const Engine& engine) {
    const OpenMenu& open = engine.menus->open;
    return {open.open, static_cast<int32_t>(open.levels.size()),
            open.highlighted.empty() ? -1 : open.highlighted.back(),
            engine.input_events.last_command};
}

void ExpectState(const OpenState& actual, const OpenState& expected) {
    EXPECT_EQ(actual.open, expected.open);
    if (expected.open) {
        EXPECT_EQ(actual.depth, expected.depth);
        EXPECT_EQ(actual.highlighted, expected.highlighted);
    }
    EXPECT_EQ(actual.command, expected.command);
}

TEST(MenuTextTest, WidthsAndMnemonics) {
    struct Case {
        std::string text;
        int32_t width;
        char mnemonic;
    };
    const Case cases[] = {
        {"&Save", 24, 'S'},
        {"T&wo", 18, 'W'},
        {"Fast", 24, 0},
        {"A&&B", 18, 0},                     // "&&" is one "&", no mnemonic
        {"A&&B &x", 30, 'X'},                // a mnemonic after a literal "&"
        {"\x83\x51\x81\x5B\x83\x80", 36, 0}, // three double-byte characters
        {"&\x83\x51", 12, 0},                // a double-byte character is no key
        {"&1st", 18, '1'},
        {"end&", 24, 0}, // a trailing "&" is drawn
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MenuTextWidth(c.text), c.width);
        EXPECT_EQ(MenuMnemonic(c.text), c.mnemonic);
    }
}

TEST(MenuViewTest, PanelsStayInsideThePicture) {
    BuiltMenu menu;
    menu.exists = true;
    menu.items = {{"&Save", "save"}, {"", "line", true}, {"&Quit", "quit"}};
    struct Case {
        int32_t x, y, flip_x;
        MenuRect frame;
    };
    // 24 pixels of text: 4 + 20 + 24 + 20 = 68 wide; 4 + 20 + 8 + 20 = 52 high.
    const Case cases[] = {
        {10, 20, -1, {10, 20, 68, 52}},
        {300, 20, -1, {252, 20, 68, 52}},  // pushed left from the right edge
        {300, 20, 200, {132, 20, 68, 52}}, // a submenu flips to the left of its parent
        {10, 230, -1, {10, 188, 68, 52}},  // pushed up from the bottom
        {-5, -5, -1, {0, 0, 68, 52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const MenuPanel panel = LayOutMenuPanel(menu, c.x, c.y, 320, 240, c.flip_x);
        EXPECT_EQ(panel.frame, c.frame);
        ASSERT_EQ(panel.items.size(), 3u);
        EXPECT_EQ(panel.items[0], (MenuRect{c.frame.x + 2, c.frame.y + 2, 64, 20}));
        EXPECT_EQ(panel.items[1], (MenuRect{c.frame.x + 2, c.frame.y + 22, 64, 8}));
        EXPECT_EQ(panel.items[2], (MenuRect{c.frame.x + 2, c.frame.y + 30, 64, 20}));
    }
}

TEST(MenuViewTest, HitTestingInPictureCoordinates) {
    MenuRun menu(false);
    ASSERT_TRUE(menu.run.compiled) << menu.run.errors;
    ASSERT_TRUE(menu.run.Start());
    menu.run.Frames(1);
    Engine& engine = menu.run.engine;
    struct Case {
        int32_t x, y;
        MenuHit::Kind kind;
        int32_t level, item;
    };
    // Bar: "&Game" 0..35, "&Settings" 36..95, "Help" 96..131, rows 0..18. The Game drop-down
    // is at (0, 20), 68 x 72: Save rows 22..41, Load 42..61, the separator 62..69, Quit 70..89.
    const Case closed[] = {
        {10, 5, MenuHit::Kind::BarItem, 0, 0},
        {50, 5, MenuHit::Kind::BarItem, 0, 1},
        {131, 18, MenuHit::Kind::BarItem, 0, 2},
        {132, 5, MenuHit::Kind::None, -1, -1},
        {10, 19, MenuHit::Kind::None, -1, -1},
        {10, 30, MenuHit::Kind::None, -1, -1}, // no drop-down open
    };
    const Case open[] = {
        {10, 30, MenuHit::Kind::PanelItem, 1, 0}, {65, 61, MenuHit::Kind::PanelItem, 1, 1},
        {10, 65, MenuHit::Kind::PanelItem, 1, 2}, {10, 75, MenuHit::Kind::PanelItem, 1, 3},
        {0, 20, MenuHit::Kind::None, -1, -1}, // the frame
        {66, 30, MenuHit::Kind::None, -1, -1},    {10, 92, MenuHit::Kind::None, -1, -1},
        {50, 5, MenuHit::Kind::BarItem, 0, 1},    {200, 200, MenuHit::Kind::None, -1, -1},
    };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            OpenMenuBarItem(engine, 0);
        }
        for (const Case& c : pass == 0 ? std::vector<Case>(std::begin(closed), std::end(closed))
                                       : std::vector<Case>(std::begin(open), std::end(open))) {
            SCOPED_TRACE(std::to_string(pass) + ": " + std::to_string(c.x) + "," +
                         std::to_string(c.y));
            const MenuHit hit = HitTestMenus(engine, c.x, c.y);
            EXPECT_EQ(hit.kind, c.kind);
            if (c.kind != MenuHit::Kind::None) {
                EXPECT_EQ(hit.level, c.level);
                EXPECT_EQ(hit.item, c.item);
            }
        }
    }
}

// Keys pressed in a popup opened at the start: arrows skip grey items and separators and
// wrap, Right and Enter open submenus, Enter chooses, Escape closes a level or cancels.
TEST(MenuKeyboardTest, PopupNavigation) {
    using K = MenuKey;
    struct Case {
        const char* name;
        std::vector<K> keys;
        std::string letters; // mnemonics pressed after the keys
        OpenState expected;
    };
    const Case cases[] = {
        {"down", {K::Down}, "", {true, 1, 0}},
        {"down skips grey and separator", {K::Down, K::Down}, "", {true, 1, 3}},
        {"up from nothing wraps to the end", {K::Up}, "", {true, 1, 5}},
        {"up wraps", {K::Down, K::Up}, "", {true, 1, 5}},
        {"up skips separator and grey", {K::Down, K::Down, K::Up}, "", {true, 1, 0}},
        {"down wraps", {K::Down, K::Down, K::Down, K::Down, K::Down}, "", {true, 1, 0}},
        {"enter chooses", {K::Down, K::Enter}, "", {false, 0, 0, 1}},
        {"enter on nothing", {K::Enter}, "", {true, 1, -1}},
        {"escape cancels with 0", {K::Escape}, "", {false, 0, 0, 0}},
        {"right opens a submenu", {K::Down, K::Down, K::Right}, "", {true, 2, 0}},
        {"enter opens a submenu", {K::Down, K::Down, K::Enter}, "", {true, 2, 0}},
        {"right on a command", {K::Down, K::Right}, "", {true, 1, 0}},
        {"choose in a submenu",
         {K::Down, K::Down, K::Right, K::Down, K::Enter},
         "",
         {false, 0, 0, 32}},
        {"escape closes the submenu", {K::Down, K::Down, K::Right, K::Escape}, "", {true, 1, 3}},
        {"left closes the submenu", {K::Down, K::Down, K::Right, K::Left}, "", {true, 1, 3}},
        {"left at the top does nothing", {K::Left}, "", {true, 1, -1}},
        {"escape twice cancels",
         {K::Down, K::Down, K::Right, K::Escape, K::Escape},
         "",
         {false, 0, 0, 0}},
        {"mnemonic chooses", {}, "D", {false, 0, 0, 4}},
        {"mnemonic opens a submenu", {}, "C", {true, 2, 0}},
        {"mnemonic in a submenu", {}, "CW", {false, 0, 0, 32}},
        {"shared mnemonic moves", {}, "A", {true, 1, 0}},
        {"shared mnemonic cycles", {}, "AA", {true, 1, 5}},
        {"shared mnemonic wraps", {}, "AAA", {true, 1, 0}},
        {"grey mnemonic does nothing", {}, "B", {true, 1, -1}},
        {"unknown mnemonic", {}, "Z", {true, 1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuRun menu(true);
        ASSERT_TRUE(menu.run.compiled) << menu.run.errors;
        ASSERT_TRUE(menu.run.Start());
        menu.run.Frames(1);
        Engine& engine = menu.run.engine;
        ASSERT_TRUE(MenuLoopActive(engine));
        engine.input_events.last_command = kUntouched;
        for (const K key : c.keys) {
            PressMenuKey(engine, key);
        }
        for (const char letter : c.letters) {
            PressMenuMnemonic(engine, letter);
        }
        ExpectState(StateOf(engine), c.expected);
    }
}

// Keys in a drop-down of the menu bar: Left and Right move along the bar (skipping nothing
// selectable) and Escape leaves without a command.
TEST(MenuKeyboardTest, MenuBarNavigation) {
    using K = MenuKey;
    struct Case {
        const char* name;
        std::vector<K> keys;
        int32_t bar_item; // highlighted on the bar afterwards
        OpenState expected;
    };
    const Case cases[] = {
        {"down in the drop-down", {K::Down}, 0, {true, 2, 0}},
        {"grey and separator skipped", {K::Down, K::Down}, 0, {true, 2, 3}},
        {"right to the next bar item", {K::Right}, 1, {true, 2, 0}},
        {"left wraps to a plain item", {K::Left}, 2, {true, 1, 2}},
        {"right wraps", {K::Right, K::Right, K::Right}, 0, {true, 2, 0}},
        {"enter on a plain bar item", {K::Left, K::Enter}, -1, {false, 0, 0, 30}},
        {"enter chooses", {K::Down, K::Down, K::Enter}, -1, {false, 0, 0, 13}},
        {"escape leaves with nothing", {K::Escape}, -1, {false, 0, 0, kUntouched}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuRun menu(false);
        ASSERT_TRUE(menu.run.compiled) << menu.run.errors;
        ASSERT_TRUE(menu.run.Start());
        menu.run.Frames(1);
        Engine& engine = menu.run.engine;
        engine.input_events.last_command = kUntouched;
        OpenMenuBarItem(engine, 0);
        for (const K key : c.keys) {
            PressMenuKey(engine, key);
        }
        ExpectState(StateOf(engine), c.expected);
        if (c.bar_item >= 0) {
            EXPECT_EQ(engine.menus->open.highlighted.front(), c.bar_item);
        }
    }
}

// The whole path through scripted input: mouse and keys reach the drawn menus and the chosen
// identifier reaches the scripts; the scripts hold while a menu is open.
TEST(MenuInputTest, MouseAndKeysThroughScriptedInput) {
    struct Case {
        const char* name;
        bool popup;
        std::string input;
        int64_t seen; // menu_command as the scripts saw it at the end
        bool open;    // a menu is still open
    };
    const Case cases[] = {
        {"click a bar item, then an item", false,
         "3 mouse 10 5\n3 button down left\n4 button up left\n5 mouse 10 75\n"
         "6 button down left\n7 button up left\n",
         13, false},
        {"press on the bar, drag, release on the item", false,
         "3 mouse 10 5\n3 button down left\n4 mouse 10 30\n5 button up left\n", 11, false},
        {"release on a grey item does nothing", false,
         "3 mouse 10 5\n3 button down left\n4 mouse 10 50\n5 button up left\n", -1, true},
        {"click outside closes the drop-down", false,
         "3 mouse 10 5\n3 button down left\n4 button up left\n5 mouse 200 200\n"
         "6 button down left\n7 button up left\n",
         -1, false},
        {"alt and a mnemonic open the bar, keys choose", false,
         "3 key down ALT\n3 key down S\n4 key up S\n4 key up ALT\n5 key down DOWN\n"
         "6 key up DOWN\n7 key down RETURN\n8 key up RETURN\n",
         23, false},
        {"F10 opens the first bar item, keys choose", false,
         "3 key down F10\n4 key up F10\n5 key down DOWN\n6 key up DOWN\n7 key down RETURN\n"
         "8 key up RETURN\n",
         13, false},
        {"Alt let go alone opens the first bar item", false,
         "3 key down ALT\n5 key up ALT\n6 key down RETURN\n7 key up RETURN\n", 11, false},
        {"Alt with another key is not alone", false,
         "3 key down ALT\n4 key down X\n5 key up X\n5 key up ALT\n", -1, false},
        {"Alt with a click is not alone", false,
         "3 key down ALT\n3 mouse 300 230\n4 button down left\n5 button up left\n"
         "6 key up ALT\n",
         -1, false},
        {"popup: keys choose", true,
         "3 key down DOWN\n4 key up DOWN\n5 key down RETURN\n6 key up RETURN\n", 1, false},
        {"popup: escape gives 0", true, "3 key down ESCAPE\n4 key up ESCAPE\n", 0, false},
        {"popup: hover and click", true,
         // The popup is at (40, 40): Alpha rows 42..61.
         "3 mouse 60 50\n4 button down left\n5 button up left\n", 1, false},
        {"popup: a release of a press from before it opened chooses nothing", true,
         "1 button down left\n2 mouse 60 50\n3 button up left\n", -1, true},
        {"popup: click outside gives 0", true, "3 mouse 300 230\n4 button down left\n", 0, false},
        {"popup: hover opens the submenu, click chooses in it", true,
         // Cascade rows 90..109; its submenu at x 40 + 86 - 3 = 123, One rows 90..109.
         "3 mouse 60 100\n4 mouse 130 100\n5 button down left\n6 button up left\n", 31, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuRun menu(c.popup, c.input);
        ASSERT_TRUE(menu.run.compiled) << menu.run.errors;
        ASSERT_TRUE(menu.run.Start());
        menu.run.Frames(10);
        EXPECT_EQ(MenuLoopActive(menu.run.engine), c.open);
        EXPECT_EQ(menu.run.Integer(1000), c.seen);
    }
}

// A key or button that went to a menu stays away from the scripts until it is let go: the
// scripts see it released (key_held <= 0) while it is still down after the menu closed, and
// the next real press counts again.
TEST(MenuInputTest, KeysTheMenuTookReachTheScriptsOnlyAfterRelease) {
    struct Case {
        const char* name;
        bool popup;
        std::string input;
        int32_t key;  // the virtual key (1: left button) held past the menu's end
        int64_t seen; // menu_command at the end
    };
    const Case cases[] = {
        {"return chooses in a popup and stays down", true,
         "3 key down DOWN\n4 key up DOWN\n5 key down RETURN\n9 key up RETURN\n"
         "11 key down RETURN\n",
         13, 1},
        {"escape closes the popup and stays down", true,
         "3 key down ESCAPE\n9 key up ESCAPE\n11 key down ESCAPE\n", 27, 0},
        {"a click outside closes the popup and stays down", true,
         "3 mouse 300 230\n4 button down left\n9 button up left\n11 button down left\n", 1, 0},
        {"alt and a mnemonic open the bar, return chooses and stays down", false,
         "3 key down ALT\n3 key down S\n4 key up S\n4 key up ALT\n5 key down DOWN\n"
         "6 key up DOWN\n7 key down RETURN\n9 key up RETURN\n11 key down RETURN\n",
         13, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string k = std::to_string(c.key);
        GameRun run(Game("global int seen = 0\nglobal int held = 0\nglobal int most = -99\n",
                         std::string(kBarTree) + kPopupTree + "WINDOW window=0 menu=\"bar/\"\n" +
                             "menu_command = -1\n" +
                             (c.popup ? "MENU_POPUP group=\"pop/\" show=1\n" : "") +
                             "loop\nseen = menu_command\nheld = key_held[" + k +
                             "]\nif held > most\nmost = held\nend\nWAIT frames=1\nend\n"),
                    "1 mouse 40 40\n" + c.input);
        ASSERT_TRUE(run.compiled) << run.errors;
        ASSERT_TRUE(run.Start());
        run.Frames(10);
        EXPECT_FALSE(MenuLoopActive(run.engine));
        EXPECT_EQ(run.Integer(1000), c.seen);
        EXPECT_LE(run.Integer(1002), 0) << "the scripts saw the key the menu took";
        run.Frames(3);
        EXPECT_GT(run.Integer(1001), 0) << "a later press reaches the scripts";
    }
}

// Pixel colours of a picture, red in bits 16 .. 23.
int32_t ColourAt(const PixelBuffer& picture, int32_t x, int32_t y) {
    const uint8_t* p = picture.Row(y) + static_cast<std::size_t>(x) * 4;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

// The main window shows the bar and an open drop-down: text in black, the grey item in grey,
// the mnemonic underlined and the check mark where it belongs. The fonts are block glyphs, so
// every character is a solid 12 x 12 block.
TEST(MenuDrawTest, TheShownPictureHoldsTheOpenDropDown) {
    test::BlockGlyphSource blocks;
    MenuRun menu(false, "", 300, 230); // the mouse away from the menus
    ASSERT_TRUE(menu.run.compiled) << menu.run.errors;
    menu.run.host.platform.glyphs = &blocks;
    ASSERT_TRUE(menu.run.Start());
    menu.run.Frames(2);
    Engine& engine = menu.run.engine;
    const platform::headless::HeadlessWindow& window = menu.run.host.presenter.Window(0);
    struct Case {
        const char* name;
        int32_t bar_item; // opened first, -1 none
        int32_t x, y;
        int32_t colour;
    };
    const Case cases[] = {
        {"bar face", -1, 200, 10, 0xF0F0F0},
        {"bar text", -1, 8, 8, 0x000000},
        {"below the bar: the game", -1, 10, 30, -1},
        {"open bar item highlighted", 0, 2, 2, 0x3399FF},
        {"bar text highlighted", 0, 8, 8, 0xFFFFFF},
        {"drop-down frame", 0, 0, 40, 0x808080},
        {"Save text", 0, 24, 30, 0x000000},
        {"Save mnemonic underlined", 0, 23, 37, 0x000000},
        {"no underline under the next character", 0, 30, 37, 0xF0F0F0},
        {"Load text grey", 0, 24, 50, 0x8C8C8C},
        {"check column of Save empty", 0, 8, 32, 0xF0F0F0},
        {"separator line", 0, 10, 65, 0xA0A0A0},
        {"Fast checked", 1, 44, 32, 0x000000},
        {"Slow not checked", 1, 44, 52, 0xF0F0F0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bar_item >= 0) {
            OpenMenuBarItem(engine, c.bar_item);
        }
        menu.run.Frames(1);
        for (const PixelBuffer* picture :
             {&window.last_presented, &PictureWithMenus(engine, MainWindowPicture(engine))}) {
            ASSERT_GT(picture->width, c.x);
            const int32_t game = ColourAt(MainWindowPicture(engine), c.x, c.y);
            EXPECT_EQ(ColourAt(*picture, c.x, c.y), c.colour >= 0 ? c.colour : game);
        }
        if (c.bar_item >= 0) {
            CloseOpenMenu(engine, 0, false);
            menu.run.Frames(1);
        }
    }
}

TEST(MenuDrawTest, ClosingTheMenuShowsTheGameAgain) {
    MenuRun menu(true);
    ASSERT_TRUE(menu.run.compiled) << menu.run.errors;
    ASSERT_TRUE(menu.run.Start());
    menu.run.Frames(2);
    const platform::headless::HeadlessWindow& window = menu.run.host.presenter.Window(0);
    const int32_t game = ColourAt(MainWindowPicture(menu.run.engine), 50, 50);
    EXPECT_EQ(ColourAt(window.last_presented, 50, 50), 0xF0F0F0); // the popup's face
    PressMenuKey(menu.run.engine, MenuKey::Down); // Alpha, under (50, 50), is highlighted
    menu.run.Frames(1);
    EXPECT_EQ(ColourAt(window.last_presented, 50, 50), 0x3399FF);
    PressMenuKey(menu.run.engine, MenuKey::Escape);
    menu.run.Frames(1);
    EXPECT_EQ(ColourAt(window.last_presented, 50, 50), game);
    EXPECT_EQ(ColourAt(window.last_presented, 200, 10), 0xF0F0F0); // the bar stays
}

} // namespace
} // namespace vx
