// An in-process engine on the headless backend with a layer tree, for layer tests.
#pragma once

#include <cstdint>
#include <string>

#include "core/engine.h"
#include "platform/headless/headless_platform.h"

namespace vx::test {

// An engine with blend tables, the reference kernels (or the given level), no workers and a
// screen layer "W0" of the given size as the main window's root layer.
struct LayerHarness {
    explicit LayerHarness(int32_t width = 8, int32_t height = 4,
                          KernelLevel level = KernelLevel::Reference);
    LayerHarness(const LayerHarness&) = delete;
    LayerHarness& operator=(const LayerHarness&) = delete;

    // A leaf image layer at an absolute path with every pixel set to `pixel` (bytes blue,
    // green, red, alpha from the low byte up).
    LayerRecord& AddImage(const std::string& path, int64_t x, int64_t y, int32_t width,
                          int32_t height, uint32_t pixel, int64_t order_key);
    NamedNode& Node(const std::string& path);
    LayerRecord& Record(const std::string& path);
    NamedNode& Screen() { return *engine.windows[0].root_layer; }
    LayerRecord& ScreenRecord() { return *RecordOf(Screen()); }
    // Pixel (x, y) of a picture as 0xAARRGGBB.
    static uint32_t PixelAt(const PixelBuffer& picture, int32_t x, int32_t y);
    static void SetPixel(PixelBuffer& picture, int32_t x, int32_t y, uint32_t pixel);

    platform::headless::HeadlessPlatform host;
    Engine engine;
};

} // namespace vx::test
