// Save slots and save files on disk.
#include "storage/save_data.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "core/engine.h"
#include "storage/file_loader.h"

namespace vx {

namespace {

// The size of the fully buffered stdio buffer that each opened save file gets, so reads of the
// header, directory and record go through memory.
constexpr std::size_t kLoadStreamBuffer = 16 * 1024;

// A save file on disk, read through a 16 KB stream buffer.
class DiskSaveFileSource final : public SaveFileSource {
public:
    // When opening fails, the errno is kept for Error(), which ReadSaveFileRecord puts into its
    // report; the object then has no file and Size() stays 0.
    explicit DiskSaveFileSource(const std::string& path) : m_file(std::fopen(path.c_str(), "rb")) {
        if (m_file == nullptr) {
            m_error = errno;
            return;
        }
        // setvbuf must come before any other operation on the stream, so it runs before the seek
        // that measures the file.
        std::setvbuf(m_file, nullptr, _IOFBF, kLoadStreamBuffer);
        // The size is taken once, at open. If seeking to the end fails, or ftell gives a negative
        // value, it stays 0 and every non-empty Read fails.
        if (std::fseek(m_file, 0, SEEK_END) == 0) {
            const long size = std::ftell(m_file);
            m_size = size < 0 ? 0 : static_cast<uint64_t>(size);
        }
    }
    ~DiskSaveFileSource() override {
        if (m_file != nullptr) {
            std::fclose(m_file);
        }
    }
    DiskSaveFileSource(const DiskSaveFileSource&) = delete;
    DiskSaveFileSource& operator=(const DiskSaveFileSource&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    int Error() const { return m_error; }
    uint64_t Size() const override { return m_size; }
    // The bounds test uses m_size - offset so that a huge offset or length cannot wrap around. A
    // short fread also counts as failure, so callers get all the requested bytes or false.
    [[nodiscard]] bool Read(uint64_t offset, std::span<uint8_t> out) override {
        if (offset > m_size || m_size - offset < out.size() ||
            std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0) {
            return false;
        }
        return std::fread(out.data(), 1, out.size(), m_file) == out.size();
    }

private:
    std::FILE* m_file;
    uint64_t m_size = 0;
    int m_error = 0;
};

// Converts a UTF-8 literal to the engine's double-byte encoding, which the desktop message box
// takes.
SjisText Cp932(Engine& engine, const char* utf8) {
    return SjisText(engine.platform.desktop.Cp932FromUtf8(utf8));
}

// Shows the text in a message box with an OK button only; used where a failure is shown to the
// player rather than reported as a script error.
void ShowMessage(Engine& engine, const char* utf8) {
    engine.platform.desktop.ShowMessageBox(Cp932(engine, utf8), SjisText(), MessageBoxButtons::Ok);
}

// The text for a failed file operation's errno: the game's file-error texts, numbered 0 to
// 36 like POSIX errno values, else the host's own text.
std::string FileErrorText(Engine& engine, int error) {
    // Example: error 2 with a non-empty texts[2] gives that game text; an error of 40, or an empty
    // entry, falls back to strerror converted from UTF-8.
    const auto& texts = engine.scripts.definitions.file_error_texts;
    if (error >= 0 && static_cast<std::size_t>(error) < texts.size() &&
        !texts[static_cast<std::size_t>(error)].empty()) {
        return texts[static_cast<std::size_t>(error)];
    }
    return engine.platform.desktop.Cp932FromUtf8(std::strerror(error));
}

// The script-facing error gets the command name, the file name, the errno number and its game
// text, while the log line gets `what` with the host's strerror text.
void ReportWriteFailure(Engine& engine, const SaveCommandNames& names, std::string_view file_name,
                        int error, const std::string& what) {
    ReportError(
        engine, ErrorCode::SaveFileWriteFailed, Severity::Fatal,
        {names.command, std::string(file_name), int32_t{error}, FileErrorText(engine, error)},
        what + ": " + std::strerror(error));
}

// Reads an existing save file whole; false with an errno when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, int& error) {
    // Opening at the end (ios::ate) lets tellg give the file size without a separate seek; when
    // the stream fails without setting errno, EIO is used.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = errno != 0 ? errno : EIO;
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = EIO;
        return false;
    }
    // A file too large to hold in memory becomes ENOMEM instead of an escaping exception, and
    // WriteSaveSlots then reports it as a write failure.
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
        return false;
    }
    // A short read, where gcount is below the size, is treated as an I/O error, so no new file is
    // composed from a partly read old one.
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (in.gcount() != size) {
        error = EIO;
        return false;
    }
    return true;
}

