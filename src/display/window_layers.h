// The window commands over the real layer tree: root layers of the game windows, window
// shapes and hit layers found by the scripts' layer names.
#pragma once

#include <cstdint>

#include "display/window_commands.h"

namespace vx {

struct Engine;
struct LayerRecord;

// Layer names resolve against the current layer folder; a name ending in "/" is a group.
class TreeWindowLayers final : public WindowLayers {
public:
    explicit TreeWindowLayers(Engine& engine) : m_engine(engine) {}
    const PixelBuffer* Picture(const SjisText& path) override;
    bool MakeRoot(int32_t window, const SjisText& path) override;
    void InvalidateRoot(int32_t window) override;
    SjisText Canonical(const SjisText& path) override;

private:
    Engine& m_engine;
};

// Marks a window's whole picture changed: the dirty, full-change and composite-request flags
// set, the dirty rectangle the whole picture.
void InvalidateWholePicture(LayerRecord& record);

// A left click in a window: when the window has a hit layer and the click lies on one of its
// pixels that is not black, the press is recorded for the scripts and the window is dragged.
// The hit layer's origin is the sum of its own and its ancestors' positions below the window's
// root layer. True when a drag started.
bool HitLayerClick(Engine& engine, int32_t window);

} // namespace vx
