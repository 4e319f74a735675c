// Menus, the tray icon and the Flash window stand-in.
//
// Scripts describe menus as a tree of named nodes under the group "M0". Building a menu turns
// a group of that tree into a snapshot (a `BuiltMenu` with its submenus) kept in one of three
// sets: the main window's menu bar, the popup of MENU_POPUP and the tray icon's popup. A
// chosen item's identifier reaches the scripts as the last command identifier.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "layers/named_tree.h"
#include "layers/pixel_buffer.h"

namespace vx {

// The payload of every menu node.
struct MenuItemRecord final : NodePayload {
    std::string text;       // Shift-JIS, "&" marks the mnemonic; empty: a separator
    uint16_t visible = 1;   // 0 leaves the item (and its submenu) out
    uint16_t enabled = 1;   // 0 shows it grey and refuses it
    uint16_t checked = 0;   // 1 shows a check mark
    int64_t identifier = 0; // the low 32 bits are the command identifier
};

inline constexpr int32_t kMenuSetCount = 3;
inline constexpr int32_t kMenusPerSet = 128;
// A build takes indexes while the set's counter is below this.
inline constexpr int32_t kMenuBuildLimit = 127;
inline constexpr int32_t kMenuBarSet = 0;
inline constexpr int32_t kPopupMenuSet = 1;
inline constexpr int32_t kTrayMenuSet = 2;
// The one item of a popup set's top menu; its submenu is what shows.
inline constexpr const char* kPopupHolderText = "MENUSET";

// One item of a built menu, as the menu was when it was built.
struct BuiltMenuItem {
    std::string text;      // Shift-JIS with its "&" mnemonics
    std::string node_name; // the menu node it was built from
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    uint32_t identifier = 0;
    int32_t submenu = -1; // index of the submenu in the same set, or -1
};

struct BuiltMenu {
    bool exists = false;
    std::vector<BuiltMenuItem> items;
};

// One set of menu handles: index 0 is the top menu, further indexes hold submenus in
// creation order. The counter hands out the indexes of one build.
struct MenuSet {
    std::array<BuiltMenu, kMenusPerSet> menus{};
    int32_t counter = 0;
};

// A popup waiting for the end of the frame: set number (0 none) and position in the main
// window's picture coordinates.
struct PopupRequest {
    int32_t set = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// The menu the player is in: a popup, or a drop-down of the menu bar. While one is open the
// frame step runs as during a window system's modal menu loop: no script pass.
struct OpenMenu {
    bool open = false;
    int32_t set = 0;       // the set whose menus show
    bool from_bar = false; // entered from the menu bar (set 0)
    int32_t x = 0;         // where the first level shows (picture coordinates)
    int32_t y = 0;
    std::vector<int32_t> levels;      // menu index of each open level, outermost first
    std::vector<int32_t> highlighted; // highlighted item of each level, -1 none
};

// The notification-area icon.
struct TrayState {
    bool installed = false;           // added and not removed since
    std::string tip;                  // Shift-JIS; kept between calls and removals
    std::vector<uint8_t> custom_icon; // 16 x 16 pixels (blue, green, red, alpha), or empty
    int32_t add_calls = 0;            // adds and updates handed to the host (or kept)
    int32_t modify_calls = 0;
    bool unavailable_logged = false; // "no tray on this host" was logged once
};

// The Flash player window. No player exists on this host: the state is kept as scripts set
// it and queries answer as for a window without a control.
struct FlashState {
    std::string file_name; // lower case, "\" separators; empty when none
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t user_value = 0;
    int32_t frame_count = 0;
    bool active = false;
    bool window = false; // the stand-in for the player window exists
    int32_t control_count = 0;
    bool unavailable_shown = false; // the "no Flash player" message was shown once
};

// What the drawn menus remember between frames.
struct MenuView {
    std::array<uint8_t, 256> previous_keys{}; // key bytes of the last frame, for presses
    int32_t previous_mouse_x = -1;
    int32_t previous_mouse_y = -1;
    bool left_pressed_inside = false; // the left button went down on the open menu or the bar
    // Keys and buttons that went to a menu: the scripts see them released until they really
    // are, as a window system's menu keeps the keys it took.
    std::array<bool, 256> swallowed{};
    bool alt_alone = false; // Alt is down and nothing else was pressed since it went down
    bool changed = false;   // the open menu must be shown again
    PixelBuffer overlay;    // the game picture with the menus drawn over it
};

struct MenuSystem {
    MenuSystem();
    MenuSystem(const MenuSystem&) = delete;
    MenuSystem& operator=(const MenuSystem&) = delete;

    NamedNode root; // its one child at start is the group "M0"
    std::array<MenuSet, kMenuSetCount> sets{};
    int32_t bar_window = -1; // the game window showing set 0 as its menu bar, -1 none
    PopupRequest popup;
    OpenMenu open;
    bool strip_shown = false; // full screen: the menu bar strip is showing
    MenuView view;
    TrayState tray;
    FlashState flash;
};

} // namespace vx
