// The Flash player window commands and their stand-in state.
#include "desktop/flash_commands.h"

#include "core/engine.h"
#include "desktop/menu_system.h"
#include "layers/layer_commands.h"
#include "script/arguments.h"
#include "storage/file_loader.h"

namespace vx {

namespace {

// Command codes handed to FetchArguments so it reads each command's own argument layout.
constexpr uint8_t kFlashCode = 17;
constexpr uint8_t kFlashCloseCode = 18;
constexpr uint8_t kFlashGetCode = 19;
// Converted from UTF-8 to the engine's code page when it is shown.
constexpr const char* kPlayerMissingText =
    "Flash プレーヤーがないため、Flash ムービーを再生できません。";

// A movie name as the player state keeps it: ASCII letters lowered and "/" turned into "\",
// the two bytes of a double-byte character left alone.
std::string FlashFileName(std::string_view name) {
    // Trail bytes are stepped over so only a one-byte '/' is replaced: "Movies/Intro.SWF" becomes
    // "movies\intro.swf".
    std::string out = LowerAsciiSjis(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (IsSjisLeadByte(static_cast<unsigned char>(out[i])) && i + 1 < out.size()) {
            ++i;
        } else if (out[i] == '/') {
            out[i] = '\\';
        }
    }
    return out;
}

// RelativeUpdate applies the slot's assignment operator to the current value, so a script can set
// a coordinate or adjust the one kept from the last call; an absent slot leaves the field as it
// was.
void UpdateCoordinate(const CommandArgs& args, int32_t id, int32_t& field) {
    if (args.Given(id)) {
        const ArgumentSlot& slot = args.Of(id);
        field = static_cast<int32_t>(
            RelativeUpdate(field, slot.assign_operator, slot.integer, PropertyBounds{}));
    }
}

// The player window of a play request. There is no player to host in it: the message that
// says so is shown once per run.
void OpenPlayerWindow(Engine& engine, FlashState& flash) {
    // CloseFlashPlayer resets the window state before the window is marked open again.
    if (flash.window) {
        CloseFlashPlayer(engine); // one player at a time: the old one goes first
    }
    flash.window = true;
    // The log line and the message box appear only on the first play request of a run; later
    // requests only set the state.
    if (!flash.unavailable_shown) {
        flash.unavailable_shown = true;
        LogLine(engine, "flash: no Flash player exists on this host; the movie is not shown");
        Desktop& desktop = engine.platform.desktop;
        desktop.ShowMessageBox(SjisText(desktop.Cp932FromUtf8(kPlayerMissingText)), SjisText{},
                               MessageBoxButtons::Ok);
    }
}

} // namespace

HandlerResult CmdFlash(Engine& engine) {
    if (FetchArguments(engine, kFlashCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    FlashState& flash = engine.menus->flash;
    // Coordinates are updated before any name is read, so a call without a name moves or resizes
    // the current rectangle.
    UpdateCoordinate(args, 2, flash.x);
    UpdateCoordinate(args, 3, flash.y);
    UpdateCoordinate(args, 4, flash.width);
    UpdateCoordinate(args, 5, flash.height);
    // A new name resets every coordinate this call did not give: position to 0,0 and size to the
    // main window's design size, e.g. 640 x 480 for a 640 x 480 design.
    if (args.Given(0)) {
        const std::string name = FlashFileName(args.Of(0).Text());
        if (!args.Given(2)) {
            flash.x = 0;
        }
        if (!args.Given(3)) {
            flash.y = 0;
        }
        if (!args.Given(4)) {
            flash.width = engine.windows[0].design_width;
        }
        if (!args.Given(5)) {
            flash.height = engine.windows[0].design_height;
        }
        // The game folder is searched with the UTF-8 host name; when nothing is found the error is
        // fatal and the name stays unchanged, though the coordinates reset above are kept.
        const std::string host_name = engine.platform.desktop.Utf8FromCp932(name);
        if (FindOnDisk(engine.paths.game_folder, host_name).empty()) {
            ReportError(engine, ErrorCode::FileMissing, Severity::Fatal, {SjisText(name)},
                        "flash movie " + host_name + " does not exist");
            return HandlerResult::Failed;
        }
        flash.file_name = name;
        // A newly named movie counts as not playing until a play request arrives.
        flash.active = false;
    }
    // Only argument 1 equal to 1 starts playback; any other value, or none, just keeps the state
    // set above.
    if (args.IntegerOr(1, 0) != 1) {
        return HandlerResult::Continue;
    }
    OpenPlayerWindow(engine, flash);
    flash.frame_count = 0; // no control reports a frame count
    // Argument 6 is kept for FLASH_GET selector 7, which reads it only while the player is active.
    flash.user_value = static_cast<int32_t>(args.IntegerOr(6, 0));
    flash.active = true;
    return HandlerResult::Continue;
}

void CloseFlashPlayer(Engine& engine) {
    FlashState& flash = engine.menus->flash;
    // The counter never goes below zero.
    if (flash.control_count > 0) {
        --flash.control_count;
    }
    // Every field a play request sets returns to its empty value; the rectangle is kept for the
    // next play request.
    flash.window = false;
    flash.file_name.clear();
    flash.active = false;
    flash.user_value = 0;
    flash.frame_count = 0;
}

HandlerResult CmdFlashClose(Engine& engine) {
    if (FetchArguments(engine, kFlashCloseCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    CloseFlashPlayer(engine);
    return HandlerResult::Continue;
}

HandlerResult CmdFlashGet(Engine& engine) {
    if (FetchArguments(engine, kFlashGetCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    const FlashState& flash = engine.menus->flash;
    int32_t selector = -1;
    // The lowest given id in 0..8 is the selector; any other given ids are ignored.
    for (int32_t id = 0; id <= 8 && selector < 0; ++id) {
        if (args.Given(id)) {
            selector = id;
        }
    }
    // Without a selector, or without the target variable in slot 9, nothing is stored.
    if (selector < 0 || !args.Given(9)) {
        return HandlerResult::Continue;
    }
    int64_t value = 0; // 0 playing, 1 the movie's variable, 6 the frame: no control answers
    switch (selector) {
    case 2:
        value = flash.x;
        break;
    case 3:
        value = flash.y;
        break;
    case 4:
        value = flash.width;
        break;
    case 5:
        value = flash.height;
        break;
    case 7:
        // Both values read 0 before playback starts and after the player is closed.
        value = flash.active ? flash.user_value : 0;
        break;
    case 8:
        value = flash.active ? flash.frame_count : 0;
        break;
    default:
        break;
    }
    const ArgumentSlot& target = args.Of(9);
    // A store that fails fails the command.
    return StoreInteger(engine, target.variable, target.element, value) == Status::Ok
               ? HandlerResult::Continue
               : HandlerResult::Failed;
}

} // namespace vx
