// Menus drawn by the engine: layout, hit-testing, navigation and drawing.
#include "desktop/menu_view.h"

#include <algorithm>

#include "core/engine.h"
#include "desktop/menus.h"
#include "display/gpu_presenter.h"
#include "display/software_renderer.h"
#include "layers/text_render.h"

namespace vx {

// Writes one opaque pixel.
void PutOpaquePixel(PixelBuffer& target, int32_t x, int32_t y, int32_t colour) {
    // Pixels off the picture are dropped, so callers may draw shapes that stick out.
    if (x < 0 || y < 0 || x >= target.width || y >= target.height) {
        return;
    }
    // Four bytes per pixel, blue first: colour 0x3399FF writes blue 0xFF, green 0x99, red 0x33,
    // then an opaque alpha.
    uint8_t* p = target.Row(y) + static_cast<std::size_t>(x) * 4;
    p[0] = static_cast<uint8_t>(colour);
    p[1] = static_cast<uint8_t>(colour >> 8);
    p[2] = static_cast<uint8_t>(colour >> 16);
    p[3] = 0xFF;
}

void FillRect(PixelBuffer& target, const MenuRect& rect, int32_t colour) {
    // Clipped to the target; a rectangle with zero or negative width or height fills nothing.
    const int32_t x1 = std::max(rect.x, 0);
    const int32_t y1 = std::max(rect.y, 0);
    const int32_t x2 = std::min(rect.x + rect.width, target.width);
    const int32_t y2 = std::min(rect.y + rect.height, target.height);
    for (int32_t y = y1; y < y2; ++y) {
        for (int32_t x = x1; x < x2; ++x) {
            PutOpaquePixel(target, x, y, colour);
        }
    }
}

void FrameRect(PixelBuffer& target, const MenuRect& rect, int32_t colour) {
    // Four one-pixel strips along the edges; a rectangle one pixel wide draws the same column
    // twice.
    FillRect(target, {rect.x, rect.y, rect.width, 1}, colour);
    FillRect(target, {rect.x, rect.y + rect.height - 1, rect.width, 1}, colour);
    FillRect(target, {rect.x, rect.y, 1, rect.height}, colour);
    FillRect(target, {rect.x + rect.width - 1, rect.y, 1, rect.height}, colour);
}

bool FontsAvailable(const Engine& engine) {
    // Glyphs need the host's glyph service, the text state and at least one loaded font; without
    // them callers still draw boxes and underlines, only glyphs are skipped.
    return engine.platform.glyphs != nullptr && engine.text != nullptr &&
           !engine.text->fonts.empty();
}

namespace {

// Colours, red in bits 16 .. 23.
constexpr int32_t kMenuFace = 0xF0F0F0;
// Colours, red in bits 16 .. 23, as for PutOpaquePixel.
constexpr int32_t kMenuFrame = 0x808080;
constexpr int32_t kMenuText = 0x000000;
constexpr int32_t kMenuGreyText = 0x8C8C8C;
constexpr int32_t kMenuHighlight = 0x3399FF;
constexpr int32_t kMenuHighlightText = 0xFFFFFF;
constexpr int32_t kMenuGreyHighlight = 0xDCDCDC;
constexpr int32_t kMenuSeparatorLine = 0xA0A0A0;
constexpr int32_t kMenuBarLine = 0xD0D0D0;

int32_t CharacterWidth(std::size_t length) {
    // Layout uses fixed advances, not font metrics: a one-byte character is half kMenuTextSize
    // wide and a two-byte one a full kMenuTextSize, so layout and hit-testing do not depend on
    // which fonts are loaded.
    return length >= 2 ? kMenuTextSize : kMenuTextSize / 2;
}

bool Selectable(const BuiltMenuItem& item) {
    // Separators and grey items can be neither highlighted by the arrow keys nor chosen.
    return !item.separator && item.enabled;
}

const BuiltMenu* OpenLevelMenu(const Engine& engine, std::size_t level) {
    const OpenMenu& open = engine.menus->open;
    // Null for a level that is not open; MenuAt decides for an index the set does not hold.
    if (level >= open.levels.size()) {
        return nullptr;
    }
    return MenuAt(engine.menus->sets[static_cast<std::size_t>(open.set)], open.levels[level]);
}

// The next selectable item after `from` in direction `step` (+1 or -1), wrapping; -1 when
// the menu has none.
int32_t NextSelectable(const BuiltMenu& menu, int32_t from, int32_t step) {
    const auto count = static_cast<int32_t>(menu.items.size());
    if (count == 0) {
        return -1;
    }
    int32_t index = from;
    if (index < 0 || index >= count) {
        // A start outside the menu begins before the first item going down, or after the last
        // going up, so the first step lands on 0 or on count - 1.
        index = step > 0 ? -1 : count;
    }
    // At most count steps, so a menu of only separators and grey items gives -1 instead of
    // looping.
    for (int32_t tries = 0; tries < count; ++tries) {
        // Taking the modulo twice keeps the index in 0..count - 1 when stepping up: from 0 with 5
        // items it goes to 4.
        index = ((index + step) % count + count) % count;
        if (Selectable(menu.items[static_cast<std::size_t>(index)])) {
            return index;
        }
    }
    return -1;
}

// Opens the submenu of the highlighted item of the innermost level; `keyboard` highlights its
// first selectable item.
void OpenSubmenu(Engine& engine, const BuiltMenuItem& item, bool keyboard) {
    OpenMenu& open = engine.menus->open;
    const BuiltMenu* submenu =
        MenuAt(engine.menus->sets[static_cast<std::size_t>(open.set)], item.submenu);
    if (submenu == nullptr) {
        return;
    }
    // The new level is appended after the innermost one, so callers first trim the levels to the
    // one holding the item.
    open.levels.push_back(item.submenu);
    open.highlighted.push_back(keyboard ? NextSelectable(*submenu, -1, 1) : -1);
}

void CloseInnermostLevel(OpenMenu& open) {
    open.levels.pop_back();
    open.highlighted.pop_back();
}

// The bar item `item` opens; `keyboard` highlights the first item of its drop-down.
void SwitchBarItem(Engine& engine, int32_t item, bool keyboard) {
    // OpenMenuBarItem reopens the menu from the bar with this title highlighted; level 1 then
    // holds its drop-down when the title has one.
    OpenMenuBarItem(engine, item);
    OpenMenu& open = engine.menus->open;
    if (keyboard && open.levels.size() > 1) {
        const BuiltMenu* dropdown = OpenLevelMenu(engine, 1);
        if (dropdown != nullptr) {
            open.highlighted[1] = NextSelectable(*dropdown, -1, 1);
        }
    }
}

// Enter on an item of a level: a submenu opens, a command is chosen.
void ActivateItem(Engine& engine, std::size_t level, int32_t index, bool keyboard) {
    const BuiltMenu* menu = OpenLevelMenu(engine, level);
    if (menu == nullptr || index < 0 || index >= static_cast<int32_t>(menu->items.size())) {
        return;
    }
    // A copy, because the level vectors are changed below before the item is used.
    const BuiltMenuItem item = menu->items[static_cast<std::size_t>(index)];
    if (!Selectable(item)) {
        return;
    }
    OpenMenu& open = engine.menus->open;
    if (item.submenu >= 0) {
        // On the bar's own level a submenu item is a drop-down title, so it switches titles
        // instead of stacking a level.
        if (open.from_bar && level == 0) {
            SwitchBarItem(engine, index, keyboard);
            return;
        }
        // Deeper levels are closed first, so activating an item replaces any submenu opened from a
        // sibling.
        open.levels.resize(level + 1);
        open.highlighted.resize(level + 1);
        open.highlighted[level] = index;
        OpenSubmenu(engine, item, keyboard);
        return;
    }
    // A command item closes every level and hands its identifier on.
    CloseOpenMenu(engine, item.identifier, true);
}

void ChooseBarNeighbour(Engine& engine, int32_t step) {
    const BuiltMenu* bar = MenuBar(engine);
    if (bar == nullptr) {
        return;
    }
    // Wraps across the bar's ends and skips grey titles; with no selectable title nothing changes.
    const int32_t next = NextSelectable(*bar, engine.menus->open.highlighted[0], step);
    if (next >= 0) {
        SwitchBarItem(engine, next, true);
    }
}

// Draws an item text from (x, y) with its mnemonic underlined; the "&" marks are not drawn.
void DrawMenuText(Engine& engine, std::string_view text, int32_t x, int32_t y, int32_t colour,
                  PixelBuffer& target) {
    // A raw byte offset, compared with `at` below, which also counts raw bytes.
    const std::size_t mnemonic = MenuMnemonicOffset(text);
    int32_t pen = x;
    for (std::size_t at = 0; at < text.size();) {
        // One '&' is skipped; in "&&" the second is drawn as a character. For "&File", F sits at
        // offset 1 and is underlined.
        if (text[at] == '&' && at + 1 < text.size()) {
            ++at; // the marker; "&&" draws the second "&"
        }
        const std::size_t length = CharacterLength(text, at);
        const int32_t width = CharacterWidth(length);
        if (FontsAvailable(engine)) {
            GlyphDraw draw;
            draw.character = text.substr(at, length);
            draw.colour1 = colour;
            draw.size = kMenuTextSize;
            draw.height = kMenuTextSize;
            draw.x = pen;
            draw.y = y;
            draw.blend = 1;
            DrawGlyph(engine, draw, target);
        }
        if (at == mnemonic) {
            // The underline sits on the row just below the glyph box, as wide as the character's
            // fixed advance.
            FillRect(target, {pen, y + kMenuTextSize, width, 1}, colour);
        }
        pen += width;
        at += length;
    }
}

// A check mark in the left column of an item row starting at (x, y).
void DrawCheckMark(PixelBuffer& target, int32_t x, int32_t y, int32_t colour) {
    // Offsets suit a kMenuItemHeight row; both strokes are two pixels thick.
    const int32_t cx = x + 6;
    const int32_t cy = y + 10;
    for (int32_t i = 0; i < 3; ++i) { // the short stroke down to the bottom
        PutOpaquePixel(target, cx + i, cy + i, colour);
        PutOpaquePixel(target, cx + i, cy + i + 1, colour);
    }
    for (int32_t i = 0; i < 6; ++i) { // the long stroke up to the right
        PutOpaquePixel(target, cx + 3 + i, cy + 1 - i, colour);
        PutOpaquePixel(target, cx + 3 + i, cy + 2 - i, colour);
    }
}

// A small triangle pointing right, for an item that opens a submenu.
void DrawSubmenuArrow(PixelBuffer& target, int32_t x, int32_t y, int32_t colour) {
    for (int32_t i = 0; i < 4; ++i) {
        // Four columns, 8, 6, 4 and 2 pixels tall, each starting one pixel lower, form the
        // triangle.
        FillRect(target, {x + i, y + 6 + i, 1, 8 - 2 * i}, colour);
    }
}

void DrawPanel(Engine& engine, const MenuPanel& panel, const BuiltMenu& menu, int32_t highlighted,
               PixelBuffer& target) {
    FillRect(target, panel.frame, kMenuFace);
    FrameRect(target, panel.frame, kMenuFrame);
    // Both limits apply: the rows and the items are passed separately.
    for (std::size_t i = 0; i < menu.items.size() && i < panel.items.size(); ++i) {
        const BuiltMenuItem& item = menu.items[i];
        const MenuRect& row = panel.items[i];
        if (item.separator) {
            // A dark line over a white one gives the etched separator.
            FillRect(target, {row.x + 2, row.y + row.height / 2 - 1, row.width - 4, 1},
                     kMenuSeparatorLine);
            FillRect(target, {row.x + 2, row.y + row.height / 2, row.width - 4, 1}, 0xFFFFFF);
            continue;
        }
        int32_t colour = item.enabled ? kMenuText : kMenuGreyText;
        if (static_cast<int32_t>(i) == highlighted) {
            // A grey item can still be highlighted by hovering; it gets a light face and keeps
            // grey text.
            FillRect(target, row, item.enabled ? kMenuHighlight : kMenuGreyHighlight);
            colour = item.enabled ? kMenuHighlightText : kMenuGreyText;
        }
        if (item.checked) {
            DrawCheckMark(target, row.x, row.y, colour);
        }
        DrawMenuText(engine, item.text, row.x + kMenuCheckColumn,
                     row.y + (kMenuItemHeight - kMenuTextSize) / 2 - 1, colour, target);
        if (item.submenu >= 0) {
            DrawSubmenuArrow(target, row.x + row.width - kMenuArrowColumn + 8, row.y, colour);
        }
    }
}

void DrawBar(Engine& engine, const BuiltMenu& bar, PixelBuffer& target) {
    const OpenMenu& open = engine.menus->open;
    // Only a menu entered from the bar highlights a title; while a popup is open the bar stays
    // plain.
    const int32_t highlighted = open.open && open.from_bar ? open.highlighted[0] : -1;
    FillRect(target, {0, 0, target.width, kMenuBarHeight}, kMenuFace);
    FillRect(target, {0, kMenuBarHeight - 1, target.width, 1}, kMenuBarLine);
    // The same layout hit-testing uses, so the drawn titles and the clickable rectangles line up.
    const std::vector<MenuRect> items = LayOutMenuBar(bar);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const BuiltMenuItem& item = bar.items[i];
        if (item.separator) {
            continue;
        }
        int32_t colour = item.enabled ? kMenuText : kMenuGreyText;
        if (static_cast<int32_t>(i) == highlighted) {
            FillRect(target, items[i], kMenuHighlight);
            // A highlighted title is drawn in highlight text whether or not it is enabled.
            colour = kMenuHighlightText;
        }
        DrawMenuText(engine, item.text, items[i].x + kMenuBarItemPadding,
                     (kMenuBarHeight - kMenuTextSize) / 2 - 1, colour, target);
    }
}

// The open menu's levels and highlights as they were, to tell whether input changed them.
struct OpenSnapshot {
    bool open = false;
    std::vector<int32_t> levels;
    std::vector<int32_t> highlighted;
    // Defaulted equality compares all three members, so HandleMenuInput notices any change to the
    // open menu.
    bool operator==(const OpenSnapshot&) const = default;
};

OpenSnapshot SnapshotOf(const OpenMenu& open) {
    return {open.open, open.levels, open.highlighted};
}

void HandleHover(Engine& engine, const MenuHit& hit) {
    OpenMenu& open = engine.menus->open;
    if (hit.kind == MenuHit::Kind::BarItem) {
        // Hovering over another title moves the drop-down only while a menu from the bar is open;
        // grey titles are passed over.
        if (open.from_bar && open.highlighted[0] != hit.item) {
            const BuiltMenu* bar = MenuBar(engine);
            if (bar != nullptr && Selectable(bar->items[static_cast<std::size_t>(hit.item)])) {
                SwitchBarItem(engine, hit.item, false);
            }
        }
        return;
    }
    if (hit.kind != MenuHit::Kind::PanelItem) {
        return;
    }
    const auto level = static_cast<std::size_t>(hit.level);
    const BuiltMenu* menu = OpenLevelMenu(engine, level);
    if (menu == nullptr) {
        return;
    }
    const BuiltMenuItem item = menu->items[static_cast<std::size_t>(hit.item)];
    // Hovering again over the item whose submenu is open leaves that submenu alone instead of
    // closing and reopening it.
    if (open.highlighted[level] == hit.item && open.levels.size() > level + 1) {
        return; // its submenu is already open
    }
    open.levels.resize(level + 1);
    open.highlighted.resize(level + 1);
    // A separator clears the highlight but still closes the deeper levels.
    open.highlighted[level] = item.separator ? -1 : hit.item;
    if (Selectable(item) && item.submenu >= 0) {
        OpenSubmenu(engine, item, false);
    }
}

void HandleOpenMenuInput(Engine& engine, const std::array<uint8_t, 256>& keys,
                         const std::array<uint8_t, 256>& previous) {
    MenuSystem& menus = *engine.menus;
    MenuView& view = menus.view;
    // Bit 0x80 of a key byte means down; a press is down now and up in the previous frame. Keys 1
    // and 2 are the left and right mouse buttons.
    const auto pressed = [&](int32_t vk) { return (keys[vk] & 0x80) && !(previous[vk] & 0x80); };
    const auto released = [&](int32_t vk) { return !(keys[vk] & 0x80) && (previous[vk] & 0x80); };
    const GameWindow& main = engine.windows[0];
    const MenuHit hit = HitTestMenus(engine, main.mouse_x, main.mouse_y);
    if (main.mouse_x != view.previous_mouse_x || main.mouse_y != view.previous_mouse_y) {
        HandleHover(engine, hit);
    }
    if (pressed(1) || pressed(2)) {
        // A press outside every panel and title closes the menu; the third argument is true only
        // for a popup.
        if (hit.kind == MenuHit::Kind::None) {
            CloseOpenMenu(engine, 0, !menus.open.from_bar);
            return;
        }
        // A left click on the title already open closes the menu, toggling it as a menu bar does.
        if (hit.kind == MenuHit::Kind::BarItem && menus.open.from_bar &&
            menus.open.highlighted[0] == hit.item && pressed(1)) {
            CloseOpenMenu(engine, 0, false);
            view.left_pressed_inside = false;
            return;
        }
        HandleHover(engine, hit);
        // Records that the left press began on the menu, so the release below may choose an item.
        view.left_pressed_inside = view.left_pressed_inside || pressed(1);
    }
    if (released(1)) {
        const bool inside = view.left_pressed_inside;
        view.left_pressed_inside = false;
        // Items are chosen on release, and only when the press began inside; releasing over a
        // submenu title does nothing, since hovering has already opened it.
        if (inside && hit.kind == MenuHit::Kind::PanelItem) {
            const BuiltMenu* menu = OpenLevelMenu(engine, static_cast<std::size_t>(hit.level));
            if (menu != nullptr && menu->items[static_cast<std::size_t>(hit.item)].submenu < 0) {
                ActivateItem(engine, static_cast<std::size_t>(hit.level), hit.item, false);
                // Choosing a command closed the menu, so no key below reaches a closed one.
                if (!menus.open.open) {
                    return;
                }
            }
        }
    }
    static constexpr std::pair<int32_t, MenuKey> kKeys[] = {
        {kMenuKeyUp, MenuKey::Up},        {kMenuKeyDown, MenuKey::Down},
        {kMenuKeyLeft, MenuKey::Left},    {kMenuKeyRight, MenuKey::Right},
        {kMenuKeyReturn, MenuKey::Enter}, {kMenuKeyEscape, MenuKey::Escape},
    };
    for (const auto& [vk, key] : kKeys) {
        // Checked again for each key, because an earlier one in the same frame, such as Escape or
        // Enter, may have closed the menu.
        if (menus.open.open && pressed(vk)) {
            PressMenuKey(engine, key);
        }
    }
    // Digits and capital letters only, whose key codes equal their upper-case ASCII codes; ':' to
    // '@' are skipped.
    for (int32_t vk = '0'; vk <= 'Z' && menus.open.open; ++vk) {
        if ((vk <= '9' || vk >= 'A') && pressed(vk)) {
            PressMenuMnemonic(engine, static_cast<char>(vk));
        }
    }
}

// Clicks on the bar and Alt with a mnemonic open a bar item while no menu is open.
void HandleClosedMenuInput(Engine& engine, const std::array<uint8_t, 256>& keys,
                           const std::array<uint8_t, 256>& previous) {
    const BuiltMenu* bar = MenuBar(engine);
    // Nothing opens while there is no bar or it is hidden in full screen.
    if (bar == nullptr || !MenuBarShown(engine)) {
        return;
    }
    const auto pressed = [&](int32_t vk) { return (keys[vk] & 0x80) && !(previous[vk] & 0x80); };
    // F10, or Alt pressed and let go on its own, opens the bar's first item from the keyboard.
    MenuView& view = engine.menus->view;
    const bool alt_down = (keys[kMenuKeyAlt] & 0x80) != 0;
    bool other_pressed = false;
    // Any other key or button pressed this frame cancels the Alt-alone state.
    for (int32_t vk = 1; vk < 256; ++vk) {
        other_pressed = other_pressed || (vk != kMenuKeyAlt && pressed(vk));
    }
    // Alt opens the bar when it is let go alone: Alt down in one frame and up in a later one opens
    // it, but Alt down, then F, then Alt up does not.
    const bool alt_let_go_alone = view.alt_alone && !alt_down && !other_pressed;
    // Stays set only while Alt is held and nothing else has been pressed since it went down.
    view.alt_alone = alt_down && !other_pressed && (view.alt_alone || pressed(kMenuKeyAlt));
    if (pressed(kMenuKeyF10) || alt_let_go_alone) {
        for (std::size_t i = 0; i < bar->items.size(); ++i) {
            if (Selectable(bar->items[i])) {
                SwitchBarItem(engine, static_cast<int32_t>(i), true);
                return;
            }
        }
    }
    if (pressed(1)) {
        const GameWindow& main = engine.windows[0];
        const MenuHit hit = HitTestMenus(engine, main.mouse_x, main.mouse_y);
        if (hit.kind == MenuHit::Kind::BarItem &&
            Selectable(bar->items[static_cast<std::size_t>(hit.item)])) {
            SwitchBarItem(engine, hit.item, false);
            // The press began on the bar, so dragging onto a drop-down item and releasing there
            // chooses it.
            engine.menus->view.left_pressed_inside = true;
            return;
        }
    }
    // With no menu open, a mnemonic needs Alt held.
    if (!(keys[kMenuKeyAlt] & 0x80)) {
        return;
    }
    for (int32_t vk = '0'; vk <= 'Z'; ++vk) {
        if ((vk > '9' && vk < 'A') || !pressed(vk)) {
            continue;
        }
        for (std::size_t i = 0; i < bar->items.size(); ++i) {
            // The first selectable title with that mnemonic wins; MenuMnemonic returns upper case,
            // matching the key code.
            if (Selectable(bar->items[i]) && MenuMnemonic(bar->items[i].text) == vk) {
                SwitchBarItem(engine, static_cast<int32_t>(i), true);
                return;
            }
        }
    }
}

} // namespace

