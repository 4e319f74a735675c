// The engine's side of the compiler link.
#include "devtools/compiler_link.h"

#include <span>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/startup.h"
#include "devtools/compiler_link_state.h"
#include "devtools/link_protocol.h"
#include "platform/compiler_link_host.h"
#include "storage/file_loader.h"

namespace vx {

namespace {

constexpr const char* kNoCommunication = "VELOMAコンパイラとデータ通信が出来ませんでした。";
constexpr const char* kCannotStart = "VELOMAコンパイラを起動できませんでした。";
constexpr uint32_t kPollMs = 10;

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
    control.Store32(kFileBlockReadyOffset, 1);
    const WaitEnd end = WaitForCompiler(engine, host, *compiler, started_ms, [] { return false; });
    if (end != WaitEnd::Ended) {
        return WaitFailed(engine, end);
    }
    compiler.reset();

    std::vector<MemoryFile> memory_files;
    if (count > 0) {
        std::string fault;
        if (!ReadFileBlock(std::span<const uint8_t>(files->Data(), files->Size()), count,
                           memory_files, fault)) {
            ReportErrorPlain(engine, ErrorCode::FileReadFailed, Severity::Fatal, {kFileBlockName},
                             "compiler link: " + fault);
            return LinkResult::BadData;
        }
    }
    const uint32_t result = control.Load32(kResultOffset);
    std::string folder;
    if (!ReadLinkFolder(std::span<const uint8_t>(control.Data(), control.Size()), folder)) {
        ReportErrorTextPlain(engine, ErrorCode::LibraryNotice, Severity::Fatal,
                             "compiler link: the data folder text has no end");
        return LinkResult::BadData;
    }
    if (result != 1) {
        LogLine(engine, "compiler link: the compiler reported failure (result " +
                            std::to_string(result) + ")");
        return LinkResult::CompileFailed;
    }
    if (folder.empty() || folder.front() != '/' || !host.ChangeFolder(folder)) {
        ReportErrorTextPlain(engine, ErrorCode::LibraryNotice, Severity::Fatal,
                             "compiler link: the data folder \"" + folder +
                                 "\" is not an absolute folder that exists");
        return LinkResult::BadData;
    }
    if (folder.back() != '/') {
        folder += '/';
    }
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
    if (announced != WaitEnd::Done) {
        return WaitFailed(engine, announced);
    }
    return TakeFiles(engine, *host, *control, compiler, started_ms);
}

} // namespace vx
