// The layer tree: records shared between nodes, creation and deletion, change tracking.
#include "layers/layer_tree.h"

#include <algorithm>
#include <new>

#include "core/engine.h"
#include "layers/message_text.h"

namespace vx {

namespace {

// This is the inclusive area the layer covers in its parent's picture. A 10 x 5 picture at x 3, y
// 2 gives 3,2 to 12,6.
LayerRect OwnRect(const LayerRecord& record) {
    return {record.x, record.y, record.x + record.picture.width - 1,
            record.y + record.picture.height - 1};
}

// This is the union of the two rectangles. Starting from kEmptyLayerRect, the first extension
// yields exactly `by` for any coordinates inside ±999999999.
void ExtendRect(LayerRect& rect, const LayerRect& by) {
    rect.x1 = std::min(rect.x1, by.x1);
    rect.y1 = std::min(rect.y1, by.y1);
    rect.x2 = std::max(rect.x2, by.x2);
    rect.y2 = std::max(rect.y2, by.y2);
}

// Depth first, every node below `node`, children in order.
template <typename Visit>
void ForEachDescendant(NamedNode& node, const Visit& visit) {
    // The walk recurses once per level of the tree, and the starting node itself is never passed
    // to `visit`.
    for (NamedNode* child = node.first_child; child != nullptr; child = child->next) {
        visit(*child);
        ForEachDescendant(*child, visit);
    }
}

SjisText Cp932(Engine& engine, const char* utf8) {
    return SjisText(engine.platform.desktop.Cp932FromUtf8(utf8));
}

} // namespace

// Each link decrements the shared count. The link that brings it to 0 or below deletes the record.
LayerLink::~LayerLink() {
    if (record != nullptr && --record->reference_count <= 0) {
        delete record;
    }
}

// A node without a payload has no record and gives nullptr. Any payload present is taken to be a
// LayerLink.
LayerRecord* RecordOf(const NamedNode& node) {
    const auto* link = static_cast<const LayerLink*>(node.payload.get());
    return link != nullptr ? link->record : nullptr;
}

// The tables are built on the first call only; later calls find them present and do nothing.
void BuildLayerTables(LayerSystem& layers) {
    if (!layers.tables) {
        layers.tables = std::make_unique<BlendTables>();
        BuildBlendTables(*layers.tables);
    }
}

// Either SSE setting lets BestKernelLevel choose the level. With both off, the Reference routines
// are used.
void ChoosePixelRoutines(LayerSystem& layers) {
    const PixelSettings& settings = layers.settings;
    KernelLevel level = KernelLevel::Reference;
    if (settings.sse_routines || settings.sse2_routines) {
        level = BestKernelLevel();
    }
    layers.routines = MakePixelRoutines(level);
}

void StartPixelWorkers(LayerSystem& layers, int32_t processor_count) {
    // single_worker caps the pool at one worker, otherwise at two. WorkerCount combines that cap
    // with the processor count.
    const int32_t maximum = layers.settings.single_worker ? 1 : 2;
    layers.workers.Start(PixelWorkers::WorkerCount(processor_count, maximum));
}

bool BuildLayerTree(Engine& engine) {
    LayerTree& tree = engine.layers.tree;
    GameWindow& main = engine.windows[0];
    // A record already on the tree root is reused, and only its size is set to the main window's
    // design size.
    LayerRecord* root = RecordOf(tree.root);
    if (root == nullptr) {
        root = AttachNewRecord(tree.root);
    }
    root->picture.width = main.design_width;
    root->picture.height = main.design_height;
    // The screen layer W0 gets order key 1 and the design size. On failure, false is returned and
    // the root keeps its record.
    LayerRecord* screen = CreateGroupLayer(engine, "W0", main.design_width, main.design_height, 1);
    if (screen == nullptr) {
        return false;
    }
    screen->screen_flag = 1;
    // The main window takes the tree root's last child as its root layer.
    main.root_layer = tree.root.last_child;
    return true;
}

int32_t ResolveLayerPath(Engine& engine, std::string& out, std::string_view name,
                         std::string_view folder, SpacesInNames spaces) {
    return static_cast<int32_t>(ResolveNodePath(engine, name, folder, spaces, out));
}

NamedNode* FindLayer(Engine& engine, NamedNode& root, std::string_view path, NodeKind kind) {
    return FindNode(engine, root, path, kind);
}

NamedNode* CreateLayerNode(Engine& engine, NamedNode& root, std::string_view path, bool group,
                           int64_t order_key) {
    return CreateNode(engine, root, path, group, order_key);
}

// The new record starts with a count of 1 for this node alone.
LayerRecord* AttachNewRecord(NamedNode& node) {
    auto* record = new LayerRecord;
    record->reference_count = 1;
    node.payload = std::make_unique<LayerLink>(record);
    return record;
}

// The count is raised before linking, so the record survives until every node sharing it has
// dropped its link.
LayerRecord* ShareRecord(NamedNode& node, LayerRecord& record) {
    ++record.reference_count;
    node.payload = std::make_unique<LayerLink>(&record);
    return &record;
}

LayerRecord* CreateGroupLayer(Engine& engine, std::string_view path, int32_t width, int32_t height,
                              int64_t order_key) {
    NamedNode* node = CreateLayerNode(engine, engine.layers.tree.root, path, true, order_key);
    if (node == nullptr) {
        return nullptr;
    }
    LayerRecord* record = AttachNewRecord(*node);
    record->picture.width = width;
    record->picture.height = height;
    // On allocation failure, the node just created is destroyed again, and AllocPixels has already
    // reported the error, so the caller only sees nullptr.
    if (!AllocPixels(engine, record->picture, width, height, nullptr)) {
        DestroyNode(*node);
        return nullptr;
    }
    // New group pixels start at 0. The whole picture is then marked changed, so a 640 x 480 group
    // gets a dirty rectangle from 0,0 to 639,479.
    std::fill(record->picture.bytes.begin(), record->picture.bytes.end(), uint8_t{0});
    record->full_change_flag = 1;
    record->dirty_rect = {0, 0, int64_t{width} - 1, int64_t{height} - 1};
    record->dirty_flag = 1;
    // This runs after the record is filled, so each ancestor's dirty rectangle is computed from
    // the final size.
    InvalidateWholeChain(*node);
    return record;
}

void DeleteLayer(Engine& engine, NamedNode& node) {
    // The tree root has no parent and is never deleted.
    if (node.parent == nullptr) {
        return;
    }
    // Children are deleted first; each recursive call ends by destroying that child, so
    // first_child advances until none remain.
    while (node.first_child != nullptr) {
        DeleteLayer(engine, *node.first_child);
    }
    if (LayerRecord* record = RecordOf(node)) {
        // A screen layer is unhooked from every window that points at this node, so no window
        // keeps a pointer to the destroyed node.
        if (record->screen_flag != 0) {
            record->screen_flag = 0;
            for (GameWindow& window : engine.windows) {
                if (window.root_layer == &node) {
                    window.root_layer = nullptr;
                }
            }
        }
        // The flags are cleared on the record itself, which other nodes may still share.
        record->message_layer_flag = 0;
    }
    // The message-text state is dropped while the node still exists, before DestroyNode.
    ForgetMessageLayer(engine, node);
    DestroyNode(node);
}

void SwapLayers(NamedNode& a, NamedNode& b, SwapMode mode) {
    if (&a == &b) {
        return;
    }
    // Names, hashes and order keys swap, so the nodes trade places while each record stays with
    // its node. WithProperties also swaps visibility, opacity, mask and blend values.
    std::swap(a.name, b.name);
    a.name_hash = NodeNameHash(a.name, a.group);
    b.name_hash = NodeNameHash(b.name, b.group);
    // a's key is saved first because the next call overwrites it.
    const int64_t a_key = a.order_key;
    SetOrderKey(a, b.order_key);
    SetOrderKey(b, a_key);
    LayerRecord* ra = RecordOf(a);
    LayerRecord* rb = RecordOf(b);
    if (mode == SwapMode::WithProperties && ra != nullptr && rb != nullptr) {
        std::swap(ra->visible, rb->visible);
        std::swap(ra->opacity, rb->opacity);
        std::swap(ra->mask_level, rb->mask_level);
        std::swap(ra->mask_softness, rb->mask_softness);
        std::swap(ra->blend_mode, rb->blend_mode);
    }
    // Both nodes now show something different at their places, so both invalidate their parents.
    InvalidateLayer(a);
    InvalidateLayer(b);
}

void InvalidateLayer(NamedNode& node) {
    // The walk climbs to the topmost node that has a parent. At each level, the current node's own
    // rectangle is added to its parent's dirty area.
    for (NamedNode* current = &node; current->parent != nullptr; current = current->parent) {
        LayerRecord* parent = RecordOf(*current->parent);
        const LayerRecord* own = RecordOf(*current);
        // `continue` still moves up a level, so a missing record skips only that level.
        if (parent == nullptr || own == nullptr) {
            continue;
        }
        const LayerRect rect = OwnRect(*own);
        // A rectangle wholly outside the parent leaves that level alone; for example x1 = 640 in a
        // 640-wide parent, or x2 = -1. Higher levels are still checked.
        if (rect.x1 >= parent->picture.width || rect.y1 >= parent->picture.height || rect.x2 < 0 ||
            rect.y2 < 0) {
            continue;
        }
        parent->composite_request = 1;
        // The first change since a reset replaces the rectangle and counts one change. Later ones
        // only grow the rectangle, leaving change_count as it is.
        if (parent->change_count != 0 && parent->dirty_flag != 0) {
            ExtendRect(parent->dirty_rect, rect);
        } else {
            parent->dirty_rect = rect;
            parent->dirty_flag = 1;
            ++parent->change_count;
        }
    }
}

void InvalidateWholeChain(NamedNode& node) {
    // Unlike InvalidateLayer, this walk marks the node itself and the root too, applies no bounds
    // test, and counts a change at every level.
    for (NamedNode* current = &node; current != nullptr; current = current->parent) {
        LayerRecord* record = RecordOf(*current);
        if (record == nullptr) {
            continue;
        }
        record->composite_request = 1;
        const LayerRect rect = OwnRect(*record);
        // A fresh cycle marks from the origin to the layer's far corner, so a 100 x 50 record at
        // 10,10 gives 0,0 to 109,59.
        if (record->change_count == 0) {
            record->dirty_rect = {0, 0, rect.x2, rect.y2};
            record->dirty_flag = 1;
        } else {
            ExtendRect(record->dirty_rect, rect);
        }
        ++record->change_count;
    }
}

void ApplyPendingChanges(NamedNode& root) {
    // The set flag is cleared even when the pending value equals the current one, and only a real
    // change invalidates the parents.
    ForEachDescendant(root, [](NamedNode& node) {
        LayerRecord* record = RecordOf(node);
        if (record == nullptr) {
            return;
        }
        bool changed = false;
        if (record->pending_visible_set != 0) {
            record->pending_visible_set = 0;
            if (record->visible != record->pending_visible) {
                record->visible = record->pending_visible;
                changed = true;
            }
        }
        if (record->pending_opacity_set != 0) {
            record->pending_opacity_set = 0;
            if (record->opacity != record->pending_opacity) {
                record->opacity = record->pending_opacity;
                changed = true;
            }
        }
        if (changed) {
            InvalidateLayer(node);
        }
    });
}

// The root is reset too, which ForEachDescendant skips. presenter_rect returns to kEmptyLayerRect,
// so the next ExtendRect starts from nothing.
void ResetChangeState(NamedNode& root) {
    auto reset = [](NamedNode& node) {
        if (LayerRecord* record = RecordOf(node)) {
            record->change_count = 0;
            record->composite_request = 0;
            record->dirty_flag = 0;
            record->presenter_rect = kEmptyLayerRect;
        }
    };
    reset(root);
    ForEachDescendant(root, reset);
}

bool AllocPixels(Engine& engine, PixelBuffer& picture, int32_t width, int32_t height,
                 const SjisText* file_name) {
    // An over-wide picture fails before any allocation, with a message box showing both sizes and
    // a fatal OutOfMemory report.
    if (width > kMaxPictureWidth) {
        const MessageArg size[] = {MessageArg(width), MessageArg(height)};
        engine.platform.desktop.ShowMessageBox(
            SjisText(
                FormatMessage(Cp932(engine, "ＣＧサイズが大きすぎます。X=%d, Y=%d").bytes, size)),
            SjisText{}, MessageBoxButtons::Ok);
        ReportError(engine, ErrorCode::OutOfMemory, Severity::Fatal, {},
                    "picture of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is wider than 8192");
        return false;
    }
    // An empty result means the size could not be computed. That case and bad_alloc both end in
    // the no-memory report below.
    const auto bytes = PixelBufferBytes(width, height);
    bool allocated = false;
    if (bytes) {
        try {
            picture.bytes.resize(*bytes);
            allocated = true;
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
    }
    if (!allocated) {
        const std::string detail = "no memory for a picture of " + std::to_string(width) + " x " +
                                   std::to_string(height) + " pixels";
        // With a file name, the report names that file under OutOfMemory. Without one, it uses
        // FileOutOfMemory with an empty text.
        if (file_name != nullptr) {
            ReportError(engine, ErrorCode::OutOfMemory, Severity::Fatal, {*file_name}, detail);
        } else {
            ReportError(engine, ErrorCode::FileOutOfMemory, Severity::Fatal, {std::string()},
                        detail);
        }
        return false;
    }
    // The size is stored only after success, so a failed call leaves the picture's width and
    // height as they were.
    picture.width = width;
    picture.height = height;
    return true;
}

void NormaliseTransparent(LayerRecord& record) {
    PixelBuffer& picture = record.picture;
    // Negative sizes count as 0, and a buffer shorter than width x height x 4 bytes is left
    // untouched.
    const auto pixels = static_cast<std::size_t>(std::max(picture.width, 0)) *
                        static_cast<std::size_t>(std::max(picture.height, 0));
    if (picture.bytes.size() < pixels * 4) {
        return;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        uint8_t* p = picture.bytes.data() + i * 4;
        // The alpha byte stays 0 and only the colour bytes change; for example, bytes 10,20,30,0
        // become 128,128,128,0.
        if (p[3] == 0) {
            p[0] = 128;
            p[1] = 128;
            p[2] = 128;
        }
    }
}

} // namespace vx
