// The menu commands, building menus from the menu tree, the menu bar, popups, the
// full-screen strip and handing chosen identifiers to the scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/menu_system.h"
#include "platform/menu_host.h"
#include "script/script_system.h"

namespace vx {

HandlerResult CmdMenuItem(Engine& engine);   // 48
HandlerResult CmdMenuPopup(Engine& engine);  // 49
HandlerResult CmdMenuDelete(Engine& engine); // 50
HandlerResult CmdMenuGet(Engine& engine);    // 51

// Menu `index` of a set, or null when it does not exist.
const BuiltMenu* MenuAt(const MenuSet& set, int32_t index);
// The menu index a popup set shows (submenu of the holder item), -1 when it has none.
int32_t PopupTop(const MenuSet& set);

// Forgets every menu of a set and resets its counter.
void ClearMenuSet(MenuSet& set);

// Builds the children of `group` into menu `index` of the set (created empty when it does
// not exist), their submenus at the indexes the counter hands out. Invisible children are
// left out with their submenus; an empty text is a separator, always disabled. False when
// the counter reached kMenuBuildLimit: the whole build is then abandoned.
bool BuildMenu(MenuSet& set, const NamedNode& group, int32_t index);

// Rebuilds a popup set (1 or 2): a top menu holding one item "MENUSET" whose submenu,
// index 1, holds the group. False when the build failed.
bool BuildPopupSet(MenuSet& set, const NamedNode& group);

// The menu group a script names, resolved against the menu base path (system value 109).
// `failed` is set after a reported error (a space in a name).
NamedNode* FindMenuGroup(Engine& engine, std::string_view name, bool& failed);

// Gives a game window the menu bar built from the group `path` (empty: no menu bar).
// Reports 101250 when the path names no group and returns -1; -1 also when the build
// failed (the bar is then not attached).
int32_t AttachMenu(Engine& engine, std::string_view path, int32_t window);

// The items of the menu bar the main window shows, or null when it has none.
const BuiltMenu* MenuBar(const Engine& engine);

// Asks for a popup of a set at the main window's mouse position, shown at the frame's end.
void RequestPopup(Engine& engine, int32_t set);

// Frame step: the full-screen strip follows the mouse (shown while the mouse is above the
// bar's height), then a pending popup opens.
void UpdateMenuStrip(Engine& engine);
void ShowPendingPopupMenu(Engine& engine);

// True while the player is inside a menu; the frame step then runs no script pass.
bool MenuLoopActive(const Engine& engine);
// A frame inside the menu loop: only the frame pacing runs.
void RunMenuLoopFrame(Engine& engine);

// Opens the drop-down of a menu-bar item (item index of the bar).
void OpenMenuBarItem(Engine& engine, int32_t item);

// Closes the open menu. `identifier` is delivered as a chosen command; 0 for a popup that
// was cancelled, nothing for a menu-bar drop-down that was left.
void CloseOpenMenu(Engine& engine, uint32_t identifier, bool deliver);

// Records a chosen menu command as the window procedure does: the last command identifier
// (its low 16 bits) with the consumed word cleared.
void DeliverMenuCommand(Engine& engine, uint32_t identifier);

// Where a scripted or host choice names an item: by identifier or by a path of node names
// ("Game/Save") below the menu's group. Searches the open menu when one is open, else the
// menu bar. False when nothing enabled matches.
bool FindMenuChoiceByPath(const MenuSet& set, int32_t top, std::string_view path,
                          uint32_t& identifier);
bool FindMenuChoiceById(const MenuSet& set, int32_t top, uint32_t identifier);

// Applies a choice from outside (scripted input, a host menu): chooses in the open menu, or
// in the menu bar when none is open; a cancel closes an open menu (a popup delivers 0).
// False when nothing enabled matches.
bool ApplyMenuChoice(Engine& engine, const MenuChoice& choice);

// Start of a frame: clicks on the tray icon and the host's waiting menu choices are applied.
void ApplyHostMenuChoices(Engine& engine);

// Shutdown and the main window's end: the tray icon is removed, the Flash player window
// closed and every menu set destroyed.
void DestroyMenus(Engine& engine);

} // namespace vx
