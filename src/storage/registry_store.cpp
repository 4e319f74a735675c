// The read-only registry store and REGISTRY_READ.
#include "storage/registry_store.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "core/ascii_case.h"
#include "core/engine.h"
#include "platform/shell_services.h"
#include "script/arguments.h"

namespace vx {

namespace {

// REGISTRY_READ's command code, the same one the header gives.
constexpr uint8_t kRegistryReadCode = 61;

// Argument ids.
constexpr int32_t kKey = 0;
// Optional: when it is not given, the key's default value "@" is read.
constexpr int32_t kValueName = 1;
constexpr int32_t kTarget = 2;

// A value and its terminator must fit the 1024-byte buffer the value is read into.
constexpr std::size_t kMaxValueBytes = 1023;

// The root names a key path may start with, exactly as written here.
constexpr std::string_view kRootNames[] = {
    "HKEY_CLASSES_ROOT\\",     "HKEY_CURRENT_USER\\",   "HKEY_LOCAL_MACHINE\\", "HKEY_USERS\\",
    "HKEY_PERFORMANCE_DATA\\", "HKEY_CURRENT_CONFIG\\", "HKEY_DYN_DATA\\",
};

// Only spaces and tabs are removed. "  a b \t" becomes "a b", and a line of blanks becomes empty.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Every trailing backslash goes, so "A\B\\" and "A\B" name the same key.
std::string_view WithoutTrailingSeparator(std::string_view key) {
    while (!key.empty() && key.back() == '\\') {
        key.remove_suffix(1);
    }
    return key;
}

// `in_section` carries over from line to line. A malformed header turns it off, so the values
// after it are dropped rather than added to the previous section.
void ReadLine(std::string_view line, RegistryFile& file, bool& in_section) {
    line = Trimmed(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') {
        return;
    }
    if (line.front() == '[') {
        const std::size_t close = line.rfind(']');
        if (close == std::string_view::npos || close == 0) {
            in_section = false;
            return;
        }
        // "[]" gives a section with an empty key.
        file.sections.push_back(
            {std::string(WithoutTrailingSeparator(line.substr(1, close - 1))), {}});
        in_section = true;
        return;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return;
    }
    const std::string_view name = Trimmed(line.substr(0, equals));
    std::string_view value = line.substr(equals + 1);
    // Text after a ";" on a value line is kept. Only a NUL ends the value early.
    value = Trimmed(value.substr(0, value.find('\0')));
    if (!in_section) {
        if (EqualsIgnoringAsciiCase(name, "encoding")) {
            // Only the exact word cp932, in any case, turns UTF-8 off. A value such as "cp932 ;
            // note" keeps UTF-8. An "encoding" line inside a section is an ordinary value.
            file.utf8 = !EqualsIgnoringAsciiCase(value, "cp932");
        }
        return;
    }
    // back() always exists here, since `in_section` is set only right after a section is pushed.
    file.sections.back().values.emplace_back(std::string(name), std::string(value));
}

// Reads the store; false when it cannot be read.
bool LoadRegistryFile(const std::string& path, RegistryFile& file) {
    // The file is read and parsed again on every call; nothing is cached between reads.
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                     std::istreambuf_iterator<char>());
    file = ParseRegistryFile(bytes);
    return true;
}

// The value as a script text; false when the key or value does not exist or is too long.
bool ReadValue(Engine& engine, std::string_view key, std::string_view name, std::string& out) {
    // Without shell services there is no store, which counts as a missing value.
    ShellServices* shell = engine.platform.shell;
    RegistryFile file;
    if (shell == nullptr || !LoadRegistryFile(shell->RegistryFilePath(), file)) {
        return false;
    }
    Desktop& desktop = engine.platform.desktop;
    // Script texts are code page 932. In a UTF-8 store, the key and name are converted before
    // matching, and the value found is converted back.
    const std::string* value =
        file.utf8 ? FindRegistryValue(file, desktop.Utf8FromCp932(key), desktop.Utf8FromCp932(name))
                  : FindRegistryValue(file, key, name);
    if (value == nullptr) {
        return false;
    }
    out = file.utf8 ? desktop.Cp932FromUtf8(*value) : *value;
    // The length is checked after conversion back, so the limit applies to the code page 932
    // bytes.
    return out.size() <= kMaxValueBytes;
}

} // namespace

// Lines end at "\n", and a "\r" before it is dropped. A last line without a newline is still read.
// Empty input gives a UTF-8 file with no sections.
RegistryFile ParseRegistryFile(std::span<const uint8_t> bytes) {
    RegistryFile file;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    bool in_section = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        ReadLine(line, file, in_section);
        start = end + 1;
    }
    return file;
}

const std::string* FindRegistryValue(const RegistryFile& file, std::string_view key,
                                     std::string_view name) {
    key = WithoutTrailingSeparator(key);
    // An empty name means the default value, stored under "@".
    const std::string_view wanted = name.empty() ? std::string_view("@") : name;
    // Sections are searched in file order. When a key appears twice, the first of its sections
    // that holds the name supplies the value.
    for (const RegistrySection& section : file.sections) {
        if (!EqualsIgnoringAsciiCase(section.key, key)) {
            continue;
        }
        for (const auto& [value_name, value] : section.values) {
            if (EqualsIgnoringAsciiCase(value_name, wanted)) {
                return &value;
            }
        }
    }
    return nullptr;
}

// A missing key or target argument, or a key without a known root, ends the command quietly with
// nothing stored.
HandlerResult CmdRegistryRead(Engine& engine) {
    if (FetchArguments(engine, kRegistryReadCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    if (!args.Given(kKey) || !args.Given(kTarget)) {
        return HandlerResult::Continue;
    }
    const std::string_view key = args.Of(kKey).Text();
    // The root must match case-sensitively and include its backslash, so "HKEY_CURRENT_USER" alone
    // or "hkey_current_user\..." is not accepted.
    const bool rooted = std::any_of(std::begin(kRootNames), std::end(kRootNames),
                                    [&](std::string_view root) { return key.starts_with(root); });
    if (!rooted) {
        return HandlerResult::Continue;
    }
    const ArgumentSlot& target = args.Of(kTarget);
    const std::string_view name = args.Given(kValueName) ? args.Of(kValueName).Text() : "";
    const VariableRecord* record = FindVariable(engine.variables, target.variable);
    // A target that is not a declared variable counts as Undeclared and, on a failed read, is
    // stored to as an integer.
    const VariableKind type = record != nullptr ? record->type : VariableKind::Undeclared;
    std::string value;
    Status stored = Status::Ok;
    // A value that is found is stored only into a text target; other targets keep their contents.
    // A failed read clears the target to "", 0.0 or 0 by its type.
    if (ReadValue(engine, key, name, value)) {
        if (type == VariableKind::Text) {
            stored = StoreText(engine, target.variable, target.element, value);
        }
    } else if (type == VariableKind::Text) {
        stored = StoreText(engine, target.variable, target.element, {});
    } else if (type == VariableKind::Float) {
        stored = StoreFloat(engine, target.variable, target.element, 0.0);
    } else {
        stored = StoreInteger(engine, target.variable, target.element, 0);
    }
    return stored == Status::Ok ? HandlerResult::Continue : HandlerResult::Failed;
}

} // namespace vx