std::size_t MenuMnemonicOffset(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // "Save &As" gives 6; in "A&&B" the pair is a literal '&' and the result is npos, as it is
        // for a '&' that ends the text.
        if (text[at] == '&' && at + 1 < text.size()) {
            if (text[at + 1] != '&') {
                return at + 1;
            }
            at += 2;
            continue;
        }
        at += CharacterLength(text, at);
    }
    return std::string_view::npos;
}

char MenuMnemonic(std::string_view text) {
    const std::size_t at = MenuMnemonicOffset(text);
    // Only a one-byte character can be a mnemonic; a double-byte one, or text with no marker,
    // gives 0.
    if (at == std::string_view::npos || CharacterLength(text, at) != 1) {
        return 0;
    }
    const char c = text[at];
    // Folded to upper case so 'f' and 'F' match the same key.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

int32_t MenuTextWidth(std::string_view text) {
    int32_t width = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Markers are skipped as DrawMenuText skips them: "&File" is four one-byte characters, 4 *
        // (kMenuTextSize / 2) wide.
        if (text[at] == '&' && at + 1 < text.size()) {
            ++at;
        }
        const std::size_t length = CharacterLength(text, at);
        width += CharacterWidth(length);
        at += length;
    }
    return width;
}

std::vector<MenuRect> LayOutMenuBar(const BuiltMenu& bar) {
    std::vector<MenuRect> items;
    int32_t x = 0;
    for (const BuiltMenuItem& item : bar.items) {
        // A separator on the bar becomes a gap one padding wide; a title gets padding on both
        // sides.
        const int32_t width = item.separator ? kMenuBarItemPadding
                                             : MenuTextWidth(item.text) + 2 * kMenuBarItemPadding;
        // One row short of the bar's height, leaving the bottom line DrawBar draws.
        items.push_back({x, 0, width, kMenuBarHeight - 1});
        x += width;
    }
    return items;
}

