// Where things are on this host: the program, the game folder, the user's folders.
#pragma once

#include <string>
#include <vector>

#include "core/status.h"

namespace vx::platform {

// Absolute path of the running program.
std::string ExecutablePath();

// The folder holding `path`, absolute, ending in "/".
std::string FolderOf(const std::string& path);

// Absolute form of a folder, ending in "/"; empty when it does not exist.
std::string AbsoluteFolder(const std::string& folder);

// The game folder when none is given: the program's folder when it carries an embedded
// archive or holds vxbin/ or .vpf files, else the current folder.
std::string DefaultGameFolder(const std::string& executable, bool embedded_archive);

// $XDG_DATA_HOME (default ~/.local/share) and $XDG_DOCUMENTS_DIR (default ~/Documents),
// each ending in "/".
std::string ApplicationDataFolder();
std::string DocumentsFolder();

// Starts a program with an argument vector (never through a shell) and does not wait.
Status SpawnProgram(const std::string& path, const std::vector<std::string>& args);

} // namespace vx::platform
