// Fuzzes loading a picture into a layer the way LAYER does: the file is found through the
// resource locator (here in the preload cache), read, decoded by its type, and its
// transparent pixels normalised. The first byte picks the file type code.
#include <cstddef>
#include <cstdint>

#include "core/engine.h"
#include "layers/layer_image.h"
#include "platform/headless/headless_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    vx::platform::headless::HeadlessPlatform host;
    host.desktop.quiet = true;
    vx::Engine engine(host.platform);
    engine.config.image_order = {1, 2, 3, 4, 0, 0, 0, 0};
    vx::PreloadSlot slot;
    slot.name = "cg\\picture.png";
    slot.type = static_cast<vx::FileType>(data[0] % 8);
    slot.bytes.assign(data + 1, data + size);
    engine.files.preload[0].push_back(std::move(slot));
    vx::LayerRecord record;
    const vx::Status status = vx::LoadLayerImage(engine, record, "cg/Picture");
    const vx::PixelBuffer& picture = record.picture;
    if (status == vx::Status::Ok &&
        picture.bytes.size() < std::size_t{4} * picture.width * picture.height) {
        __builtin_trap(); // a loaded picture must hold its pixels
    }
    return 0;
}