MenuPanel LayOutMenuPanel(const BuiltMenu& menu, int32_t x, int32_t y, int32_t picture_width,
                          int32_t picture_height, int32_t flip_x) {
    int32_t text_width = 0;
    int32_t height = 2 * kMenuBorder;
    for (const BuiltMenuItem& item : menu.items) {
        text_width = std::max(text_width, MenuTextWidth(item.text));
        height += item.separator ? kMenuSeparatorHeight : kMenuItemHeight;
    }
    // The widest item's text plus fixed columns for the borders, the check mark and the submenu
    // arrow.
    const int32_t width = 2 * kMenuBorder + kMenuCheckColumn + text_width + kMenuArrowColumn;
    // A panel running off the right edge is moved to end at flip_x, set from the parent's left
    // edge for a submenu, or at the picture's right edge when flip_x is negative.
    if (x + width > picture_width) {
        x = flip_x >= 0 ? flip_x - width : picture_width - width;
    }
    // Moved up to fit; the clamp to 0 below means a panel taller than the picture starts at the
    // top and runs past the bottom.
    if (y + height > picture_height) {
        y = picture_height - height;
    }
    x = std::max(x, 0);
    y = std::max(y, 0);
    MenuPanel panel;
    panel.frame = {x, y, width, height};
    int32_t row = y + kMenuBorder;
    for (const BuiltMenuItem& item : menu.items) {
        const int32_t row_height = item.separator ? kMenuSeparatorHeight : kMenuItemHeight;
        panel.items.push_back({x + kMenuBorder, row, width - 2 * kMenuBorder, row_height});
        row += row_height;
    }
    return panel;
}

