// The notification-area icon. The host shows it where its desktop has a tray; elsewhere the
// command keeps its state and shows nothing.
#include "desktop/tray_icon.h"

#include <algorithm>

#include "core/engine.h"
#include "desktop/menus.h"
#include "layers/layer_tree.h"
#include "platform/menu_host.h"
#include "script/arguments.h"

namespace vx {

namespace {

constexpr uint8_t kTrayIconCode = 83;
constexpr int32_t kIconSize = 16;
constexpr std::size_t kMaxTipBytes = 127; // the tip field holds 127 bytes and the terminator
constexpr const char* kIconSizeMessage = "ICON ERR.\r\nレイヤサイズが %dx%d ではありません。";

// The tip as the tray record holds it: at most 127 bytes, never cut inside a double-byte
// character.
std::string TipField(std::string_view tip) {
    // Walks whole characters from the start, so `end` always lands on a character boundary. With
    // 126 single bytes followed by a lead byte, the step of 2 would reach 128, which is more than
    // 127, so the tip keeps 126 bytes.
    std::size_t end = 0;
    while (end < tip.size()) {
        const std::size_t step = IsSjisLeadByte(static_cast<unsigned char>(tip[end])) ? 2 : 1;
        if (end + step > kMaxTipBytes) {
            break;
        }
        end += step;
    }
    // A lead byte as the last byte of `tip` moves `end` one past the size, and the `min` keeps the
    // substring inside the text.
    return std::string(tip.substr(0, std::min(end, tip.size())));
}

// The 16 x 16 icon of a layer, or empty (after the size message) for a layer of another size.
std::vector<uint8_t> IconOfLayer(Engine& engine, const LayerRecord& layer) {
    const PixelBuffer& picture = layer.picture;
    // The icon needs exactly 16 x 16 pixels and at least 1024 bytes (4 per pixel). Only the first
    // 1024 bytes are copied, so any extra bytes in the buffer are ignored.
    if (picture.width != kIconSize || picture.height != kIconSize ||
        picture.bytes.size() < static_cast<std::size_t>(kIconSize * kIconSize * 4)) {
        // Both size slots of the message get 16, and the CP932 text is shown in an OK-only box
        // before the empty icon is returned.
        const MessageArg sizes[] = {kIconSize, kIconSize};
        Desktop& desktop = engine.platform.desktop;
        const std::string text = FormatMessage(desktop.Cp932FromUtf8(kIconSizeMessage), sizes);
        desktop.ShowMessageBox(SjisText(text), SjisText{}, MessageBoxButtons::Ok);
        return {};
    }
    return std::vector<uint8_t>(picture.bytes.begin(),
                                picture.bytes.begin() + kIconSize * kIconSize * 4);
}

void ShowIcon(Engine& engine, TrayState& tray) {
    // The add and modify counters tell a first showing apart from a change to an icon already
    // shown.
    if (tray.installed) {
        ++tray.modify_calls;
    } else {
        ++tray.add_calls;
    }
    // `installed` is set even where no tray exists, so the tip and icon state are kept and a later
    // removal still clears them.
    tray.installed = true;
    MenuHost* host = engine.platform.menu_host;
    if (host == nullptr || !host->TrayAvailable()) {
        // The missing tray is logged only once per state, however often the icon is shown.
        if (!tray.unavailable_logged) {
            tray.unavailable_logged = true;
            LogLine(engine, "tray icon: this desktop offers no tray; the icon is kept, not shown");
        }
        return;
    }
    TrayIconSpec spec;
    // The tip is cut to 127 bytes while still CP932 and then converted, so the byte limit counts
    // CP932 bytes and not UTF-8 bytes.
    spec.tip_utf8 = engine.platform.desktop.Utf8FromCp932(TipField(tray.tip));
    spec.icon_bgra = tray.custom_icon;
    host->ShowTrayIcon(spec);
}

} // namespace

void RemoveTrayIcon(Engine& engine) {
    TrayState& tray = engine.menus->tray;
    // Without an installed icon there is nothing to clear, so the host is not called.
    if (!tray.installed) {
        return;
    }
    tray.installed = false;
    tray.custom_icon.clear();
    MenuHost* host = engine.platform.menu_host;
    // The host is only asked to remove the icon where a tray exists, matching ShowIcon, which
    // never handed the icon to a host without one.
    if (host != nullptr && host->TrayAvailable()) {
        host->RemoveTrayIcon();
    }
}

HandlerResult CmdTrayIcon(Engine& engine) {
    if (FetchArguments(engine, kTrayIconCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    TrayState& tray = engine.menus->tray;
    const LayerRecord* layer = nullptr;
    if (args.Given(2)) {
        std::string path;
        if (ResolveLayerPath(engine, path, args.Of(2).Text(), engine.layers.tree.current_folder,
                             SpacesInNames::Refused) < 0) {
            return HandlerResult::Failed;
        }
        const NamedNode* node =
            LookUpNodePath(engine.layers.tree.root, path, NodeKind::Either).node;
        layer = node != nullptr ? RecordOf(*node) : nullptr;
        // A path that resolves but names no layer ends the command before arguments 1, 0 and 3 are
        // read.
        if (layer == nullptr) {
            return HandlerResult::Continue; // nothing changes, not even the tip
        }
    }
    // The tip is stored before the mode is applied, so a showing in the same call already uses the
    // new text.
    if (args.Given(1)) {
        tray.tip.assign(args.Of(1).Text());
    }
    if (args.Given(0) && args.Of(0).integer != 1) {
        RemoveTrayIcon(engine);
    }
    if (args.Given(0) && args.Of(0).integer == 1) {
        // Mode 1 without a layer path shows an empty icon buffer. A layer of the wrong size also
        // leaves it empty, after its message.
        tray.custom_icon = layer != nullptr ? IconOfLayer(engine, *layer) : std::vector<uint8_t>{};
        ShowIcon(engine, tray);
    }
    if (args.Given(3)) {
        bool failed = false;
        std::string path;
        const NamedNode* group = FindMenuGroup(engine, args.Of(3).Text(), failed);
        // By this point the tip and icon changes made above have already been applied, and a
        // failed group lookup does not undo them.
        if (failed) {
            return HandlerResult::Failed;
        }
        // A group that is not found leaves the tray popup set as it was. A failed build is only
        // logged, and the command still continues.
        if (group != nullptr && !BuildPopupSet(engine.menus->sets[kTrayMenuSet], *group)) {
            LogLine(engine, "tray icon: more than 127 menus; the tray popup is incomplete");
        }
    }
    return HandlerResult::Continue;
}

void HandleTrayEvents(Engine& engine) {
    MenuHost* host = engine.platform.menu_host;
    TrayEvent event = TrayEvent::Activate;
    // The loop drains every waiting event. Events that arrive while no icon is installed are taken
    // and dropped.
    while (host != nullptr && host->TakeTrayEvent(event)) {
        if (!engine.menus->tray.installed) {
            continue;
        }
        engine.platform.presenter.RaiseGameWindow(0);
        if (event == TrayEvent::Popup) {
            if (engine.windows[0].root_layer != nullptr) {
                // The main window's layers are invalidated before a popup is requested, so the
                // frame redraws under the menu.
                InvalidateWholeChain(*engine.windows[0].root_layer);
            }
            RequestPopup(engine, kTrayMenuSet);
        }
    }
}

} // namespace vx
