// Parsing scripted input.
#include "platform/headless/input_script.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace vx::platform::headless {

namespace {

// Searched linearly after upper-casing the name, so aliases such as ESC and ESCAPE simply repeat a
// code.
struct NamedKey {
    const char* name;
    int32_t code;
};

// clang-format off
constexpr NamedKey kKeyNames[] = {
    {"BACK", 8}, {"BACKSPACE", 8}, {"TAB", 9}, {"RETURN", 13}, {"ENTER", 13},
    {"SHIFT", 16}, {"CONTROL", 17}, {"CTRL", 17}, {"ALT", 18}, {"MENU", 18}, {"PAUSE", 19},
    {"ESCAPE", 27}, {"ESC", 27}, {"SPACE", 32}, {"PAGEUP", 33}, {"PAGEDOWN", 34}, {"END", 35},
    {"HOME", 36}, {"LEFT", 37}, {"UP", 38}, {"RIGHT", 39}, {"DOWN", 40}, {"INSERT", 45},
    {"DELETE", 46},
};
// clang-format on

template <typename T>
bool Number(const std::string& word, T& value) {
    // Succeeds only when the whole word is a number. "12x" fails because parsing stops before the
    // end, and so does an empty word. For an unsigned `T`, a leading minus also fails.
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    return ec == std::errc() && ptr == end && !word.empty();
}

std::string Upper(std::string word) {
    // Passing each byte as unsigned char keeps bytes above 127 from reaching toupper as negative
    // values.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return word;
}

// Case-insensitive. The codes are the mouse-button indices of the keyboard byte array; -1 marks an
// unknown name, and ParseAction reports it.
int32_t ButtonKey(const std::string& name) {
    const std::string upper = Upper(name);
    if (upper == "LEFT") {
        return 1;
    }
    if (upper == "RIGHT") {
        return 2;
    }
    if (upper == "MIDDLE") {
        return 4;
    }
    if (upper == "X1") {
        return 5;
    }
    return upper == "X2" ? 6 : -1;
}

struct WindowEventName {
    const char* name;
    HostEventKind kind;
};

// Matched case-sensitively against the verb, unlike key and button names.
constexpr WindowEventName kWindowEvents[] = {
    {"close", HostEventKind::CloseRequested}, {"minimize", HostEventKind::Minimized},
    {"maximize", HostEventKind::Maximized},   {"restore", HostEventKind::Restored},
    {"activate", HostEventKind::Activated},   {"deactivate", HostEventKind::Deactivated},
};

// The window number is optional but, when present, must be the last word and a slot from 0 to 3.
// For example, "5 mouse 10 20 2" gives window 2, while "5 mouse 10 20 2 x" fails. With no word
// there the main window, 0, is used.
bool OptionalWindow(const std::vector<std::string>& words, std::size_t at, int32_t& window) {
    window = 0;
    if (words.size() <= at) {
        return true;
    }
    return words.size() == at + 1 && Number(words[at], window) && window >= 0 && window < 4;
}

// "menu choose ID", "menu choose PATH" (node names joined by "/"), "menu cancel".
std::string ParseMenuAction(const std::vector<std::string>& words, InputAction& action) {
    action.kind = InputAction::Kind::Menu;
    if (words.size() == 3 && words[2] == "cancel") {
        action.menu.kind = MenuChoice::Kind::Cancel;
        return "";
    }
    if (words.size() < 4 || words[2] != "choose") {
        return "menu needs choose ID|PATH or cancel";
    }
    // Only a single numeric word is an identifier: "menu choose 12" gives 12. Anything else is a
    // path, so "menu choose 12 34" becomes the path "12 34".
    if (uint32_t identifier = 0; words.size() == 4 && Number(words[3], identifier)) {
        action.menu.kind = MenuChoice::Kind::Identifier;
        action.menu.identifier = identifier;
        return "";
    }
    action.menu.kind = MenuChoice::Kind::Path;
    for (std::size_t i = 3; i < words.size(); ++i) {
        // Words are rejoined with one blank, so runs of blanks inside a node name collapse to one.
        action.menu.path += (i > 3 ? " " : "") + words[i];
    }
    return "";
}

// Parses the words after the frame number; returns an error text or "".
std::string ParseAction(const std::vector<std::string>& words, InputAction& action) {
    // ParseInputScript calls this only when there are at least two words, so index 1 exists.
    const std::string& verb = words[1];
    if (verb == "key" || verb == "button") {
        // Buttons go to a window: the main one unless a number follows.
        const bool fits = verb == "button"
                              ? words.size() >= 4 && OptionalWindow(words, 4, action.window)
                              : words.size() == 4;
        if (!fits || (words[2] != "down" && words[2] != "up")) {
            return verb == "key" ? "key needs down|up and a name"
                                 : "button needs down|up, a name and [WINDOW]";
        }
        action.kind = words[2] == "down" ? InputAction::Kind::KeyDown : InputAction::Kind::KeyUp;
        action.code = verb == "key" ? VirtualKeyOfName(words[3]) : ButtonKey(words[3]);
        return action.code < 0 ? "unknown " + verb + " " + words[3] : "";
    }
    if (verb == "mouse") {
        action.kind = InputAction::Kind::Mouse;
        if (words.size() < 4 || !Number(words[2], action.x) || !Number(words[3], action.y) ||
            !OptionalWindow(words, 4, action.window)) {
            return "mouse needs X Y [WINDOW]";
        }
        return "";
    }
    if (verb == "wheel") {
        action.kind = InputAction::Kind::Wheel;
        return words.size() == 3 && Number(words[2], action.x) ? "" : "wheel needs a delta";
    }
    if (verb == "drop") {
        action.kind = InputAction::Kind::Drop;
        // Each path is one blank-separated word, so a path containing blanks is split into several
        // paths.
        action.paths.assign(words.begin() + 2, words.end());
        return action.paths.empty() ? "drop needs at least one path" : "";
    }
    if (verb == "resize") {
        action.kind = InputAction::Kind::WindowEvent;
        action.event = HostEventKind::Resized;
        if (words.size() < 4 || !Number(words[2], action.x) || !Number(words[3], action.y) ||
            !OptionalWindow(words, 4, action.window)) {
            return "resize needs WIDTH HEIGHT [WINDOW]";
        }
        return "";
    }
    if (verb == "move") {
        action.kind = InputAction::Kind::WindowEvent;
        action.event = HostEventKind::Moved;
        if (words.size() < 4 || !Number(words[2], action.x) || !Number(words[3], action.y) ||
            !OptionalWindow(words, 4, action.window)) {
            return "move needs LEFT TOP [WINDOW]";
        }
        return "";
    }
    if (verb == "answer") {
        action.kind = InputAction::Kind::DialogButton;
        // Only 1 to 3 is checked here. ShowDialog narrows this further to the buttons the box
        // really has.
        if (words.size() != 3 || !Number(words[2], action.code) || action.code < 1 ||
            action.code > 3) {
            return "answer needs a button number 1 to 3";
        }
        return "";
    }
    if (verb == "joystick") {
        action.kind = InputAction::Kind::Joystick;
        int32_t x = 0;
        int32_t y = 0;
        // Buttons go into an unsigned field, so a negative mask fails to parse. The index must be
        // 0 to 15.
        if (words.size() != 6 || !Number(words[2], action.code) || action.code < 0 ||
            action.code >= 16 || !Number(words[3], x) || !Number(words[4], y) ||
            !Number(words[5], action.buttons)) {
            return "joystick needs INDEX (0-15) X Y BUTTONS";
        }
        action.x = x;
        action.y = y;
        return "";
    }
    if (verb == "menu") {
        return ParseMenuAction(words, action);
    }
    if (verb == "tray") {
        action.kind = InputAction::Kind::Tray;
        const std::string click = words.size() == 3 ? words[2] : "";
        // A left click activates, while right and double clicks both open the popup. With a
        // missing or wrong word the kind is still set, but the error is returned.
        action.tray = click == "left" ? TrayEvent::Activate : TrayEvent::Popup;
        return click == "left" || click == "right" || click == "double"
                   ? ""
                   : "tray needs left, right or double";
    }
    // Every remaining verb must be one of the plain window events, with an optional window number
    // as word 2.
    for (const WindowEventName& entry : kWindowEvents) {
        if (verb == entry.name) {
            action.kind = InputAction::Kind::WindowEvent;
            action.event = entry.kind;
            return OptionalWindow(words, 2, action.window) ? "" : verb + " takes [WINDOW] only";
        }
    }
    return "unknown action " + verb;
}

// The rest of a "FRAME text ..." line after the blank that follows "text", without the
// blanks and carriage return at its end.
std::string TextAfterVerb(const std::string& line) {
    // The caller has checked that word 1 is "text" and word 0 is a number, so the first "text"
    // found is the verb. Only one separating blank or tab is removed: "4 text  hi" gives " hi".
    // The '#' cut has already happened, so the text never contains '#'.
    const std::size_t verb = line.find("text");
    std::string rest = line.substr(verb + 4);
    if (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
        rest.erase(0, 1);
    }
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) {
        rest.pop_back();
    }
    return rest;
}

} // namespace

