// The layer commands: creating and changing layers, deleting them, reading their properties.
#include "layers/layer_commands.h"

#include <algorithm>
#include <limits>

#include "core/engine.h"
#include "layers/compositor.h"
#include "layers/layer_image.h"
#include "script/arguments.h"
#include "script/number_answer.h"

namespace vx {

namespace {

// The command codes handed to FetchArguments, one for each command handler below.
constexpr uint8_t kLayerCode = 1;
constexpr uint8_t kLayerDeleteCode = 3;
constexpr uint8_t kLayerGetCode = 4;
// COMMAND_OPTIONS switch that lets LAYER warn about an image layer without a picture.
constexpr std::size_t kMissingSourceWarning = 1;
// The longest path text kept, one byte less than kLayerPathBytes.
constexpr std::size_t kMaxLayerPathBytes = kLayerPathBytes - 1;

constexpr PropertyBounds kUnbounded{};
constexpr PropertyBounds kWeight{0, 256};
// Order keys are never below 1 and have no upper limit.
constexpr PropertyBounds kOrderKey{1, std::nullopt};

// Each bound is optional, and an absent side leaves the value unchanged on that side.
int64_t Clamp(int64_t value, const PropertyBounds& bounds) {
    if (bounds.lower && value < *bounds.lower) {
        value = *bounds.lower;
    }
    if (bounds.upper && value > *bounds.upper) {
        value = *bounds.upper;
    }
    return value;
}

// On overflow the result becomes the int64 extreme on the side the true result lies.
int64_t Saturate(bool overflowed, int64_t result, bool towards_max) {
    if (!overflowed) {
        return result;
    }
    return towards_max ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// An argument that is not given reads as empty text, so callers cannot tell it apart from an empty
// string.
std::string_view TextOf(const CommandArgs& args, int32_t id) {
    return args.Given(id) ? args.Of(id).Text() : std::string_view();
}

// Applies the argument's assignment operator to `current` through RelativeUpdate, keeping
// `bounds`.
int64_t Updated(const CommandArgs& args, int32_t id, int64_t current, PropertyBounds bounds) {
    const ArgumentSlot& slot = args.Of(id);
    return RelativeUpdate(current, slot.assign_operator, slot.integer, bounds);
}

// Applies argument `id` to a field when given; true when the field changed.
template <typename Field>
bool UpdateField(const CommandArgs& args, int32_t id, Field& field, PropertyBounds bounds) {
    if (!args.Given(id)) {
        return false;
    }
    // The updated value is converted back to the field's own type before the comparison.
    const auto next = static_cast<Field>(Updated(args, id, static_cast<int64_t>(field), bounds));
    if (next == field) {
        return false;
    }
    field = next;
    return true;
}

int32_t ToInt32(int64_t value) {
    // Saturates, so 5000000000 becomes 2147483647 instead of wrapping.
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// A path text cut to the 260 bytes a record keeps, never inside a double-byte character.
std::string LayerPathText(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size()) {
        // A lead byte always takes its trail byte with it, and the loop stops at the first
        // character that would pass the limit. When the text is one byte short of the limit and
        // the next byte is a lead byte, that character is dropped whole.
        const std::size_t step = IsSjisLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
        if (end + step > kMaxLayerPathBytes) {
            break;
        }
        end += step;
    }
    // A lead byte in the last position moves `end` one past the text, and the min brings it back
    // to the text's size.
    return std::string(text.substr(0, std::min(end, text.size())));
}

// Resolves a script's layer name against the current layer folder. False after a reported
// error; `group` tells whether the name designates a group.
bool ResolveLayer(Engine& engine, std::string_view name, std::string& path, bool& group) {
    const int32_t kind = ResolveLayerPath(engine, path, name, engine.layers.tree.current_folder,
                                          SpacesInNames::Refused);
    // A kind of 1 marks a group name and any other non-negative kind a leaf. A negative kind means
    // the resolver already reported the error.
    group = kind == 1;
    return kind >= 0;
}

// The record of the leaf layer a script names, or null (also after a reported error).
LayerRecord* FindLeafRecord(Engine& engine, std::string_view name, std::string& path) {
    bool group = false;
    if (!ResolveLayer(engine, name, path, group)) {
        return nullptr;
    }
    // Only leaf nodes are searched. A found node may still have no record, which also yields null.
    NamedNode* node = FindLayer(engine, engine.layers.tree.root, path, NodeKind::Leaf);
    return node != nullptr ? RecordOf(*node) : nullptr;
}

// A stop that shows a fixed message instead of a numbered error.
HandlerResult HaltWithMessage(Engine& engine, const char* utf8_text) {
    Desktop& desktop = engine.platform.desktop;
    // The UTF-8 text is converted to CP932 for the message box.
    desktop.ShowMessageBox(SjisText(desktop.Cp932FromUtf8(utf8_text)), SjisText{},
                           MessageBoxButtons::Ok);
    // Setting both the halt and the reported-fatal flags makes the stop act like a reported fatal
    // error without an error number.
    engine.state.halt = true;
    engine.errors.fatal_reported = true;
    return HandlerResult::Failed;
}

// LAYER for a leaf that does not exist yet: it needs a picture file or a layer whose record
// it shares. `node` stays null when nothing was created.
HandlerResult CreateLeafLayer(Engine& engine, const std::string& path, int64_t key,
                              NamedNode*& node) {
    const CommandArgs& args = engine.args;
    // Argument 29 is the picture file and argument 30 the source layer. The file counts when it is
    // given at all, but the source counts only when its text is not empty.
    const bool has_file = args.Given(29);
    const std::string_view source = TextOf(args, 30);
    if (!has_file && source.empty()) {
        // With the warning switch off, the command ends quietly and creates nothing.
        if (engine.scripts.command_options[kMissingSourceWarning] == 0) {
            return HandlerResult::Continue;
        }
        ReportError(engine, ErrorCode::LayerSourceMissing, Severity::Fatal, {SjisText(path)},
                    "layer " + path + " is created without a picture file or a source layer");
        return HandlerResult::Failed;
    }
    // Argument 5, the order key, is required for a new leaf.
    if (!args.Given(5)) {
        ReportError(engine, ErrorCode::LayerOrderKeyMissing, Severity::Fatal, {SjisText(path)},
                    "layer " + path + " is created without an order key");
        return HandlerResult::Failed;
    }
    LayerRecord* shared = nullptr;
    if (!has_file) {
        // The source is looked up before the node exists, so that a missing source leaves
        // no layer without a record behind.
        std::string source_path;
        const int32_t reports = engine.errors.report_count;
        shared = FindLeafRecord(engine, source, source_path);
        if (shared == nullptr) {
            // When resolving the source name already produced a report, no second report is added
            // for the same failure.
            if (engine.errors.report_count == reports) {
                ReportError(engine, ErrorCode::LayerNotFound, Severity::Fatal,
                            {SjisText(source_path)},
                            "source layer " + source_path + " of layer " + path + " is missing");
            }
            return HandlerResult::Failed;
        }
    }
    node = CreateLayerNode(engine, engine.layers.tree.root, path, false, key);
    if (node == nullptr) {
        return HandlerResult::Failed;
    }
    // A shared record means both nodes show the same picture and properties. Without a source, a
    // fresh record is attached.
    if (shared != nullptr) {
        ShareRecord(*node, *shared);
    } else {
        AttachNewRecord(*node);
    }
    return HandlerResult::Continue;
}

// A group's new width or height: the old area is redrawn, a picture of the new size is
// cleared and composed from the children at once. A size that is not positive leaves the
// group without pixels.
bool ResizeGroup(Engine& engine, NamedNode& node, LayerRecord& record, int32_t width,
                 int32_t height) {
    // The first invalidation redraws the area the group covered at its old size.
    InvalidateWholeChain(node);
    PixelBuffer& picture = record.picture;
    if (width <= 0 || height <= 0) {
        // The non-positive size is still stored, so later reads of width or height return it.
        picture.width = width;
        picture.height = height;
        picture.bytes.clear();
        return true;
    }
    if (!AllocPixels(engine, picture, width, height, nullptr)) {
        return false;
    }
    std::fill(picture.bytes.begin(), picture.bytes.end(), uint8_t{0});
    // The dirty rectangle uses inclusive corners, so a 640 by 480 picture gives (0, 0, 639, 479).
    record.full_change_flag = 1;
    record.dirty_rect = {0, 0, int64_t{width} - 1, int64_t{height} - 1};
    record.dirty_flag = 1;
    InvalidateWholeChain(node);
    // Pending visibility and opacity changes anywhere in the tree are applied before the group is
    // composed from its children. A negative result from the composition means failure.
    ApplyPendingChanges(engine.layers.tree.root);
    return CompositeGroup(engine, node, 1) >= 0;
}

// A leaf's new size: an opaque black canvas with the old picture in its top-left corner.
bool ResizeLeaf(Engine& engine, NamedNode& node, LayerRecord& record, int32_t width,
                int32_t height) {
    // The layer is invalidated before and after the swap, so both the old and the new area are
    // redrawn.
    InvalidateLayer(node);
    PixelBuffer canvas;
    // The canvas keeps the old picture's alpha mark across the replacement.
    canvas.alpha_mark = record.picture.alpha_mark;
    if (!AllocPixels(engine, canvas, width, height, nullptr)) {
        return false;
    }
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < pixels; ++i) {
        // Only the alpha bytes are written here; the colour bytes keep what AllocPixels gave them.
        canvas.bytes[i * 4 + 3] = 255;
    }
    const PixelBuffer& old = record.picture;
    const std::size_t old_pixels =
        static_cast<std::size_t>(std::max(old.width, 0)) * std::max(old.height, 0);
    // The copy is skipped when the old picture holds fewer bytes than its size claims. Otherwise
    // only the overlap is copied: an old 100 by 50 picture resized to 80 by 60 copies 50 rows of
    // 320 bytes.
    if (old.bytes.size() >= old_pixels * 4) {
        const int32_t rows = std::min(height, old.height);
        const auto row_bytes = static_cast<std::size_t>(std::min(width, old.width)) * 4;
        for (int32_t y = 0; y < rows; ++y) {
            std::copy_n(old.Row(y), row_bytes, canvas.Row(y));
        }
    }
    record.picture = std::move(canvas);
    InvalidateLayer(node);
    return true;
}

// The properties of the last steps of LAYER; true when one that shows changed.
bool UpdateStoredProperties(const CommandArgs& args, LayerRecord& record) {
    bool changed = UpdateField(args, 33, record.mask_level, kWeight);
    if (args.Given(35)) {
        // Softness and mode are not relative updates. The raw integer is reinterpreted through the
        // unsigned type, so 65535 stores -1 as softness and 255 stores -1 as mode.
        const auto softness = static_cast<int16_t>(static_cast<uint16_t>(args.Of(35).integer));
        changed |= softness != record.mask_softness;
        record.mask_softness = softness;
    }
    if (args.Given(36)) {
        const auto mode = static_cast<int8_t>(static_cast<uint8_t>(args.Of(36).integer));
        changed |= mode != record.blend_mode;
        record.blend_mode = mode;
    }
    for (int32_t i = 0; i < 4; ++i) {
        changed |= UpdateField(args, 14 + i, record.display_parameters[i], kUnbounded);
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (args.Given(18 + i)) {
            // The stored reals change in whole steps: the current value is truncated first.
            const int64_t current = TruncateToInteger(record.stored_reals[i]);
            // The integer result is stored as a float, so values past 2^24 may not be kept
            // exactly.
            const auto next = static_cast<float>(Updated(args, 18 + i, current, kUnbounded));
            changed |= next != record.stored_reals[i];
            record.stored_reals[i] = next;
        }
    }
    changed |= UpdateField(args, 21, record.upload_offsets[0], kUnbounded);
    changed |= UpdateField(args, 22, record.upload_offsets[1], kUnbounded);
    changed |= UpdateField(args, 23, record.stored_level, kWeight);
    // The stored colour is bounded to 0..16777216.
    changed |= UpdateField(args, 24, record.stored_colour, PropertyBounds{0, 16777216});
    if (args.Given(25)) {
        const auto value = static_cast<uint8_t>(args.Of(25).integer);
        changed |= value != record.stored_switch;
        record.stored_switch = value;
    }
    if (args.Given(26)) {
        // A second path counts as a change even when it equals the old one.
        record.second_path = LayerPathText(args.Of(26).Text());
        changed = true;
    }
    changed |= UpdateField(args, 27, record.renderer_level, kWeight);
    // The filter switch is bounded to 0 or 1.
    changed |= UpdateField(args, 28, record.filter_switch, PropertyBounds{0, 1});
    return changed;
}

// Writes the blue byte of every pixel of `source` into the alpha byte of the layer's picture.
// False after the size message stopped the engine.
bool TakeAlphaFrom(Engine& engine, LayerRecord& record, std::string_view source_name) {
    std::string path;
    const LayerRecord* source = FindLeafRecord(engine, source_name, path);
    // A missing source leaves the picture untouched. It counts as success unless the lookup halted
    // the engine.
    if (source == nullptr) {
        return !engine.state.halt;
    }
    PixelBuffer& picture = record.picture;
    const PixelBuffer& alpha = source->picture;
    if (alpha.width != picture.width || alpha.height != picture.height) {
        // The message says the layer picture and the mask layer picture differ in size. It stops
        // the engine instead of raising a numbered error.
        HaltWithMessage(engine, "レイヤ画像とマスクレイヤ画像のサイズが異なります。");
        return false;
    }
    const std::size_t pixels =
        static_cast<std::size_t>(std::max(picture.width, 0)) * std::max(picture.height, 0);
    // When either buffer is shorter than its size claims, no byte is copied, yet the picture is
    // still marked as carrying alpha.
    if (picture.bytes.size() >= pixels * 4 && alpha.bytes.size() >= pixels * 4) {
        for (std::size_t i = 0; i < pixels; ++i) {
            picture.bytes[i * 4 + 3] = alpha.bytes[i * 4];
        }
    }
    picture.alpha_mark = true;
    return true;
}

} // namespace

// Operator 0 assigns without bounds. Operator 1 adds and limits only the upper side, so 200 + 100
// under 0..256 gives 256. Operator 2 subtracts and limits only the lower side, so 10 - 20 gives 0.
// Operators 3 and 4 multiply and divide and clamp on both sides. Unknown operators keep the
// current value.
int64_t RelativeUpdate(int64_t current, uint8_t assign_operator, int64_t value,
                       PropertyBounds bounds) {
    int64_t result = 0;
    switch (assign_operator) {
    case 0:
        return value;
    case 1: {
        const bool overflow = __builtin_add_overflow(current, value, &result);
        result = Saturate(overflow, result, value > 0);
        return bounds.upper ? std::min(result, *bounds.upper) : result;
    }
    case 2: {
        const bool overflow = __builtin_sub_overflow(current, value, &result);
        result = Saturate(overflow, result, value < 0);
        return bounds.lower ? std::max(result, *bounds.lower) : result;
    }
    case 3: {
        const bool overflow = __builtin_mul_overflow(current, value, &result);
        // A product is positive exactly when both factors have the same sign, so an overflow then
        // saturates upward.
        result = Saturate(overflow, result, (current < 0) == (value < 0));
        return Clamp(result, bounds);
    }
    case 4:
        // Division by zero leaves the value unchanged.
        if (value == 0) {
            return current;
        }
        if (value == -1) {
            // The one quotient that leaves 64 bits is that of the smallest value.
            result = current == std::numeric_limits<int64_t>::min()
                         ? std::numeric_limits<int64_t>::max()
                         : -current;
        } else {
            // The division truncates toward zero, so -7 / 2 gives -3.
            result = current / value;
        }
        return Clamp(result, bounds);
    default:
        return current;
    }
}

HandlerResult CmdLayer(Engine& engine) {
    if (FetchArguments(engine, kLayerCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    LayerTree& tree = engine.layers.tree;
    std::string path;
    bool group = false;
    // Argument 0 is the layer name; the resolved path also says whether it names a group.
    if (!ResolveLayer(engine, TextOf(args, 0), path, group)) {
        return HandlerResult::Failed;
    }
    const int32_t reports = engine.errors.report_count;
    NamedNode* node = FindLayer(engine, tree.root, path, group ? NodeKind::Group : NodeKind::Leaf);
    // A null node without a new report means the layer does not exist yet and is created below.
    if (node == nullptr && engine.errors.report_count != reports) {
        return HandlerResult::Failed; // a group on the way is missing (reported)
    }
    bool changed = false;
    // A width or height that is not given becomes -1, and given values saturate to 32 bits.
    const int32_t width = args.Given(6) ? ToInt32(args.Of(6).integer) : -1;
    const int32_t height = args.Given(7) ? ToInt32(args.Of(7).integer) : -1;

    int64_t key = 1;
    if (args.Given(5)) {
        // The relative update starts from the node's key, or from 1 for a layer about to be
        // created, and never goes below 1.
        key = Updated(args, 5, node != nullptr ? node->order_key : 1, kOrderKey);
        if (node != nullptr) {
            // Even the same key moves the layer behind its siblings of equal key.
            SetOrderKey(*node, key);
            changed = true;
        }
    }

    if (node == nullptr) {
        if (!group) {
            const HandlerResult made = CreateLeafLayer(engine, path, key, node);
            // CreateLeafLayer may return Continue while creating nothing, when the missing-source
            // warning is off. The command then ends there.
            if (node == nullptr) {
                return made;
            }
        } else {
            if (args.Given(29) || args.Given(30)) {
                ReportError(engine, ErrorCode::GroupImageRefused, Severity::Fatal, {SjisText(path)},
                            "group layer " + path + " cannot take a picture");
                return HandlerResult::Failed;
            }
            // A group is created only when its order key, width and height are all given;
            // otherwise the command does nothing.
            if (!args.Given(5) || !args.Given(6) || !args.Given(7)) {
                return HandlerResult::Continue;
            }
            if (CreateGroupLayer(engine, path, width, height, key) == nullptr) {
                return HandlerResult::Failed;
            }
            // The node is found again by path so that the steps below work on the group just made.
            node = FindLayer(engine, tree.root, path, NodeKind::Group);
            if (node == nullptr) {
                return HandlerResult::Failed;
            }
        }
    }
    LayerRecord* record = RecordOf(*node);
    if (record == nullptr) {
        ReportError(engine, ErrorCode::LayerOperationFailed, Severity::Fatal, {},
                    "layer " + path + " has no record");
        return HandlerResult::Failed;
    }

    if (args.Given(29)) {
        if (group) {
            ReportError(engine, ErrorCode::GroupImageRefused, Severity::Fatal, {SjisText(path)},
                        "group layer " + path + " cannot take a picture");
            return HandlerResult::Failed;
        }
        // The old area is invalidated before the new picture replaces it.
        InvalidateLayer(*node);
        if (LoadLayerImage(engine, *record, args.Of(29).Text()) != Status::Ok) {
            // A failed load halts the engine even though no report is made here.
            engine.state.halt = true;
            return HandlerResult::Failed;
        }
        changed = true;
    }
    // Argument 31 names a layer whose blue bytes become this picture's alpha. It is applied after
    // any new picture is loaded.
    if (const std::string_view alpha_source = TextOf(args, 31); !alpha_source.empty()) {
        if (!TakeAlphaFrom(engine, *record, alpha_source)) {
            return HandlerResult::Failed;
        }
        changed = true;
    }
    if (args.Given(34)) {
        std::string mask = LayerPathText(args.Of(34).Text());
        changed |= mask != record->mask_path;
        record->mask_path = std::move(mask);
    }
    if (args.Given(1)) {
        // Visibility and opacity only go to the pending fields. A new opacity is computed from the
        // applied opacity, not from a value that is still pending.
        record->pending_visible = static_cast<uint8_t>(args.Of(1).integer);
        record->pending_visible_set = 1;
    }
    if (args.Given(2)) {
        record->pending_opacity = static_cast<int16_t>(Updated(args, 2, record->opacity, kWeight));
        record->pending_opacity_set = 1;
    }
    // Arguments 3 and 4 move the layer. Invalidating before the move redraws the old place, and
    // the final invalidation redraws the new one.
    for (const auto& [id, field] : {std::pair{3, &record->x}, std::pair{4, &record->y}}) {
        if (!args.Given(id)) {
            continue;
        }
        const int64_t next = Updated(args, id, *field, kUnbounded);
        if (next != *field) {
            if (group) {
                InvalidateWholeChain(*node);
            } else {
                InvalidateLayer(*node);
            }
            *field = next;
            changed = true;
        }
    }
    // A group just created with its size is resized here too: its picture is cleared again and
    // every pending visibility and opacity change in the tree takes effect at once.
    if (group) {
        // Width and height are applied one after the other. When both are given, the second call
        // reads the width the first call stored.
        if (args.Given(6) && !ResizeGroup(engine, *node, *record, width, record->picture.height)) {
            return HandlerResult::Failed;
        }
        if (args.Given(7) && !ResizeGroup(engine, *node, *record, record->picture.width, height)) {
            return HandlerResult::Failed;
        }
    }
    // A leaf may change size only together with a new picture file and both dimensions. The resize
    // runs after the load, so the loaded picture goes into the canvas's corner.
    if (!group && (args.Given(6) || args.Given(7))) {
        if (!args.Given(29)) {
            ReportError(engine, ErrorCode::LayerSizeWithoutFile, Severity::Fatal, {SjisText(path)},
                        "layer " + path + " is given a size without a picture file");
            return HandlerResult::Failed;
        }
        if (!args.Given(6) || !args.Given(7)) {
            ReportError(engine, ErrorCode::LayerSizeIncomplete, Severity::Fatal, {SjisText(path)},
                        "layer " + path + " needs both width and height");
            return HandlerResult::Failed;
        }
        if (!ResizeLeaf(engine, *node, *record, width, height)) {
            return HandlerResult::Failed;
        }
    }
    changed |= UpdateStoredProperties(args, *record);
    if (args.Given(38)) {
        // The user value is stored without counting as a visible change.
        record->user_value = Updated(args, 38, record->user_value, kUnbounded);
    }
    if (changed) {
        InvalidateLayer(*node);
    }
    return HandlerResult::Continue;
}

HandlerResult CmdLayerDelete(Engine& engine) {
    if (FetchArguments(engine, kLayerDeleteCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    std::string path;
    bool group = false;
    if (!ResolveLayer(engine, TextOf(engine.args, 0), path, group)) {
        return HandlerResult::Failed;
    }
    NamedNode* node =
        FindLayer(engine, engine.layers.tree.root, path, group ? NodeKind::Group : NodeKind::Leaf);
    // A layer that is absent or has no record is skipped silently.
    if (node == nullptr || RecordOf(*node) == nullptr) {
        return HandlerResult::Continue;
    }
    // The area is invalidated before deletion so the layer's last place is redrawn.
    InvalidateLayer(*node);
    DeleteLayer(engine, *node);
    return HandlerResult::Continue;
}

namespace {

// One answer of LAYER_GET: a number, or a text for the mask path.
struct LayerAnswer {
    bool is_text = false;
    int64_t number = 0;
    std::string text;
};

// The pixel at a point of a picture as blue, green, red, alpha from the low byte up; nullopt
// outside the picture or for a picture without pixels.
std::optional<uint32_t> PixelAt(const PixelBuffer& picture, int64_t x, int64_t y) {
    // Points outside the picture give no pixel.
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) {
        return std::nullopt;
    }
    const std::size_t at = (static_cast<std::size_t>(y) * picture.width + x) * 4;
    // A buffer shorter than the picture's size also gives no pixel.
    if (at + 4 > picture.bytes.size()) {
        return std::nullopt;
    }
    const uint8_t* p = picture.bytes.data() + at;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The pixel of the layer under a point of game window `selector` (clamped to 0..3); the
// point is arguments 21 and 22, or the mouse position in that window.
std::optional<uint32_t> PixelAtWindowPoint(Engine& engine, const NamedNode& node,
                                           const LayerRecord& record, int64_t selector) {
    const GameWindow& window = engine.windows[static_cast<std::size_t>(
        std::clamp<int64_t>(selector, 0, static_cast<int64_t>(engine.windows.size()) - 1))];
    const CommandArgs& args = engine.args;
    // Arguments 21 and 22 override the mouse position, each on its own.
    int64_t x = args.IntegerOr(21, window.mouse_x);
    int64_t y = args.IntegerOr(22, window.mouse_y);
    if (x < 0 || y < 0 || x >= window.design_width || y >= window.design_height) {
        return std::nullopt;
    }
    // Subtracting the offset of the node and of each ancestor below the root turns the window
    // point into picture coordinates. A point at (100, 50) over a group at (20, 10) and a leaf at
    // (5, 5) gives (75, 35).
    for (const NamedNode* at = &node; at->parent != nullptr; at = at->parent) {
        if (const LayerRecord* placed = RecordOf(*at)) {
            if (__builtin_sub_overflow(x, placed->x, &x) ||
                __builtin_sub_overflow(y, placed->y, &y)) {
                return std::nullopt;
            }
        }
    }
    return PixelAt(record.picture, x, y);
}

int64_t Colour(uint32_t pixel) {
    // Keeps blue, green and red and drops alpha.
    return pixel & 0xFFFFFF;
}

// Row or column 1 top, 2 bottom, 3 left, 4 right of the pixels whose alpha is not 0;
// -1 without such pixels, 0 for another side.
int64_t OpaqueBounds(const PixelBuffer& picture, int64_t side) {
    int64_t top = -1;
    int64_t bottom = -1;
    int64_t left = -1;
    int64_t right = -1;
    const std::size_t pixels =
        static_cast<std::size_t>(std::max(picture.width, 0)) * std::max(picture.height, 0);
    if (picture.bytes.size() >= pixels * 4) {
        for (int32_t y = 0; y < picture.height; ++y) {
            const uint8_t* row = picture.Row(y);
            for (int32_t x = 0; x < picture.width; ++x) {
                if (row[x * 4 + 3] == 0) {
                    continue;
                }
                // Rows are scanned in order, so the first hit fixes the top and the last hit the
                // bottom. Columns need min and max because each row starts again from the left.
                top = top < 0 ? y : top;
                bottom = y;
                left = left < 0 ? x : std::min<int64_t>(left, x);
                right = std::max<int64_t>(right, x);
            }
        }
    }
    // With no visible pixel, every side, even an unknown one, answers -1.
    if (top < 0) {
        return -1;
    }
    switch (side) {
    case 1:
        return top;
    case 2:
        return bottom;
    case 3:
        return left;
    case 4:
        return right;
    default:
        return 0;
    }
}

// The value of the first selector given, in the command's order. False after a report.
bool AnswerFor(Engine& engine, const NamedNode& node, const LayerRecord& record,
               LayerAnswer& answer) {
    const CommandArgs& args = engine.args;
    const auto window_pixel = [&](int32_t id) {
        return PixelAtWindowPoint(engine, node, record, args.Of(id).integer);
    };
    // The selectors are tested in this fixed order and only the first given one answers. Selector
    // 1 answers 1 because a record exists, and when no selector is given the answer stays 0.
    if (args.Given(1)) {
        answer.number = 1;
    } else if (args.Given(2)) {
        answer.number = record.visible;
    } else if (args.Given(3)) {
        answer.number = record.opacity;
    } else if (args.Given(8)) {
        answer.number = record.mask_level;
    } else if (args.Given(9)) {
        answer.is_text = true;
        answer.text = record.mask_path;
    } else if (args.Given(10)) {
        answer.number = record.mask_softness;
    } else if (args.Given(4)) {
        answer.number = record.x;
    } else if (args.Given(5)) {
        answer.number = record.y;
    } else if (args.Given(6)) {
        answer.number = node.order_key;
    } else if (args.Given(11)) {
        answer.number = record.blend_mode;
    } else if (args.Given(12)) {
        answer.number = record.picture.width;
    } else if (args.Given(13)) {
        answer.number = record.picture.height;
    } else if (args.Given(14)) {
        const auto pixel = window_pixel(14);
        answer.number = pixel ? Colour(*pixel) : -1;
    } else if (args.Given(15)) {
        const auto pixel = window_pixel(15);
        // The alpha byte alone, 0..255.
        answer.number = pixel ? int64_t{*pixel >> 24} : -1;
    } else if (args.Given(16)) {
        const auto pixel = window_pixel(16);
        // The whole pixel read as a signed 32-bit number, so any alpha of 128 or more gives a
        // negative answer. An alpha of 255 with black gives -16777216.
        answer.number = pixel ? int64_t{static_cast<int32_t>(*pixel)} : -1;
    } else if (args.Given(17)) {
        // Unlike selectors 14 to 16, this point is in picture coordinates and needs both
        // coordinates given explicitly.
        if (!args.Given(21) || !args.Given(22)) {
            ReportError(engine, ErrorCode::LayerPointMissing, Severity::Fatal, {},
                        "the colour of a layer point needs both coordinates");
            return false;
        }
        const auto pixel = PixelAt(record.picture, args.Of(21).integer, args.Of(22).integer);
        answer.number = pixel ? Colour(*pixel) : -1;
    } else if (args.Given(18)) {
        answer.number = OpaqueBounds(record.picture, args.Of(18).integer);
    } else if (args.Given(19)) {
        answer.number = record.user_value;
    }
    return true;
}

} // namespace

HandlerResult CmdLayerGet(Engine& engine) {
    if (FetchArguments(engine, kLayerGetCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    std::string path;
    bool group = false;
    if (!ResolveLayer(engine, TextOf(args, 0), path, group)) {
        return HandlerResult::Failed;
    }
    const int32_t reports = engine.errors.report_count;
    const NamedNode* node =
        FindLayer(engine, engine.layers.tree.root, path, group ? NodeKind::Group : NodeKind::Leaf);
    // Any report during the lookup fails the command. A layer that is simply absent stores the
    // empty answer below.
    if (engine.errors.report_count != reports) {
        return HandlerResult::Failed;
    }
    // Argument 20 is the variable that receives the answer.
    if (!args.Given(20)) {
        return HandlerResult::Continue; // no target: nothing to store
    }
    const ArgumentSlot& target = args.Of(20);
    const LayerRecord* record = node != nullptr ? RecordOf(*node) : nullptr;
    Status stored = Status::Ok;
    if (record == nullptr) {
        stored = StoreNothing(engine, target);
    } else {
        LayerAnswer answer;
        if (!AnswerFor(engine, *node, *record, answer)) {
            return HandlerResult::Failed;
        }
        stored = answer.is_text
                     ? StoreText(engine, target.variable, target.element, answer.text)
                     : StoreInteger(engine, target.variable, target.element, answer.number);
    }
    return stored == Status::Ok ? HandlerResult::Continue : HandlerResult::Failed;
}

} // namespace vx
