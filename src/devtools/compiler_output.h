// What vxc writes: the project file, the default error texts, and the vxbin/ file set.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "devtools/script_compiler.h"
#include "script/compiled_files.h"
#include "script/engine_config.h"

namespace vx {

// The project file "project.vxp": one setting per line, "key = value", '#' comments.
//
//   title = "My game"          window title (at most 128 bytes)
//   size = 640 480             game width and height (0 0: the desktop size)
//   scripts = main.vxs sub.vxs script files in script-number order
//   show_window = yes          show the main window on the first frame
//   threaded = no              run scripts on their own thread
//   debug = no                 corner exit and the error dialog's Edit button
//   sound = yes                open the sound device
//   resizable = no             the main window keeps a sizing frame
//   framed = yes               caption and frame; no gives a borderless window
//   image_order = png bmp jpg gif   extensions tried for images without one
//   sound_order = ogg wav           extensions tried for sounds without one
struct ProjectSettings {
    EngineConfig config;
    std::vector<std::string> scripts; // empty: every *.vxs of the folder, main.vxs first
};
[[nodiscard]] bool ParseProjectFile(std::string_view text, ProjectSettings& settings,
                                    std::vector<CompileError>& errors,
                                    const std::string& file_name = "project.vxp");

// A default text for every error number the engine reports, with the printf placeholders
// the reporting code passes. Texts are ASCII, so they are the same in code page 932.
std::vector<ErrorTextEntry> DefaultErrorTexts();

// Every file of vxbin/ with its bytes, in writing order.
std::vector<std::pair<std::string, std::vector<uint8_t>>>
BuildOutputFiles(const CompiledProgram& program, const EngineConfig& config);

} // namespace vx
