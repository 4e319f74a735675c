// vxc's parts: compiling a project, serving the compiler link, creating a project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Every file of vxbin/ with its bytes, in writing order.
using OutputFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Compiles PROJECT_DIR/project.vxp and its scripts; errors go to stderr as
// "FILE:LINE:COLUMN: message". False when nothing was produced.
bool BuildProject(const std::filesystem::path& project_dir, OutputFiles& files);

bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes);

// vxc --link: the compiler's side of the link with a running engine. The project is the
// folder the engine names; the compiled files go to the engine through shared memory.
// Returns the exit status.
int ServeCompilerLink();

// vxc new FOLDER: a project that runs with vxrun FOLDER. Returns the exit status.
int CreateProject(const std::string& folder);
