// Menus drawn over the game picture and the tray icon: what the engine asks of the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// A menu choice made outside the engine's own drawn menus: scripted input of a headless run,
// or the tray's menu shown by the desktop.
struct MenuChoice {
    enum class Kind : uint8_t {
        Identifier = 0, // `identifier`
        Path = 1,       // `path`: node names below the menu's group, "Game/Save"
        Cancel = 2,     // closes an open popup; it delivers 0
    };
    Kind kind = Kind::Identifier;
    uint32_t identifier = 0;
    std::string path; // Shift-JIS node names separated by "/"
};

// The notification-area icon as the engine wants it shown.
struct TrayIconSpec {
    std::string tip_utf8;
    std::vector<uint8_t> icon_bgra; // 16 x 16 pixels, blue green red alpha; empty: the game's
                                    // own icon
};

// What the user did with the tray icon.
enum class TrayEvent : uint8_t {
    Activate, // a left click: the game comes to the front
    Popup,    // a right click or a double click: the tray menu opens
};

// Implemented by a backend; the Platform record points at it, or holds nullptr when the
// backend has none.
class MenuHost {
public:
    virtual ~MenuHost() = default;

    // The next menu choice waiting for the engine; false when none waits. The engine asks
    // once per frame.
    virtual bool TakeMenuChoice(MenuChoice& choice) = 0;

    // True when this host can show a tray icon at all.
    virtual bool TrayAvailable() const = 0;
    // Adds the icon, or updates it when it is already shown.
    virtual void ShowTrayIcon(const TrayIconSpec& spec) = 0;
    virtual void RemoveTrayIcon() = 0;
    // The next thing the user did with the icon; false when nothing waits.
    virtual bool TakeTrayEvent(TrayEvent& event) = 0;
};

} // namespace vx
