// Headless shell services.
#include "platform/headless/headless_shell.h"

#include <cstdio>

#include "layers/pixel_buffer.h"
#include "platform/headless/headless_platform.h"

namespace vx::platform::headless {

namespace {

// The buttons of a box from the left, with the answer each gives.
std::vector<DialogAnswer> ButtonsOf(DialogButtons buttons) {
    // Index 0 is the leftmost button; ShowDialog picks from this list with a button number counted
    // from 1.
    switch (buttons) {
    case DialogButtons::Ok:
        return {DialogAnswer::Ok};
    case DialogButtons::OkCancel:
        return {DialogAnswer::Ok, DialogAnswer::Cancel};
    case DialogButtons::YesNo:
        return {DialogAnswer::Yes, DialogAnswer::No};
    case DialogButtons::YesNoCancel:
        return {DialogAnswer::Yes, DialogAnswer::No, DialogAnswer::Cancel};
    }
    // Reached only for a value outside the four enumerators. A lone Ok keeps the list non-empty,
    // so ShowDialog can always fall back to index 0.
    return {DialogAnswer::Ok};
}

// At most `max_bytes` bytes (0: all), never ending inside a double-byte character.
std::string CutToLength(const std::string& text, int32_t max_bytes) {
    if (max_bytes <= 0) {
        return text;
    }
    std::size_t end = 0;
    // Walks whole characters and stops before any character that would pass the limit. Example
    // with max 3 and the bytes "A", a two-byte character, then "B": A gives end 1, the pair gives
    // end 3, and B would need 4, so three bytes are kept. With max 2 the pair would need 3, so
    // only "A" is kept.
    while (end < text.size()) {
        // A lead byte in the last position has no trail byte, so it counts as a single byte.
        const bool pair =
            IsSjisLeadByte(static_cast<unsigned char>(text[end])) && end + 1 < text.size();
        const std::size_t step = pair ? 2 : 1;
        if (end + step > static_cast<std::size_t>(max_bytes)) {
            break;
        }
        end += step;
    }
    return text.substr(0, end);
}

} // namespace

void HeadlessShell::Log(const std::string& line) const {
    if (!m_desktop.quiet) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

Status HeadlessShell::SetClipboardText(const SjisText& text) {
    clipboard = text;
    return Status::Ok;
}

// The call is counted and its spec stored before the answer is chosen, so tests can inspect every
// box.
DialogAnswer HeadlessShell::ShowDialog(const DialogSpec& spec) {
    ++dialog_count;
    last_dialog = spec;
    std::string line = m_desktop.Utf8FromCp932(spec.text.bytes);
    // Line breaks become blanks so the log entry stays on one line. UTF-8 multi-byte sequences
    // never contain these two bytes.
    for (char& c : line) {
        c = c == '\n' || c == '\r' ? ' ' : c;
    }
    Log("dialog [" + m_desktop.Utf8FromCp932(spec.caption.bytes) + "]: " + line);
    const std::vector<DialogAnswer> buttons = ButtonsOf(spec.buttons);
    int32_t pressed = spec.default_button;
    if (int32_t scripted = 0; m_input.TakeDialogButton(scripted)) {
        pressed = scripted;
    }
    // A scripted or default number with no matching button falls back to the leftmost one. For
    // example, "answer 3" on a YesNo box gives 3 > 2, so the box answers Yes.
    if (pressed < 1 || pressed > static_cast<int32_t>(buttons.size())) {
        pressed = 1;
    }
    return buttons[static_cast<std::size_t>(pressed - 1)];
}

std::optional<SjisText> HeadlessShell::ShowInputDialog(const InputDialogSpec& spec) {
    ++input_dialog_count;
    last_input_dialog = spec;
    Log("input dialog [" + m_desktop.Utf8FromCp932(spec.caption.bytes) +
        "]: " + m_desktop.Utf8FromCp932(spec.prompt.bytes));
    std::string answer = spec.initial.bytes;
    if (std::string scripted; m_input.TakeDialogText(scripted)) {
        // The script's UTF-8 text is converted before cutting, so `max_length` counts code page
        // 932 bytes. The initial text is already in that encoding.
        answer = m_desktop.Cp932FromUtf8(scripted);
    }
    // Always returns a value, so a headless input dialog is never cancelled.
    return SjisText(CutToLength(answer, spec.max_length));
}

void HeadlessShell::ShowCursor(bool shown) {
    ++(shown ? cursor_show_calls : cursor_hide_calls);
    cursor_shown = shown;
}

void HeadlessShell::SetCursorShape(CursorShape shape) {
    cursor_shape = shape;
    // Choosing a shape ends any picture cursor.
    custom_cursor = false;
}

Status HeadlessShell::SetCursorPicture(const PixelBuffer& picture, int32_t hot_x, int32_t hot_y) {
    // On refusal the previous cursor state is left untouched. Only the size and hot spot are kept,
    // never the pixels.
    if (refuse_cursor_pictures || picture.width <= 0 || picture.height <= 0) {
        return Status::IoFailure;
    }
    custom_cursor = true;
    cursor_width = picture.width;
    cursor_height = picture.height;
    cursor_hot_x = hot_x;
    cursor_hot_y = hot_y;
    return Status::Ok;
}

void HeadlessShell::WarpCursor(int32_t slot, int32_t x, int32_t y) {
    m_input.WarpCursor(slot, x, y);
}

std::string HeadlessShell::RegistryFilePath() {
    return registry_file.empty() ? RegistryStorePath() : registry_file;
}

Status HeadlessShell::OpenFile(const std::string& path, const std::vector<std::string>& args,
                               ProgramWait wait) {
    // Only executables reach the POSIX shell. Any other path is recorded without checking that it
    // exists.
    if (IsExecutableFile(path)) {
        return PosixShell::OpenFile(path, args, wait);
    }
    opened_files.push_back(path);
    return Status::Ok;
}

} // namespace vx::platform::headless
