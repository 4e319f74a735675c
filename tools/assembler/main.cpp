// vxc: compiles a script project into vxbin/, or lists compiled files (--dump).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "devtools/compiled_dump.h"
#include "devtools/compiler_output.h"
#include "devtools/script_compiler.h"
#include "platform/posix/text_convert.h"
#include "script/command_catalog.h"
#include "vxc.h"

namespace fs = std::filesystem;

namespace {

// Printed to standard output with status 0 for --help or -h, and to standard error with status 2
// for any argument list that matches no mode.
constexpr const char* kUsage =
    "usage: vxc PROJECT_DIR -o OUT_DIR   compile PROJECT_DIR/project.vxp and its scripts\n"
    "                                      into OUT_DIR/vxbin/\n"
    "       vxc --dump FILE|DIR           list compiled files readably\n"
    "       vxc new FOLDER                create a project to run with vxrun FOLDER\n"
    "       vxc --link                    compile for a running engine (started by the\n"
    "                                     project's system/DOVaz/DOVaz.exe launcher)\n";

} // namespace

// Reads in binary mode so the bytes reach the caller unchanged. It returns false only when the
// file cannot be opened. Otherwise `bytes` is replaced with whatever the stream delivers.
bool ReadWholeFile(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
    return true;
}

namespace {

// Checks only the shape of each sequence. The lead byte sets how many continuation bytes follow:
// below 0x80 none, 110xxxxx one, 1110xxxx two, 11110xxx three, and anything else (a stray
// continuation byte included) fails. Example: C3 A9 gives C3 >> 5 == 6, so one extra byte, and A9
// >> 6 == 2, so it passes and i advances by 2.
bool IsValidUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // For a single byte the added 1 makes this test never true. For longer sequences it
        // rejects one that runs past the end: a lone C3 in a one-byte text gives 0 + 1 >= 1.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0)) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            // Every continuation byte must have the bits 10 on top.
            if (i + static_cast<std::size_t>(k) >= text.size() ||
                (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) >> 6) != 2) {
                return false;
            }
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Sources are written in UTF-8 (or already in code page 932); the engine reads code page 932.
std::string ToEngineText(const std::string& text) {
    bool ascii = std::all_of(text.begin(), text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII reads the same in both encodings, so it is passed through. Text that is not valid
    // UTF-8 is also passed through unchanged.
    if (ascii || !IsValidUtf8(text)) {
        return text;
    }
    return vx::platform::Cp932FromUtf8(text);
}

} // namespace

// Any read, parse or compile failure is reported on standard error and returns false. `files` is
// assigned only at the very end, on success. Errors are printed as the project folder joined with
// the formatted error, so the location reads as a path into the project.
bool BuildProject(const fs::path& project_dir, OutputFiles& files) {
    std::vector<vx::CompileError> errors;
    vx::ProjectSettings settings;
    std::string project_text;
    fs::path project_file = project_dir / "project.vxp";
    if (!ReadWholeFile(project_file, project_text)) {
        std::cerr << project_file.string() << ": cannot read the project file\n";
        return false;
    }
    if (!vx::ParseProjectFile(ToEngineText(project_text), settings, errors)) {
        for (const vx::CompileError& error : errors) {
            std::cerr << (project_dir / vx::FormatCompileError(error)).string() << "\n";
        }
        return false;
    }
    // When the project lists no scripts, every .vxs file directly in the folder is compiled. A
    // folder that cannot be listed yields no scripts rather than an error.
    if (settings.scripts.empty()) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(project_dir, ignored)) {
            if (entry.path().extension() == ".vxs") {
                settings.scripts.push_back(entry.path().filename().string());
            }
        }
        std::sort(settings.scripts.begin(), settings.scripts.end(),
                  [](const std::string& a, const std::string& b) {
                      // Puts main.vxs first and the rest in byte order. When exactly one side is
                      // main.vxs, that side sorts first. Example: {b.vxs, main.vxs, a.vxs} becomes
                      // main.vxs, a.vxs, b.vxs.
                      return (a == "main.vxs") != (b == "main.vxs") ? a == "main.vxs" : a < b;
                  });
    }
    std::vector<vx::SourceFile> sources;
    for (const std::string& name : settings.scripts) {
        std::string text;
        if (!ReadWholeFile(project_dir / name, text)) {
            std::cerr << (project_dir / name).string() << ": cannot read the script\n";
            return false;
        }
        sources.push_back(vx::SourceFile{name, ToEngineText(text)});
    }
    vx::CompiledProgram program;
    if (!vx::CompileScripts(sources, program, errors)) {
        for (const vx::CompileError& error : errors) {
            std::cerr << (project_dir / vx::FormatCompileError(error)).string() << "\n";
        }
        std::cerr << errors.size() << (errors.size() == 1 ? " error" : " errors")
                  << "; nothing written\n";
        return false;
    }
    files = vx::BuildOutputFiles(program, settings.config);
    return true;
}