std::vector<MenuPanel> LayOutOpenMenu(const Engine& engine) {
    std::vector<MenuPanel> panels;
    const OpenMenu& open = engine.menus->open;
    if (!open.open || open.levels.size() != open.highlighted.size()) {
        return panels;
    }
    const GameWindow& main = engine.windows[0];
    // A popup's first panel starts at the requested position.
    int32_t x = open.x;
    int32_t y = open.y;
    int32_t flip_x = -1;
    std::size_t first = 0;
    // For a menu from the bar, level 0 is the bar itself, so layout starts at level 1 with the
    // drop-down under the highlighted title.
    if (open.from_bar) {
        const BuiltMenu* bar = MenuBar(engine);
        if (bar == nullptr) {
            return panels;
        }
        const std::vector<MenuRect> items = LayOutMenuBar(*bar);
        const int32_t item = open.highlighted[0];
        if (item < 0 || item >= static_cast<int32_t>(items.size())) {
            return panels;
        }
        x = items[static_cast<std::size_t>(item)].x;
        y = kMenuBarHeight;
        first = 1;
    }
    for (std::size_t level = first; level < open.levels.size(); ++level) {
        const BuiltMenu* menu = OpenLevelMenu(engine, level);
        // Stops at the first level whose menu is missing; deeper levels get no panels.
        if (menu == nullptr) {
            break;
        }
        MenuPanel panel =
            LayOutMenuPanel(*menu, x, y, main.design_width, main.design_height, flip_x);
        panel.level = static_cast<int32_t>(level);
        panel.menu = open.levels[level];
        const int32_t highlighted = open.highlighted[level];
        // The next level opens beside the highlighted row, overlapping the parent by 3 pixels and
        // with its first row level with that row; flip_x lets it move to the parent's left side,
        // again overlapping by 3.
        if (highlighted >= 0 && highlighted < static_cast<int32_t>(panel.items.size())) {
            x = panel.frame.x + panel.frame.width - 3;
            y = panel.items[static_cast<std::size_t>(highlighted)].y - kMenuBorder;
            flip_x = panel.frame.x + 3;
        }
        panels.push_back(std::move(panel));
    }
    return panels;
}

