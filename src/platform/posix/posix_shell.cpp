// Shell services every POSIX backend shares.
#include "platform/posix/posix_shell.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <unistd.h>

#include "platform/posix/process.h"

namespace vx::platform {

namespace {

// An unset variable gives an empty string, the same as one set to nothing. Every caller below then
// falls back to its default in both cases.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFolder() {
    return Environment("HOME");
}

// Empty fields are dropped: "a::b:" gives {"a", "b"}. The loop runs while start <= size so that a
// last field with no separator after it is still taken. An empty text gives no parts.
std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// The folders desktop entries are installed in, the user's own first.
std::vector<std::string> ApplicationFolders() {
    // These are the XDG base directory defaults. The data home falls back to ~/.local/share and
    // the system list falls back to /usr/local/share:/usr/share when the variable is unset or
    // empty.
    std::string data_home = Environment("XDG_DATA_HOME");
    if (data_home.empty()) {
        data_home = HomeFolder() + "/.local/share";
    }
    std::string data_dirs = Environment("XDG_DATA_DIRS");
    if (data_dirs.empty()) {
        data_dirs = "/usr/local/share:/usr/share";
    }
    std::vector<std::string> folders{data_home + "/applications"};
    for (const std::string& folder : SplitList(data_dirs, ':')) {
        folders.push_back(folder + "/applications");
    }
    return folders;
}

// A file that cannot be opened yields an empty string. ProgramOfDesktopEntry then finds no Exec
// line, so AssociatedProgram returns empty.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A desktop id "vendor-app.desktop" may be installed as "vendor/app.desktop".
std::string FindDesktopEntry(const std::string& id) {
    // One error_code is shared by every is_regular_file call, so a missing folder counts as no
    // match instead of throwing.
    std::error_code error;
    for (const std::string& folder : ApplicationFolders()) {
        std::string candidate = folder + "/" + id;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
        // Each dash is tried on its own, replaced by '/'. "a-b-c.desktop" tries a/b-c.desktop and
        // then a-b/c.desktop, but never a/b/c.desktop.
        for (std::size_t dash = id.find('-'); dash != std::string::npos;
             dash = id.find('-', dash + 1)) {
            std::string nested = id;
            nested[dash] = '/';
            candidate = folder + "/" + nested;
            if (std::filesystem::is_regular_file(candidate, error)) {
                return candidate;
            }
        }
    }
    return {};
}

} // namespace

// Only a set, non-empty XDG_CONFIG_HOME replaces the ~/.config default. An unset HOME makes the
// default the relative-looking "/.config".
std::string RegistryStorePath() {
    std::string config = Environment("XDG_CONFIG_HOME");
    if (config.empty()) {
        config = HomeFolder() + "/.config";
    }
    return config + "/vxrun/registry.ini";
}

bool IsExecutableFile(const std::string& path) {
    std::error_code error;
    // Both checks are needed, because access alone also passes a directory the user may search.
    return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

// Lines are split on '\n' and a trailing '\r' is dropped. Only keys inside the [Desktop Entry]
// group count: any other group header turns matching off until that header appears again.
std::string ProgramOfDesktopEntry(std::string_view entry) {
    bool in_main_group = false;
    std::size_t start = 0;
    while (start < entry.size()) {
        std::size_t end = entry.find('\n', start);
        if (end == std::string_view::npos) {
            end = entry.size();
        }
        std::string_view line = entry.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.starts_with("[")) {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group || !line.starts_with("Exec")) {
            continue;
        }
        // After "Exec" only spaces may come before '='. So "Exec =" matches, while "ExecFoo=" and
        // "Exec[de]=" are skipped.
        std::string_view value = line.substr(4);
        const std::size_t equals = value.find('=');
        if (equals == std::string_view::npos ||
            value.substr(0, equals).find_first_not_of(' ') != std::string_view::npos) {
            continue; // "ExecSomething=" or a localised key
        }
        value.remove_prefix(equals + 1);
        // Leading blanks are stripped. The min keeps npos, which an all-blank value gives, from
        // going past the size.
        value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
        // A quoted program runs to the closing quote, or to the end if there is none: "\"/opt/my
        // app/run\" %U" gives /opt/my app/run. An unquoted value gives its first word.
        if (value.starts_with("\"")) {
            const std::size_t close = value.find('"', 1);
            return std::string(
                value.substr(1, close == std::string_view::npos ? value.size() - 1 : close - 1));
        }
        return std::string(value.substr(0, value.find_first_of(" \t")));
    }
    return {};
}

std::string ProgramInPath(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    // A name that contains '/' is returned without any check, whether it is relative or absolute.
    if (name.find('/') != std::string::npos) {
        return name;
    }
    // An empty or unset PATH gives no folders, so a bare name then yields an empty result.
    for (const std::string& folder : SplitList(Environment("PATH"), ':')) {
        const std::string candidate = folder + "/" + name;
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

Status PosixShell::OpenFile(const std::string& path, const std::vector<std::string>& args,
                            ProgramWait wait) {
    // Executables are spawned by exact path with the arguments after them. Anything else goes to
    // xdg-open, looked up in PATH, and args is dropped.
    if (IsExecutableFile(path)) {
        std::vector<std::string> argv{path};
        argv.insert(argv.end(), args.begin(), args.end());
        return SpawnProcess(argv, ProgramLookup::ExactPath, wait);
    }
    return SpawnProcess({"xdg-open", path}, ProgramLookup::SearchPath, wait);
}

std::string PosixShell::AssociatedProgram(const std::string& path) {
    const std::string type = CaptureFirstLine({"xdg-mime", "query", "filetype", path});
    if (type.empty()) {
        return {};
    }
    const std::string id = CaptureFirstLine({"xdg-mime", "query", "default", type});
    // An id that contains '/' is refused before it is joined onto the application folders.
    if (id.empty() || id.find('/') != std::string::npos) {
        return {};
    }
    const std::string entry = FindDesktopEntry(id);
    if (entry.empty()) {
        return {};
    }
    // Any failing step gives an empty result: no type, no default id, no entry file, no Exec line,
    // or a program that PATH does not hold.
    return ProgramInPath(ProgramOfDesktopEntry(ReadSmallFile(entry)));
}

} // namespace vx::platform
