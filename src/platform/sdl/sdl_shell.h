// SDL shell services: the system clipboard, cursors, message boxes and the text-input dialog.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/posix/posix_shell.h"

struct SDL_Cursor;
struct SDL_Window;

namespace vx::platform::sdl {

class SdlPresenter;

// A message box over `owner` (may be null) with the buttons from the left, the default one
// taking Return; Escape takes Cancel, else No, else OK. Texts are UTF-8. A box that cannot be
// shown writes the message to stderr and answers with the default button.
DialogAnswer ShowSdlMessageBox(SDL_Window* owner, const std::string& title_utf8,
                               const std::string& text_utf8, DialogButtons buttons,
                               int32_t default_button, DialogIcon icon);

class SdlShell final : public PosixShell {
public:
    explicit SdlShell(SdlPresenter& presenter) : m_presenter(presenter) {}
    ~SdlShell() override;
    SdlShell(const SdlShell&) = delete;
    SdlShell& operator=(const SdlShell&) = delete;

    // Texts are converted between code page 932 and the clipboard's UTF-8.
    Status SetClipboardText(const SjisText& text) override;
    std::optional<SjisText> ClipboardText() override;
    DialogAnswer ShowDialog(const DialogSpec& spec) override;
    std::optional<SjisText> ShowInputDialog(const InputDialogSpec& spec) override;
    void ShowCursor(bool shown) override;
    void SetCursorShape(CursorShape shape) override;
    Status SetCursorPicture(const PixelBuffer& picture, int32_t hot_x, int32_t hot_y) override;
    void WarpCursor(int32_t slot, int32_t x, int32_t y) override;
    void KeepScreenSaverOff(bool off) override;

    // Frees the cursors; called before SDL shuts down.
    void Release();

private:
    SdlPresenter& m_presenter;
    std::array<SDL_Cursor*, 14> m_system_cursors{}; // made on first use
    SDL_Cursor* m_custom_cursor = nullptr;
};

} // namespace vx::platform::sdl
