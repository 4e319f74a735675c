// The script compiler: source text of a project's scripts -> the compiled files' records.
//
// The language is described in docs/language.md. Sources are code page 932 bytes (the tool
// converts UTF-8 files before calling in). Compilation never stops at the first error: every
// error found is listed with its file, line and column, and nothing is produced unless the
// list is empty.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/compiled_files.h"

namespace vx {

struct SourceFile {
    std::string name; // as listed in vxt_list.vbn ("main.vxs"); also used in messages
    std::string text; // code page 932
};

struct CompileError {
    std::string file;
    int32_t line = 0;   // from 1
    int32_t column = 0; // from 1, in bytes
    std::string message;
};

// Everything the compiled files hold except the fixed tables (commands, error texts) and
// the engine configuration.
struct CompiledProgram {
    ScriptHeader header;
    std::vector<ScriptListEntry> scripts;
    std::vector<VariableDeclaration> variables;
    LabelTable labels;
    std::vector<ScriptBody> bodies; // indexed by script number
};

// Compiles the files as scripts 0, 1, ... in the given order. Returns false with at least
// one error when the program is not valid.
[[nodiscard]] bool CompileScripts(std::span<const SourceFile> files, CompiledProgram& program,
                                  std::vector<CompileError>& errors);

// "main.vxs:12:5: unknown command FOO".
std::string FormatCompileError(const CompileError& error);

} // namespace vx
