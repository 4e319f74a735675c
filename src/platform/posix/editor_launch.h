// Opening a script at a line in the author's text editor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace vx::platform {

// The argument vector (program first) that opens `path` at `line` with the editor named by
// `editor_command`: a program, possibly with its own arguments separated by spaces, as found
// in $VISUAL or $EDITOR. Editors the engine knows get their line argument: vim, nvim, vi,
// emacs, nano, gedit: "+L P"; code: "-g P:L"; kate: "-l L P"; subl: "P:L". Any other program
// gets the path alone. Empty when the command names no program.
std::vector<std::string> EditorArguments(std::string_view editor_command, const std::string& path,
                                         int32_t line);

// The editor command: $VISUAL, else $EDITOR, else the program of the desktop's default
// application for text files (xdg-mime). Empty when none is known.
std::string FindEditorCommand();

// Starts the editor on `path` at `line` with posix_spawnp, never through a shell.
Status LaunchEditor(const std::string& path, int32_t line);

} // namespace vx::platform
