// vxpack: creates, lists, extracts and verifies pack archives, and embeds one into the
// engine executable.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "core/appended_block.h"
#include "core/byte_io.h"
#include "platform/posix/text_convert.h"
#include "storage/archive_source.h"
#include "storage/pack_format.h"

namespace {

namespace fs = std::filesystem;

// Printed to stdout for --help or -h, and to stderr with status 1 when no command or an unknown
// one is given.
constexpr const char* kUsage =
    "usage: vxpack create [--store | --compress] [--repair] OUT.vpf DIR\n"
    "       vxpack list ARCHIVE\n"
    "       vxpack extract ARCHIVE DIR\n"
    "       vxpack verify [--repair] ARCHIVE\n"
    "       vxpack embed ENGINE ARCHIVE OUT\n"
    "\n"
    "create   packs every file below DIR; names are stored lower-case with \"\\\" separators.\n"
    "         Each file is compressed when that makes it smaller (--store: never,\n"
    "         --compress: always); --repair adds repair data to every entry.\n"
    "list     prints name, type, compression, expanded and stored size of each entry.\n"
    "extract  writes every entry below DIR.\n"
    "verify   checks every entry's checksum and expansion; --repair writes repairable\n"
    "         entries back into the archive. Exit status 1 when an entry stays damaged.\n"
    "embed    writes ENGINE with ARCHIVE appended, a program that runs the packed game.\n";

// Returns 1 so callers can either return it directly or keep it as the exit status while they go
// on.
int Fail(const std::string& message) {
    std::fprintf(stderr, "vxpack: %s\n", message.c_str());
    return 1;
}

// The size comes from seeking to the end; a negative tellg means the stream cannot report a
// position. The result is true only when all size bytes arrived in the single read.
bool ReadFile(const fs::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // One read of the known size: byte-wise reading makes embedding a large engine slow.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return false;
    }
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    return in.gcount() == size;
}

// trunc discards any longer earlier content. The result is false if opening or writing failed.
bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Files below `root` in a fixed order, with their engine names (code page 932, "\").
bool CollectFiles(const fs::path& root, std::vector<vx::PackInputFile>& files, std::string& error) {
    std::error_code code;
    std::vector<fs::path> paths;
    // The error_code forms never throw. The loop condition checks code on each step, so the walk
    // stops at the first error and the check below reports it.
    for (auto it = fs::recursive_directory_iterator(root, code);
         !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
        if (it->is_regular_file(code)) {
            paths.push_back(it->path());
        }
    }
    if (code) {
        error = root.string() + ": " + code.message();
        return false;
    }
    // Sorting full paths makes the archive order independent of the order the filesystem lists
    // entries, so the same tree always packs the same way.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        std::string name;
        // Each relative component is converted on its own and joined with "\"; for example,
        // cg/bg01.png below root becomes cg\bg01.png.
        for (const auto& part : path.lexically_relative(root)) {
            name += (name.empty() ? "" : "\\") + vx::platform::Cp932FromUtf8(part.string());
        }
        vx::PackInputFile file;
        file.name = std::move(name);
        if (!ReadFile(path, file.bytes)) {
            error = path.string() + ": cannot be read";
            return false;
        }
        files.push_back(std::move(file));
    }
    return true;
}

// Flags may appear anywhere among the arguments, and the last of --store or --compress wins. The
// two remaining words are taken as OUT then DIR.
int Create(const std::vector<std::string>& args) {
    vx::PackWriteOptions options;
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
        if (arg == "--store") {
            options.compression = vx::CompressionChoice::Stored;
        } else if (arg == "--compress") {
            options.compression = vx::CompressionChoice::Zlib;
        } else if (arg == "--repair") {
            options.repair_blocks = true;
        } else {
            rest.push_back(arg);
        }
    }
    if (rest.size() != 2) {
        return Fail("create needs OUT.vpf and DIR");
    }
    std::vector<vx::PackInputFile> files;
    std::string error;
    if (!CollectFiles(rest[1], files, error)) {
        return Fail(error);
    }
    std::vector<uint8_t> archive;
    if (!vx::WritePackArchive(files, options, archive, error)) {
        // The writer's message is converted from code page 932, the encoding of the entry names,
        // before it is printed.
        return Fail(vx::platform::Utf8FromCp932(error));
    }
    std::error_code code;
    // Creates the folders above OUT so a nested output path works. A failure here is not reported
    // itself; it surfaces as the write failure below.
    if (const fs::path parent = fs::path(rest[0]).parent_path(); !parent.empty()) {
        fs::create_directories(parent, code);
    }
    if (!WriteFile(rest[0], archive)) {
        return Fail(rest[0] + ": cannot be written");
    }
    std::printf("%zu files, %zu bytes\n", files.size(), archive.size());
    return 0;
}

// Holds an opened archive: the source stays open after the directory is read, so entries can be
// read from it later.
struct OpenArchive {
    std::unique_ptr<vx::ArchiveSource> source;
    vx::PackHeader header;
    std::vector<vx::PackRecord> records;
};

