// Shell services every POSIX backend shares: the registry store's place, opening files with
// the desktop's programs, and the program a file is associated with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_services.h"

namespace vx::platform {

// $XDG_CONFIG_HOME/vxrun/registry.ini, $XDG_CONFIG_HOME defaulting to ~/.config.
std::string RegistryStorePath();

// True for a regular file the user may execute.
bool IsExecutableFile(const std::string& path);

// The program named by the Exec line of a desktop entry's text: its first word, quotes
// removed; empty when the entry has no Exec line in its [Desktop Entry] group.
std::string ProgramOfDesktopEntry(std::string_view entry);

// The absolute path of a program name: a name with "/" as it is, else the first executable
// of that name in $PATH; empty when none is found.
std::string ProgramInPath(const std::string& name);

class PosixShell : public ShellServices {
public:
    std::string RegistryFilePath() override { return RegistryStorePath(); }
    // An executable file is started itself with the arguments; anything else is handed to
    // xdg-open (which takes no arguments).
    Status OpenFile(const std::string& path, const std::vector<std::string>& args,
                    ProgramWait wait) override;
    // xdg-mime names the file's type and the desktop entry of its default program; the
    // entry's Exec line names the program.
    std::string AssociatedProgram(const std::string& path) override;
};

} // namespace vx::platform