namespace {

int Compile(const fs::path& project_dir, const fs::path& out_dir) {
    OutputFiles files;
    if (!BuildProject(project_dir, files)) {
        return 1;
    }
    // Write into a fresh folder beside the target and swap it in, so that a failure never
    // leaves a half-written vxbin/.
    std::error_code error;
    fs::create_directories(out_dir, error);
    fs::path final_dir = out_dir / "vxbin";
    fs::path temp_dir = out_dir / ".vxbin.new";
    fs::path old_dir = out_dir / ".vxbin.old";
    // Removes leftovers from an earlier run that stopped partway, so the new folder starts empty.
    fs::remove_all(temp_dir, error);
    fs::remove_all(old_dir, error);
    if (!fs::create_directories(temp_dir, error)) {
        std::cerr << temp_dir.string() << ": cannot create the folder\n";
        return 1;
    }
    for (const auto& [name, bytes] : files) {
        std::ofstream out(temp_dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Checked after close so that a failed final flush also counts as a write failure; the
        // partial folder is then removed.
        if (!out) {
            std::cerr << (temp_dir / name).string() << ": cannot write\n";
            fs::remove_all(temp_dir, error);
            return 1;
        }
    }
    // The existing vxbin is moved aside first because renaming a directory onto a non-empty one
    // fails. The old copy is deleted only after the new folder is in place.
    if (fs::exists(final_dir)) {
        fs::rename(final_dir, old_dir, error);
        if (error) {
            std::cerr << final_dir.string() << ": cannot replace: " << error.message() << "\n";
            fs::remove_all(temp_dir, error);
            return 1;
        }
    }
    fs::rename(temp_dir, final_dir, error);
    if (error) {
        std::cerr << final_dir.string() << ": cannot write: " << error.message() << "\n";
        return 1;
    }
    fs::remove_all(old_dir, error);
    return 0;
}

// For a folder, every .vbn file in it is listed in name order. If the folder's vxc.vbn holds
// readable command definitions, those decode the listings; otherwise the built-in definitions are
// used. A single file always uses the built-in ones. A listing is printed even when its dump
// fails, and the status becomes 1 for that or for an unreadable file.
int Dump(const fs::path& target) {
    std::vector<fs::path> files;
    vx::CommandDefinitions commands = vx::DefaultCommandDefinitions();
    std::error_code error;
    if (fs::is_directory(target, error)) {
        for (const auto& entry : fs::directory_iterator(target, error)) {
            if (entry.path().extension() == ".vbn") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        std::string bytes;
        if (ReadWholeFile(target / "vxc.vbn", bytes)) {
            vx::CompiledFileFault fault;
            vx::CommandDefinitions read;
            if (vx::ReadCommandDefinitions(
                    std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), read,
                    fault)) {
                commands = std::move(read);
            }
        }
    } else {
        files.push_back(target);
    }
    int status = 0;
    for (const fs::path& file : files) {
        std::string bytes;
        if (!ReadWholeFile(file, bytes)) {
            std::cerr << file.string() << ": cannot read\n";
            status = 1;
            continue;
        }
        std::string listing;
        bool ok = vx::DumpCompiledFile(
            file.filename().string(),
            std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), commands,
            listing);
        std::cout << "== " << file.filename().string() << "\n" << listing;
        if (!ok) {
            status = 1;
        }
    }
    return status;
}

} // namespace

// Modes are matched by argument count and position. --link is accepted alone or followed by
// exactly "vx". A compile needs the form PROJECT_DIR -o OUT_DIR, with -o second.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--link" &&
        (args.size() == 1 || (args.size() == 2 && args[1] == "vx"))) {
        return ServeCompilerLink();
    }
    if (args.size() == 2 && args[0] == "new") {
        return CreateProject(args[1]);
    }
    if (args.size() == 2 && args[0] == "--dump") {
        return Dump(args[1]);
    }
    if (args.size() == 3 && args[1] == "-o") {
        return Compile(args[0], args[2]);
    }
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    std::cerr << kUsage;
    return 2;
}
