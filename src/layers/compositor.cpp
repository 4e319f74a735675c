// The compositor: clearing, the start child, recursion into groups, clipping, masks and the
// row jobs handed to the pixel workers.
#include "layers/compositor.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "layers/layer_tree.h"

namespace vx {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool Covers(const LayerRecord& child, const LayerRect& dirty) {
    return child.x <= dirty.x1 && child.y <= dirty.y1 &&
           child.x + child.picture.width - 1 >= dirty.x2 &&
           child.y + child.picture.height - 1 >= dirty.y2;
}

bool Intersects(const LayerRecord& child, const LayerRect& dirty) {
    return child.x <= dirty.x2 && child.y <= dirty.y2 &&
           child.x + child.picture.width - 1 >= dirty.x1 &&
           child.y + child.picture.height - 1 >= dirty.y1;
}

// An opaque, unmasked, normal child covering the dirty rectangle hides everything below it.
bool HidesLowerChildren(const LayerRecord& child, const LayerRect& dirty) {
    return child.visible == 1 && child.blend_mode == 0 && child.opacity == 256 &&
           !child.picture.alpha_mark && (child.mask_path.empty() || child.mask_level == 256) &&
           Covers(child, dirty);
}

bool HasWholePicture(const LayerRecord& record) {
    const auto pixels = static_cast<std::size_t>(std::max(record.picture.width, 0)) *
                        static_cast<std::size_t>(std::max(record.picture.height, 0));
    return record.HasPixels() && record.picture.bytes.size() >= pixels * 4;
}

void ClampDirtyRect(LayerRect& rect, int32_t width, int32_t height) {
    rect.x1 = std::min<int64_t>(std::max<int64_t>(rect.x1, 0), width - 1);
    rect.y1 = std::min<int64_t>(std::max<int64_t>(rect.y1, 0), height - 1);
    rect.x2 = std::min<int64_t>(std::max<int64_t>(rect.x2, 0), width - 1);
    rect.y2 = std::min<int64_t>(std::max<int64_t>(rect.y2, 0), height - 1);
}

void MergePresenterRect(LayerRecord& group) {
    LayerRect& presenter = group.presenter_rect;
    const LayerRect& dirty = group.dirty_rect;
    presenter.x1 = std::min(presenter.x1, dirty.x1);
    presenter.y1 = std::min(presenter.y1, dirty.y1);
    presenter.x2 = std::max(presenter.x2, dirty.x2);
    presenter.y2 = std::max(presenter.y2, dirty.y2);
    if (group.full_change_flag != 0) {
        group.full_change_flag = 0;
        presenter = {0, 0, int64_t{group.picture.width} - 1, int64_t{group.picture.height} - 1};
    }
}

void ClearDirtyRect(const PixelRoutines& routines, LayerRecord& group) {
    const LayerRect& dirty = group.dirty_rect;
    const auto pitch = static_cast<std::size_t>(group.picture.width) * 4;
    const auto bytes = static_cast<std::size_t>(dirty.x2 - dirty.x1 + 1) * 4;
    for (int64_t y = dirty.y1; y <= dirty.y2; ++y) {
        routines.clear_bytes(group.picture.bytes.data() + static_cast<std::size_t>(y) * pitch +
                                 static_cast<std::size_t>(dirty.x1) * 4,
                             bytes);
    }
}

// The mask a child is drawn with, or null. -1 in `status` after a reported error.
const LayerRecord* FindMask(Engine& engine, const NamedNode& child, const LayerRecord& record,
                            int32_t& status) {
    status = 0;
    if (record.mask_path.empty()) {
        return nullptr;
    }
    std::string path;
    if (ResolveLayerPath(engine, path, record.mask_path, engine.layers.tree.current_folder,
                         SpacesInNames::Refused) < 0) {
        status = -1;
        return nullptr;
    }
    const NodeLookup lookup = LookUpNodePath(engine.layers.tree.root, path, NodeKind::Leaf);
    if (!lookup.missing_group.empty()) {
        FindLayer(engine, engine.layers.tree.root, path, NodeKind::Leaf); // reports 100230
        status = -1;
        return nullptr;
    }
    const NamedNode* node = lookup.node;
    const LayerRecord* mask = node != nullptr ? RecordOf(*node) : nullptr;
    if (mask == nullptr || record.mask_level >= 256) {
        return nullptr;
    }
    if (mask->picture.width != record.picture.width ||
        mask->picture.height != record.picture.height) {
        ReportError(engine, ErrorCode::LayerDrawFailed, Severity::Fatal,
                    {SjisText(child.name), record.picture.width, record.picture.height,
                     SjisText(node->name), mask->picture.width, mask->picture.height},
                    "mask layer size differs from the layer it masks");
        status = -1;
        return nullptr;
    }
    // A mask without a picture cannot be read; the child is drawn as if it had none.
    return HasWholePicture(*mask) ? mask : nullptr;
}

JobKind ChooseJobKind(const LayerRecord& child, bool masked) {
    if (child.picture.alpha_mark) {
        return masked ? JobKind::MaskedAlpha : JobKind::Alpha;
    }
    return masked ? JobKind::Masked : JobKind::Opaque;
}

// Draws the part of `child` inside the group's dirty rectangle.
void DrawChild(LayerSystem& layers, LayerRecord& group, const LayerRecord& child,
               const LayerRecord* mask) {
    const LayerRect& dirty = group.dirty_rect;
    const int64_t x1 = std::max(child.x, dirty.x1);
    const int64_t y1 = std::max(child.y, dirty.y1);
    const int64_t x2 = std::min(child.x + child.picture.width - 1, dirty.x2);
    const int64_t y2 = std::min(child.y + child.picture.height - 1, dirty.y2);
    const auto source_x = static_cast<std::size_t>(x1 - child.x);
    const auto source_y = static_cast<std::size_t>(y1 - child.y);
    const JobKind kind = ChooseJobKind(child, mask != nullptr);
    // Opacity comes from scripts (clamped there) but also from save files; the kernels need
    // it within 0..256.
    const int32_t opacity = std::clamp<int32_t>(child.opacity, 0, 256);
    if (mask != nullptr) {
        BuildMaskWeights(layers.mask_weights, child.mask_level, child.mask_softness, opacity);
    }
    // A mode outside 0..18 cannot be set by scripts; draw such a layer as normal.
    const int32_t mode =
        child.blend_mode >= 0 && child.blend_mode < kBlendModeCount ? child.blend_mode : 0;
    PixelJob job;
    job.code = PixelJobCode::Compose;
    ComposeJob& c = job.compose;
    c.kernel = layers.routines.Kernel(mode, kind, opacity);
    c.destination_pitch = static_cast<std::size_t>(group.picture.width) * 4;
    c.destination = group.picture.bytes.data() +
                    static_cast<std::size_t>(y1) * c.destination_pitch +
                    static_cast<std::size_t>(x1) * 4;
    c.source_pitch = static_cast<std::size_t>(child.picture.width) * 4;
    c.source = child.picture.bytes.data() + source_y * c.source_pitch + source_x * 4;
    if (mask != nullptr) {
        c.mask_pitch = c.source_pitch;
        c.mask = mask->picture.bytes.data() + source_y * c.mask_pitch + source_x * 4;
        c.weights = &layers.mask_weights;
    }
    c.table = layers.tables->modes[static_cast<std::size_t>(mode)].data();
    c.pixels = static_cast<int32_t>(x2 - x1 + 1);
    c.opacity = opacity;
    layers.workers.Run(job, 0, static_cast<int32_t>(y2 - y1 + 1));
}

// Draws one child if it shows inside the dirty rectangle. -1 after a reported error.
int32_t CompositeChild(Engine& engine, LayerRecord& group, NamedNode& node) {
    LayerRecord* child = RecordOf(node);
    if (child == nullptr) {
        return 0;
    }
    if (child->visible == 0 || child->opacity == 0 ||
        (!child->mask_path.empty() && child->mask_level == 0) || child->not_composited != 0 ||
        !Intersects(*child, group.dirty_rect)) {
        return 0;
    }
    int32_t status = 0;
    const LayerRecord* mask = FindMask(engine, node, *child, status);
    if (status < 0) {
        return -1;
    }
    if (HasWholePicture(*child)) {
        DrawChild(engine.layers, group, *child, mask);
    }
    child->drawn_flag = 1;
    return 0;
}

} // namespace