// Whether `name` holds a "\" as a character of its own (a second byte of a double-byte
// character may have the same value and is not a separator).
bool HasFolderSeparator(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // The byte after a lead byte is skipped unexamined. Example: a two-byte character whose
        // second byte equals '\\' is not seen as a separator.
        if (IsSjisLeadByte(byte)) {
            ++i;
        } else if (byte == '\\') {
            return true;
        }
    }
    return false;
}

} // namespace

bool CompleteSaveFileName(Engine& engine, std::string_view name, const SaveCommandNames& names,
                          std::string& out) {
    // Slashes are converted over the lowered name with the same lead-byte skipping. So "Save/a"
    // becomes "save\\a", which the separator check below refuses: a slash from a script is also a
    // folder part.
    std::string lowered = LowerAsciiSjis(name);
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        if (IsSjisLeadByte(static_cast<unsigned char>(lowered[i]))) {
            ++i;
        } else if (lowered[i] == '/') {
            lowered[i] = '\\';
        }
    }
    // The 32-byte limit applies before ".sd" is added, so a 32-byte name becomes a 35-byte file
    // name.
    if (lowered.size() > kMaxSaveFileNameBytes) {
        ReportError(engine, ErrorCode::SaveFileNameTooLong, Severity::Fatal,
                    {names.command, lowered}, "save file name longer than 32 bytes");
        return false;
    }
    if (HasFolderSeparator(lowered)) {
        ReportError(engine, ErrorCode::SaveFileNameHasFolder, Severity::Fatal,
                    {names.command, lowered}, "save file name with a folder part");
        return false;
    }
    // Example: "game" becomes "game.sd"; "GAME.SD" is lowered to "game.sd" and kept without a
    // second suffix.
    const bool has_suffix = lowered.size() >= 3 && lowered.ends_with(".sd");
    out = has_suffix ? lowered : lowered + ".sd";
    return true;
}

std::string SaveFileHostPath(Engine& engine, std::string_view file_name) {
    const std::string& folder = engine.settings.save_folder;
    // When FindOnDisk gives an empty string, the folder and the converted name are joined
    // directly, which is the path of a file still to be created.
    const std::string utf8 = engine.platform.desktop.Utf8FromCp932(file_name);
    const std::string existing = FindOnDisk(folder, utf8);
    return existing.empty() ? folder + utf8 : existing;
}

Status FillSaveSlot(Engine& engine, int64_t slot, RecordKind kind, std::span<const uint8_t> payload,
                    const SaveCommandNames& names) {
    // An out-of-range slot is only logged and still returns Ok, so the script goes on as if it had
    // saved.
    if (slot < 1 || slot > kSaveSlotCount) {
        LogLine(engine, "save slot " + std::to_string(slot) + " does not exist; nothing saved");
        return Status::Ok;
    }
    // An empty vector marks a free slot. BuildRecordBody leaves the body empty when it fails, so a
    // failed fill keeps the slot free.
    std::vector<uint8_t>& body = engine.saves.slots[static_cast<std::size_t>(slot - 1)];
    if (!body.empty()) {
        ReportError(engine, ErrorCode::SaveSlotFilled, Severity::Fatal,
                    {names.command, names.slot_argument, slot},
                    "save slot " + std::to_string(slot) + " is already filled");
        return Status::NotFound;
    }
    if (!BuildRecordBody(kind, payload, body)) {
        ShowMessage(engine, "Compress Error.");
        return Status::NotFound;
    }
    return Status::Ok;
}