int32_t VirtualKeyOfName(const std::string& name) {
    int32_t code = 0;
    // Names of two or more digits are raw codes from 1 to 255, and anything outside that range
    // gives -1. A single digit is a key name instead: "5" gives '5', while "65" gives 65.
    if (name.size() > 1 && Number(name, code)) {
        return code > 0 && code < 256 ? code : -1;
    }
    const std::string upper = Upper(name);
    if (upper.size() == 1 &&
        ((upper[0] >= 'A' && upper[0] <= 'Z') || (upper[0] >= '0' && upper[0] <= '9'))) {
        return upper[0];
    }
    // "F1" gives 112 and "F24" gives 135. "F25" fails here, finds no table entry and ends as -1.
    if (upper.size() >= 2 && upper[0] == 'F' && Number(upper.substr(1), code) && code >= 1 &&
        code <= 24) {
        return 111 + code; // F1 is 112
    }
    for (const NamedKey& key : kKeyNames) {
        if (upper == key.name) {
            return key.code;
        }
    }
    return -1;
}

bool ParseInputScript(const std::string& text, std::vector<InputAction>& actions,
                      std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int32_t number = 0;
    // New actions are appended to `actions`. The sort at the end covers the whole vector.
    while (std::getline(lines, line)) {
        // Every line is counted, blank and comment lines included, so error numbers match the
        // file's lines.
        ++number;
        // "#" starts a comment anywhere, even inside a text action.
        line = line.substr(0, line.find('#'));
        std::istringstream stream(line);
        std::vector<std::string> words;
        for (std::string word; stream >> word;) {
            words.push_back(word);
        }
        if (words.empty()) {
            continue;
        }
        InputAction action;
        std::string problem;
        // Frame 0 is refused because frames count from 1. The frame is unsigned, so a negative
        // frame fails to parse.
        if (words.size() < 2 || !Number(words[0], action.frame) || action.frame == 0) {
            problem = "expected FRAME ACTION ... with FRAME from 1";
        } else if (words[1] == "text") {
            action.kind = InputAction::Kind::DialogText;
            action.paths.push_back(TextAfterVerb(line));
        } else {
            problem = ParseAction(words, action);
        }
        if (!problem.empty()) {
            error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
        actions.push_back(std::move(action));
    }
    // Stable sorting keeps lines of the same frame in file order, so "2 key down A" then "2 key up
    // A" stay in that order.
    std::stable_sort(actions.begin(), actions.end(),
                     [](const InputAction& a, const InputAction& b) { return a.frame < b.frame; });
    return true;
}

} // namespace vx::platform::headless
