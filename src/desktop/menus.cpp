// The menu commands, menu building, the menu bar, popups and the full-screen strip.
#include "desktop/menus.h"

#include "core/engine.h"
#include "core/timing.h"
#include "desktop/flash_commands.h"
#include "desktop/menu_view.h"
#include "desktop/tray_icon.h"
#include "layers/layer_commands.h"
#include "platform/menu_host.h"
#include "script/arguments.h"
#include "script/number_answer.h"

namespace vx {

namespace {

// Command code handed to FetchArguments by CmdMenuItem; the three below do the same for
// CmdMenuPopup, CmdMenuDelete and CmdMenuGet.
constexpr uint8_t kMenuItemCode = 48;
constexpr uint8_t kMenuPopupCode = 49;
constexpr uint8_t kMenuDeleteCode = 50;
constexpr uint8_t kMenuGetCode = 51;

// Null both when the node has no payload and when the payload is not a MenuItemRecord, such as a
// node that was never given a menu item.
MenuItemRecord* ItemOf(const NamedNode& node) {
    return dynamic_cast<MenuItemRecord*>(node.payload.get());
}

// An argument that was not given reads as an empty view, so callers can pass the name on without
// checking for it.
std::string_view TextOf(const CommandArgs& args, int32_t id) {
    return args.Given(id) ? args.Of(id).Text() : std::string_view();
}

// A script's menu name as an absolute path below the tree's root. False after a reported
// error; `group` tells whether the name designates a group.
bool ResolveMenuPath(Engine& engine, std::string_view name, std::string& path, bool& group) {
    // The name is resolved against the script's menu base path, and spaces in names are refused
    // there.
    const PathKind kind = ResolveNodePath(engine, name, engine.system_values.menu_base_path,
                                          SpacesInNames::Refused, path);
    group = kind == PathKind::Group;
    return kind != PathKind::Invalid;
}

// The node a script names, looked up as a group or an item as the name says. `failed` is set
// after a reported error.
NamedNode* FindMenuNode(Engine& engine, std::string_view name, std::string& path, bool& group,
                        bool& failed) {
    failed = false;
    if (!ResolveMenuPath(engine, name, path, group)) {
        failed = true;
        return nullptr;
    }
    // FindNode returns null both for a missing node and after an error, so the error counter tells
    // the two apart: a missing node alone is not a failure.
    const int32_t reports = engine.errors.report_count;
    NamedNode* node =
        FindNode(engine, engine.menus->root, path, group ? NodeKind::Group : NodeKind::Leaf);
    failed = engine.errors.report_count != reports;
    return node;
}

// The order operators of MENU_ITEM: "-=" never goes below 1; the others are not bounded.
int64_t UpdatedOrder(int64_t current, const ArgumentSlot& slot) {
    // Only operator code 2 gets a lower bound of 1 and no upper bound; every other operator goes
    // to RelativeUpdate with default bounds.
    const PropertyBounds bounds =
        slot.assign_operator == 2 ? PropertyBounds{1, std::nullopt} : PropertyBounds{};
    return RelativeUpdate(current, slot.assign_operator, slot.integer, bounds);
}

// Only the arguments given overwrite a field, so MENU_ITEM can change a single flag and keep the
// rest; slots 3 to 5 are cut to 16 bits.
void StoreFlags(const CommandArgs& args, MenuItemRecord& item) {
    if (args.Given(3)) {
        item.visible = static_cast<uint16_t>(args.Of(3).integer);
    }
    if (args.Given(4)) {
        item.enabled = static_cast<uint16_t>(args.Of(4).integer);
    }
    if (args.Given(5)) {
        item.checked = static_cast<uint16_t>(args.Of(5).integer);
    }
    if (args.Given(6)) {
        item.identifier = args.Of(6).integer;
    }
}

// Marks the slot as built and empties it in place; the caller must pass an index inside the set's
// fixed array, because nothing here checks it.
BuiltMenu& FreshMenu(MenuSet& set, int32_t index) {
    BuiltMenu& menu = set.menus[static_cast<std::size_t>(index)];
    menu.exists = true;
    menu.items.clear();
    return menu;
}

} // namespace

// Null for an index outside the set and for a slot that was cleared or never built.
const BuiltMenu* MenuAt(const MenuSet& set, int32_t index) {
    if (index < 0 || index >= kMenusPerSet) {
        return nullptr;
    }
    const BuiltMenu& menu = set.menus[static_cast<std::size_t>(index)];
    return menu.exists ? &menu : nullptr;
}

// The menu index a popup of the set shows: submenu 0 of the top menu.
int32_t PopupTop(const MenuSet& set) {
    // BuildPopupSet puts one holder item in menu 0 whose submenu is 1, so for a popup set this
    // yields 1; -1 when menu 0 is missing or empty.
    const BuiltMenu* top = MenuAt(set, 0);
    if (top == nullptr || top->items.empty()) {
        return -1;
    }
    return top->items.front().submenu;
}

namespace {

// The top menu of what the open menu (or, with none open, the menu bar) shows.
bool ChoiceScope(const Engine& engine, int32_t& set, int32_t& top) {
    // An open bar menu and a closed bar both search from menu 0 of the bar set; an open popup
    // searches from its holder's submenu; with nothing open and no bar attached, top is -1 and the
    // scope fails.
    const MenuSystem& menus = *engine.menus;
    if (menus.open.open) {
        set = menus.open.set;
        top = menus.open.from_bar ? 0 : PopupTop(menus.sets[static_cast<std::size_t>(set)]);
    } else {
        set = kMenuBarSet;
        top = menus.bar_window >= 0 ? 0 : -1;
    }
    return top >= 0 && MenuAt(menus.sets[static_cast<std::size_t>(set)], top) != nullptr;
}

// The depth limit stops the recursion even when submenu indexes loop. An item that opens a submenu
// is only searched through and is never matched itself; disabled items and separators never match.
bool FindById(const MenuSet& set, int32_t index, uint32_t identifier, int32_t depth) {
    const BuiltMenu* menu = MenuAt(set, index);
    if (menu == nullptr || depth > kMenusPerSet) {
        return false;
    }
    for (const BuiltMenuItem& item : menu->items) {
        if (item.submenu >= 0) {
            if (FindById(set, item.submenu, identifier, depth + 1)) {
                return true;
            }
        } else if (item.enabled && !item.separator && item.identifier == identifier) {
            return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The menu tree commands.

HandlerResult CmdMenuItem(Engine& engine) {
    // FetchArguments fills engine.args, which every step below reads.
    if (FetchArguments(engine, kMenuItemCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    std::string path;
    bool group = false;
    bool failed = false;
    // Slot 0 names the node; whether it is a group or an item comes from the name itself.
    NamedNode* node = FindMenuNode(engine, TextOf(args, 0), path, group, failed);
    if (failed) {
        return HandlerResult::Failed;
    }
    // A new node needs both a text (slot 1) and an order (slot 2); the order is applied relative
    // to a starting value of 1.
    if (node == nullptr) {
        if (!args.Given(1)) {
            ReportError(engine, ErrorCode::MenuNodeTextMissing, Severity::Fatal, {SjisText(path)},
                        "menu node " + path + " is created without a text");
            return HandlerResult::Failed;
        }
        if (!args.Given(2)) {
            ReportError(engine, ErrorCode::LayerOrderKeyMissing, Severity::Fatal, {SjisText(path)},
                        "menu node " + path + " is created without an order");
            return HandlerResult::Failed;
        }
        node = CreateNode(engine, engine.menus->root, path, group, UpdatedOrder(1, args.Of(2)));
        if (node == nullptr) {
            return HandlerResult::Failed;
        }
        auto item = std::make_unique<MenuItemRecord>();
        item->text.assign(TextOf(args, 1));
        node->payload = std::move(item);
    } else {
        // On an existing node the order changes relative to its current key. A node without an
        // item record gets an empty one here, so StoreFlags below always has a record to write to.
        if (args.Given(2)) {
            SetOrderKey(*node, UpdatedOrder(node->order_key, args.Of(2)));
        }
        if (ItemOf(*node) == nullptr) {
            node->payload = std::make_unique<MenuItemRecord>();
        }
        if (args.Given(1)) {
            ItemOf(*node)->text.assign(args.Of(1).Text());
        }
    }
    // Flags are stored both for a new node and for an existing one.
    StoreFlags(args, *ItemOf(*node));
    return HandlerResult::Continue;
}

HandlerResult CmdMenuPopup(Engine& engine) {
    if (FetchArguments(engine, kMenuPopupCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    bool failed = false;
    // FindMenuGroup reports only bad names, not a missing group. So a missing group, or slot 1
    // other than 1, leaves the command doing nothing.
    const NamedNode* group = FindMenuGroup(engine, TextOf(args, 0), failed);
    if (failed) {
        return HandlerResult::Failed;
    }
    if (group == nullptr || args.IntegerOr(1, 0) != 1) {
        return HandlerResult::Continue;
    }
    MenuSet& set = engine.menus->sets[kPopupMenuSet];
    // The build fails once the set's build counter reaches kMenuBuildLimit; the request is then
    // dropped and only a log line is written.
    if (BuildPopupSet(set, *group)) {
        RequestPopup(engine, kPopupMenuSet);
    } else {
        LogLine(engine, "menu popup: more than 127 menus; the popup is not shown");
    }
    return HandlerResult::Continue;
}

HandlerResult CmdMenuDelete(Engine& engine) {
    if (FetchArguments(engine, kMenuDeleteCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    std::string path;
    bool group = false;
    bool failed = false;
    NamedNode* node = FindMenuNode(engine, TextOf(engine.args, 0), path, group, failed);
    if (failed) {
        return HandlerResult::Failed;
    }
    // The group "M0" itself and the root stay: they belong to the engine.
    if (node != nullptr && node->parent != nullptr && node->parent != &engine.menus->root) {
        DestroyNode(*node);
    } else if (node != nullptr && node->parent == &engine.menus->root) {
        // The loop runs until first_child reads null, so it needs DestroyNode to unlink the child
        // it destroys.
        while (node->first_child != nullptr) {
            DestroyNode(*node->first_child);
        }
    }
    return HandlerResult::Continue;
}

HandlerResult CmdMenuGet(Engine& engine) {
    if (FetchArguments(engine, kMenuGetCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    std::string path;
    bool group = false;
    bool failed = false;
    const NamedNode* node = FindMenuNode(engine, TextOf(args, 1), path, group, failed);
    if (failed) {
        return HandlerResult::Failed;
    }
    // Without a target variable the name is still resolved, so bad paths are reported, but nothing
    // is stored.
    if (!args.Given(0)) {
        return HandlerResult::Continue;
    }
    const ArgumentSlot& target = args.Of(0);
    const MenuItemRecord* item = node != nullptr ? ItemOf(*node) : nullptr;
    Status stored = Status::Ok;
    // A missing node or one without an item stores "nothing". Otherwise the first given selector
    // wins, in the order 3 (exists, stores 1), 5, 6, 4, 7, 8, 2. With no selector, stored stays Ok
    // and the target is untouched.
    if (item == nullptr) {
        stored = StoreNothing(engine, target);
    } else if (args.Given(3)) {
        stored = StoreInteger(engine, target.variable, target.element, 1);
    } else if (args.Given(5)) {
        stored = StoreInteger(engine, target.variable, target.element, item->visible);
    } else if (args.Given(6)) {
        stored = StoreInteger(engine, target.variable, target.element, item->enabled);
    } else if (args.Given(4)) {
        stored = StoreInteger(engine, target.variable, target.element, node->order_key);
    } else if (args.Given(7)) {
        stored = StoreInteger(engine, target.variable, target.element, item->checked);
    } else if (args.Given(8)) {
        stored = StoreInteger(engine, target.variable, target.element, item->identifier);
    } else if (args.Given(2)) {
        stored = StoreText(engine, target.variable, target.element, item->text);
    }
    return stored == Status::Ok ? HandlerResult::Continue : HandlerResult::Failed;
}

// ---------------------------------------------------------------------------------------
// Building.

void ClearMenuSet(MenuSet& set) {
    // Clearing resets the counter as well, so the next build numbers its menus from the start
    // again.
    for (BuiltMenu& menu : set.menus) {
        menu.exists = false;
        menu.items.clear();
    }
    set.counter = 0;
}

// set.counter is the number of menus built so far and the next free index. Worked through for a
// bar with two groups A and B: menu 0 raises it to 1; A gets submenu 1, and building it raises the
// counter to 2; B then gets submenu 2. Indexes are handed out depth first.
bool BuildMenu(MenuSet& set, const NamedNode& group, int32_t index) {
    if (set.counter >= kMenuBuildLimit) {
        return false;
    }
    ++set.counter;
    BuiltMenu& menu = FreshMenu(set, index);
    for (const NamedNode* child = group.first_child; child != nullptr; child = child->next) {
        const MenuItemRecord* record = ItemOf(*child);
        // Items without a record, or with visible set to 0, are left out of the built menu
        // altogether.
        if (record == nullptr || record->visible == 0) {
            continue;
        }
        BuiltMenuItem item;
        item.text = record->text;
        item.node_name = child->name;
        // An empty text makes a separator, and a separator is never enabled.
        item.separator = record->text.empty();
        item.enabled = record->enabled != 0 && !item.separator;
        item.checked = record->checked != 0;
        item.identifier = static_cast<uint32_t>(record->identifier);
        // Only a group with at least one child opens a submenu; an empty group shows as a plain
        // item.
        const bool has_submenu = child->group && child->first_child != nullptr;
        if (has_submenu) {
            item.submenu = set.counter;
            FreshMenu(set, item.submenu);
        }
        // `menu` stays valid: the set's menus are a fixed array.
        menu.items.push_back(item);
        // A failure deep down is passed straight up, and the set is left partly built; the callers
        // stop using it then.
        if (has_submenu && !BuildMenu(set, *child, item.submenu)) {
            return false;
        }
    }
    return true;
}

bool BuildPopupSet(MenuSet& set, const NamedNode& group) {
    ClearMenuSet(set);
    // The holder item in menu 0 points at menu 1, and the group's items go there. set.counter
    // becomes 1 because menu 0 already counts as built.
    BuiltMenu& top = FreshMenu(set, 0);
    BuiltMenuItem holder;
    holder.text = kPopupHolderText;
    holder.identifier = 1;
    holder.submenu = 1;
    top.items.push_back(holder);
    FreshMenu(set, 1);
    set.counter = 1;
    return BuildMenu(set, group, 1);
}

NamedNode* FindMenuGroup(Engine& engine, std::string_view name, bool& failed) {
    std::string path;
    bool group = false;
    failed = false;
    if (!ResolveMenuPath(engine, name, path, group)) {
        failed = true;
        return nullptr;
    }
    // This lookup does not go through FindNode's error reporting: a missing group just comes back
    // null.
    return LookUpNodePath(engine.menus->root, path, NodeKind::Group).node;
}

// ---------------------------------------------------------------------------------------
// The menu bar.

int32_t AttachMenu(Engine& engine, std::string_view path, int32_t window) {
    MenuSystem& menus = *engine.menus;
    MenuSet& bar = menus.sets[kMenuBarSet];
    // A menu opened from the bar is closed first, so its open levels never point into a bar that
    // is about to be rebuilt.
    if (menus.open.open && menus.open.from_bar) {
        CloseOpenMenu(engine, 0, false);
    }
    // An empty path detaches the bar. The main window's picture is repainted so that the bar's
    // strip disappears.
    if (path.empty()) {
        ClearMenuSet(bar);
        menus.bar_window = -1;
        if (engine.windows[0].root_layer != nullptr) {
            InvalidateWholeChain(*engine.windows[0].root_layer);
        }
        return 0;
    }
    bool failed = false;
    const NamedNode* group = FindMenuGroup(engine, path, failed);
    if (failed) {
        return -1;
    }
    if (group == nullptr) {
        ReportError(engine, ErrorCode::LayerNotFound, Severity::Fatal, {SjisText(path)},
                    "window command: no menu group named " + std::string(path));
        return -1;
    }
    // The bar is cleared and unowned before building, so a failed build leaves no bar at all
    // rather than a stale one.
    ClearMenuSet(bar);
    menus.bar_window = -1;
    FreshMenu(bar, 0);
    if (!BuildMenu(bar, *group, 0)) {
        LogLine(engine, "menu bar: more than 127 menus; the menu is not attached");
        return -1;
    }
    // bar_window is set only after a successful build; MenuBar shows the bar only when this is
    // window 0.
    menus.bar_window = window;
    if (engine.windows[0].root_layer != nullptr) {
        InvalidateWholeChain(*engine.windows[0].root_layer); // the bar shows over the picture
    }
    return 0;
}

const BuiltMenu* MenuBar(const Engine& engine) {
    const MenuSystem& menus = *engine.menus;
    if (menus.bar_window != 0) {
        return nullptr;
    }
    return MenuAt(menus.sets[kMenuBarSet], 0);
}

// ---------------------------------------------------------------------------------------
// Popups and the menu loop.

void RequestPopup(Engine& engine, int32_t set) {
    const GameWindow& main = engine.windows[0];
    // The popup opens later, at the main window's mouse position taken now.
    engine.menus->popup = {set, main.mouse_x, main.mouse_y};
}

void UpdateMenuStrip(Engine& engine) {
    MenuSystem& menus = *engine.menus;
    // Outside full screen the strip is never used, and MenuBarShown there relies on the bar
    // itself.
    if (!engine.display.full_screen) {
        menus.strip_shown = false;
        return;
    }
    const bool above = engine.windows[0].mouse_y < kMenuBarHeight;
    // The picture is repainted only when the strip state flips, not on every frame while the mouse
    // stays above or below the bar.
    if (above && MenuBar(engine) != nullptr && !menus.strip_shown) {
        menus.strip_shown = true;
        if (engine.windows[0].root_layer != nullptr) {
            InvalidateWholeChain(*engine.windows[0].root_layer);
        }
    } else if (!above && menus.strip_shown) {
        menus.strip_shown = false;
        if (engine.windows[0].root_layer != nullptr) {
            InvalidateWholeChain(*engine.windows[0].root_layer);
        }
    }
}

void ShowPendingPopupMenu(Engine& engine) {
    MenuSystem& menus = *engine.menus;
    const PopupRequest request = menus.popup;
    // A set of 0 is taken as no request. Any other request is consumed before it is checked, so it
    // is handled at most once.
    if (request.set == 0) {
        return;
    }
    menus.popup = {};
    const int32_t top = PopupTop(menus.sets[static_cast<std::size_t>(request.set)]);
    if (top < 0 || MenuAt(menus.sets[static_cast<std::size_t>(request.set)], top) == nullptr) {
        // A popup with nothing to show finishes at once with command 0, the same value a cancelled
        // popup delivers.
        DeliverMenuCommand(engine, 0);
        return;
    }
    if (menus.open.open) {
        CloseOpenMenu(engine, 0, false);
    }
    menus.open = {};
    menus.open.open = true;
    menus.open.set = request.set;
    menus.open.x = request.x;
    menus.open.y = request.y;
    // The popup starts with a single level, its top menu, and no item highlighted (-1).
    menus.open.levels = {top};
    menus.open.highlighted = {-1};
    menus.view.changed = true;
}

bool MenuLoopActive(const Engine& engine) {
    return engine.menus->open.open;
}

// Level 0 is the bar itself with the item highlighted. If the item has a submenu, it opens as
// level 1 with no highlight.
void OpenMenuBarItem(Engine& engine, int32_t item) {
    const BuiltMenu* bar = MenuBar(engine);
    if (bar == nullptr || item < 0 || item >= static_cast<int32_t>(bar->items.size())) {
        return;
    }
    MenuSystem& menus = *engine.menus;
    menus.open = {};
    menus.open.open = true;
    menus.open.set = kMenuBarSet;
    menus.open.from_bar = true;
    menus.open.levels = {0};
    menus.open.highlighted = {item};
    const int32_t submenu = bar->items[static_cast<std::size_t>(item)].submenu;
    if (submenu >= 0) {
        menus.open.levels.push_back(submenu);
        menus.open.highlighted.push_back(-1);
    }
    menus.view.changed = true;
}

void CloseOpenMenu(Engine& engine, uint32_t identifier, bool deliver) {
    MenuSystem& menus = *engine.menus;
    // The open state is reset before the command is delivered, so the menu counts as closed by the
    // time the command is seen.
    menus.open = {};
    if (engine.windows[0].root_layer != nullptr) {
        InvalidateWholeChain(*engine.windows[0].root_layer);
    }
    if (deliver) {
        DeliverMenuCommand(engine, identifier);
    }
}

void DeliverMenuCommand(Engine& engine, uint32_t identifier) {
    // Only the low 16 bits of the identifier reach the script; for example 0x12345 arrives as
    // 0x2345.
    engine.input_events.last_command = static_cast<int32_t>(identifier & 0xFFFFu);
}

// Tray events are handled first. Then every pending host choice is drained in this frame, each one
// applied to the menu shown at that moment.
void ApplyHostMenuChoices(Engine& engine) {
    HandleTrayEvents(engine);
    MenuHost* host = engine.platform.menu_host;
    MenuChoice choice;
    while (host != nullptr && host->TakeMenuChoice(choice)) {
        if (!ApplyMenuChoice(engine, choice)) {
            LogLine(engine, "menu: a choice matches no enabled item of the menu shown");
        }
    }
}

// Draws the open menu again when it changed, then paces the frame and records whether the next
// draw is skipped.
void RunMenuLoopFrame(Engine& engine) {
    PresentOpenMenu(engine);
    engine.state.skip_draw = PaceFrame(engine);
}

// The path is split at '/', and each segment is matched against node names in the current menu.
// For "File/Open", "File" is looked up in the top menu and "Open" in File's submenu. An inner
// segment without a submenu fails at the next MenuAt, which gets -1.
bool FindMenuChoiceByPath(const MenuSet& set, int32_t top, std::string_view path,
                          uint32_t& identifier) {
    int32_t index = top;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view name = path.substr(start, end - start);
        const bool last = end == path.size();
        start = end + 1;
        const BuiltMenu* menu = MenuAt(set, index);
        if (menu == nullptr) {
            return false;
        }
        const BuiltMenuItem* found = nullptr;
        for (const BuiltMenuItem& item : menu->items) {
            if (item.node_name == name && !item.separator) {
                found = &item;
                break;
            }
        }
        // The first item with the name decides: when that item is disabled, the lookup fails even
        // if a later item has the same name.
        if (found == nullptr || !found->enabled) {
            return false;
        }
        if (last) {
            if (found->submenu >= 0) {
                return false; // a submenu opens; it is not a command
            }
            identifier = found->identifier;
            return true;
        }
        index = found->submenu;
    }
    return false;
}

bool FindMenuChoiceById(const MenuSet& set, int32_t top, uint32_t identifier) {
    return FindById(set, top, identifier, 0);
}

bool ApplyMenuChoice(Engine& engine, const MenuChoice& choice) {
    MenuSystem& menus = *engine.menus;
    if (choice.kind == MenuChoice::Kind::Cancel) {
        if (!menus.open.open) {
            return false;
        }
        // Cancelling a popup delivers command 0; cancelling a menu opened from the bar delivers
        // nothing.
        CloseOpenMenu(engine, 0, !menus.open.from_bar);
        return true;
    }
    int32_t set = 0;
    int32_t top = -1;
    if (!ChoiceScope(engine, set, top)) {
        return false;
    }
    const MenuSet& menu_set = menus.sets[static_cast<std::size_t>(set)];
    uint32_t identifier = choice.identifier;
    const bool found = choice.kind == MenuChoice::Kind::Path
                           ? FindMenuChoiceByPath(menu_set, top, choice.path, identifier)
                           : FindMenuChoiceById(menu_set, top, identifier);
    if (!found) {
        return false;
    }
    // With no menu open, a choice still applies to the attached bar and is delivered directly,
    // without a repaint.
    if (menus.open.open) {
        CloseOpenMenu(engine, identifier, true);
    } else {
        DeliverMenuCommand(engine, identifier);
    }
    return true;
}

// The tray icon and the flash player are removed first. Then every set is emptied and all bar,
// popup, open and strip state goes back to the closed state.
void DestroyMenus(Engine& engine) {
    RemoveTrayIcon(engine);
    CloseFlashPlayer(engine);
    MenuSystem& menus = *engine.menus;
    for (MenuSet& set : menus.sets) {
        ClearMenuSet(set);
    }
    menus.bar_window = -1;
    menus.popup = {};
    menus.open = {};
    menus.strip_shown = false;
}

// ---------------------------------------------------------------------------------------

MenuSystem::MenuSystem() {
    // The root starts with the group "M0" as its only child; CmdMenuDelete empties that group but
    // never removes it.
    AddChildNode(root, "M0", true, 0);
}

} // namespace vx
