// The movie commands: MOVIE, MOVIE_CLOSE and MOVIE_QUERY.
#include "sound/movie_commands.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/engine.h"
#include "layers/layer_commands.h"
#include "sound/movie_player.h"
#include "storage/file_commands.h"
#include "storage/file_loader.h"

namespace vx {

namespace {

// Command codes passed to FetchArguments, which fills engine.args for the handler.
constexpr uint8_t kMovieCode = 56;
constexpr uint8_t kMovieCloseCode = 57;
constexpr uint8_t kMovieQueryCode = 58;

// Argument ids of MOVIE. kX to kHeight are consecutive, so the handler loops over them.
enum MovieArgument : int32_t {
    kFile = 0,
    kControl = 1,
    kX = 2,
    kY = 3,
    kWidth = 4,
    kHeight = 5,
    kVolume = 6,
};

// Argument ids of MOVIE_QUERY. kAskPlaying to kAskVolume also index the answers array in
// CmdMovieQuery, where ids 1 to 4 stand for x, y, width and height.
enum QueryArgument : int32_t {
    kAskPlaying = 0,
    kAskVolume = 5,
    kAskMpegFile = 6,
    kTarget = 7,
};

// Lower case and "\" separators, as every file name inside the engine. A "/" is never the
// second byte of a double-byte character, so it is replaced wherever it stands.
std::string EngineFileName(std::string_view text) {
    std::string name = LowerAsciiSjis(text);
    for (char& c : name) {
        c = c == '/' ? '\\' : c;
    }
    return name;
}

bool OpensForReading(const std::string& host_path) {
    std::error_code error;
    // The error_code overload does not throw. A missing path or a directory gives false.
    if (!std::filesystem::is_regular_file(host_path, error)) {
        return false;
    }
    // The unique_ptr closes the file on return; whether the open succeeds is the whole test.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(host_path.c_str(), "rb"),
                                                         std::fclose);
    return file != nullptr;
}

// Any id other than kX, kY or kWidth yields the height, so callers pass only kX to kHeight.
int64_t* RectField(MovieRect& rect, int32_t id) {
    switch (id) {
    case kX:
        return &rect.x;
    case kY:
        return &rect.y;
    case kWidth:
        return &rect.width;
    default:
        return &rect.height;
    }
}

// The MPEG type of a file in the data folder: 0 when it cannot be opened.
int32_t MpegTypeOfFile(Engine& engine, std::string_view name) {
    // The engine name is converted to UTF-8 before FindOnDisk looks it up under the data folder.
    std::string relative = engine.platform.desktop.Utf8FromCp932(EngineFileName(name));
    const std::string host = FindOnDisk(engine.paths.data_folder, relative);
    if (host.empty()) {
        return 0;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(host.c_str(), "rb"),
                                                         std::fclose);
    if (file == nullptr) {
        return 0;
    }
    uint8_t head[5] = {};
    // A file shorter than five bytes gives a smaller count, and MpegTypeOf receives that count
    // along with the bytes.
    const std::size_t got = std::fread(head, 1, sizeof head, file.get());
    return MpegTypeOf(head, got);
}

} // namespace

HandlerResult CmdMovie(Engine& engine) {
    if (FetchArguments(engine, kMovieCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    MovieState& movie = MovieOf(engine);
    // This is taken before any change, so the changed flag below covers both the relative updates
    // and the defaults.
    const MovieRect before = movie.rect;
    for (int32_t id = kX; id <= kHeight; ++id) {
        if (args.Given(id)) {
            int64_t& field = *RectField(movie.rect, id);
            const ArgumentSlot& slot = args.Of(id);
            // Each given rectangle field is updated from its current value through the argument's
            // assignment operator.
            field = RelativeUpdate(field, slot.assign_operator, slot.integer, {});
        }
    }
    if (args.Given(kFile)) {
        const GameWindow& main = engine.windows[0];
        MovieRect defaults{0, 0, main.design_width, main.design_height};
        // With a new file, fields not given reset to the main window's design size. Example: with
        // a 640 by 480 design, a file plus only x 10 gives the rectangle 10, 0, 640, 480.
        for (int32_t id = kX; id <= kHeight; ++id) {
            if (!args.Given(id)) {
                *RectField(movie.rect, id) = *RectField(defaults, id);
            }
        }
        const std::string name = EngineFileName(args.Of(kFile).Text());
        // A file that cannot be opened reports a fatal error and keeps the previous file name.
        if (!OpensForReading(HostPathOfScriptPath(engine, name))) {
            ReportError(engine, ErrorCode::FileMissing, Severity::Fatal, {MessageArg(name)},
                        "MOVIE: movie file " + name + " cannot be opened");
            return HandlerResult::Failed;
        }
        // The name is set before the control argument is handled, so MOVIE with a file and control
        // 1 plays the new file.
        movie.file_name = name;
        movie.playing = false;
        StopMovie(engine); // the new file plays only when asked to
    }
    if (movie.rect != before) {
        movie.changed = true;
    }
    // The volume is stored and applied before control is handled.
    if (args.Given(kVolume)) {
        movie.volume = static_cast<int32_t>(args.Of(kVolume).integer);
        ApplyMovieVolume(engine);
    }
    if (args.Given(kControl)) {
        const int64_t control = args.Of(kControl).integer;
        // Control 0 stops, 1 plays, and any other value does nothing. A failed play makes the
        // command fail.
        if (control == 0) {
            StopMovie(engine);
        } else if (control == 1 && !PlayMovie(engine)) {
            return HandlerResult::Failed;
        }
    }
    return HandlerResult::Continue;
}

HandlerResult CmdMovieClose(Engine& engine) {
    if (FetchArguments(engine, kMovieCloseCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    CloseMovie(engine);
    return HandlerResult::Continue;
}

HandlerResult CmdMovieQuery(Engine& engine) {
    if (FetchArguments(engine, kMovieQueryCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    // Without a target variable there is nowhere to store an answer, so the query does nothing.
    if (!args.Given(kTarget)) {
        return HandlerResult::Continue;
    }
    const MovieState& movie = MovieOf(engine);
    const int64_t answers[] = {movie.playing ? 1 : 0, movie.rect.x,      movie.rect.y,
                               movie.rect.width,      movie.rect.height, movie.volume};
    int64_t answer = 0;
    bool found = false;
    // The lowest given id from 0 to 5 wins, and any later given ones are ignored.
    for (int32_t id = kAskPlaying; id <= kAskVolume && !found; ++id) {
        if (args.Given(id)) {
            answer = answers[id];
            found = true;
        }
    }
    // The MPEG question is answered only when none of the state questions was given.
    if (!found && args.Given(kAskMpegFile)) {
        answer = MpegTypeOfFile(engine, args.Of(kAskMpegFile).Text());
        found = true;
    }
    // When no question was given, nothing is stored.
    if (!found) {
        return HandlerResult::Continue;
    }
    const ArgumentSlot& target = args.Of(kTarget);
    // A store that reports an error, such as a wrong type or a missing slot, fails the command. An
    // index outside the variable still continues.
    return StoreInteger(engine, target.variable, target.element, answer) == Status::Ok
               ? HandlerResult::Continue
               : HandlerResult::Failed;
}

} // namespace vx
