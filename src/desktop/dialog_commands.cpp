// The clipboard and dialog commands: CLIPBOARD_SET, CLIPBOARD_GET and MESSAGE_BOX.
#include "desktop/dialog_commands.h"

#include "core/engine.h"
#include "desktop/cursor.h"
#include "desktop/input_dialog_view.h"
#include "platform/shell_services.h"
#include "script/arguments.h"
#include "script/number_answer.h"

namespace vx {

namespace {

// Command codes handed to FetchArguments so it reads each command's own argument layout; they
// match the numbers beside the declarations in the header.
constexpr uint8_t kClipboardSetCode = 5;
constexpr uint8_t kClipboardGetCode = 6;
constexpr uint8_t kMessageBoxCode = 10;

// At most this many bytes of clipboard text are examined by ClipboardTextForScript, so dropped
// control bytes only ever make the stored text shorter.
constexpr std::size_t kClipboardReadBytes = 1024;

// MESSAGE_BOX argument ids.
enum MessageBoxArg : int32_t {
    // Each id is a slot in MESSAGE_BOX's argument list; the gaps between them are slots this file
    // never reads.
    kCaption = 0,
    kText = 1,
    kInitialInput = 9,
    kInputTarget = 10,
    kResult = 11,
    kOkCancel = 13,
    kYesNo = 14,
    kYesNoCancel = 15,
    kInputDialog = 16,
    kMaxLength = 17,
    kDefaultButton = 18,
    kIcon = 19,
};

// An absent argument becomes empty text, so the dialog shows an empty caption or prompt instead of
// failing.
SjisText TextArgument(const CommandArgs& args, int32_t id) {
    return SjisText(args.Given(id) ? args.Of(id).Text() : std::string_view());
}

DialogButtons ButtonsOf(const CommandArgs& args) {
    // Checked widest first: when several button flags are given, Yes/No/Cancel wins over Yes/No,
    // which wins over OK/Cancel; with none the dialog has a single OK button.
    if (args.Given(kYesNoCancel)) {
        return DialogButtons::YesNoCancel;
    }
    if (args.Given(kYesNo)) {
        return DialogButtons::YesNo;
    }
    if (args.Given(kOkCancel)) {
        return DialogButtons::OkCancel;
    }
    return DialogButtons::Ok;
}

DialogIcon IconOf(int64_t icon) {
    // Any icon number outside 1..4, including the 0 used when the argument is absent, shows no
    // icon.
    switch (icon) {
    case 1:
        return DialogIcon::Information;
    case 2:
        return DialogIcon::Question;
    case 3:
        return DialogIcon::Warning;
    case 4:
        return DialogIcon::Error;
    default:
        return DialogIcon::None;
    }
}

// The number a script receives: 1 for OK or Yes, then 2 and 3 for the buttons to the right.
int64_t ResultNumber(DialogButtons buttons, DialogAnswer answer) {
    // Cancel's number depends on the layout: beside Yes and No it is the third button (3), beside
    // OK the second (2).
    const bool yes_no = buttons == DialogButtons::YesNo || buttons == DialogButtons::YesNoCancel;
    switch (answer) {
    case DialogAnswer::Ok:
    case DialogAnswer::Yes:
        return 1;
    case DialogAnswer::No:
        return 2;
    case DialogAnswer::Cancel:
        return yes_no ? 3 : 2;
    }
    // Reached only for an answer value outside the enumerators; it counts as the first button.
    return 1;
}

// A number into the result variable when it is an integer or a real one.
Status StoreResult(Engine& engine, int64_t value) {
    // No result argument means the script does not want the answer; that is not a failure.
    if (!engine.args.Given(kResult)) {
        return Status::Ok;
    }
    const ArgumentSlot& target = engine.args.Of(kResult);
    const VariableRecord* record = FindVariable(engine.variables, target.variable);
    // A result variable that does not exist, or holds text, is skipped without failing, so only
    // numeric variables receive the answer.
    if (record == nullptr ||
        (record->type != VariableKind::Integer && record->type != VariableKind::Float)) {
        return Status::Ok;
    }
    return StoreNumberAnswer(engine, target, value);
}

HandlerResult InputDialog(Engine& engine, ShellServices& shell) {
    const CommandArgs& args = engine.args;
    // A hidden cursor is shown before the modal call, and the change is applied now rather than
    // next frame, because the dialog blocks until answered.
    ShowCursorNow(engine);
    ApplyPendingCursorChange(engine);
    InputDialogSpec spec;
    spec.caption = TextArgument(args, kCaption);
    spec.prompt = TextArgument(args, kText);
    spec.initial = TextArgument(args, kInitialInput);
    // Clamped to 0..kMaxTextBytes, so a negative request becomes 0 and an oversized one becomes
    // the bound.
    spec.max_length =
        static_cast<int32_t>(std::clamp<int64_t>(args.IntegerOr(kMaxLength, 0), 0, kMaxTextBytes));
    // The shell calls this to repaint; it holds the engine by reference and its own copy of the
    // prompt bytes, and is used only while ShowInputDialog blocks in this call.
    spec.paint = [&engine, prompt = spec.prompt.bytes](const InputDialogView& view,
                                                       PixelBuffer& picture) {
        DrawInputDialog(engine, prompt, view, picture);
    };
    // The pause flag is set only around the modal call and cleared as soon as it returns, whatever
    // the outcome.
    engine.state.paused_by_dialog = true;
    const std::optional<SjisText> input = shell.ShowInputDialog(spec);
    engine.state.paused_by_dialog = false;
    // An empty result means the dialog could not be shown; the result variable and the input
    // variable are then left as they were.
    if (!input) {
        LogLine(engine, "MESSAGE_BOX: the input dialog could not be shown");
        return HandlerResult::Failed;
    }
    // The input dialog has only an OK button, so a shown dialog always reports 1.
    if (StoreResult(engine, 1) != Status::Ok) {
        return HandlerResult::Failed;
    }
    if (args.Given(kInputTarget)) {
        const ArgumentSlot& target = args.Of(kInputTarget);
        // The typed text is cut to at most kMaxTextBytes bytes before it reaches the variable.
        const std::string_view text = std::string_view(input->bytes).substr(0, kMaxTextBytes);
        if (StoreText(engine, target.variable, target.element, text) != Status::Ok) {
            return HandlerResult::Failed;
        }
    }
    return HandlerResult::Continue;
}

HandlerResult MessageBox(Engine& engine, ShellServices& shell) {
    const CommandArgs& args = engine.args;
    DialogSpec spec;
    spec.caption = TextArgument(args, kCaption);
    spec.text = TextArgument(args, kText);
    spec.buttons = ButtonsOf(args);
    const int64_t default_button = args.IntegerOr(kDefaultButton, 1);
    // Only 2 and 3 are honoured; any other value, such as 0 or 7, selects the first button.
    spec.default_button =
        default_button == 2 || default_button == 3 ? static_cast<int32_t>(default_button) : 1;
    spec.icon = IconOf(args.IntegerOr(kIcon, 0));
    // As with the input dialog, the cursor is shown and applied before the modal call.
    ShowCursorNow(engine);
    ApplyPendingCursorChange(engine);
    engine.state.paused_by_dialog = true;
    const DialogAnswer answer = shell.ShowDialog(spec);
    engine.state.paused_by_dialog = false;
    // The answer is mapped through the button layout first; a store that fails fails the command.
    return StoreResult(engine, ResultNumber(spec.buttons, answer)) == Status::Ok
               ? HandlerResult::Continue
               : HandlerResult::Failed;
}

} // namespace

std::string ClipboardTextForScript(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    // Stops at the end of the text or once 1024 input bytes have been consumed.
    while (i < text.size() && i < kClipboardReadBytes) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A lead byte with a byte after it is copied together with it, even when the pair starts
        // at the last byte allowed, so the output can reach 1025 bytes; a lead byte at the very
        // end of the text falls through and is kept alone.
        if (IsSjisLeadByte(byte) && i + 1 < text.size()) {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        // Bytes 0..31 are dropped, so a multi-line clipboard text arrives as one line: "a\r\nb"
        // becomes "ab".
        if (byte >= 32) {
            out.push_back(static_cast<char>(byte));
        }
        ++i;
    }
    return out;
}

HandlerResult CmdClipboardSet(Engine& engine) {
    if (FetchArguments(engine, kClipboardSetCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    // Both the target and the text must be given; otherwise the command does nothing and
    // continues.
    if (!args.Given(0) || !args.Given(1)) {
        return HandlerResult::Continue;
    }
    ShellServices* shell = engine.platform.shell;
    // A missing shell or a refused write is only logged; the script carries on.
    if (shell == nullptr || shell->SetClipboardText(SjisText(args.Of(1).Text())) != Status::Ok) {
        LogLine(engine, "CLIPBOARD_SET: the clipboard did not take the text");
    }
    return HandlerResult::Continue;
}

HandlerResult CmdClipboardGet(Engine& engine) {
    if (FetchArguments(engine, kClipboardGetCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    // Without the first argument the clipboard is not read at all.
    if (!args.Given(0)) {
        return HandlerResult::Continue;
    }
    ShellServices* shell = engine.platform.shell;
    const std::optional<SjisText> text = shell != nullptr ? shell->ClipboardText() : std::nullopt;
    if (!text) {
        return HandlerResult::Failed; // no text on the clipboard; nothing is reported
    }
    // The clipboard is read before this check, so an empty clipboard fails the command even when
    // no target variable is given.
    if (!args.Given(1)) {
        return HandlerResult::Continue;
    }
    const ArgumentSlot& target = args.Of(1);
    // The text is filtered and cut by ClipboardTextForScript before it is stored.
    return StoreText(engine, target.variable, target.element,
                     ClipboardTextForScript(text->bytes)) == Status::Ok
               ? HandlerResult::Continue
               : HandlerResult::Failed;
}

HandlerResult CmdMessageBox(Engine& engine) {
    if (FetchArguments(engine, kMessageBoxCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    ShellServices* shell = engine.platform.shell;
    // Without shell services neither dialog is shown and the result variable is untouched; the
    // script continues.
    if (shell == nullptr) {
        LogLine(engine, "MESSAGE_BOX: this backend shows no dialogs");
        return HandlerResult::Continue;
    }
    // The input-dialog argument takes precedence; the button flags, default button and icon are
    // then not read.
    if (engine.args.Given(kInputDialog)) {
        return InputDialog(engine, *shell);
    }
    return MessageBox(engine, *shell);
}

} // namespace vx
