// Opening a script at a line in the author's text editor.
#include "platform/posix/editor_launch.h"

#include <cctype>
#include <cstdlib>

#include "platform/posix/process.h"

namespace vx::platform {

namespace {

// In the comments, L is the line number and P is the path.
enum class LineStyle : uint8_t {
    PlusLineThenPath,  // +L P
    GotoPathColonLine, // -g P:L
    DashLLineThenPath, // -l L P
    PathColonLine,     // P:L
};

struct KnownEditor {
    const char* program;
    LineStyle style;
};

// Matched against the lowercased base name of the command's first word. "/usr/bin/Vim" matches
// "vim", but "vim.basic" gets only the path.
constexpr KnownEditor kKnownEditors[] = {
    {"vim", LineStyle::PlusLineThenPath},   {"nvim", LineStyle::PlusLineThenPath},
    {"vi", LineStyle::PlusLineThenPath},    {"gvim", LineStyle::PlusLineThenPath},
    {"emacs", LineStyle::PlusLineThenPath}, {"emacsclient", LineStyle::PlusLineThenPath},
    {"nano", LineStyle::PlusLineThenPath},  {"gedit", LineStyle::PlusLineThenPath},
    {"code", LineStyle::GotoPathColonLine}, {"kate", LineStyle::DashLLineThenPath},
    {"subl", LineStyle::PathColonLine},
};

// Splits on runs of whitespace with no quoting. "code --wait" gives {"code", "--wait"}, and a
// quoted path with spaces is split too.
std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

std::string LowerBaseName(const std::string& program) {
    const std::size_t slash = program.rfind('/');
    std::string base = slash == std::string::npos ? program : program.substr(slash + 1);
    for (char& c : base) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return base;
}

// The desktop id of the default program for text files ("org.gnome.gedit.desktop").
std::string DefaultTextApplication() {
    return CaptureFirstLine({"xdg-mime", "query", "default", "text/plain"});
}

// "org.gnome.gedit.desktop" names the program "gedit".
std::string ProgramOfDesktopId(std::string id) {
    if (id.ends_with(".desktop")) {
        // Drops the 8 characters of ".desktop". "org.gnome.gedit.desktop" becomes
        // "org.gnome.gedit", then the part after the last dot, "gedit"; "code.desktop" gives
        // "code".
        id.resize(id.size() - 8);
    }
    const std::size_t dot = id.rfind('.');
    return dot == std::string::npos ? id : id.substr(dot + 1);
}

} // namespace

std::vector<std::string> EditorArguments(std::string_view editor_command, const std::string& path,
                                         int32_t line) {
    std::vector<std::string> argv = SplitWords(editor_command);
    if (argv.empty()) {
        return argv;
    }
    const std::string program = LowerBaseName(argv.front());
    const std::string line_text = std::to_string(line);
    for (const KnownEditor& editor : kKnownEditors) {
        if (program != editor.program) {
            continue;
        }
        switch (editor.style) {
        case LineStyle::PlusLineThenPath:
            argv.push_back("+" + line_text);
            argv.push_back(path);
            break;
        case LineStyle::GotoPathColonLine:
            argv.push_back("-g");
            argv.push_back(path + ":" + line_text);
            break;
        case LineStyle::DashLLineThenPath:
            argv.push_back("-l");
            argv.push_back(line_text);
            argv.push_back(path);
            break;
        case LineStyle::PathColonLine:
            argv.push_back(path + ":" + line_text);
            break;
        }
        return argv;
    }
    argv.push_back(path);
    return argv;
}

std::string FindEditorCommand() {
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const char* value = std::getenv(variable);
        // A variable holding only whitespace names no program and is skipped.
        if (value != nullptr && !SplitWords(value).empty()) {
            return value;
        }
    }
    const std::string id = DefaultTextApplication();
    // Empty when xdg-mime gives no line.
    return id.empty() ? std::string() : ProgramOfDesktopId(id);
}

Status LaunchEditor(const std::string& path, int32_t line) {
    const std::vector<std::string> words = EditorArguments(FindEditorCommand(), path, line);
    // NotFound when no editor command is known. Otherwise it returns SpawnProcess's status, and
    // the editor is searched on PATH.
    if (words.empty()) {
        return Status::NotFound;
    }
    return SpawnProcess(words, ProgramLookup::SearchPath, ProgramWait::NoWait);
}

} // namespace vx::platform
