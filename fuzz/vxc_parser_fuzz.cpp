// Feeds arbitrary bytes to the script compiler as two source files and a project file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devtools/compiler_output.h"
#include "devtools/script_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // Byte 0x01 splits the input: the text before it is main.vxs and the text after it is
    // other.vxs. Without one, split is npos, substr takes the whole text, and only one file is
    // compiled.
    std::size_t split = text.find('\x01');
    std::vector<vx::SourceFile> files = {{"main.vxs", text.substr(0, split)}};
    if (split != std::string::npos) {
        files.push_back({"other.vxs", text.substr(split + 1)});
    }
    std::vector<vx::CompileError> errors;
    vx::CompiledProgram program;
    if (vx::CompileScripts(files, program, errors)) {
        vx::EngineConfig config;
        (void)vx::BuildOutputFiles(program, config);
    }
    vx::ProjectSettings settings;
    (void)vx::ParseProjectFile(text, settings, errors);
    return 0;
}