bool MenuBarShown(const Engine& engine) {
    if (MenuBar(engine) == nullptr) {
        return false;
    }
    // In full screen the bar shows only while its strip is shown; in a window a built bar always
    // shows.
    return engine.display.full_screen ? engine.menus->strip_shown : true;
}

MenuHit HitTestMenus(const Engine& engine, int32_t x, int32_t y) {
    const std::vector<MenuPanel> panels = LayOutOpenMenu(engine);
    // Innermost first, because later panels are drawn over earlier ones.
    for (auto panel = panels.rbegin(); panel != panels.rend(); ++panel) {
        if (!panel->frame.Contains(x, y)) {
            continue;
        }
        for (std::size_t i = 0; i < panel->items.size(); ++i) {
            if (panel->items[i].Contains(x, y)) {
                return {MenuHit::Kind::PanelItem, panel->level, static_cast<int32_t>(i)};
            }
        }
        // A point on a panel's border hits nothing and hides whatever lies underneath.
        return {}; // on the frame
    }
    const BuiltMenu* bar = MenuBar(engine);
    // While a popup is open, the bar takes no hits.
    const bool bar_in_play = engine.menus->open.open ? engine.menus->open.from_bar : true;
    if (bar != nullptr && bar_in_play && MenuBarShown(engine)) {
        const std::vector<MenuRect> items = LayOutMenuBar(*bar);
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].Contains(x, y) && !bar->items[i].separator) {
                return {MenuHit::Kind::BarItem, 0, static_cast<int32_t>(i)};
            }
        }
    }
    return {};
}

