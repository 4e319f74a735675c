// Numbered error reports.
#include "core/error_report.h"

#include <cstdio>
#include <string>

#include "core/engine.h"
#include "storage/file_loader.h"

namespace vx {

namespace {

// The text is UTF-8 and is converted to CP932 each time it is looked up.
struct BuiltInText {
    ErrorCode code;
    const char* utf8;
};

// These texts always win over the game's error-text file.
constexpr BuiltInText kBuiltInTexts[] = {
    {ErrorCode::OutOfMemory, "メモリ不足です。"},
    {ErrorCode::FileReadFailed, "[%s]ファイルを\n読み込めませんでした。"},
    {ErrorCode::FileOutOfMemory, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。"},
    {ErrorCode::FileMissing, "[%s]ファイルが\n存在しません。"},
    {ErrorCode::PackEntryDamaged,
     "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s"},
    {ErrorCode::FolderCountTooLarge, "フォルダの数が多すぎます。"},
    {ErrorCode::FolderTooDeep, "フォルダの階層が深すぎます。"},
    {ErrorCode::PackVersionMismatch, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]"},
    {ErrorCode::PackCountTooLarge, "パックファイルを同時に扱えるのは %d 個までです。"},
    {ErrorCode::PackEntryCountTooLarge,
     "パックファイル内に含まれるファイルが、合計 %d 個を超えました。"},
    {ErrorCode::PackEntryDuplicate, "パックファイル内のファイル\n[%s]が\n重複しています。"},
    {ErrorCode::ExpandOutOfMemory, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {ErrorCode::ExpandBufferTooSmall,
     "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {ErrorCode::PackOpenFailed, "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。"},
};

constexpr const char* kFallbackText = "[内部エラー]\n\nエラー文字列の指定ミスです。\n"
                                      "システム開発者までお問い合わせください。";
// FormatMessage fills the two conversions with the script's name and the line number.
constexpr const char* kLocationHeader = "[対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n";
constexpr const char* kDialogCaption = "エラー";

enum class Layout : uint8_t {
    WithLocation,
    Plain,
};

std::string Cp932(Engine& engine, const char* utf8) {
    return engine.platform.desktop.Cp932FromUtf8(utf8);
}

// x, X and u print only the low 32 bits as unsigned, so -1 gives ffffffff or 4294967295; d, i and
// o all fall to the default and print the full signed 64-bit value in decimal.
void AppendNumber(std::string& out, char conversion, int64_t value) {
    char buffer[32];
    const auto as_unsigned = static_cast<unsigned long long>(static_cast<uint32_t>(value));
    switch (conversion) {
    case 'x':
        std::snprintf(buffer, sizeof buffer, "%llx", as_unsigned);
        break;
    case 'X':
        std::snprintf(buffer, sizeof buffer, "%llX", as_unsigned);
        break;
    case 'u':
        std::snprintf(buffer, sizeof buffer, "%llu", as_unsigned);
        break;
    default:
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
        break;
    }
    out += buffer;
}

// Keeps the message within the dialog's limit once every line feed has become a carriage
// return and line feed; a double-byte character is never split.
void CutMessage(std::string& message) {
    // keep counts source bytes and shown counts bytes once each '\n' has become "\r\n", so a line
    // feed costs one kept byte but two shown bytes. A lead byte in the last position fails keep +
    // step <= size and is dropped.
    std::size_t keep = 0;
    std::size_t shown = 0;
    while (keep < message.size()) {
        const char c = message[keep];
        const std::size_t step = IsSjisLeadByte(static_cast<unsigned char>(c)) ? 2 : 1;
        const std::size_t shown_step = c == '\n' ? 2 : step;
        if (shown + shown_step > kMaxMessageBytes || keep + step > message.size()) {
            break;
        }
        keep += step;
        shown += shown_step;
    }
    message.resize(keep);
}

// The script's host path: the data folder plus its name, "\" turned into "/", each
// component matched without regard to ASCII case.
void OpenScriptInEditor(Engine& engine, const SjisText& script, int32_t line) {
    std::string relative = engine.platform.desktop.Utf8FromCp932(script.bytes);
    for (char& c : relative) {
        c = c == '\\' ? '/' : c;
    }
    // An empty result means no case-insensitive match was found; the unmatched path is then handed
    // to the editor as written.
    std::string path = FindOnDisk(engine.paths.data_folder, relative);
    if (path.empty()) {
        path = engine.paths.data_folder + relative;
    }
    if (engine.platform.desktop.OpenInEditor(path, line) != Status::Ok) {
        LogLine(engine, "no editor could be started for " + path);
    }
}

// Steps run in a fixed order: look up the text, prepend the location header when one is found,
// format, cut to the dialog limit, record the last_* fields, raise halt for a fatal report, write
// one line to stderr and the log, then show a dialog only if none has been shown before.
void Report(Engine& engine, ErrorCode code, Severity severity, Layout layout, bool formatted,
            std::span<const MessageArg> args, std::string_view detail) {
    ErrorState& errors = engine.errors;
    const std::string text = LookUpErrorText(engine, code);
    SjisText script;
    int32_t script_line = 1;
    // Needs both the WithLocation layout and an installed location source that returns true;
    // otherwise script_line keeps 1.
    const bool located = layout == Layout::WithLocation && errors.location_source != nullptr &&
                         errors.location_source(engine, script, script_line);
    std::string message;
    if (located) {
        const MessageArg where[] = {MessageArg(script), MessageArg(int64_t{script_line})};
        // The header is converted to CP932 so that it joins the CP932 error text in a single
        // encoding.
        message = FormatMessage(Cp932(engine, kLocationHeader), where);
    }
    // Unformatted texts are used as they are, so any % sequences in them stay visible.
    message += formatted ? FormatMessage(text, args) : text;
    // The cut comes after the header is added, so the header counts toward the limit.
    CutMessage(message);
    errors.last_code = static_cast<uint32_t>(code);
    errors.last_has_location = located;
    errors.last_script = located ? script : SjisText{};
    errors.last_line = located ? script_line : 1;
    ++errors.report_count;
    if (severity == Severity::Fatal) {
        // halt is only ever set here, never cleared.
        engine.state.halt = true;
        errors.fatal_reported = true;
    }

    // Converted to UTF-8 with every line break turned into a space, so each report is exactly one
    // line on stderr and in the log.
    std::string line = engine.platform.desktop.Utf8FromCp932(message);
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    std::fprintf(stderr, "error %06u: %s\n", static_cast<unsigned>(code), line.c_str());
    if (!detail.empty()) {
        std::fprintf(stderr, "  (%.*s)\n", static_cast<int>(detail.size()), detail.data());
    }
    std::fflush(stderr);
    std::string log_line = "error " + std::to_string(static_cast<uint32_t>(code)) + ": " + line;
    if (!detail.empty()) {
        log_line += " (" + std::string(detail) + ")";
    }
    LogLine(engine, log_line);

    // dialog_shown is never cleared here, so only the first report of the run gets a dialog; later
    // ones reach only stderr and the log.
    if (errors.dialog_shown) {
        return;
    }
    errors.dialog_shown = true;
    ErrorDialogSpec dialog;
    dialog.message = SjisText(message);
    dialog.caption = SjisText(Cp932(engine, kDialogCaption));
    dialog.edit_button = engine.config.debug;
    dialog.edit_enabled = errors.last_has_location;
    // Choosing Edit has effect only when the button was offered (debug configuration) and a
    // location is known.
    if (engine.platform.desktop.ShowErrorDialog(dialog) == ErrorDialogChoice::Edit &&
        dialog.edit_button && dialog.edit_enabled) {
        OpenScriptInEditor(engine, errors.last_script, errors.last_line);
    }
}

} // namespace

// Entries beyond kMaxErrorTexts are dropped from the end, keeping the file's order; lookup takes
// the first match, so the earlier of two duplicates wins.
void SetErrorTexts(ErrorState& errors, std::vector<std::pair<uint32_t, std::string>> texts) {
    if (texts.size() > kMaxErrorTexts) {
        texts.resize(kMaxErrorTexts);
    }
    errors.texts = std::move(texts);
}

// Lookup order is the built-in texts, then the game's texts, then the fallback; every result is
// CP932.
std::string LookUpErrorText(const Engine& engine, ErrorCode code) {
    auto& desktop = engine.platform.desktop;
    for (const BuiltInText& entry : kBuiltInTexts) {
        if (entry.code == code) {
            return desktop.Cp932FromUtf8(entry.utf8);
        }
    }
    for (const auto& [number, text] : engine.errors.texts) {
        if (number == static_cast<uint32_t>(code)) {
            return text;
        }
    }
    return desktop.Cp932FromUtf8(kFallbackText);
}

std::string FormatMessage(std::string_view format, std::span<const MessageArg> args) {
    std::string out;
    std::size_t next_arg = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A double-byte character's trail byte is copied without being examined as a format
        // character.
        if (IsSjisLeadByte(static_cast<unsigned char>(c)) && i + 1 < format.size()) {
            out += c;
            out += format[++i];
            continue;
        }
        if (c != '%') {
            out += c;
            continue;
        }
        // Flags, width, precision and length modifiers are read and dropped.
        std::size_t end = i + 1;
        while (end < format.size() &&
               std::string_view("-+ #0123456789.hlLqjzt").find(format[end]) !=
                   std::string_view::npos) {
            ++end;
        }
        // A '%' with nothing but modifiers after it ends the output there: "50%" gives "50".
        if (end >= format.size()) {
            break;
        }
        const char conversion = format[end];
        i = end;
        if (conversion == '%') {
            out += '%';
            continue;
        }
        // An unsupported conversion is consumed and prints nothing, without using an argument.
        if (std::string_view("diouxXcs").find(conversion) == std::string_view::npos) {
            continue; // %n, %p and the floating forms have no meaning in an error text
        }
        // Conversions beyond the supplied arguments print nothing.
        if (next_arg >= args.size()) {
            continue;
        }
        const MessageArg& arg = args[next_arg++];
        // A text argument prints as text whatever the conversion; a number under %s prints as
        // signed decimal, and under %c as its low byte.
        if (arg.kind == MessageArg::Kind::Text) {
            out += arg.text;
        } else if (conversion == 'c') {
            out += static_cast<char>(arg.number);
        } else if (conversion == 's') {
            out += std::to_string(arg.number);
        } else {
            AppendNumber(out, conversion, arg.number);
        }
    }
    return out;
}

void ReportError(Engine& engine, ErrorCode code, Severity severity,
                 std::initializer_list<MessageArg> args, std::string_view detail) {
    // The four entry points differ only in whether the location is tried and whether the text is
    // formatted with arguments.
    Report(engine, code, severity, Layout::WithLocation, true, args, detail);
}

void ReportErrorPlain(Engine& engine, ErrorCode code, Severity severity,
                      std::initializer_list<MessageArg> args, std::string_view detail) {
    Report(engine, code, severity, Layout::Plain, true, args, detail);
}

void ReportErrorText(Engine& engine, ErrorCode code, Severity severity, std::string_view detail) {
    Report(engine, code, severity, Layout::WithLocation, false, {}, detail);
}

void ReportErrorTextPlain(Engine& engine, ErrorCode code, Severity severity,
                          std::string_view detail) {
    Report(engine, code, severity, Layout::Plain, false, {}, detail);
}

// The mutex stops lines from different threads from interleaving; nothing is written without an
// open log file, and each line is flushed at once.
void LogLine(Engine& engine, std::string_view line) {
    std::lock_guard guard(engine.log.lock);
    if (engine.log.file == nullptr) {
        return;
    }
    std::fwrite(line.data(), 1, line.size(), engine.log.file);
    std::fputc('\n', engine.log.file);
    std::fflush(engine.log.file);
}

} // namespace vx
