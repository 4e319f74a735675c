// Menus drawn by the engine over the main window's picture: the menu bar strip, drop-downs,
// cascading submenus and popups, with their layout, hit-testing, mouse and keyboard
// navigation. Everything is in picture coordinates, so it looks and behaves the same in a
// window, in full screen and headless.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "desktop/menu_system.h"
#include "platform/shell_services.h"

namespace vx {

struct Engine;

// Height of the menu bar in picture pixels: the bar covers the top of the picture, and in
// full screen the strip shows while the mouse is above it.
inline constexpr int32_t kMenuBarHeight = 20;
inline constexpr int32_t kMenuItemHeight = 20;
inline constexpr int32_t kMenuSeparatorHeight = 8;
// Glyph height of menu texts; a single-byte character is half as wide, a double-byte one as
// wide as it.
inline constexpr int32_t kMenuTextSize = 12;
// Columns of a panel: the check mark on the left, the submenu arrow on the right.
inline constexpr int32_t kMenuCheckColumn = 20;
inline constexpr int32_t kMenuArrowColumn = 20;
inline constexpr int32_t kMenuBorder = 2;         // frame and padding around a panel's items
inline constexpr int32_t kMenuBarItemPadding = 6; // either side of a bar item's text

// Virtual-key codes the menus answer.
inline constexpr int32_t kMenuKeyReturn = 0x0D;
inline constexpr int32_t kMenuKeyAlt = 0x12;
inline constexpr int32_t kMenuKeyEscape = 0x1B;
inline constexpr int32_t kMenuKeyLeft = 0x25;
inline constexpr int32_t kMenuKeyUp = 0x26;
inline constexpr int32_t kMenuKeyRight = 0x27;
inline constexpr int32_t kMenuKeyDown = 0x28;
inline constexpr int32_t kMenuKeyF10 = 0x79;

using MenuRect = DialogRect;

// One drop-down, submenu or popup as it shows.
struct MenuPanel {
    int32_t level = 0; // index into OpenMenu::levels
    int32_t menu = 0;  // menu index in the open set
    MenuRect frame;
    std::vector<MenuRect> items; // one per item of the menu
};

// Width in pixels of an item text: "&" marks are left out, "&&" is one "&".
int32_t MenuTextWidth(std::string_view text);
// The mnemonic of an item text: the upper-cased character after a single "&", 0 when none.
char MenuMnemonic(std::string_view text);
// Byte offset in `text` of the mnemonic character, or npos.
std::size_t MenuMnemonicOffset(std::string_view text);

// The bar's items left to right along the top of the picture.
std::vector<MenuRect> LayOutMenuBar(const BuiltMenu& bar);
// A panel whose top-left corner is asked at (x, y). It is moved to stay inside the picture;
// one that would cross the right edge goes to `flip_x` - width instead when flip_x >= 0.
MenuPanel LayOutMenuPanel(const BuiltMenu& menu, int32_t x, int32_t y, int32_t picture_width,
                          int32_t picture_height, int32_t flip_x = -1);
// The panels of the open menu, outermost first (none when no menu is open).
std::vector<MenuPanel> LayOutOpenMenu(const Engine& engine);

// True when the main window shows its menu bar: in a window whenever it has one, in full
// screen while the strip shows.
bool MenuBarShown(const Engine& engine);

struct MenuHit {
    enum class Kind : uint8_t {
        None,
        BarItem,
        PanelItem
    };
    Kind kind = Kind::None;
    int32_t level = -1; // the open level of a panel item
    int32_t item = -1;
};
// What lies at a picture position: a panel item of the open menu (the innermost panel
// first), a menu-bar item, or nothing.
MenuHit HitTestMenus(const Engine& engine, int32_t x, int32_t y);

// Keyboard inside an open menu.
enum class MenuKey : uint8_t {
    Up,
    Down,
    Left,
    Right,
    Enter,
    Escape
};
void PressMenuKey(Engine& engine, MenuKey key);
// A letter or digit pressed inside an open menu: the one item with that mnemonic is chosen
// (or its submenu opened); with several, the highlight moves to the next. False when no item
// of the innermost menu has it.
bool PressMenuMnemonic(Engine& engine, char letter);

// Frame step, before the script pass: the mouse and keyboard work the menu bar and the open
// menu (clicks on the bar open it; Alt with a mnemonic opens a bar item).
void HandleMenuInput(Engine& engine);

// The picture to show for the main window: `picture` itself when no menu shows, else a copy
// with the bar and the open menu drawn over it.
// Opaque drawing shared with the engine's other drawn windows (the input dialog); clipped
// to the picture.
void PutOpaquePixel(PixelBuffer& target, int32_t x, int32_t y, int32_t colour);
void FillRect(PixelBuffer& target, const MenuRect& rect, int32_t colour);
void FrameRect(PixelBuffer& target, const MenuRect& rect, int32_t colour);
// True when text can be drawn: the backend has fonts and the font list is not empty.
bool FontsAvailable(const Engine& engine);

const PixelBuffer& PictureWithMenus(Engine& engine, const PixelBuffer& picture);
// Draws the bar (when shown) and the open menu into `target`.
void DrawMenus(Engine& engine, PixelBuffer& target);

// A frame inside the menu loop shows the open menu again when it changed.
void PresentOpenMenu(Engine& engine);

} // namespace vx
