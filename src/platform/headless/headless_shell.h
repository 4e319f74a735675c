// Headless shell services: an in-process clipboard, dialogs answered by the input script,
// and a cursor that exists only as state (the engine's log records its changes).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/posix_shell.h"

namespace vx::platform::headless {

class HeadlessInput;
class HeadlessDesktop;

class HeadlessShell final : public PosixShell {
public:
    HeadlessShell(HeadlessInput& input, HeadlessDesktop& desktop)
        : m_input(input), m_desktop(desktop) {}

    // The clipboard lives in the process: what is set is read back.
    Status SetClipboardText(const SjisText& text) override;
    std::optional<SjisText> ClipboardText() override { return clipboard; }
    // Writes the message to stderr; answers with the button the input script gives for the
    // current frame, else the default button.
    DialogAnswer ShowDialog(const DialogSpec& spec) override;
    // Answers with the input script's text for the current frame (cut to the maximum
    // length), else the initial text.
    std::optional<SjisText> ShowInputDialog(const InputDialogSpec& spec) override;
    void ShowCursor(bool shown) override;
    void SetCursorShape(CursorShape shape) override;
    Status SetCursorPicture(const PixelBuffer& picture, int32_t hot_x, int32_t hot_y) override;
    void WarpCursor(int32_t slot, int32_t x, int32_t y) override;
    void KeepScreenSaverOff(bool off) override { screen_saver_off = off; }
    // `registry_file` when a test set it, else the user's store.
    std::string RegistryFilePath() override;
    // Executable programs are started; other files are only recorded in `opened_files`,
    // since a batch run must not open windows of the desktop's programs.
    Status OpenFile(const std::string& path, const std::vector<std::string>& args,
                    ProgramWait wait) override;

    std::optional<SjisText> clipboard;
    int32_t dialog_count = 0;
    DialogSpec last_dialog;
    int32_t input_dialog_count = 0;
    InputDialogSpec last_input_dialog;
    bool cursor_shown = true;
    int32_t cursor_show_calls = 0; // ShowCursor(true) calls
    int32_t cursor_hide_calls = 0; // ShowCursor(false) calls
    CursorShape cursor_shape = CursorShape::Arrow;
    bool custom_cursor = false; // the last cursor set came from a picture
    int32_t cursor_width = 0;
    int32_t cursor_height = 0;
    int32_t cursor_hot_x = 0;
    int32_t cursor_hot_y = 0;
    bool refuse_cursor_pictures = false; // tests: SetCursorPicture fails
    bool screen_saver_off = false;
    std::string registry_file;
    std::vector<std::string> opened_files;

private:
    void Log(const std::string& line) const;

    HeadlessInput& m_input;
    HeadlessDesktop& m_desktop;
};

} // namespace vx::platform::headless