void BuildMaskWeights(MaskWeights& weights, int16_t level, int16_t softness, int32_t opacity) {
    // The ramp: the soft table's min(255, x) + 1 is min(256, x + 1), and where x + 1 is below
    // 0 both it and the ramp's 0 give weights of at most 0. The hard threshold is a ramp
    // rising by 512 per step, from -256 just below 256 - level to 256 at it. Offsets beyond
    // +-2^29 draw every pixel or none whatever M is (|M slope / 2| < 2^22), so they are
    // limited to that.
    constexpr int64_t kOffsetLimit = int64_t{1} << 29;
    int64_t offset = 0;
    if (softness == 256) {
        weights.slope = 1024;
        offset = 256 - 512 * (256 - int64_t{level});
    } else {
        weights.slope = softness;
        offset = FloorDiv(softness, 2) * level - 128 * int64_t{softness} + level + 1;
    }
    weights.offset = static_cast<int32_t>(std::clamp(offset, -kOffsetLimit, kOffsetLimit));
    for (int32_t i = 0; i < 256; ++i) {
        int64_t w = 0;
        if (softness == 256) {
            w = i >= 256 - level ? 256 : 0;
        } else {
            const int64_t v = softness;
            w = std::min<int64_t>(255,
                                  FloorDiv(i * v, 2) + FloorDiv(v, 2) * level - 128 * v + level) +
                1;
        }
        weights.table[static_cast<std::size_t>(i)] =
            static_cast<int32_t>(FloorDiv(w * std::clamp<int64_t>(opacity, 0, 256), 256));
    }
}

