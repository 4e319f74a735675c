// The layer tree: records, shared records, deletion, change tracking and the allocator.
#include <array>

#include <gtest/gtest.h>

#include "layers/compositor.h"
#include "support/layer_fixture.h"

namespace vx {
namespace {

using test::LayerHarness;

// A new record starts visible, with a 1×1 picture that has no pixel storage yet, and its one
// reference is held by the node it was attached to.
TEST(LayerRecordTest, NewRecordDefaults) {
    LayerHarness h;
    // The path is given from the tree root, and false asks for a leaf, as the group flag of
    // AddChildNode does in the named tree tests.
    NamedNode* node = CreateLayerNode(h.engine, h.engine.layers.tree.root, "W0/a", false, 0);
    ASSERT_NE(node, nullptr);
    const LayerRecord& r = *AttachNewRecord(*node);
    EXPECT_EQ(r.visible, 1);
    EXPECT_EQ(r.opacity, 256);
    EXPECT_EQ(r.picture.width, 1);
    EXPECT_EQ(r.picture.height, 1);
    EXPECT_EQ(r.mask_level, 256);
    EXPECT_EQ(r.stored_level, 128);
    EXPECT_EQ(r.stored_colour, 8421504);
    EXPECT_EQ(r.reference_count, 1);
    EXPECT_FALSE(r.picture.alpha_mark);
    EXPECT_FALSE(r.HasPixels());
}

// Each field gets its own value, so a field written at the wrong offset or width shows up as a
// wrong byte run. Multi-byte values are stored little-endian. For example, change_count 0x01020304
// must appear as 04 03 02 01 at offset 4.
TEST(LayerRecordTest, StoredBlockPutsEveryFieldAtItsOffset) {
    LayerRecord r;
    r.screen_flag = 1;
    r.message_layer_flag = 2;
    r.change_count = 0x01020304;
    r.presenter_rect = kEmptyLayerRect;
    r.dirty_rect = {-1, 2, 3, 4};
    r.dirty_flag = 5;
    r.full_change_flag = 6;
    r.composite_request = 7;
    r.drawn_flag = 8;
    // Only a zero address slot at offset 76 is expected for the mask path, so the path text itself
    // is not written into the block.
    r.mask_path = "mask";
    r.reference_count = 3;
    r.user_value = -2;
    // This value uses all eight bytes, so a field stored narrower than 64 bits would lose the high
    // bytes at offset 96.
    r.x = 0x1122334455667788;
    r.y = -7;
    // 640 is 0x280, stored as 80 02 00 00 at offset 112. The height 480 is 0x1E0, stored as E0 01
    // in the next four bytes.
    r.picture.width = 640;
    r.picture.height = 480;
    r.opacity = 200;
    r.mask_level = 100;
    // The softness takes two signed bytes, so -3 is stored as FD FF at offset 124.
    r.mask_softness = -3;
    r.picture.alpha_mark = true;
    r.blend_mode = 18;
    r.visible = 0;
    r.pending_visible = 1;
    r.pending_visible_set = 1;
    r.pending_opacity = 64;
    r.pending_opacity_set = 1;
    r.filter_switch = 1;
    r.filter_value = 0xAABBCCDD;
    r.not_composited = 1;
    r.renderer_tile_layout[0] = 0x61;
    r.renderer_tile_layout[270] = 0x62;
    r.display_parameters[3] = 12345;
    r.upload_offsets[1] = -9;
    r.stored_reals[2] = 1.5f;
    r.renderer_tiles[255] = 0xDEADBEEF;
    // The block starts zeroed, so any slot the encoder skips reads as zero in the expectations.
    std::array<uint8_t, kLayerRecordBytes> block{};
    EncodeLayerRecord(r, block);
    // Each entry pairs the start offset of a field with its expected bytes in order. The name is
    // shown by SCOPED_TRACE when a slice does not match.
    struct Field {
        const char* name;
        std::size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Field fields[] = {
        {"flags", 0, {1, 2, 0, 0}},
        {"change count", 4, {4, 3, 2, 1}},
        {"presenter x1", 8, {0xFF, 0xC9, 0x9A, 0x3B, 0, 0, 0, 0}},
        {"presenter x2", 24, {0x01, 0x36, 0x65, 0xC4, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"dirty x1", 40, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"dirty y1", 48, {2, 0, 0, 0, 0, 0, 0, 0}},
        {"dirty flags", 72, {5, 6, 7, 8}},
        {"mask path address", 76, {0, 0, 0, 0}},
        {"reference count", 80, {3, 0, 0, 0, 0, 0, 0, 0}},
        {"user value", 88, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"x", 96, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {"width and height", 112, {0x80, 2, 0, 0, 0xE0, 1, 0, 0}},
        {"opacity, level, softness", 120, {200, 0, 100, 0, 0xFD, 0xFF}},
        {"alpha mark, mode, gap, visible", 126, {1, 18, 0, 0, 1, 1}},
        {"pending opacity", 132, {64, 0, 1, 0}},
        {"pixels address and reserved", 144, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"filter switch", 152, {0, 1, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA, 1, 0x61}},
        {"tile layout end", 431, {0x62}},
        {"display parameter 3", 456, {0x39, 0x30, 0, 0, 0, 0, 0, 0}},
        {"upload offset 1", 472, {0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"stored real 2", 488, {0, 0, 0xC0, 0x3F}},
        {"stored level and colour", 492, {128, 0, 0, 0, 0x80, 0x80, 0x80, 0}},
        {"last tile", 1532, {0xEF, 0xBE, 0xAD, 0xDE}},
    };
    // Only the listed ranges are compared. The bytes between them are left to the round trip check
    // below.
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> actual(
            block.begin() + static_cast<std::ptrdiff_t>(f.offset),
            block.begin() + static_cast<std::ptrdiff_t>(f.offset + f.bytes.size()));
        EXPECT_EQ(actual, f.bytes);
    }
    // Decoding and then encoding again must reproduce the block byte for byte. This catches any
    // field the decoder drops, including defaults such as the stored level 128 that r never set
    // but that still appears at offset 492.
    LayerRecord back;
    DecodeLayerRecord(block, back);
    std::array<uint8_t, kLayerRecordBytes> again{};
    EncodeLayerRecord(back, again);
    EXPECT_EQ(again, block);
    EXPECT_EQ(back.x, r.x);
    EXPECT_EQ(back.picture.width, 640);
    EXPECT_EQ(back.stored_reals[2], 1.5f);
}

// The start-up picture holds one row more than its height, plus 4 bytes: 320·4·241 + 4 = 308484
// bytes. The allocator test shows the same rule.
TEST(LayerTreeTest, StartUpTreeHasTheScreenLayer) {
    LayerHarness h(320, 240);
    NamedNode& root = h.engine.layers.tree.root;
    ASSERT_EQ(root.child_count, 1);
    NamedNode& w0 = *root.first_child;
    EXPECT_EQ(w0.name, "W0");
    EXPECT_TRUE(w0.group);
    EXPECT_EQ(w0.order_key, 1);
    // The screen layer is the window's root_layer and also the picture returned for the main
    // window, compared here by address rather than by value.
    EXPECT_EQ(h.engine.windows[0].root_layer, &w0);
    const LayerRecord& screen = *RecordOf(w0);
    EXPECT_EQ(screen.screen_flag, 1);
    EXPECT_EQ(screen.picture.width, 320);
    EXPECT_EQ(screen.picture.bytes.size(), 320u * 4 * 241 + 4);
    EXPECT_EQ(RecordOf(root)->picture.width, 320);
    EXPECT_EQ(&MainWindowPicture(h.engine), &screen.picture);
}

// The result is 0 for a leaf path, 1 for a group path and -1 when refused. With the folder W0,
// "../x" climbs out of the folder to the top-level "x". A space is accepted in a single name but
// refused after a slash, and that refusal reports the code checked below.
TEST(LayerTreeTest, ResolveLayerPathResults) {
    LayerHarness h;
    struct Case {
        const char* name;
        const char* input;
        int32_t result;
        const char* path;
    };
    const Case cases[] = {
        {"leaf up and over", "a/../b", 0, "W0/b"},
        {"above the folder", "../x", 0, "x"},
        {"absolute group", ":W1/face/", 1, "W1/face"},
        {"plain name with a space", "my face", 0, "W0/my face"},
        {"space after a slash", "g/my face", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(ResolveLayerPath(h.engine, out, c.input, "W0", SpacesInNames::Refused), c.result);
        if (c.result >= 0) {
            EXPECT_EQ(out, c.path);
        } else {
            EXPECT_EQ(h.engine.errors.last_code, 100242u);
        }
    }
}

// ShareRecord points node b at a's record and raises its count to 2. Deleting a must only lower
// the count to 1, while b keeps the same record object and its pixels.
TEST(LayerTreeTest, DeletingOneOfTwoSharersKeepsThePicture) {
    LayerHarness h;
    LayerRecord& a = h.AddImage("W0/a", 0, 0, 2, 2, 0xFF112233u, 1);
    NamedNode* b = CreateLayerNode(h.engine, h.engine.layers.tree.root, "W0/b", false, 2);
    ASSERT_NE(b, nullptr);
    ShareRecord(*b, a);
    EXPECT_EQ(a.reference_count, 2);
    DeleteLayer(h.engine, h.Node("W0/a"));
    LayerRecord& kept = h.Record("W0/b");
    EXPECT_EQ(&kept, &a);
    EXPECT_EQ(kept.reference_count, 1);
    EXPECT_EQ(LayerHarness::PixelAt(kept.picture, 1, 1), 0xFF112233u);
    DeleteLayer(h.engine, h.Node("W0/b")); // the last reference frees it (checked by ASan)
    EXPECT_EQ(h.Screen().child_count, 0);
}

// Deleting the window's root layer removes its whole subtree and clears the window's root_layer.
// After that, MainWindowPicture gives an empty picture instead of the deleted one.
TEST(LayerTreeTest, DeletingTheScreenLayerDetachesTheWindow) {
    LayerHarness h;
    ASSERT_NE(CreateGroupLayer(h.engine, "W0/g", 2, 2, 1), nullptr);
    h.AddImage("W0/g/x", 0, 0, 1, 1, 0, 1);
    DeleteLayer(h.engine, h.Screen());
    EXPECT_EQ(h.engine.windows[0].root_layer, nullptr);
    EXPECT_EQ(h.engine.layers.tree.root.child_count, 0);
    EXPECT_EQ(MainWindowPicture(h.engine).width, 0);
}

// Dirty rectangles are inclusive. A 5×5 image at (10,20) marks {10,20,14,24}, and a 10×10 image at
// (50,5) adds {50,5,59,14}, so the union is {10,5,59,24}. change_count went from 0 to 1 on the
// first mark and stays at 1 while later marks extend the rectangle.
TEST(LayerTreeTest, InvalidationKeepsDirtyRectanglesAcrossFrames) {
    LayerHarness h(100, 100);
    LayerRecord& screen = h.ScreenRecord();
    ResetChangeState(h.engine.layers.tree.root);
    LayerRecord& a = h.AddImage("W0/a", 10, 20, 5, 5, 0, 1);
    EXPECT_EQ(screen.dirty_rect, (LayerRect{10, 20, 14, 24}));
    EXPECT_EQ(screen.change_count, 1);
    EXPECT_EQ(screen.composite_request, 1);
    h.AddImage("W0/b", 50, 5, 10, 10, 0, 2);
    EXPECT_EQ(screen.dirty_rect, (LayerRect{10, 5, 59, 24})); // extended, count kept
    EXPECT_EQ(screen.change_count, 1);
    // Wholly outside the parent: nothing marked.
    ResetChangeState(h.engine.layers.tree.root);
    // With the screen 100 wide, x = 100 starts past the last column 99, so the layer's rectangle
    // does not touch the parent at all.
    a.x = 100;
    InvalidateLayer(h.Node("W0/a"));
    EXPECT_EQ(screen.dirty_flag, 0);
    EXPECT_EQ(screen.composite_request, 0);
    EXPECT_EQ(screen.presenter_rect, kEmptyLayerRect);
    // Partly outside: marked as it stands; the compositor clips it.
    a.x = -3;
    InvalidateLayer(h.Node("W0/a"));
    EXPECT_EQ(screen.dirty_rect, (LayerRect{-3, 20, 1, 24}));
    EXPECT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
    EXPECT_EQ(screen.dirty_rect, (LayerRect{0, 20, 1, 24}));
    // The first composite after creation also reports the whole picture as changed.
    EXPECT_EQ(screen.presenter_rect, (LayerRect{0, 0, 99, 99}));
    // The earlier ResetChangeState calls did not suppress the whole-picture report on the first
    // composite. After this reset, only the dirty rectangle reaches presenter_rect.
    ResetChangeState(h.engine.layers.tree.root);
    InvalidateLayer(h.Node("W0/a"));
    EXPECT_EQ(CompositeGroup(h.engine, h.Screen(), 0), 0);
    EXPECT_EQ(screen.presenter_rect, (LayerRect{0, 20, 1, 24}));
}

// A pending value is applied once and its set flag is then cleared. A value equal to the current
// one marks nothing. Applying opacity 77 invalidates the layer's 2×2 rectangle at (1,1), which is
// {1,1,2,2}.
TEST(LayerTreeTest, PendingChangesApplyOnceAndInvalidate) {
    LayerHarness h(10, 10);
    LayerRecord& a = h.AddImage("W0/a", 1, 1, 2, 2, 0, 1);
    ResetChangeState(h.engine.layers.tree.root);
    a.pending_visible = 1; // equal to the current value: no change
    a.pending_visible_set = 1;
    ApplyPendingChanges(h.engine.layers.tree.root);
    EXPECT_EQ(a.pending_visible_set, 0);
    EXPECT_EQ(h.ScreenRecord().dirty_flag, 0);
    a.pending_opacity = 77;
    a.pending_opacity_set = 1;
    ApplyPendingChanges(h.engine.layers.tree.root);
    EXPECT_EQ(a.opacity, 77);
    EXPECT_EQ(h.ScreenRecord().dirty_rect, (LayerRect{1, 1, 2, 2}));
}

// After the swap, the name a, still first with key 1, resolves to record object b. The properties
// moved too: b now carries the opacity 10 that a had, and a holds b's default 256.
TEST(LayerTreeTest, SwapExchangesNamesKeysAndProperties) {
    LayerHarness h;
    LayerRecord& a = h.AddImage("W0/a", 0, 0, 1, 1, 0, 1);
    LayerRecord& b = h.AddImage("W0/b", 0, 0, 1, 1, 0, 5);
    a.opacity = 10;
    SwapLayers(h.Node("W0/a"), h.Node("W0/b"), SwapMode::WithProperties);
    EXPECT_EQ(&h.Record("W0/a"), &b);
    EXPECT_EQ(&h.Record("W0/b"), &a);
    EXPECT_EQ(h.Node("W0/a").order_key, 1);
    EXPECT_EQ(h.Screen().first_child->name, "a");
    EXPECT_EQ(b.opacity, 10);
    EXPECT_EQ(a.opacity, 256);
}

// A width of 8193 is refused with code 100010 and the picture is left untouched. A height of 8193
// is accepted and sized as width·4·(height+1)+4, which is 100·4·8194+4 = 3277604 bytes.
TEST(LayerTreeTest, PictureAllocatorLimits) {
    LayerHarness h;
    PixelBuffer picture;
    EXPECT_FALSE(AllocPixels(h.engine, picture, 8193, 10, nullptr));
    EXPECT_GE(h.host.desktop.message_box_count, 1); // the size message, then the error
    EXPECT_EQ(h.engine.errors.last_code, 100010u);
    EXPECT_TRUE(picture.bytes.empty());
    ASSERT_TRUE(AllocPixels(h.engine, picture, 100, 8193, nullptr));
    EXPECT_EQ(picture.bytes.size(), 100u * 4 * 8194 + 4);
}

// Only pixels whose alpha is exactly 0 have their colour replaced, and their alpha stays 0. The
// pixel with alpha 1 keeps its white colour.
TEST(LayerTreeTest, TransparentPixelsBecomeGrey) {
    LayerHarness h;
    LayerRecord& a = h.AddImage("W0/a", 0, 0, 2, 1, 0x00FFFFFFu, 1);
    LayerHarness::SetPixel(a.picture, 1, 0, 0x01FFFFFFu);
    NormaliseTransparent(a);
    EXPECT_EQ(LayerHarness::PixelAt(a.picture, 0, 0), 0x00808080u);
    EXPECT_EQ(LayerHarness::PixelAt(a.picture, 1, 0), 0x01FFFFFFu);
}

} // namespace
} // namespace vx