bool Open(const std::string& path, OpenArchive& archive, std::string& error) {
    archive.source = vx::ArchiveSource::OpenFile(path);
    if (!archive.source) {
        error = path + ": cannot be opened";
        return false;
    }
    // On failure, the directory reader's message gets the archive path as a prefix.
    if (!vx::ReadPackDirectory(*archive.source, archive.header, archive.records, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

int List(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return Fail("list needs ARCHIVE");
    }
    OpenArchive archive;
    std::string error;
    if (!Open(args[0], archive, error)) {
        return Fail(error);
    }
    for (const vx::PackRecord& record : archive.records) {
        // One tab-separated line per entry: name, type, "stored" for compression 0 and "zlib" for
        // any other value, expanded size, stored size.
        std::printf("%s\t%u\t%s\t%u\t%u\n", vx::platform::Utf8FromCp932(record.name).c_str(),
                    record.type, record.compression == 0 ? "stored" : "zlib", record.expanded_size,
                    record.stored_size);
    }
    return 0;
}

// The host path for an entry name below `root`; empty for a name that would leave it.
fs::path ExtractPath(const fs::path& root, const std::string& name) {
    // Both "\" and "/" split the name. Empty and "." parts are dropped, and any ".." rejects the
    // whole name. Under out, "cg\bg01" gives out/cg/bg01; "..\x", "\" and "." all give an empty
    // path.
    fs::path path = root;
    std::size_t start = 0;
    const std::string utf8 = vx::platform::Utf8FromCp932(name);
    // The "<=" lets the part after the last separator be read. After it, start becomes size + 1
    // and the loop ends; in "a\" that last part is empty and skipped.
    while (start <= utf8.size()) {
        std::size_t end = utf8.find_first_of("\\/", start);
        if (end == std::string::npos) {
            end = utf8.size();
        }
        const std::string part = utf8.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            return {};
        }
        path /= part;
    }
    return path == root ? fs::path() : path;
}

int Extract(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return Fail("extract needs ARCHIVE and DIR");
    }
    OpenArchive archive;
    std::string error;
    if (!Open(args[0], archive, error)) {
        return Fail(error);
    }
    int status = 0;
    // A failing entry is reported and skipped, and status becomes 1. The remaining entries are
    // still extracted.
    for (const vx::PackRecord& record : archive.records) {
        const std::string shown = vx::platform::Utf8FromCp932(record.name);
        const fs::path target = ExtractPath(args[1], record.name);
        if (target.empty()) {
            status = Fail(shown + ": name leaves the target folder, skipped");
            continue;
        }
        std::vector<uint8_t> bytes;
        const vx::EntryReadOutcome outcome = vx::ReadPackEntryBytes(*archive.source, record, bytes);
        if (outcome.result != vx::EntryReadResult::Ok) {
            status = Fail(shown + ": " + outcome.detail);
            continue;
        }
        std::error_code code;
        // A failure to create the folder is not reported itself; WriteFile then fails and reports
        // the target.
        fs::create_directories(target.parent_path(), code);
        if (!WriteFile(target, bytes)) {
            status = Fail(target.string() + ": cannot be written");
        }
    }
    return status;
}

int Verify(const std::vector<std::string>& args) {
    bool repair = false;
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
        if (arg == "--repair") {
            repair = true;
        } else {
            rest.push_back(arg);
        }
    }
    if (rest.size() != 1) {
        return Fail("verify needs ARCHIVE");
    }
    OpenArchive archive;
    std::string error;
    if (!Open(rest[0], archive, error)) {
        return Fail(error);
    }
    struct Fix {
        uint32_t offset;
        std::vector<uint8_t> bytes;
    };
    std::vector<Fix> fixes;
    int damaged = 0;
    for (const vx::PackRecord& record : archive.records) {
        const std::string shown = vx::platform::Utf8FromCp932(record.name);
        // The sum is done in 64 bits so that a 32-bit offset plus size cannot wrap below the
        // archive size.
        const uint64_t end = uint64_t{record.data_offset} + record.stored_size;
        std::vector<uint8_t> stored;
        if (end > archive.source->Size()) {
            std::printf("damaged\t%s\tstored bytes end past the archive\n", shown.c_str());
            ++damaged;
            continue;
        }
        stored.resize(record.stored_size);
        // Reads up to 8 + 2 × (stored_size / 1024 + 1) + 1024 bytes after the stored data, capped
        // at what is left in the archive. For stored_size 5000 that is 8 + 2 × 5 + 1024 = 1042
        // bytes.
        std::vector<uint8_t> tail(static_cast<std::size_t>(
            std::min<uint64_t>(archive.source->Size() - end,
                               8 + 2 * (uint64_t{record.stored_size} / 1024 + 1) + 1024)));
        if (!archive.source->Read(record.data_offset, stored) || !archive.source->Read(end, tail)) {
            std::printf("damaged\t%s\tcannot be read\n", shown.c_str());
            ++damaged;
            continue;
        }
        bool attempted = false;
        // Going by the branches below: a negative result counts as damaged with no usable repair,
        // 1 means stored now holds repaired bytes, and any other value means intact.
        const int verified = vx::VerifyAndRepair(stored, record.checksum, tail, attempted);
        if (verified < 0) {
            std::printf("damaged\t%s\tchecksum fails, no usable repair data\n", shown.c_str());
            ++damaged;
            continue;
        }
        // Expansion is checked with a second, separate read of the entry from the archive source.
        std::vector<uint8_t> expanded;
        const vx::EntryReadOutcome outcome =
            vx::ReadPackEntryBytes(*archive.source, record, expanded);
        if (outcome.result != vx::EntryReadResult::Ok) {
            std::printf("damaged\t%s\t%s\n", shown.c_str(), outcome.detail.c_str());
            ++damaged;
            continue;
        }
        // Repaired bytes are kept with their offset in every case, but they are written back only
        // under --repair; otherwise the entry is reported as repairable.
        if (verified == 1) {
            std::printf("%s\t%s\n", repair ? "repaired" : "repairable", shown.c_str());
            fixes.push_back({record.data_offset, std::move(stored)});
        } else {
            std::printf("ok\t%s\n", shown.c_str());
        }
    }
    if (repair && !fixes.empty()) {
        // The source is destroyed before the archive is reopened for writing; nothing reads from
        // it after this point.
        archive.source.reset();
        // in plus out opens the existing file without truncating it, so only the fixed byte ranges
        // are overwritten.
        std::fstream out(rest[0], std::ios::binary | std::ios::in | std::ios::out);
        for (const Fix& fix : fixes) {
            out.seekp(fix.offset);
            out.write(reinterpret_cast<const char*>(fix.bytes.data()),
                      static_cast<std::streamsize>(fix.bytes.size()));
        }
        if (!out) {
            return Fail(rest[0] + ": repaired bytes cannot be written");
        }
    }
    // Repairable and repaired entries do not count as damaged; only entries that stay damaged give
    // status 1.
    return damaged == 0 ? 0 : 1;
}

