// The window commands over the real layer tree.
#include "display/window_layers.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/engine.h"
#include "layers/layer_tree.h"

namespace vx {

namespace {

// node stays null when the name is invalid, matches nothing, or matches a node that has no layer
// record.
struct FoundLayer {
    NamedNode* node = nullptr;
    std::string path; // absolute, without the leading ":"
    bool group = false;
};

// The layer a script's name means now. Names with spaces are accepted here: a name that
// matches no layer is the window command's own error.
FoundLayer FindByName(Engine& engine, const SjisText& name) {
    FoundLayer found;
    // Relative names resolve against the current layer folder; the resolver writes the absolute
    // path into found.path.
    const PathKind kind = ResolveNodePath(name.bytes, engine.layers.tree.current_folder,
                                          SpacesInNames::Allowed, found.path);
    if (kind == PathKind::Invalid) {
        return found;
    }
    // The group flag decides whether a group node or a leaf is looked up, so the same text with
    // and without a trailing "/" can find different nodes.
    found.group = kind == PathKind::Group;
    const NodeLookup lookup = LookUpNodePath(engine.layers.tree.root, found.path,
                                             found.group ? NodeKind::Group : NodeKind::Leaf);
    // A node without a layer record counts as not found, so callers can use RecordOf(*found.node)
    // without checking it.
    if (lookup.node != nullptr && RecordOf(*lookup.node) != nullptr) {
        found.node = lookup.node;
    }
    return found;
}

bool UsedAsRootElsewhere(const Engine& engine, const NamedNode& node, int32_t window) {
    return std::any_of(engine.windows.begin(), engine.windows.end(), [&](const GameWindow& w) {
        return w.index != window && w.root_layer == &node;
    });
}

int32_t Clamp32(int64_t value) {
    // Saturates a 64-bit sum to the int32 range, e.g. 3000000000 becomes 2147483647.
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace

const PixelBuffer* TreeWindowLayers::Picture(const SjisText& path) {
    const FoundLayer found = FindByName(m_engine, path);
    return found.node != nullptr ? &RecordOf(*found.node)->picture : nullptr;
}

bool TreeWindowLayers::MakeRoot(int32_t window, const SjisText& path) {
    const FoundLayer found = FindByName(m_engine, path);
    if (found.node == nullptr || window < 0 || window >= kGameWindowCount) {
        return false;
    }
    GameWindow& record = m_engine.windows[static_cast<std::size_t>(window)];
    NamedNode* previous = record.root_layer;
    // The old root loses its screen flag only when it differs from the new one and no other window
    // still uses it as its root.
    if (previous != nullptr && previous != found.node &&
        !UsedAsRootElsewhere(m_engine, *previous, window)) {
        if (LayerRecord* old = RecordOf(*previous)) {
            old->screen_flag = 0;
        }
    }
    LayerRecord* layer = RecordOf(*found.node);
    // The new root is flagged, and its chain and whole picture are invalidated so the next
    // composite redraws all of it.
    layer->screen_flag = 1;
    record.root_layer = found.node;
    InvalidateWholeChain(*found.node);
    InvalidateWholePicture(*layer);
    return true;
}

void TreeWindowLayers::InvalidateRoot(int32_t window) {
    if (window < 0 || window >= kGameWindowCount) {
        return;
    }
    const NamedNode* root = m_engine.windows[static_cast<std::size_t>(window)].root_layer;
    if (LayerRecord* record = root != nullptr ? RecordOf(*root) : nullptr) {
        InvalidateWholePicture(*record);
    }
}

SjisText TreeWindowLayers::Canonical(const SjisText& path) {
    const FoundLayer found = FindByName(m_engine, path);
    if (found.node == nullptr) {
        // Unknown names come back unchanged. A found name comes back absolute with a leading ":",
        // plus a trailing "/" for a group: a group at "bg/sky" gives ":bg/sky/".
        return path;
    }
    return SjisText(":" + found.path + (found.group ? "/" : ""));
}

void InvalidateWholePicture(LayerRecord& record) {
    record.dirty_flag = 1;
    record.full_change_flag = 1;
    record.composite_request = 1;
    // The rectangle is inclusive, so a 640x480 picture gives 0,0 to 639,479. The sizes are widened
    // to 64 bits before one is subtracted.
    record.dirty_rect = {0, 0, int64_t{record.picture.width} - 1,
                         int64_t{record.picture.height} - 1};
    ++record.change_count;
}

bool HitLayerClick(Engine& engine, int32_t window) {
    if (window < 0 || window >= kGameWindowCount) {
        return false;
    }
    const GameWindow& record = engine.windows[static_cast<std::size_t>(window)];
    // Only a window with status 1 and a non-empty hit layer name is tested.
    if (record.status != 1 || record.hit_layer.bytes.empty()) {
        return false;
    }
    const FoundLayer found = FindByName(engine, record.hit_layer);
    if (found.node == nullptr) {
        return false;
    }
    int64_t origin_x = 0;
    int64_t origin_y = 0;
    // Positions are summed from the hit layer upward. The walk stops before the window's root
    // layer or at the tree's top node, so layers above the root do not shift the origin. For
    // example, a layer at (10,5) in a group at (100,50) below the root gives an origin of
    // (110,55).
    for (const NamedNode* node = found.node;
         node != nullptr && node->parent != nullptr && node != record.root_layer;
         node = node->parent) {
        if (const LayerRecord* layer = RecordOf(*node)) {
            origin_x += layer->x;
            origin_y += layer->y;
        }
    }
    // TryHitLayerDrag tests the click against the hit layer's picture at that origin.
    return TryHitLayerDrag(engine, window, RecordOf(*found.node)->picture, Clamp32(origin_x),
                           Clamp32(origin_y));
}

} // namespace vx