Status WriteSaveSlots(Engine& engine, std::string_view file_name, const SaveCommandNames& names) {
    const std::string folder = engine.settings.save_folder;
    std::error_code fs_error;
    // create_directories sets no error when the folder already exists, so only a real failure is
    // reported here.
    std::filesystem::create_directories(folder, fs_error);
    if (fs_error) {
        ReportWriteFailure(engine, names, file_name, fs_error.value(),
                           "cannot create the save folder " + folder);
        return Status::NotFound;
    }
    const std::string path = SaveFileHostPath(engine, file_name);
    std::vector<uint8_t> old;
    // The old file is read whole because ComposeSaveFile builds the complete new file in memory,
    // and ReplaceFileDurably then writes that file.
    const bool exists = std::filesystem::exists(path, fs_error);
    int error = 0;
    if (exists && !ReadWholeFile(path, old, error)) {
        ReportWriteFailure(engine, names, file_name, error, "cannot read " + path);
        return Status::NotFound;
    }
    std::vector<uint8_t> contents;
    SaveWriteKind kind{};
    SaveFault fault;
    // A null old file makes ComposeSaveFile create a new file. A SaveFileWriteFailed fault means
    // the result would not fit 32-bit offsets and is reported like a write failure with EFBIG;
    // other faults concern the old file's contents.
    if (!ComposeSaveFile(exists ? &old : nullptr, engine.saves.slots, contents, kind, fault)) {
        if (fault.code == ErrorCode::SaveFileWriteFailed) {
            ReportWriteFailure(engine, names, file_name, EFBIG, path + ": " + fault.detail);
        } else {
            ReportSaveFault(engine, fault, names, file_name);
        }
        return Status::NotFound;
    }
    // ReplaceFileDurably returns 0 or an errno; before_replace is passed through as its hook.
    error = ReplaceFileDurably(path, contents, engine.saves.before_replace);
    if (error != 0) {
        ReportWriteFailure(engine, names, file_name, error, "cannot write " + path);
        return Status::NotFound;
    }
    // The table is indexed by the numeric value of the SaveWriteKind that ComposeSaveFile set.
    static constexpr const char* kKindNames[] = {"created", "appended to", "rewrote"};
    LogLine(engine, std::string("save file ") + kKindNames[static_cast<int>(kind)] + " " + path);
    // Slots are emptied only after the file was replaced; every earlier return leaves them filled.
    ClearSaveSlots(engine.saves);
    return Status::Ok;
}

void ClearSaveSlots(SaveState& saves) {
    for (std::vector<uint8_t>& body : saves.slots) {
        // Swapping with a temporary releases each body's memory as well as emptying it, which
        // clear() alone does not guarantee.
        std::vector<uint8_t>().swap(body);
    }
}

LoadOutcome ReadSaveFileRecord(Engine& engine, std::string_view file_name, int64_t slot,
                               const SaveCommandNames& names, LoadedRecord& record) {
    const std::string path = SaveFileHostPath(engine, file_name);
    // The source opens the file itself, and its destructor closes it on every return path below.
    DiskSaveFileSource source(path);
    if (!source.IsOpen()) {
        ReportError(engine, ErrorCode::SaveFileOpenFailed, Severity::Fatal,
                    {names.command, names.file_argument, std::string(file_name)},
                    path + ": " + std::strerror(source.Error()));
        return LoadOutcome::Failed;
    }
    SaveFileHeader header;
    SaveFault fault;
    if (!ReadSaveFileHeader(source, header, fault)) {
        ReportSaveFault(engine, fault, names, file_name);
        return LoadOutcome::Failed;
    }
    // A slot outside 1 to kSaveSlotCount becomes 0, which ReadSaveRecord answers with NoRecord.
    // Example: slot 2000 gives the no-record warning rather than a fatal error.
    const uint32_t number = slot < 1 || slot > kSaveSlotCount ? 0 : static_cast<uint32_t>(slot);
    switch (ReadSaveRecord(source, header, number, record, fault)) {
    case RecordReadResult::Ok:
        return LoadOutcome::Loaded;
    case RecordReadResult::NoRecord:
        ReportError(engine, ErrorCode::SaveSlotNoRecord, Severity::Warning,
                    {names.command, names.slot_argument},
                    path + ": no record for slot " + std::to_string(slot));
        return LoadOutcome::NoRecord;
    case RecordReadResult::OutOfMemory:
        // Running out of memory and a stream that cannot be decoded are shown as message boxes
        // instead of script errors; both still fail the command.
        ShowMessage(engine, "[Load]メモリ不足エラーです。");
        return LoadOutcome::Failed;
    case RecordReadResult::ExpandFailed:
        LogLine(engine, path + ": " + fault.detail);
        ShowMessage(engine, "Load Error.");
        return LoadOutcome::Failed;
    // Damaged leaves the switch and is reported with the fault that ReadSaveRecord filled in.
    case RecordReadResult::Damaged:
        break;
    }
    ReportSaveFault(engine, fault, names, file_name);
    return LoadOutcome::Failed;
}

void ReportSaveFault(Engine& engine, const SaveFault& fault, const SaveCommandNames& names,
                     std::string_view file_name) {
    ReportError(engine, fault.code, Severity::Fatal, {names.command, std::string(file_name)},
                std::string(file_name) + ": " + fault.detail);
}

} // namespace vx