void PressMenuKey(Engine& engine, MenuKey key) {
    OpenMenu& open = engine.menus->open;
    // When the two vectors differ in length, every key is ignored.
    if (!open.open || open.levels.empty() || open.levels.size() != open.highlighted.size()) {
        return;
    }
    const std::size_t innermost = open.levels.size() - 1;
    const std::size_t base = open.from_bar ? 1 : 0;
    const BuiltMenu* menu = OpenLevelMenu(engine, innermost);
    if (menu == nullptr) {
        return;
    }
    // Marked changed for every key, even one that alters nothing.
    engine.menus->view.changed = true;
    const bool on_bar = open.from_bar && innermost == 0; // a bar item without a drop-down
    const int32_t highlighted = open.highlighted[innermost];
    switch (key) {
    case MenuKey::Up:
    case MenuKey::Down:
        // Up and Down do nothing on a bar title without a drop-down.
        if (!on_bar) {
            open.highlighted[innermost] =
                NextSelectable(*menu, highlighted, key == MenuKey::Down ? 1 : -1);
        }
        return;
    case MenuKey::Right:
        // Right opens the highlighted item's submenu; otherwise, in a menu from the bar, it moves
        // to the next title, wrapping.
        if (!on_bar && highlighted >= 0 &&
            Selectable(menu->items[static_cast<std::size_t>(highlighted)]) &&
            menu->items[static_cast<std::size_t>(highlighted)].submenu >= 0) {
            OpenSubmenu(engine, menu->items[static_cast<std::size_t>(highlighted)], true);
        } else if (open.from_bar) {
            ChooseBarNeighbour(engine, 1);
        }
        return;
    case MenuKey::Left:
        // Left and Escape close one level; at the outermost level Left moves to the previous title
        // and Escape closes the whole menu.
        if (innermost > base) {
            CloseInnermostLevel(open);
        } else if (open.from_bar) {
            ChooseBarNeighbour(engine, -1);
        }
        return;
    case MenuKey::Enter:
        if (highlighted >= 0) {
            ActivateItem(engine, innermost, highlighted, true);
        }
        return;
    case MenuKey::Escape:
        if (innermost > base) {
            CloseInnermostLevel(open);
        } else {
            CloseOpenMenu(engine, 0, !open.from_bar);
        }
        return;
    }
}

