// The in-process layer harness.
#include "support/layer_fixture.h"

#include <cstring>
#include <stdexcept>

namespace vx::test {

// Window 0 gets its design size, status 1 and the shown flag before BuildLayerTree creates the
// screen layer from it; a failure is thrown rather than returned.
LayerHarness::LayerHarness(int32_t width, int32_t height, KernelLevel level)
    : engine(host.platform) {
    host.desktop.quiet = true;
    // Blend tables are built first, and then the pixel routines for the requested kernel level are
    // installed.
    BuildLayerTables(engine.layers);
    engine.layers.routines = MakePixelRoutines(level);
    engine.windows[0].design_width = width;
    engine.windows[0].design_height = height;
    engine.windows[0].status = 1;
    engine.windows[0].shown = true;
    if (!BuildLayerTree(engine)) {
        throw std::runtime_error("no screen layer");
    }
}

LayerRecord& LayerHarness::AddImage(const std::string& path, int64_t x, int64_t y, int32_t width,
                                    int32_t height, uint32_t pixel, int64_t order_key) {
    // The layer is created as a leaf under the tree root at the given path, with order_key passed
    // on; a null node means it could not be created.
    NamedNode* node = CreateLayerNode(engine, engine.layers.tree.root, path, false, order_key);
    if (node == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    LayerRecord* record = AttachNewRecord(*node);
    // If the pixels cannot be allocated, an exception is thrown instead of returning a layer with
    // no picture.
    if (!AllocPixels(engine, record->picture, width, height, nullptr)) {
        throw std::runtime_error("no pixels for " + path);
    }
    for (int32_t py = 0; py < height; ++py) {
        for (int32_t px = 0; px < width; ++px) {
            SetPixel(record->picture, px, py, pixel);
        }
    }
    record->x = x;
    record->y = y;
    // The node is invalidated only after its pixels and position are final.
    InvalidateLayer(*node);
    return *record;
}

NamedNode& LayerHarness::Node(const std::string& path) {
    // The lookup accepts either kind of node; an unknown path throws an error that names the path.
    const NodeLookup lookup = LookUpNodePath(engine.layers.tree.root, path, NodeKind::Either);
    if (lookup.node == nullptr) {
        throw std::runtime_error("no layer " + path);
    }
    return *lookup.node;
}

LayerRecord& LayerHarness::Record(const std::string& path) {
    // The node at the path must have a record attached, because RecordOf's result is dereferenced
    // directly.
    return *RecordOf(Node(path));
}

uint32_t LayerHarness::PixelAt(const PixelBuffer& picture, int32_t x, int32_t y) {
    uint32_t value = 0;
    // Pixels are packed four bytes each, with rows width * 4 bytes apart and no bounds check, so x
    // and y must be inside the picture; memcpy keeps the bytes in host order.
    std::memcpy(&value,
                picture.bytes.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4, 4);
    return value;
}

void LayerHarness::SetPixel(PixelBuffer& picture, int32_t x, int32_t y, uint32_t pixel) {
    // Uses the same layout as PixelAt, so a value written here reads back unchanged.
    std::memcpy(picture.bytes.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4,
                &pixel, 4);
}

} // namespace vx::test