int32_t CompositeGroup(Engine& engine, NamedNode& node, int32_t nested) {
    LayerRecord* group = RecordOf(node);
    if (group == nullptr) {
        return 0;
    }
    group->picture.alpha_mark = nested == 0;
    BuildLayerTables(engine.layers); // normally built at start-up; does nothing then
    if (!group->HasPixels() || group->dirty_flag == 0 || group->picture.width <= 0 ||
        group->picture.height <= 0 || !HasWholePicture(*group)) {
        return 0;
    }
    ClampDirtyRect(group->dirty_rect, group->picture.width, group->picture.height);
    MergePresenterRect(*group);
    const LayerRect& dirty = group->dirty_rect;
    if (dirty.x2 < dirty.x1 || dirty.y2 < dirty.y1) {
        return 0;
    }
    NamedNode* start = nullptr;
    for (NamedNode* child = node.last_child; child != nullptr; child = child->previous) {
        const LayerRecord* record = RecordOf(*child);
        if (record != nullptr && HidesLowerChildren(*record, dirty)) {
            start = child;
            break;
        }
    }
    if (start == nullptr) {
        ClearDirtyRect(engine.layers.routines, *group);
        start = node.first_child;
    }
    // Groups hidden below the start child are not drawn now, but their pictures must not go
    // stale: once the change state is reset they would otherwise show old pixels when the
    // cover goes away.
    for (NamedNode* child = node.first_child; child != start; child = child->next) {
        if (child->group && CompositeGroup(engine, *child, 1) < 0) {
            return -1;
        }
    }
    for (NamedNode* child = start; child != nullptr; child = child->next) {
        if (child->group && CompositeGroup(engine, *child, 1) < 0) {
            return -1;
        }
        if (CompositeChild(engine, *group, *child) < 0) {
            return -1;
        }
    }
    return 0;
}

} // namespace vx