bool PressMenuMnemonic(Engine& engine, char letter) {
    OpenMenu& open = engine.menus->open;
    if (!open.open || open.levels.empty() || open.levels.size() != open.highlighted.size()) {
        return false;
    }
    const std::size_t innermost = open.levels.size() - 1;
    const BuiltMenu* menu = OpenLevelMenu(engine, innermost);
    if (menu == nullptr) {
        return false;
    }
    const char wanted =
        letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    std::vector<int32_t> matches;
    for (std::size_t i = 0; i < menu->items.size(); ++i) {
        if (Selectable(menu->items[i]) && MenuMnemonic(menu->items[i].text) == wanted) {
            matches.push_back(static_cast<int32_t>(i));
        }
    }
    if (matches.empty()) {
        return false;
    }
    // A unique mnemonic acts at once, as Enter would; letters shared by several items only cycle
    // the highlight: with matches 1, 4 and 6 and item 4 highlighted it moves to 6, then wraps to
    // 1.
    if (matches.size() == 1) {
        ActivateItem(engine, innermost, matches.front(), true);
        return true;
    }
    const int32_t current = open.highlighted[innermost];
    const auto next = std::upper_bound(matches.begin(), matches.end(), current);
    open.highlighted[innermost] = next != matches.end() ? *next : matches.front();
    return true;
}

