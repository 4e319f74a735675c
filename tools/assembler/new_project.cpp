// vxc new FOLDER: a project an author can run at once with vxrun FOLDER.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/posix/host_paths.h"
#include "vxc.h"

namespace fs = std::filesystem;

namespace {

// CreateProject replaces the first "TITLE" in this text with the project title, using a fixed
// length of 5, so the placeholder must stay here spelled exactly that way.
constexpr const char* kProjectFile =
    R"(# The project: one setting per line (docs/language.md lists them all).
title = "TITLE"
size = 640 480
show_window = yes
sound = yes
# The error dialog offers to open the failing line in your editor.
debug = yes
)";

// Written unchanged as main.vxs. The script starts at @SYSTEM_START, shows one message, then waits
// one frame per loop pass, so the game stays open after the message.
constexpr const char* kMainScript = R"(# main.vxs: the game starts here, at the label @SYSTEM_START.
#
# A short guide (docs/language.md has the whole language):
#   # comment                   anything after # outside a text
#   @name                       a label: goto @name, gosub @name 1 "two", return
#   global int score = 0        variables: int, float, text; global or local to the file
#   score += 10                 assignments: = += -= *= /= %=
#   if score > 5 ... else ... end     loop ... end     (break and continue inside a loop)
#   > Hello, {name}!            a line of message text; {expression} inserts a value
#   advance                     end the message and wait for the player
#   LAYER path="bg" file="cg/bg01" order=1      commands: capitals, named arguments
#   WAIT frames=30              wait half a second at 60 frames per second
#
# Run it from its sources:   vxrun FOLDER       (edit, then press F5 in the game to restart)
# Pack it for players:       vxc FOLDER -o OUT  then  vxpack create OUT/game.vpf OUT/vxbin
global int shown = 0

@SYSTEM_START
> Hello! This game runs straight from its sources.
advance
shown += 1
loop
    WAIT frames=1
end
)";

// The launcher the engine starts: it hands over to this vxc in link mode. The engine starts
// it with an argument vector; the launcher itself only runs one fixed program.
std::string LauncherText(const std::string& vxc) {
    // Wraps the path in single quotes for /bin/sh. Each embedded single quote becomes '\'' (close,
    // escaped quote, reopen), so /opt/it's/vxc becomes '/opt/it'\''s/vxc'.
    std::string quoted = "'";
    for (char c : vxc) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    quoted += "'";
    // exec replaces the shell with vxc, and "$@" forwards every argument the engine passed,
    // unchanged, after --link.
    return "#!/bin/sh\n"
           "# Started by vxrun when this project runs from its sources: compiles them with vxc\n"
           "# and hands the compiled files to the engine in memory. If vxc moves, change the\n"
           "# path below.\n"
           "exec " +
           quoted + " --link \"$@\"\n";
}

// Binary mode keeps the text byte for byte. The stream is checked after close so that a failure
// while flushing the buffered text is also reported.
bool WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        std::cerr << path.string() << ": cannot write\n";
        return false;
    }
    return true;
}

} // namespace

// Steps run in order: refuse a folder that holds anything, create the launcher's directory (which
// also creates root), write the three files, then mark the launcher executable. Returns 0, or 1 at
// the first failure after reporting it on stderr; files already written stay in place.
int CreateProject(const std::string& folder) {
    const fs::path root = fs::absolute(folder).lexically_normal();
    std::error_code error;
    // An existing empty folder is accepted, so a project can be created in a freshly made
    // directory; a folder with contents is never touched.
    if (fs::exists(root, error) && !fs::is_empty(root, error)) {
        std::cerr << "vxc new: " << root.string() << " exists and is not empty\n";
        return 1;
    }
    const fs::path launcher = root / "system" / "DOVaz" / "DOVaz.exe";
    fs::create_directories(launcher.parent_path(), error);
    if (error) {
        std::cerr << "vxc new: cannot create " << launcher.parent_path().string() << ": "
                  << error.message() << "\n";
        return 1;
    }
    // A folder given with a trailing separator, such as "games/demo/", keeps it after
    // lexically_normal. Its filename() is then empty, and the title falls back to "My game".
    std::string title = root.filename().string();
    std::string project = kProjectFile;
    const std::size_t at = project.find("TITLE");
    // Double quotes would end the quoted title early in project.vxp, so each becomes a single
    // quote: my"game becomes my'game.
    for (char& c : title) {
        c = c == '"' ? '\'' : c;
    }
    project.replace(at, 5, title.empty() ? "My game" : title);
    if (!WriteText(root / "project.vxp", project) || !WriteText(root / "main.vxs", kMainScript) ||
        !WriteText(launcher, LauncherText(vx::platform::ExecutablePath()))) {
        return 1;
    }
    // perm_options::add keeps the read and write bits already set and only adds the three execute
    // bits, because vxrun starts the launcher as a program.
    fs::permissions(launcher,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, error);
    if (error) {
        std::cerr << "vxc new: cannot make " << launcher.string() << " executable\n";
        return 1;
    }
    std::cout << "created " << root.string() << "\n"
              << "run it:   vxrun " << root.string() << "\n";
    return 0;
}
