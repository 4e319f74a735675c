// The file commands FILE and FILE_QUERY.
#include "storage/file_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/engine.h"
#include "layers/layer_tree.h"
#include "platform/shell_services.h"
#include "script/arguments.h"
#include "script/number_answer.h"
#include "storage/durable_file.h"
#include "storage/file_probe.h"
#include "storage/image_bmp.h"
#include "storage/image_jpeg.h"
#include "storage/image_png.h"
#include "storage/pack_format.h"

namespace vx {

namespace {

namespace fs = std::filesystem;

// Command codes handed to FetchArguments to fill engine.args for FILE and FILE_QUERY respectively.
constexpr uint8_t kFileCode = 15;
constexpr uint8_t kFileQueryCode = 16;

// FILE argument ids.
enum FileArg : int32_t {
    kPath = 0,
    kDestination = 1,
    kFolder = 2,
    kMakeFolder = 3,
    kCopy = 4,
    kDelete = 5,
    // When both run switches are given, CmdFile starts the program without waiting.
    kRun = 6,
    kRunWait = 7,
    kParameters = 8,
    kQuality = 9,
    kLayer = 10,
    kBmp = 11,
    kPng = 12,
    kJpeg = 13,
    // The preload arguments carry a group number from 1 to kPreloadGroups, which PreloadGroup
    // turns into a zero-based group.
    kPreloadImage = 14,
    kPreloadSound = 15,
};

// FILE_QUERY argument ids.
enum QueryArg : int32_t {
    // When more than one of these is given, QueryPathOf takes the highest id, e.g. a file and an
    // image argument together ask about the image.
    kQueryFolder = 0,
    kQueryFile = 1,
    kQueryImage = 2,
    kQuerySound = 3,
    kExists = 4,
    kSize = 5,
    kProgram = 6,
    kTarget = 7,
};

enum class ImageFormat : uint8_t {
    Bmp,
    Png,
    Jpeg,
};

constexpr int32_t kDefaultPngLevel = 5;
constexpr int32_t kDefaultJpegQuality = 90;
// ProgramText cuts the associated program path to this many bytes.
constexpr std::size_t kMaxProgramPathBytes = 263;

// An argument that was not given reads as empty text, so the path helpers never read an absent
// slot.
std::string_view TextOf(const CommandArgs& args, int32_t id) {
    return args.Given(id) ? args.Of(id).Text() : std::string_view();
}

// A script's path as the commands use it: lower case, "\" separators.
std::string ScriptPath(const CommandArgs& args, int32_t id) {
    return PackEntryName(TextOf(args, id));
}

// A switch counts only when given with the integer 1; 0 or 2 leave it off.
bool IsOne(const CommandArgs& args, int32_t id) {
    return args.Given(id) && args.Of(id).integer == 1;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The picture format of a layer save: a later one of BMP, PNG and JPEG overrides an earlier
// one; a BMP switch other than 1 keeps PNG.
ImageFormat FormatOf(const CommandArgs& args) {
    // E.g. BMP=1 and JPEG=1 give JPEG; no switch at all gives PNG.
    ImageFormat format = ImageFormat::Png;
    if (IsOne(args, kBmp)) {
        format = ImageFormat::Bmp;
    }
    if (IsOne(args, kPng)) {
        format = ImageFormat::Png;
    }
    if (IsOne(args, kJpeg)) {
        format = ImageFormat::Jpeg;
    }
    return format;
}

// A group number outside 1..kPreloadGroups is ignored without error; group 1 preloads the FILE
// path into group 0.
Status PreloadGroup(Engine& engine, int32_t id, ResourceKind kind) {
    const CommandArgs& args = engine.args;
    if (!args.Given(id)) {
        return Status::Ok;
    }
    const int64_t group = args.Of(id).integer;
    if (group < 1 || group > static_cast<int64_t>(kPreloadGroups)) {
        return Status::Ok;
    }
    return PreloadFile(engine, static_cast<int32_t>(group - 1), kind, ScriptPath(args, kPath));
}

// The encoded picture; false after the encoder failed (logged).
bool EncodePicture(Engine& engine, PixelBuffer& picture, ImageFormat format,
                   std::vector<uint8_t>& out) {
    // -1 fills only the unused case; both encoders below read the setting only when kQuality was
    // given.
    const int64_t setting = engine.args.IntegerOr(kQuality, -1);
    ImageStatus status;
    switch (format) {
    case ImageFormat::Bmp:
        EncodeBmp(picture, out);
        return true;
    case ImageFormat::Png: {
        // Levels are pinned to 0..9, so a quality of 12 compresses at level 9.
        const int64_t level =
            engine.args.Given(kQuality) ? std::clamp<int64_t>(setting, 0, 9) : kDefaultPngLevel;
        status = EncodePng(picture, static_cast<int>(level), out);
        break;
    }
    case ImageFormat::Jpeg: {
        // Qualities are pinned to 1..100, so 0 encodes at 1.
        const int64_t quality = engine.args.Given(kQuality) ? std::clamp<int64_t>(setting, 1, 100)
                                                            : kDefaultJpegQuality;
        status = EncodeJpeg(picture, static_cast<int>(quality), out);
        break;
    }
    }
    // BMP returned above, so status here was set by one of the two encoders.
    if (!status.ok) {
        LogLine(engine, "FILE: the picture could not be encoded: " + status.detail);
    }
    return status.ok;
}

// Saves the picture of the layer named by argument 10 at the path, with the format's
// extension. False after a reported error or a failed write.
bool SaveLayerPicture(Engine& engine) {
    const CommandArgs& args = engine.args;
    const std::string_view name = args.Of(kLayer).Text();
    std::string layer_path;
    // A negative kind means ResolveLayerPath rejected the name; kind 1 selects a group node below,
    // any other a leaf.
    const int32_t kind = ResolveLayerPath(
        engine, layer_path, name, engine.layers.tree.current_folder, SpacesInNames::Allowed);
    if (kind < 0) {
        return false;
    }
    const int32_t reports = engine.errors.report_count;
    NamedNode* node = FindLayer(engine, engine.layers.tree.root, layer_path,
                                kind == 1 ? NodeKind::Group : NodeKind::Leaf);
    LayerRecord* record = node != nullptr ? RecordOf(*node) : nullptr;
    if (record == nullptr) {
        // FindLayer may already have reported an error; comparing the count keeps the command from
        // adding a second report.
        if (engine.errors.report_count == reports) {
            ReportError(engine, ErrorCode::LayerNotFound, Severity::Fatal,
                        {"FILE", std::string(name)}, "FILE: no layer " + layer_path);
        }
        return false;
    }
    const ImageFormat format = FormatOf(args);
    // Indexed by ImageFormat, so the order must stay Bmp, Png, Jpeg.
    static constexpr const char* kExtensions[] = {".bmp", ".png", ".jpg"};
    std::string path = ScriptPath(args, kPath);
    const char* extension = kExtensions[static_cast<std::size_t>(format)];
    // E.g. "shot" saved as PNG becomes "shot.png", while "shot.png" is kept as it is.
    if (!EndsWith(path, extension)) {
        path += extension;
    }
    std::vector<uint8_t> bytes;
    if (!EncodePicture(engine, record->picture, format, bytes)) {
        return false;
    }
    const std::string host = HostPathOfScriptPath(engine, path);
    // When the durable replacement fails the old picture stays whole; the failure is shown in a
    // message box and fails the command.
    if (ReplaceFileDurably(host, bytes) != 0) {
        engine.platform.desktop.ShowMessageBox(SjisText(std::string("File Create Error.")),
                                               SjisText(), MessageBoxButtons::Ok);
        return false;
    }
    return true;
}

// Creates every level of a folder path: each prefix that ends in "\" outside a double-byte
// character. Failures are silent.
void MakeFolderLevels(Engine& engine, const std::string& folder) {
    for (std::size_t i = 0; i < folder.size(); ++i) {
        // A lead byte and its trail byte are passed over together, so a trail byte equal to "\" is
        // never taken as a separator.
        if (IsSjisLeadByte(static_cast<unsigned char>(folder[i])) && i + 1 < folder.size()) {
            ++i;
            continue;
        }
        // A leading "\" is not a level of its own; "a\b\" creates "a\" and then "a\b\", parent
        // first.
        if (folder[i] != '\\' || i == 0) {
            continue;
        }
        std::error_code error;
        // Errors, including a folder that already exists, are ignored.
        fs::create_directory(HostPathOfScriptPath(engine, folder.substr(0, i + 1)), error);
    }
}

void CopyFile(Engine& engine, const std::string& from, const std::string& to) {
    const std::string source = HostPathOfScriptPath(engine, from);
    std::error_code error;
    // A missing source, or one that is not a regular file, copies nothing and reports nothing.
    if (!fs::is_regular_file(source, error)) {
        return;
    }
    std::FILE* file = std::fopen(source.c_str(), "rb");
    if (file == nullptr) {
        return;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    std::size_t got = 0;
    // The whole file is gathered in memory before the destination is touched.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    const bool read_all = std::ferror(file) == 0;
    std::fclose(file);
    // A read error leaves the destination as it was; the result of the replacement is discarded.
    if (read_all) {
        (void)ReplaceFileDurably(HostPathOfScriptPath(engine, to), bytes);
    }
}

// Only save files can be deleted: ".sd" is appended unless the path ends with it.
void DeleteSaveFile(Engine& engine, std::string path, const std::string& folder) {
    // E.g. "save1" removes "save1.sd", while "save1.sd" is used as it is.
    if (!EndsWith(path, ".sd")) {
        path += ".sd";
    }
    std::error_code error;
    fs::remove(HostPathOfScriptPath(engine, path), error);
    // The folder is removed after the file, so a folder that held only that save file is empty by
    // then.
    if (!folder.empty()) {
        const std::string host = HostPathOfScriptPath(engine, folder);
        if (fs::is_directory(host, error)) {
            fs::remove(host, error); // only an empty folder goes
        }
    }
}

void RunProgram(Engine& engine, ProgramWait wait) {
    ShellServices* shell = engine.platform.shell;
    // Without shell services the request is only logged and FILE still continues.
    if (shell == nullptr) {
        LogLine(engine, "FILE: this backend cannot start programs");
        return;
    }
    const std::string host = HostPathOfScriptPath(engine, ScriptPath(engine.args, kPath));
    // Parameters are converted from the script's code page before SplitCommandLine divides them
    // into words.
    const std::string parameters =
        engine.platform.desktop.Utf8FromCp932(TextOf(engine.args, kParameters));
    if (shell->OpenFile(host, SplitCommandLine(parameters), wait) != Status::Ok) {
        LogLine(engine, "FILE: " + host + " could not be started");
    }
}

// The folder argument with its "\" at the end.
std::string FolderPath(const CommandArgs& args) {
    std::string folder = ScriptPath(args, kFolder);
    // An empty folder argument stays empty, which makes MakeFolderLevels do nothing and
    // DeleteSaveFile skip the folder.
    if (!folder.empty() && folder.back() != '\\') {
        folder += '\\';
    }
    return folder;
}

// What FILE_QUERY asks about: the last of the four path arguments given.
struct QueryPath {
    int32_t id = -1;
    std::string path;
};

QueryPath QueryPathOf(const CommandArgs& args) {
    for (const int32_t id : {kQuerySound, kQueryImage, kQueryFile, kQueryFolder}) {
        if (args.Given(id)) {
            return {id, ScriptPath(args, id)};
        }
    }
    // id -1 means no path argument was given; Exists then answers false, FileSize 0 and
    // ProgramText empty.
    return {};
}

bool FoundWithExtensions(Engine& engine, const std::string& name,
                         std::initializer_list<const char*> extensions) {
    // The name as written is tried first, then each extension in list order, e.g. "bg", "bg.bmp",
    // "bg.png" and so on.
    if (FileInAnySource(engine, name)) {
        return true;
    }
    return std::any_of(extensions.begin(), extensions.end(), [&](const char* extension) {
        return FileInAnySource(engine, name + extension);
    });
}

bool Exists(Engine& engine, const QueryPath& query) {
    std::error_code error;
    switch (query.id) {
    // Folders are looked for only on disk, while files, images and sounds go through
    // FileInAnySource.
    case kQueryFolder:
        return fs::is_directory(HostPathOfScriptPath(engine, query.path), error);
    case kQueryFile:
        return FileInAnySource(engine, query.path);
    case kQueryImage:
        return FoundWithExtensions(engine, query.path, {".bmp", ".png", ".jpg", ".gif", ".psd"});
    case kQuerySound:
        return FoundWithExtensions(engine, query.path, {".ogg", ".wav"});
    default:
        return false;
    }
}

HandlerResult AnswerExists(Engine& engine, const QueryPath& query, const ArgumentSlot& target) {
    const VariableRecord* record = FindVariable(engine.variables, target.variable);
    const VariableKind type = record != nullptr ? record->type : VariableKind::Undeclared;
    // Existence can only be stored as a number; any other variable type, or an undeclared one, is
    // a fatal error.
    if (type != VariableKind::Integer && type != VariableKind::Float) {
        ReportError(engine, ErrorCode::VariableTypeMismatch, Severity::Fatal, {},
                    "FILE_QUERY: existence asked into variable " + std::to_string(target.variable) +
                        ", neither integer nor real");
        return HandlerResult::Failed;
    }
    const int64_t found = Exists(engine, query) ? 1 : 0;
    return StoreNumberAnswer(engine, target, found) == Status::Ok ? HandlerResult::Continue
                                                                  : HandlerResult::Failed;
}

int64_t FileSize(Engine& engine, const QueryPath& query) {
    // Only a plain file query has a size, read from the host disk alone; a missing or non-regular
    // file and any stat error give 0.
    if (query.id != kQueryFile) {
        return 0;
    }
    std::error_code error;
    const std::string host = HostPathOfScriptPath(engine, query.path);
    if (!fs::is_regular_file(host, error)) {
        return 0;
    }
    const auto size = fs::file_size(host, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// The associated program's path as a script text: at most 263 bytes, no trailing space.
std::string ProgramText(Engine& engine, const QueryPath& query) {
    ShellServices* shell = engine.platform.shell;
    if (shell == nullptr || query.id < 0) {
        return {};
    }
    const std::string program = shell->AssociatedProgram(HostPathOfScriptPath(engine, query.path));
    std::string text = engine.platform.desktop.Cp932FromUtf8(program);
    if (text.size() > kMaxProgramPathBytes) {
        text.resize(kMaxProgramPathBytes);
    }
    // Only one trailing space is dropped.
    if (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

HandlerResult AnswerProgram(Engine& engine, const QueryPath& query, const ArgumentSlot& target) {
    const VariableRecord* record = FindVariable(engine.variables, target.variable);
    // A target that is not a text variable gets the number 0 instead of a path.
    if (record == nullptr || record->type != VariableKind::Text) {
        return StoreNumberAnswer(engine, target, 0) == Status::Ok ? HandlerResult::Continue
                                                                  : HandlerResult::Failed;
    }
    // A folder has no associated program, so its answer is empty text.
    const std::string text = query.id == kQueryFolder ? std::string() : ProgramText(engine, query);
    return StoreText(engine, target.variable, target.element, text) == Status::Ok
               ? HandlerResult::Continue
               : HandlerResult::Failed;
}

} // namespace

std::string HostPathOfScriptPath(Engine& engine, std::string_view engine_path) {
    // Script paths are converted to UTF-8 and their "\" turned into "/" before the walk.
    std::string relative = engine.platform.desktop.Utf8FromCp932(engine_path);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const bool absolute = relative.starts_with("/");
    // A path starting with "/" is resolved from the root, any other from the game folder, or from
    // "." when that is empty.
    fs::path path = absolute ? fs::path("/") : fs::path(engine.paths.game_folder);
    if (path.empty()) {
        path = ".";
    }
    bool matching = true; // components are matched while the folders exist
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string component = relative.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        std::string match;
        // While every folder so far was matched, each component is replaced by the name
        // MatchFolderEntry returns; after the first empty answer, or at "..", the rest is appended
        // as written.
        if (matching && component != "..") {
            match = MatchFolderEntry(path, component);
        }
        matching = matching && !match.empty();
        path /= match.empty() ? component : match;
    }
    std::string result = path.string();
    // A trailing separator in the script path is kept, so a folder path still ends in "/".
    if (!relative.empty() && relative.back() == '/' && !result.ends_with("/")) {
        result += '/';
    }
    return result;
}

std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool pending = false; // a word has started (perhaps an empty quoted one)
    for (const char c : text) {
        // Quotes only toggle the state and are never kept: x"y z" gives the one word xy z, and a
        // "" b gives a, an empty word and b.
        if (c == '"') {
            quoted = !quoted;
            pending = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (pending) {
                words.push_back(word);
                word.clear();
                pending = false;
            }
        } else {
            word += c;
            pending = true;
        }
    }
    // An unclosed quote simply runs to the end of the text, which ends the last word.
    if (pending) {
        words.push_back(word);
    }
    return words;
}

HandlerResult CmdFile(Engine& engine) {
    if (FetchArguments(engine, kFileCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    // Steps run in this order: preloads, layer save, folder creation, copy, delete, then program
    // start; only a failed fetch, preload or layer save fails the command, the later steps failing
    // silently or with a log line.
    if (PreloadGroup(engine, kPreloadImage, ResourceKind::Image) != Status::Ok ||
        PreloadGroup(engine, kPreloadSound, ResourceKind::Sound) != Status::Ok) {
        return HandlerResult::Failed;
    }
    if (args.Given(kLayer) && !SaveLayerPicture(engine)) {
        return HandlerResult::Failed;
    }
    if (args.Given(kMakeFolder)) {
        MakeFolderLevels(engine, FolderPath(args));
    }
    if (args.Given(kCopy)) {
        CopyFile(engine, ScriptPath(args, kPath), ScriptPath(args, kDestination));
    }
    if (args.Given(kDelete)) {
        DeleteSaveFile(engine, ScriptPath(args, kPath), FolderPath(args));
    }
    if (args.Given(kRun)) {
        RunProgram(engine, ProgramWait::NoWait);
    } else if (args.Given(kRunWait)) {
        RunProgram(engine, ProgramWait::UntilEnd);
    }
    return HandlerResult::Continue;
}

HandlerResult CmdFileQuery(Engine& engine) {
    if (FetchArguments(engine, kFileQueryCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    // Without a target variable there is nowhere to put an answer, so the query does nothing.
    if (!args.Given(kTarget)) {
        return HandlerResult::Continue;
    }
    const ArgumentSlot& target = args.Of(kTarget);
    const QueryPath query = QueryPathOf(args);
    // Only the first of existence, size and program that was given is answered, checked in that
    // order.
    if (args.Given(kExists)) {
        return AnswerExists(engine, query, target);
    }
    if (args.Given(kSize)) {
        return StoreNumberAnswer(engine, target, FileSize(engine, query)) == Status::Ok
                   ? HandlerResult::Continue
                   : HandlerResult::Failed;
    }
    if (args.Given(kProgram)) {
        return AnswerProgram(engine, query, target);
    }
    return HandlerResult::Continue;
}

} // namespace vx