// The output is the engine bytes, block magic, three u32 header fields, the archive, trailer
// magic, then a u32 with the block's offset. For a 1000-byte engine, the block starts at 1000 and
// the file ends with 1000.
int Embed(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        return Fail("embed needs ENGINE, ARCHIVE and OUT");
    }
    std::vector<uint8_t> engine;
    std::vector<uint8_t> archive;
    if (!ReadFile(args[0], engine)) {
        return Fail(args[0] + ": cannot be read");
    }
    if (!ReadFile(args[1], archive)) {
        return Fail(args[1] + ": cannot be read");
    }
    // The archive is opened only to check that its directory parses; the bytes appended are the
    // ones read above.
    OpenArchive check;
    std::string error;
    if (!Open(args[1], check, error)) {
        return Fail(error);
    }
    // An engine that already carries a game is stripped back to the program itself.
    const vx::AppendedBlock existing = vx::ParseAppendedBlock(engine);
    if (existing.embedded_archive) {
        // Cutting at block_offset drops the earlier block and everything after it, so embedding
        // into an already embedded engine replaces the game instead of stacking a second one.
        engine.resize(existing.block_offset);
    }
    const uint64_t r = engine.size();
    // The sum is computed in 64 bits so it cannot wrap before the comparison with the 32-bit
    // limit.
    if (r + vx::kBlockHeaderBytes + archive.size() > UINT32_MAX) {
        return Fail("the result would exceed 4 GiB");
    }
    std::vector<uint8_t> out = std::move(engine);
    out.insert(out.end(), vx::kBlockMagic, vx::kBlockMagic + 4);
    vx::AppendU32(out, static_cast<uint32_t>(vx::kBlockHeaderBytes)); // X: archive follows
    vx::AppendU32(out, 0);                                            // no preview picture
    vx::AppendU32(out, 0);
    out.insert(out.end(), archive.begin(), archive.end());
    out.insert(out.end(), vx::kTrailerMagic, vx::kTrailerMagic + 4);
    // r, the engine's size after stripping, is where the block begins.
    vx::AppendU32(out, static_cast<uint32_t>(r));
    if (!WriteFile(args[2], out)) {
        return Fail(args[2] + ": cannot be written");
    }
    struct stat info {};
    // Copies the engine's permission bits, execute included, to the output so it runs like the
    // engine. If stat fails, the output keeps the permissions the write gave it.
    if (::stat(args[0].c_str(), &info) == 0) {
        ::chmod(args[2].c_str(), info.st_mode & 07777);
    }
    return 0;
}

} // namespace

// The first word chooses the command, and the rest goes to it. With no arguments, usage goes to
// stderr with status 1; --help or -h prints it to stdout with status 0.
int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty() || words[0] == "--help" || words[0] == "-h") {
        std::fputs(kUsage, words.empty() ? stderr : stdout);
        return words.empty() ? 1 : 0;
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (words[0] == "create") {
        return Create(rest);
    }
    if (words[0] == "list") {
        return List(rest);
    }
    if (words[0] == "extract") {
        return Extract(rest);
    }
    if (words[0] == "verify") {
        return Verify(rest);
    }
    if (words[0] == "embed") {
        return Embed(rest);
    }
    std::fputs(kUsage, stderr);
    return 1;
}
