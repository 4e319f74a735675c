// Compiling script text into a game folder, for engine and program tests.
#include "support/script_game.h"

#include "devtools/compiler_output.h"

namespace vx::test {

bool WriteCompiledGame(const TempFolder& folder, const std::vector<SourceFile>& sources,
                       const EngineConfig& config, std::string* errors) {
    CompiledProgram program;
    std::vector<CompileError> found;
    // On failure nothing is written to the folder. Each error is appended as one line to errors,
    // which is not cleared first.
    if (!CompileScripts(sources, program, found)) {
        if (errors != nullptr) {
            for (const CompileError& error : found) {
                *errors += FormatCompileError(error) + "\n";
            }
        }
        return false;
    }
    for (const auto& [name, bytes] : BuildOutputFiles(program, config)) {
        // Every output file goes below vxbin/ and overwrites any file of the same name from an
        // earlier call.
        folder.Write("vxbin/" + name, bytes);
    }
    return true;
}

} // namespace vx::test
