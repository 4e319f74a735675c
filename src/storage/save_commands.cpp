// Save data commands: SAVE_DATA, LOAD_DATA and SAVE_SLOTS_CLEAR.
//
// The byte formats live in storage/save_file.h and the file handling in storage/save_data.h;
// this file turns script variables and layers into payloads and back.
#include "storage/save_commands.h"

#include <algorithm>

#include "core/engine.h"
#include "layers/layer_tree.h"
#include "script/arguments.h"
#include "script/command_catalog.h"
#include "script/variables.h"
#include "storage/save_data.h"

namespace vx {

namespace {

// LOAD_DATA's and SAVE_DATA's command codes index the command definition table.
constexpr uint8_t kLoadDataCode = 40;
constexpr uint8_t kSaveDataCode = 69;

// Argument ids shared by SAVE_DATA and LOAD_DATA.
enum SaveArgument : int32_t {
    kFile = 0,
    kSlot = 1,
    kVariable = 2,
    // When a layer is given it wins: both commands look at the variable argument only when no
    // layer was found.
    kLayer = 3,
};

// The name comes from the command definition table. A code past the table's end gives an empty
// name instead of an error.
std::string CommandName(const Engine& engine, uint8_t code) {
    const auto& commands = engine.scripts.definitions.commands;
    const std::size_t index = code;
    return index < commands.size() ? commands[index].name : std::string();
}

// A code or argument id outside the tables gives an empty name.
std::string ArgumentName(const Engine& engine, uint8_t code, int32_t id) {
    const auto& commands = engine.scripts.definitions.commands;
    const std::size_t index = code;
    if (index >= commands.size()) {
        return {};
    }
    const auto& arguments = commands[index].arguments;
    return static_cast<std::size_t>(id) < arguments.size()
               ? arguments[static_cast<std::size_t>(id)].name
               : std::string();
}

// These are the command, file and slot argument names that save error reports quote.
SaveCommandNames NamesOf(const Engine& engine, uint8_t code) {
    return {CommandName(engine, code), ArgumentName(engine, code, kFile),
            ArgumentName(engine, code, kSlot)};
}

// A layer named by argument 3: the node and its absolute path.
struct NamedLayer {
    NamedNode* node = nullptr;
    std::string path;
};

// Finds the layer of argument 3 against the layer base path. False after a report (a bad
// name, a missing folder, or 101250 for a missing layer).
bool FindNamedLayer(Engine& engine, const SaveCommandNames& names, NamedLayer& out) {
    // A negative kind means ResolveLayerPath already reported the problem. Kind 1 asks FindLayer
    // for a group, and any other kind asks for a leaf.
    const std::string_view name = engine.args.Of(kLayer).Text();
    const int32_t kind = ResolveLayerPath(engine, out.path, name, engine.layers.tree.current_folder,
                                          SpacesInNames::Allowed);
    if (kind < 0) {
        return false;
    }
    out.node = FindLayer(engine, engine.layers.tree.root, out.path,
                         kind == 1 ? NodeKind::Group : NodeKind::Leaf);
    // A node without a layer record is reported as missing too, so later code can take
    // RecordOf(node) as non-null.
    if (out.node == nullptr || RecordOf(*out.node) == nullptr) {
        ReportError(engine, ErrorCode::LayerNotFound, Severity::Fatal,
                    {names.command, std::string(name)}, "no layer " + out.path);
        return false;
    }
    return true;
}

// ---- variables ----------------------------------------------------------------------------

// Appends element `i` of the variable; false when its storage does not reach that far.
bool AppendElement(std::vector<uint8_t>& data, const VariableRecord& record, std::size_t i) {
    // Each kind keeps its elements in its own vector. An index past that vector's end, or an
    // undeclared kind, yields false with nothing appended.
    switch (record.type) {
    case VariableKind::Integer:
        if (i >= record.integers.size()) {
            return false;
        }
        AppendSavedInteger(data, record.integers[i]);
        return true;
    case VariableKind::Float:
        if (i >= record.floats.size()) {
            return false;
        }
        AppendSavedFloat(data, record.floats[i]);
        return true;
    case VariableKind::Text:
        if (i >= record.texts.size()) {
            return false;
        }
        AppendSavedText(data, record.texts[i]);
        return true;
    case VariableKind::Undeclared:
        break;
    }
    return false;
}

// The payload of the variable argument: the whole variable or the one element it names.
// False when there is nothing to save: no script variable, an undeclared one, an element
// outside it.
bool BuildVariableRecordPayload(Engine& engine, const ArgumentSlot& argument,
                                std::vector<uint8_t>& payload) {
    // Ids below kFirstScriptVariable are never looked up and count as nothing to save.
    const VariableRecord* record = argument.variable >= kFirstScriptVariable
                                       ? FindVariable(engine.variables, argument.variable)
                                       : nullptr;
    if (record == nullptr || record->type == VariableKind::Undeclared) {
        return false;
    }
    std::vector<uint8_t> data;
    // The saved type number is the variable kind's numeric value. LoadRecordIntoVariable relies on
    // this when it compares the two.
    const auto type = static_cast<SavedType>(record->type);
    if (argument.whole_variable) {
        // Every one of element_count elements must be present in storage. One short vector fails
        // the whole save, leaving `payload` untouched.
        const auto count = static_cast<std::size_t>(record->element_count);
        for (std::size_t i = 0; i < count; ++i) {
            if (!AppendElement(data, *record, i)) {
                return false;
            }
        }
        // Only the first dimension_count sizes are saved; the loader compares exactly that many.
        const std::span<const uint32_t> sizes(record->dimension_sizes.data(),
                                              record->dimension_count);
        payload = BuildVariablePayload(type, sizes, data);
        return true;
    }
    // A single element is saved with no dimension sizes. The loader then accepts it only into an
    // element target, which expects zero dimensions.
    if (argument.element < 0 ||
        !AppendElement(data, *record, static_cast<std::size_t>(argument.element))) {
        return false;
    }
    payload = BuildVariablePayload(type, {}, data);
    return true;
}

// This is the declaring command quoted when a saved type does not match the variable's kind. An
// undeclared kind gives an empty name.
std::string DeclaringCommandName(const Engine& engine, VariableKind type) {
    switch (type) {
    case VariableKind::Integer:
        return CommandName(engine, static_cast<uint8_t>(CommandCode::DeclareInt));
    case VariableKind::Float:
        return CommandName(engine, static_cast<uint8_t>(CommandCode::DeclareFloat));
    case VariableKind::Text:
        return CommandName(engine, static_cast<uint8_t>(CommandCode::DeclareText));
    case VariableKind::Undeclared:
        break;
    }
    return {};
}

// Refusals report through the save fault path and return NotFound, which the command handlers turn
// into Failed.
Status Refuse(Engine& engine, const SaveCommandNames& names, std::string_view file_name,
              ErrorCode code, std::string detail) {
    ReportSaveFault(engine, SaveFault{code, std::move(detail)}, names, file_name);
    return Status::NotFound;
}

// Copies the saved values into the variable's storage from element `first` on. The shape
// checks before make them fit; a value that would still fall outside is dropped.
template <typename T>
void CopyFrom(std::vector<T>& storage, std::vector<T>& values, int64_t first) {
    // Writing starts at storage index `first`. With 5 storage slots, first 3 and 4 values, indices
    // 3 and 4 are written and the last two values are dropped. A negative `first` writes nothing.
    if (first < 0) {
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t at = static_cast<std::size_t>(first) + i;
        if (at >= storage.size()) {
            return;
        }
        storage[at] = std::move(values[i]);
    }
}

// ---- layers -------------------------------------------------------------------------------

std::vector<uint8_t> BuildLayerRecordPayload(const NamedNode& node) {
    // FindNamedLayer refuses nodes without a record, so the dereference is only reached with a
    // record present.
    const LayerRecord& record = *RecordOf(node);
    std::array<uint8_t, kLayerRecordBytes> block{};
    EncodeLayerRecord(record, block);
    const PixelBuffer& picture = record.picture;
    // The size is counted in 64 bits, with negative sizes taken as zero. A 640×480 picture needs
    // 1,228,800 bytes.
    const uint64_t bytes = uint64_t{4} * static_cast<uint64_t>(std::max(picture.width, 0)) *
                           static_cast<uint64_t>(std::max(picture.height, 0));
    if (picture.bytes.size() < bytes) {
        // A record without pixels keeps only its size: its saved picture is blank.
        const std::vector<uint8_t> blank(bytes, 0);
        return BuildLayerPayload(block, blank);
    }
    // Only width×height×4 bytes are saved, even when the pixel vector holds more.
    return BuildLayerPayload(block, std::span(picture.bytes).first(bytes));
}

} // namespace

Status LoadRecordIntoVariable(Engine& engine, const SaveCommandNames& names,
                              std::string_view file_name, const LoadedRecord& loaded,
                              const SaveVariableTarget& target) {
    // A record's kind must match its destination before its payload is looked at.
    if (loaded.kind != static_cast<uint8_t>(RecordKind::Variable)) {
        return Refuse(engine, names, file_name, ErrorCode::SavedPictureIntoVariable,
                      "a picture record loaded into a variable");
    }
    // Ids below kFirstScriptVariable are refused the same way as ids that find no variable.
    VariableRecord* record = target.variable >= kFirstScriptVariable
                                 ? FindVariable(engine.variables, target.variable)
                                 : nullptr;
    if (record == nullptr) {
        return Refuse(engine, names, file_name, ErrorCode::VariableSlotMissing,
                      "variable " + std::to_string(target.variable) + " is not a script variable");
    }
    uint32_t saved_type = 0;
    if (!PeekSavedType(loaded.payload, saved_type)) {
        return Refuse(engine, names, file_name, ErrorCode::Internal, "variable record empty");
    }
    // Types 1 to 3 are valid saved types, so a difference there is the script's mistake and is
    // reported as a type mismatch naming the declaring command. Any other number means the record
    // itself is bad.
    if (saved_type != static_cast<uint32_t>(record->type)) {
        if (saved_type < 1 || saved_type > 3) {
            return Refuse(engine, names, file_name, ErrorCode::Internal,
                          "variable record of type " + std::to_string(saved_type));
        }
        ReportError(engine, ErrorCode::SaveTypeMismatch, Severity::Fatal,
                    {names.command, DeclaringCommandName(engine, record->type)},
                    std::string(file_name) + ": saved type " + std::to_string(saved_type) +
                        ", variable type " + std::to_string(static_cast<int>(record->type)));
        return Status::NotFound;
    }
    SavedVariable saved;
    SaveFault fault;
    if (!ParseVariablePayload(loaded.payload, saved, fault)) {
        ReportSaveFault(engine, fault, names, file_name);
        return Status::NotFound;
    }
    // A whole-variable target expects every dimension size to have been saved. An element target
    // expects none.
    const std::size_t dimensions = target.whole_variable ? record->dimension_count : 0;
    if (saved.sizes.size() != dimensions) {
        return Refuse(engine, names, file_name, ErrorCode::SavedDimensionCountMismatch,
                      std::to_string(saved.sizes.size()) + " saved dimensions, " +
                          std::to_string(dimensions) + " expected");
    }
    // The sizes were already found to be equally many, so this compares them one by one with the
    // variable's leading dimension sizes.
    if (!std::equal(saved.sizes.begin(), saved.sizes.end(), record->dimension_sizes.begin())) {
        return Refuse(engine, names, file_name, ErrorCode::SavedDimensionSizeMismatch,
                      "saved dimension sizes differ from the variable's");
    }
    // This is the number of values the data must decode to.
    const uint64_t count = SavedElementCount(saved.sizes);
    // A whole variable fills from index 0; a single element goes to its own index.
    const int64_t first = target.whole_variable ? 0 : target.element;
    bool decoded = false;
    switch (record->type) {
    case VariableKind::Integer: {
        std::vector<int64_t> values;
        decoded = DecodeSavedNumbers(saved.data, count, values);
        if (decoded) {
            CopyFrom(record->integers, values, first);
        }
        break;
    }
    case VariableKind::Float: {
        std::vector<double> values;
        decoded = DecodeSavedFloats(saved.data, count, values);
        if (decoded) {
            CopyFrom(record->floats, values, first);
        }
        break;
    }
    case VariableKind::Text: {
        std::vector<std::string> values;
        decoded = DecodeSavedTexts(saved.data, count, values);
        if (decoded) {
            CopyFrom(record->texts, values, first);
        }
        break;
    }
    // An undeclared variable leaves `decoded` false and is refused below like undecodable data.
    case VariableKind::Undeclared:
        break;
    }
    if (!decoded) {
        return Refuse(engine, names, file_name, ErrorCode::Internal,
                      "variable data does not hold " + std::to_string(count) + " elements");
    }
    return Status::Ok;
}

// The layer is found before the file is read, so `node` and `path` come from FindNamedLayer.
Status LoadRecordIntoLayer(Engine& engine, const SaveCommandNames& names,
                           std::string_view file_name, NamedNode& node, const std::string& path,
                           const LoadedRecord& loaded) {
    if (loaded.kind != static_cast<uint8_t>(RecordKind::LayerPicture)) {
        return Refuse(engine, names, file_name, ErrorCode::SavedVariableIntoLayer,
                      "a variable record loaded into a layer");
    }
    SavedLayer saved;
    SaveFault fault;
    if (!ParseLayerPayload(loaded.payload, saved, fault)) {
        ReportSaveFault(engine, fault, names, file_name);
        return Status::NotFound;
    }
    // The picture is allocated before the old layer goes, so a picture too large to hold
    // leaves the layer as it was.
    PixelBuffer picture;
    if (!AllocPixels(engine, picture, saved.width, saved.height, nullptr)) {
        return Status::NotFound;
    }
    // Saved pixels overwrite the new buffer from its start.
    std::copy(saved.pixels.begin(), saved.pixels.end(), picture.bytes.begin());
    // The saved picture replaces the layer: a new node of the same name and kind under the
    // same parent, placed first (order key 1), with a fresh record.
    const bool group = node.group;
    // The old node is invalidated before it is deleted; after this, `node` must not be used.
    InvalidateLayer(node);
    DeleteLayer(engine, node);
    // The recorded `path` and the group flag rebuild the node in the same place, while the order
    // key 1 puts it first among its siblings.
    NamedNode* fresh = CreateLayerNode(engine, engine.layers.tree.root, path, group, 1);
    if (fresh == nullptr) {
        return Status::NotFound;
    }
    LayerRecord* record = AttachNewRecord(*fresh);
    record->picture = std::move(picture);
    // The fresh node and its chain are invalidated only after the picture is attached.
    InvalidateWholeChain(*fresh);
    InvalidateLayer(*fresh);
    return Status::Ok;
}

// The layer is looked up before the file so that a bad layer name fails without reading. The file
// name is completed even when none is given, and the slot defaults to 0.
HandlerResult CmdLoadData(Engine& engine) {
    if (FetchArguments(engine, kLoadDataCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    const SaveCommandNames names = NamesOf(engine, kLoadDataCode);
    NamedLayer layer;
    if (args.Given(kLayer) && !FindNamedLayer(engine, names, layer)) {
        return HandlerResult::Failed;
    }
    std::string file_name;
    if (!CompleteSaveFileName(engine, args.Given(kFile) ? args.Of(kFile).Text() : "", names,
                              file_name)) {
        return HandlerResult::Failed;
    }
    LoadedRecord loaded;
    switch (ReadSaveFileRecord(engine, file_name, args.IntegerOr(kSlot, 0), names, loaded)) {
    case LoadOutcome::Loaded:
        break;
    case LoadOutcome::NoRecord:
        // An empty slot is not an error: the command goes on with nothing changed.
        return HandlerResult::Continue;
    case LoadOutcome::Failed:
        return HandlerResult::Failed;
    }
    Status status = Status::Ok;
    // A record read with neither a layer nor a variable given is read and discarded.
    if (layer.node != nullptr) {
        status = LoadRecordIntoLayer(engine, names, file_name, *layer.node, layer.path, loaded);
    } else if (args.Given(kVariable)) {
        const ArgumentSlot& variable = args.Of(kVariable);
        status =
            LoadRecordIntoVariable(engine, names, file_name, loaded,
                                   {variable.variable, variable.element, variable.whole_variable});
    }
    return status == Status::Ok ? HandlerResult::Continue : HandlerResult::Failed;
}

// The slot is filled in memory before the file is written. One call with both arguments therefore
// writes the new record into the file along with every other slot.
HandlerResult CmdSaveData(Engine& engine) {
    if (FetchArguments(engine, kSaveDataCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    const SaveCommandNames names = NamesOf(engine, kSaveDataCode);
    NamedLayer layer;
    if (args.Given(kLayer) && !FindNamedLayer(engine, names, layer)) {
        return HandlerResult::Failed;
    }
    std::string file_name;
    // The file name is completed only when a file is given, since it is used only for the write
    // below.
    if (args.Given(kFile) &&
        !CompleteSaveFileName(engine, args.Of(kFile).Text(), names, file_name)) {
        return HandlerResult::Failed;
    }
    if (args.Given(kSlot)) {
        const int64_t slot = args.Of(kSlot).integer;
        std::vector<uint8_t> payload;
        RecordKind kind = RecordKind::Variable;
        bool built = false;
        if (layer.node != nullptr) {
            payload = BuildLayerRecordPayload(*layer.node);
            kind = RecordKind::LayerPicture;
            built = true;
        } else if (args.Given(kVariable)) {
            built = BuildVariableRecordPayload(engine, args.Of(kVariable), payload);
        }
        if (!built) {
            // Having nothing to save is logged and does not stop the script; the file write below
            // still happens.
            LogLine(engine, names.command + ": nothing to save into slot " + std::to_string(slot));
        } else if (FillSaveSlot(engine, slot, kind, payload, names) != Status::Ok) {
            return HandlerResult::Failed;
        }
    }
    if (args.Given(kFile) && WriteSaveSlots(engine, file_name, names) != Status::Ok) {
        return HandlerResult::Failed;
    }
    return HandlerResult::Continue;
}

// Only the in-memory slots are cleared. The command fetches no arguments and no file is touched.
HandlerResult CmdSaveSlotsClear(Engine& engine) {
    ClearSaveSlots(engine.saves);
    return HandlerResult::Continue;
}

} // namespace vx
