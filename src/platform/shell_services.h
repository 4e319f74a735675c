// Clipboard, cursor, dialogs, programs and other desktop services of the host.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/sjis_text.h"
#include "core/status.h"

namespace vx {

struct PixelBuffer;

// The standard cursor shapes scripts choose by number (1 .. 13; anything else is the arrow).
enum class CursorShape : uint8_t {
    Arrow = 0,
    IBeam = 1,
    Wait = 2,
    Cross = 3,
    UpArrow = 4,
    SizeNwse = 5,
    SizeNesw = 6,
    SizeWe = 7,
    SizeNs = 8,
    SizeAll = 9,
    No = 10,
    Hand = 11,
    AppStarting = 12,
    Help = 13,
};

enum class DialogButtons : uint8_t {
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
};

enum class DialogIcon : uint8_t {
    None,
    Information,
    Question,
    Warning,
    Error,
};

// What the player pressed, with the values a message box traditionally answers.
enum class DialogAnswer : int32_t {
    Ok = 1,
    Cancel = 2,
    Yes = 6,
    No = 7,
};

// A message box: texts in the engine's encoding, the backend converts them.
struct DialogSpec {
    SjisText text;
    SjisText caption;
    DialogButtons buttons = DialogButtons::Ok;
    int32_t default_button = 1; // 1 .. 3, counted from the left
    DialogIcon icon = DialogIcon::None;
};

// A rectangle of pixels in a window or picture (the engine's drawn dialogs and menus).
struct DialogRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool Contains(int32_t px, int32_t py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
    friend bool operator==(const DialogRect&, const DialogRect&) = default;
};

// The text-input dialog's window in pixels: its size, the edit box and the OK button.
inline constexpr int32_t kInputDialogWidth = 232; // 155 x 84 dialog units at a 10-point font
inline constexpr int32_t kInputDialogHeight = 137;
inline constexpr DialogRect kInputDialogEditBox{10, 66, 212, 22};
inline constexpr DialogRect kInputDialogOkButton{76, 102, 76, 24};

// What the text-input dialog shows at one moment, in the engine's encoding.
struct InputDialogView {
    SjisText text;        // typed so far
    SjisText composition; // being composed with the input method, shown after the text
    bool ok_pressed = false;
};

// Draws the whole dialog window for a view into a picture of the dialog's size.
using InputDialogPainter = std::function<void(const InputDialogView&, PixelBuffer&)>;

// The text-input dialog: a prompt, an edit line and an OK button; it cannot be closed
// without OK.
struct InputDialogSpec {
    SjisText caption;
    SjisText prompt;
    SjisText initial;
    int32_t max_length = 0;   // bytes of the engine's encoding; 0: no limit
    InputDialogPainter paint; // set by the engine; without it a backend draws plainly
};

// How a started program is waited for.
enum class ProgramWait : uint8_t {
    NoWait,
    UntilEnd,
};

class ShellServices {
public:
    virtual ~ShellServices() = default;

    // Clipboard text in the engine's encoding. SetClipboardText answers IoFailure when the
    // host refused; ClipboardText is empty when the clipboard holds no text.
    virtual Status SetClipboardText(const SjisText& text) = 0;
    virtual std::optional<SjisText> ClipboardText() = 0;

    // A modal message box over the main window. Headless backends write it to stderr and
    // answer from the input script, else with the default button.
    virtual DialogAnswer ShowDialog(const DialogSpec& spec) = 0;
    // The modal text-input dialog. Empty when it could not be shown; headless backends answer
    // from the input script, else with the initial text.
    virtual std::optional<SjisText> ShowInputDialog(const InputDialogSpec& spec) = 0;

    // The system cursor. Show or hide it once per call (the engine keeps the count).
    virtual void ShowCursor(bool shown) = 0;
    virtual void SetCursorShape(CursorShape shape) = 0;
    // A cursor from a picture (blue, green, red, alpha bytes) with its click point.
    // IoFailure when the host could not make it; the old cursor then stays.
    virtual Status SetCursorPicture(const PixelBuffer& picture, int32_t hot_x, int32_t hot_y) = 0;
    // Moves the cursor to a point in client coordinates of a game window.
    virtual void WarpCursor(int32_t slot, int32_t x, int32_t y) = 0;

    // Keeps the screen saver and display power saving off while `off` holds.
    virtual void KeepScreenSaverOff(bool off) = 0;

    // The host path of the read-only registry store.
    virtual std::string RegistryFilePath() = 0;
    // Opens a file (host path) with the desktop's default program, or runs it when it is an
    // executable program, with extra arguments, never through a shell. IoFailure when nothing
    // could be started. With ProgramWait::UntilEnd returns after the started process ended.
    virtual Status OpenFile(const std::string& path, const std::vector<std::string>& args,
                            ProgramWait wait) = 0;
    // The program the desktop opens a file (host path) with, as an absolute host path; empty
    // when none is known.
    virtual std::string AssociatedProgram(const std::string& path) = 0;
};

} // namespace vx