void HandleMenuInput(Engine& engine) {
    MenuSystem& menus = *engine.menus;
    MenuView& view = menus.view;
    std::array<uint8_t, 256> keys{};
    for (std::size_t vk = 0; vk < keys.size(); ++vk) {
        // Read once, so the whole pass sees one consistent state.
        keys[vk] = engine.input.key_bytes[vk].load(std::memory_order_relaxed);
    }
    const std::array<uint8_t, 256> previous = view.previous_keys;
    // Compared after the handlers, so the menu is shown again only when input changed it.
    const OpenSnapshot before = SnapshotOf(menus.open);
    if (menus.open.open) {
        HandleOpenMenuInput(engine, keys, previous);
    } else {
        HandleClosedMenuInput(engine, keys, previous);
    }
    if (!(SnapshotOf(menus.open) == before)) {
        view.changed = true;
    }
    // Saved after the handlers, so a press is a change between consecutive calls.
    view.previous_keys = keys;
    view.previous_mouse_x = engine.windows[0].mouse_x;
    view.previous_mouse_y = engine.windows[0].mouse_y;
    // What is down while a menu is open, or when this frame's input opened or closed one,
    // belongs to the menu until it is let go.
    const bool menu_had_input = before.open || menus.open.open;
    for (std::size_t vk = 1; vk < keys.size(); ++vk) {
        const bool down = (keys[vk] & 0x80) != 0;
        // A key stays swallowed until it is let go: one pressed while a menu was open, or that
        // opened or closed it, reads as 0 to the scripts until released.
        view.swallowed[vk] = down && (view.swallowed[vk] || menu_had_input);
        if (view.swallowed[vk]) {
            engine.input.key_bytes[vk].store(0, std::memory_order_relaxed);
        }
    }
}

void DrawMenus(Engine& engine, PixelBuffer& target) {
    // Nothing is drawn on an empty picture.
    if (target.bytes.empty()) {
        return;
    }
    // The default font stays selected while the scope lives.
    const DefaultFontScope default_font(engine);
    const BuiltMenu* bar = MenuBar(engine);
    // The bar is drawn first, so open panels cover it.
    if (bar != nullptr && MenuBarShown(engine)) {
        DrawBar(engine, *bar, target);
    }
    const OpenMenu& open = engine.menus->open;
    for (const MenuPanel& panel : LayOutOpenMenu(engine)) {
        const BuiltMenu* menu = OpenLevelMenu(engine, static_cast<std::size_t>(panel.level));
        if (menu != nullptr) {
            DrawPanel(engine, panel, *menu, open.highlighted[static_cast<std::size_t>(panel.level)],
                      target);
        }
    }
}

const PixelBuffer& PictureWithMenus(Engine& engine, const PixelBuffer& picture) {
    // Without an open menu or a visible bar the picture itself is returned and nothing is copied.
    if (engine.menus == nullptr || (!engine.menus->open.open && !MenuBarShown(engine))) {
        return picture;
    }
    PixelBuffer& overlay = engine.menus->view.overlay;
    overlay.width = picture.width;
    overlay.height = picture.height;
    overlay.alpha_mark = picture.alpha_mark;
    // The menus are drawn on a full copy, leaving the game picture untouched; the returned overlay
    // is reused and overwritten by the next call.
    overlay.bytes = picture.bytes;
    DrawMenus(engine, overlay);
    return overlay;
}

void PresentOpenMenu(Engine& engine) {
    MenuView& view = engine.menus->view;
    // The flag is cleared before the window checks, so a change is presented at most once even
    // when the window cannot show it.
    if (!view.changed) {
        return;
    }
    view.changed = false;
    GameWindow& main = engine.windows[0];
    // Nothing is presented unless the main window's status is 1 and it is shown.
    if (main.status != 1 || !main.shown) {
        return;
    }
    TransferGameWindow(engine, main);
    PresentGpuFrame(engine);
}

} // namespace vx
