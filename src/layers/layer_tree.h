// The layer tree: named nodes carrying shared LayerRecords, path resolution, creation and
// deletion, change tracking, and the picture allocator.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/sjis_text.h"
#include "layers/blend_kernels.h"
#include "layers/blend_tables.h"
#include "layers/layer_record.h"
#include "layers/named_tree.h"
#include "layers/pixel_workers.h"
#include "storage/frame_sequence.h"

namespace vx {

struct Engine;

inline constexpr std::size_t kMaxLayerFolderBytes = 255;

// A layer node's payload: one reference to a record that several nodes may share. Dropping
// the link releases the reference; the last one frees the record with its picture.
struct LayerLink final : NodePayload {
    explicit LayerLink(LayerRecord* shared) : record(shared) {}
    LayerLink(const LayerLink&) = delete;
    LayerLink& operator=(const LayerLink&) = delete;
    ~LayerLink() override;
    LayerRecord* record;
};

// The record of a layer node, or null for a node without one.
LayerRecord* RecordOf(const NamedNode& node);

struct LayerTree {
    // Unnamed root; its record has position 0, 0 and the size of the main window's picture.
    // The screen layers ("W0" for the main window) are its children.
    NamedNode root;
    std::string current_folder = "W0"; // relative layer names resolve against it
};

// Switches that the settings file may turn off.
struct PixelSettings {
    bool sse_routines = true;   // allow the SIMD kernel sets at all
    bool sse2_routines = true;  // allow the SSE2 and AVX2 sets
    bool single_worker = false; // limit the drawing workers to 1
};

// Everything the layers subsystem keeps: the tree, the tables and kernels, the workers.
struct LayerSystem {
    LayerTree tree;
    PixelSettings settings;
    std::unique_ptr<BlendTables> tables; // built once by BuildLayerTables
    // Chosen once by ChoosePixelRoutines; the reference set until then.
    PixelRoutines routines = MakePixelRoutines(KernelLevel::Reference);
    PixelWorkers workers;     // started by StartPixelWorkers, joined at shutdown
    MaskWeights mask_weights; // scratch W of the compositor, main thread only
    FrameSequence sequence;   // the one picture sequence scripts show frames of
};

// Start-up pieces: the blend tables (engine tables), the kernel set by processor features
// and settings, the worker threads, and the tree with the main window's screen layer "W0".
void BuildLayerTables(LayerSystem& layers);
void ChoosePixelRoutines(LayerSystem& layers);
void StartPixelWorkers(LayerSystem& layers, int32_t processor_count);
[[nodiscard]] bool BuildLayerTree(Engine& engine);

// Resolves a script's layer name against `folder`: 1 for a group (the name ended with "/",
// which is removed), 0 for a leaf, -1 after reporting error 100242.
int32_t ResolveLayerPath(Engine& engine, std::string& out, std::string_view name,
                         std::string_view folder, SpacesInNames spaces);

// The node at an absolute path. A missing intermediate group reports 100230; a missing
// last component gives null silently.
NamedNode* FindLayer(Engine& engine, NamedNode& root, std::string_view path, NodeKind kind);

// A new node at an absolute path under an existing parent, placed by its order key, without
// a record yet. Null after reporting 100230 when the parent is missing.
NamedNode* CreateLayerNode(Engine& engine, NamedNode& root, std::string_view path, bool group,
                           int64_t order_key);

// Gives the node a new record with the defaults (reference count 1).
LayerRecord* AttachNewRecord(NamedNode& node);
// Makes the node use `record` too.
LayerRecord* ShareRecord(NamedNode& node, LayerRecord& record);

// A new group layer with a cleared picture of the given size, marked as wholly changed.
// Null after a reported error (the half-made node is removed again).
LayerRecord* CreateGroupLayer(Engine& engine, std::string_view path, int32_t width, int32_t height,
                              int64_t order_key);

// Deletes a layer and, first, every descendant depth first in child order. Windows whose
// root layer it was lose their root layer. The tree root is never deleted.
void DeleteLayer(Engine& engine, NamedNode& node);

enum class SwapMode : int32_t {
    NamesAndKeys = 1,
    WithProperties = 2, // also visible, opacity, mask level, mask softness and blend mode
};
// Exchanges the names and order keys of two layers (each keeps its own kind) and re-places
// both among their siblings; both are invalidated.
void SwapLayers(NamedNode& a, NamedNode& b, SwapMode mode);

// Marks the node's rectangle dirty in its parent, and the parent's in its parent, up to the
// root; steps whose rectangle lies wholly outside the parent's picture are skipped.
void InvalidateLayer(NamedNode& node);
// Marks the node and every ancestor as changed as a whole (after a picture is recreated).
void InvalidateWholeChain(NamedNode& node);
// Applies pending visible and opacity values below `root`, invalidating what changed.
void ApplyPendingChanges(NamedNode& root);
// After presenting: every record below and including `root` starts the next frame clean.
void ResetChangeState(NamedNode& root);

// Resizes a picture to width x height with the spare row and bytes (contents unspecified).
// A width above 8192 shows the size message and reports 100010; running out of memory
// reports 100010 when `file_name` is given, else 104030. On failure the picture stays as it
// was and the result is false.
[[nodiscard]] bool AllocPixels(Engine& engine, PixelBuffer& picture, int32_t width, int32_t height,
                               const SjisText* file_name);

// Every pixel with alpha 0 becomes the transparent grey 128, 128, 128, 0.
void NormaliseTransparent(LayerRecord& record);

} // namespace vx
