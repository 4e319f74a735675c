// The picture-sequence commands. Only one sequence file is loaded at a time; it lives in the
// layer system until it is replaced or released.
#include "layers/sequence_commands.h"

#include "core/engine.h"
#include "script/arguments.h"

namespace vx {

namespace {

// The codes handed to FetchArguments; they match the numbers in the header next to each handler.
constexpr uint8_t kSequenceFrameCode = 92;
constexpr uint8_t kSequenceCloseCode = 93;
constexpr uint8_t kSequenceQueryCode = 94;

// Loads a sequence file by its name, replacing the one loaded before. False after a report.
bool LoadSequenceFile(Engine& engine, std::string_view name) {
    FrameSequence& sequence = engine.layers.sequence;
    const std::string engine_name = NormaliseResourceName(name);
    LoadedFile file;
    // The loader reports nothing itself, so only a missing file is reported here; other failing
    // statuses return false without a report from this function.
    const Status status = LoadFile(engine, engine_name, file, LoaderReport::Silent);
    if (status != Status::Ok) {
        // Any failed load releases the sequence loaded before, so afterwards none is loaded.
        UnloadFrameSequence(sequence);
        if (status == Status::NotFound) {
            ReportError(engine, ErrorCode::FileReadFailed, Severity::Fatal, {SjisText(engine_name)},
                        "sequence file " + engine_name + " is missing");
        }
        return false;
    }
    // The file's bytes are moved into the sequence, which keeps them until it is replaced or
    // released.
    const ImageStatus loaded = LoadFrameSequence(sequence, std::move(file.bytes));
    if (!loaded.ok) {
        ReportError(engine, loaded.code, Severity::Fatal, {SjisText(engine_name)},
                    engine_name + ": " + loaded.detail);
        return false;
    }
    return true;
}

} // namespace

// Argument 0 is the layer path, 1 the sequence file name and 2 the frame number; each is optional,
// and the layer is checked before the file is loaded, so a bad path stops the command without
// loading anything.
HandlerResult CmdSequenceFrame(Engine& engine) {
    if (FetchArguments(engine, kSequenceFrameCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    NamedNode* node = nullptr;
    if (args.Given(0)) {
        std::string path;
        const int32_t kind =
            ResolveLayerPath(engine, path, args.Of(0).Text(), engine.layers.tree.current_folder,
                             SpacesInNames::Refused);
        // A negative kind means the path could not be resolved; kind 1 makes the search look for a
        // group, any other kind for a leaf.
        if (kind < 0) {
            return HandlerResult::Failed;
        }
        // Kept so that a lookup which has already reported its own error does not get a second
        // report.
        const int32_t reports = engine.errors.report_count;
        node = FindLayer(engine, engine.layers.tree.root, path,
                         kind == 1 ? NodeKind::Group : NodeKind::Leaf);
        // A node without a layer record counts as not found.
        if (node == nullptr || RecordOf(*node) == nullptr) {
            if (engine.errors.report_count == reports) {
                ReportError(engine, ErrorCode::LayerNotFound, Severity::Fatal, {SjisText(path)},
                            "sequence layer " + path + " does not exist");
            }
            return HandlerResult::Failed;
        }
    }
    if (args.Given(1) && !LoadSequenceFile(engine, args.Of(1).Text())) {
        return HandlerResult::Failed;
    }
    FrameSequence& sequence = engine.layers.sequence;
    // Loading a file alone, or naming a layer alone, succeeds without drawing; a frame is drawn
    // only when a layer, a frame number and a loaded sequence are all present.
    if (!args.Given(2) || node == nullptr || !sequence.loaded) {
        return HandlerResult::Continue;
    }
    LayerRecord& record = *RecordOf(*node);
    const int64_t wanted = args.Of(2).integer;
    // The 64-bit frame number is clamped into int32 range, for example -5 becomes 0 and 2^40
    // becomes INT32_MAX.
    const int32_t frame = wanted < 0           ? 0
                          : wanted > INT32_MAX ? INT32_MAX
                                               : static_cast<int32_t>(wanted);
    // The layer is invalidated both before and after drawing, because drawing may resize the
    // picture.
    InvalidateLayer(*node);
    FrameDrawResult drawn;
    const ImageStatus status = DrawSequenceFrame(sequence, frame, record.picture, drawn);
    if (!status.ok) {
        ReportError(engine, status.code, Severity::Fatal, {}, "sequence frame: " + status.detail);
        return HandlerResult::Failed;
    }
    // A resized picture is marked as changed as a whole.
    if (drawn.resized) {
        record.full_change_flag = 1;
    }
    InvalidateLayer(*node);
    return HandlerResult::Continue;
}

HandlerResult CmdSequenceClose(Engine& engine) {
    if (FetchArguments(engine, kSequenceCloseCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    FrameSequence& sequence = engine.layers.sequence;
    // The information values stay readable after the file is released.
    const auto info = sequence.info;
    UnloadFrameSequence(sequence);
    sequence.info = info;
    return HandlerResult::Continue;
}

// Argument 0 is the variable to store into. Argument 1 asks for the frame count, and arguments 2,
// 3 and 4 ask for info[0], info[1] and info[2]; the first one given in that order wins. With none
// of them the variable is left untouched.
HandlerResult CmdSequenceQuery(Engine& engine) {
    if (FetchArguments(engine, kSequenceQueryCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    if (!args.Given(0)) {
        return HandlerResult::Continue;
    }
    const FrameSequence& sequence = engine.layers.sequence;
    const ArgumentSlot& target = args.Of(0);
    int64_t value = 0;
    if (args.Given(1)) {
        value = sequence.frame_count;
    } else if (args.Given(2) || args.Given(3) || args.Given(4)) {
        const std::size_t which = args.Given(2) ? 0 : args.Given(3) ? 1 : 2;
        value = sequence.info[which];
    } else {
        return HandlerResult::Continue;
    }
    return StoreInteger(engine, target.variable, target.element, value) == Status::Ok
               ? HandlerResult::Continue
               : HandlerResult::Failed;
}

} // namespace vx
