// Host paths and starting programs on POSIX systems.
#include "platform/posix/host_paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/posix/process.h"

namespace vx::platform {

namespace {

std::string WithSlash(std::string folder) {
    // An empty folder becomes "/".
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to /tmp.
    return home != nullptr && *home != '\0' ? home : "/tmp";
}

std::string FromEnvironment(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // A relative or empty value is ignored and the fallback is used.
    return WithSlash(value != nullptr && *value == '/' ? value : fallback);
}

} // namespace

std::string ExecutablePath() {
    std::error_code error;
    // Reads the Linux /proc link to the running program. It is empty when the link cannot be read.
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string FolderOf(const std::string& path) {
    std::error_code error;
    // A relative path resolves against the current folder. For example, "game/run" in /home/u
    // gives "/home/u/game/".
    const auto absolute = std::filesystem::absolute(path, error);
    return WithSlash(absolute.parent_path().string());
}

std::string AbsoluteFolder(const std::string& folder) {
    std::error_code error;
    // canonical resolves symbolic links and "..", and fails for a missing path.
    const auto canonical = std::filesystem::canonical(folder, error);
    if (error || !std::filesystem::is_directory(canonical, error)) {
        return {};
    }
    return WithSlash(canonical.string());
}

std::string DefaultGameFolder(const std::string& executable, bool embedded_archive) {
    const std::string program_folder = FolderOf(executable);
    std::error_code error;
    bool holds_game =
        embedded_archive || std::filesystem::is_directory(program_folder + "vxbin", error);
    // The scan stops at the first .vpf file. An error opening the folder leaves the range empty.
    for (const auto& entry : std::filesystem::directory_iterator(program_folder, error)) {
        if (holds_game) {
            break;
        }
        holds_game = entry.path().extension() == ".vpf";
    }
    if (holds_game) {
        return program_folder;
    }
    // Falls back to the current working folder.
    return WithSlash(std::filesystem::current_path(error).string());
}

std::string ApplicationDataFolder() {
    return FromEnvironment("XDG_DATA_HOME", HomeFolder() + "/.local/share");
}

std::string DocumentsFolder() {
    return FromEnvironment("XDG_DOCUMENTS_DIR", HomeFolder() + "/Documents");
}

Status SpawnProgram(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    // ExactPath: the path is used as given, with no PATH search.
    return SpawnProcess(argv, ProgramLookup::ExactPath, ProgramWait::NoWait);
}

} // namespace vx::platform
