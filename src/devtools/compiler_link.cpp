// The engine's side of the compiler link.
#include "devtools/compiler_link.h"

#include <span>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/error_report.h"
#include "core/startup.h"
#include "devtools/compiler_link_state.h"
#include "devtools/link_protocol.h"
#include "platform/compiler_link_host.h"
#include "storage/file_loader.h"

namespace vx {

namespace {

// Fixed message box texts: the first is used when the shared blocks cannot be created or filled or
// the file block is too large, the second only when the compiler process cannot be started.
constexpr const char* kNoCommunication = "VELOMAコンパイラとデータ通信が出来ませんでした。";
constexpr const char* kCannotStart = "VELOMAコンパイラを起動できませんでした。";
// The poll interval of WaitForCompiler, and also the single pause right after the compiler starts.
constexpr uint32_t kPollMs = 10;

// The English detail goes only to the log. The box shows just the fixed text, converted from UTF-8
// to CP932, with an empty caption and one OK button.
void ShowLinkMessage(Engine& engine, const char* utf8, const std::string& detail) {
    LogLine(engine, "compiler link: " + detail);
    Desktop& desktop = engine.platform.desktop;
    desktop.ShowMessageBox(SjisText(desktop.Cp932FromUtf8(utf8)), SjisText{},
                           MessageBoxButtons::Ok);
}

// Waits for the compiler, polling every 10 ms, until `done` holds. The files-ready flag is
// read before the process state so that a compiler that announces and ends at once is not
// taken for one that failed.
enum class WaitEnd : uint8_t {
    Done,
    Ended,
    TimedOut,
    Interrupted,
};

// The timeout counts from `started_ms`, the compiler's start, so both waits of one link share one
// budget. With --link-timeout 5000 and the files announced after 3000 ms, the second wait has
// about 2000 ms left. With no timeout, only `done`, the compiler's end or a quit request ends the
// loop.
template <typename Done>
WaitEnd WaitForCompiler(Engine& engine, CompilerLinkHost& host, CompilerProcess& compiler,
                        uint64_t started_ms, Done done) {
    const std::optional<uint64_t> timeout = engine.compiler_link->timeout_ms;
    while (true) {
        if (done()) {
            return WaitEnd::Done;
        }
        if (compiler.Ended()) {
            return WaitEnd::Ended;
        }
        if (host.QuitRequested()) {
            return WaitEnd::Interrupted;
        }
        if (timeout && host.MonotonicMs() - started_ms >= *timeout) {
            return WaitEnd::TimedOut;
        }
        host.SleepMs(kPollMs);
    }
}

// The compiler's own report of a failed compile, shown as the engine shows its errors: the
// dialog (once per run) with the first lines, and for the author an edit button that opens
// the first failing script at its line. The text is on stderr already.
void ShowCompileErrors(Engine& engine, const std::string& output) {
    ErrorState& errors = engine.errors;
    // Empty output shows nothing. The flag is shared with the engine's other error dialogs, so
    // this dialog is skipped once any error dialog has appeared.
    if (output.empty() || errors.dialog_shown) {
        return;
    }
    errors.dialog_shown = true;
    std::string path;
    int32_t line = 1;
    // `line` stays 1 when no place is found. A found path has at least one character because the
    // parser needs a colon past the first character, so `front()` needs no empty check. A path not
    // starting with '/' is taken as relative to the game folder.
    const bool located = FindCompileErrorPlace(output, path, line);
    if (located && path.front() != '/') {
        path = engine.paths.game_folder + path;
    }
    // Whole lines up to a length that stays within the dialog's limit in either encoding.
    constexpr std::size_t kShownBytes = 1500;
    // Appends whole lines while the total stays within 1500 bytes, and puts "..." in place of the
    // first line that would pass it. Example: lines of 1000 and 600 bytes give the first line and
    // "..."; a first line over 1500 bytes gives only "...".
    std::string shown;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        end = end == std::string::npos ? output.size() : end + 1;
        if (shown.size() + (end - start) > kShownBytes) {
            shown += "...\n";
            break;
        }
        shown.append(output, start, end - start);
        start = end;
    }
    Desktop& desktop = engine.platform.desktop;
    ErrorDialogSpec dialog;
    dialog.message = SjisText(desktop.Cp932FromUtf8(shown));
    dialog.caption = SjisText(std::string("vxc"));
    dialog.edit_button = true; // the data comes from the author's sources
    // The edit button always appears for compile errors but is enabled only when a file and line
    // were found.
    dialog.edit_enabled = located;
    LogLine(engine, located ? "compiler link: compile errors shown, the first in " + path +
                                  " at line " + std::to_string(line)
                            : std::string("compiler link: compile errors shown"));
    if (desktop.ShowErrorDialog(dialog) == ErrorDialogChoice::Edit && located) {
        if (desktop.OpenInEditor(path, line) == Status::Ok) {
            LogLine(engine, "compiler link: " + path + " opened in the editor");
        } else {
            LogLine(engine, "no editor could be started for " + path);
        }
    }
}

// Turns a wait that did not reach `done` into the link's result. Only the timeout is reported as a
// fatal error. An early end and a quit are only logged, and for an early end the caller shows the
// compiler's output.
LinkResult WaitFailed(Engine& engine, WaitEnd end) {
    switch (end) {
    case WaitEnd::Ended:
        LogLine(engine, "compiler link: the compiler ended before announcing its files");
        return LinkResult::CompilerEnded;
    case WaitEnd::TimedOut:
        ReportErrorTextPlain(engine, ErrorCode::LibraryNotice, Severity::Fatal,
                             "compiler link: the compiler did not finish within --link-timeout "
                             "and was stopped");
        return LinkResult::TimedOut;
    case WaitEnd::Interrupted:
        LogLine(engine, "compiler link: interrupted; the compiler was stopped");
        return LinkResult::Interrupted;
    case WaitEnd::Done:
        break;
    }
    return LinkResult::Ok;
}

// Steps 6 to 10 once the compiler has announced its files: the file block, the wait for the
// compiler's end, the copy, the result and the data folder.
LinkResult TakeFiles(Engine& engine, CompilerLinkHost& host, SharedBlock& control,
                     std::unique_ptr<CompilerProcess>& compiler, uint64_t started_ms) {
    // Count and size are read only after the files-ready flag was seen. A size of 0 becomes
    // kEmptyBlockSize, so a compile with no files still gets a block. A size above
    // kMaxFileBlockSize is refused before the block is created.
    const uint32_t count = control.Load32(kFileCountOffset);
    uint32_t size = control.Load32(kBlockSizeOffset);
    size = size == 0 ? kEmptyBlockSize : size;
    if (size > kMaxFileBlockSize) {
        ShowLinkMessage(engine, kNoCommunication,
                        "the compiler announced a file block of " + std::to_string(size) +
                            " bytes, above the limit of 1 GiB");
        return LinkResult::BadData;
    }
    std::string error;
    std::unique_ptr<SharedBlock> files = host.CreateSharedBlock(kFileBlockName, size, error);
    if (!files) {
        ShowLinkMessage(engine, kNoCommunication, "cannot create the file block: " + error);
        return LinkResult::SharedMemoryFailed;
    }
    // This flag tells the compiler the file block exists. The wait that follows has a test that
    // never holds, so it succeeds only when the compiler ends; a timeout or quit fails the link.
    control.Store32(kFileBlockReadyOffset, 1);
    const WaitEnd end = WaitForCompiler(engine, host, *compiler, started_ms, [] { return false; });
    if (end != WaitEnd::Ended) {
        return WaitFailed(engine, end);
    }
    // The error output is taken before `reset` releases the process object.
    const std::string error_output = compiler->ErrorOutput();
    compiler.reset();

    std::vector<MemoryFile> memory_files;
    // With no files announced, the block is not parsed and the memory file list stays empty.
    if (count > 0) {
        std::string fault;
        if (!ReadFileBlock(std::span<const uint8_t>(files->Data(), files->Size()), count,
                           memory_files, fault)) {
            ReportErrorPlain(engine, ErrorCode::FileReadFailed, Severity::Fatal, {kFileBlockName},
                             "compiler link: " + fault);
            return LinkResult::BadData;
        }
    }
    // Result and folder are read after the compiler ended. A folder text without an end gives
    // BadData even for a failed compile, because it is checked before the result.
    const uint32_t result = control.Load32(kResultOffset);
    std::string folder;
    if (!ReadLinkFolder(std::span<const uint8_t>(control.Data(), control.Size()), folder)) {
        ReportErrorTextPlain(engine, ErrorCode::LibraryNotice, Severity::Fatal,
                             "compiler link: the data folder text has no end");
        return LinkResult::BadData;
    }
    // Any result other than 1 is a failed compile. The memory files read above are dropped and the
    // compiler's error output is shown.
    if (result != 1) {
        LogLine(engine, "compiler link: the compiler reported failure (result " +
                            std::to_string(result) + ")");
        ShowCompileErrors(engine, error_output);
        return LinkResult::CompileFailed;
    }
    // The folder must be non-empty, absolute and accepted by ChangeFolder, which makes it current.
    // The slash is added only afterwards, so "/home/a/data" is stored as "/home/a/data/".
    if (folder.empty() || folder.front() != '/' || !host.ChangeFolder(folder)) {
        ReportErrorTextPlain(engine, ErrorCode::LibraryNotice, Severity::Fatal,
                             "compiler link: the data folder \"" + folder +
                                 "\" is not an absolute folder that exists");
        return LinkResult::BadData;
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    // Engine state changes only here, on full success. Every earlier return leaves the data
    // folder, memory files and link state as they were.
    engine.paths.data_folder = folder;
    engine.files.memory_files = std::move(memory_files);
    CompilerLinkState& state = *engine.compiler_link;
    state.linked = true;
    state.file_count = count;
    state.block_size = size;
    state.data_folder = folder;
    LogLine(engine, "compiler link: " + std::to_string(engine.files.memory_files.size()) +
                        " files in memory, data folder " + folder);
    return LinkResult::Ok;
}

} // namespace

bool FindCompileErrorPlace(std::string_view output, std::string& path, int32_t& line) {
    const auto digits_to = [](std::string_view text, std::size_t from) {
        std::size_t at = from;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        return at;
    };
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        end = end == std::string_view::npos ? output.size() : end;
        const std::string_view text = output.substr(start, end - start);
        for (std::size_t colon = text.find(':'); colon != std::string_view::npos && colon > 0;
             colon = text.find(':', colon + 1)) {
            const std::size_t line_end = digits_to(text, colon + 1);
            // The line number needs 1 to 9 digits followed by a colon; `line_end - colon` is the
            // digit count plus one.
            if (line_end == colon + 1 || line_end - colon > 10 || line_end >= text.size() ||
                text[line_end] != ':') {
                continue;
            }
            const std::size_t column_end = digits_to(text, line_end + 1);
            // The column needs at least one digit followed by a colon and a space, so "a:12:3" or
            // "a:12:3:x" does not match.
            if (column_end == line_end + 1 || column_end + 1 >= text.size() ||
                text[column_end] != ':' || text[column_end + 1] != ' ') {
                continue;
            }
            int64_t number = 0;
            for (std::size_t at = colon + 1; at < line_end; ++at) {
                number = number * 10 + (text[at] - '0');
            }
            // A line number of 0 is skipped, and the search goes on with the next colon.
            if (number < 1 || number > INT32_MAX) {
                continue;
            }
            path = std::string(text.substr(0, colon));
            line = static_cast<int32_t>(number);
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Takes only F5 in a linked run, setting the restart, halt and close flags for the engine to act
// on. Any other case returns false so the key is handled as usual.
bool HandleAuthorKey(Engine& engine, int32_t virtual_key) {
    if (virtual_key != kAuthorRestartKey || !engine.compiler_link->linked) {
        return false;
    }
    LogLine(engine, "F5: restarting through the compiler link");
    engine.state.restart_on_exit = true;
    engine.state.halt = true;
    engine.state.close_requested = true;
    return true;
}

// Fills the control block with the format version and game folder before starting the compiler
// with the argument "vx", so the compiler finds both from its start. The engine tables are
// initialised while it works; then the engine waits for the files-ready flag and TakeFiles does
// the rest. Each shared block is held by a unique_ptr and released on return.
LinkResult RunCompilerLink(Engine& engine) {
    const std::string program = FindOnDisk(engine.paths.game_folder, kCompilerProgram);
    if (program.empty()) {
        ReportErrorTextPlain(engine, ErrorCode::LibraryNotice, Severity::Fatal,
                             "no compiled data (vxbin/vxcfg.vbn) and no compiler program "
                             "(system/DOVaz/DOVaz.exe) in the game folder");
        return LinkResult::ProgramMissing;
    }
    CompilerLinkHost* host = engine.platform.compiler_link;
    if (!host) {
        ShowLinkMessage(engine, kNoCommunication, "this backend has no shared memory");
        return LinkResult::SharedMemoryFailed;
    }
    std::string error;
    std::unique_ptr<SharedBlock> control =
        host->CreateSharedBlock(kControlBlockName, kControlBlockSize, error);
    if (!control) {
        ShowLinkMessage(engine, kNoCommunication, "cannot create the control block: " + error);
        return LinkResult::SharedMemoryFailed;
    }
    control->Store32(kVersionOffset, kLinkFormatVersion);
    if (!WriteLinkFolder(std::span<uint8_t>(control->Data(), control->Size()),
                         engine.paths.game_folder)) {
        ShowLinkMessage(engine, kNoCommunication, "the game folder's path is too long");
        return LinkResult::SharedMemoryFailed;
    }
    std::unique_ptr<CompilerProcess> compiler = host->StartCompiler(program, {"vx"}, error);
    if (!compiler) {
        ShowLinkMessage(engine, kCannotStart, "cannot start " + program + ": " + error);
        return LinkResult::StartFailed;
    }
    const uint64_t started_ms = host->MonotonicMs();
    host->SleepMs(kPollMs);
    InitEngineTables(engine);
    const WaitEnd announced = WaitForCompiler(engine, *host, *compiler, started_ms, [&control] {
        return control->Load32(kFilesReadyOffset) == 1;
    });
    // Only an early end shows the compiler's output; after a timeout or quit it is not shown.
    if (announced != WaitEnd::Done) {
        const LinkResult failed = WaitFailed(engine, announced);
        if (failed == LinkResult::CompilerEnded) {
            ShowCompileErrors(engine, compiler->ErrorOutput());
        }
        return failed;
    }
    return TakeFiles(engine, *host, *control, compiler, started_ms);
}

} // namespace vx
