// Fuzzes the message text: appended bytes (damaged Shift-JIS included), end marks, operation
// letters written by scripts, style changes, frames with clicks, skips and clock jumps, and
// the message layer deleted mid-message, all drawn with the installed fonts.
//
// Each input is a list of steps; the first byte of a step picks what it does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/engine.h"
#include "layers/layer_tree.h"
#include "layers/message_text.h"
#include "layers/text_render.h"
#include "layers/text_system.h"
#include "platform/fonts/font_library.h"
#include "platform/headless/headless_platform.h"
#include "script/script_context.h"

namespace {

struct Reader {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::string Bytes(std::size_t count) {
        count = std::min(count, size - at);
        std::string out(reinterpret_cast<const char*>(data + at), count);
        at += count;
        return out;
    }
};

// The fonts are read once per process; every input gets a fresh engine.
vx::platform::headless::HeadlessPlatform& Host() {
    static vx::platform::headless::HeadlessPlatform host;
    static vx::platform::fonts::FontLibrary fonts;
    host.desktop.quiet = true;
    host.platform.glyphs = &fonts;
    return host;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vx::platform::headless::HeadlessPlatform& host = Host();
    vx::Engine engine(host.platform);
    engine.windows[0].design_width = 320;
    engine.windows[0].design_height = 240;
    engine.windows[0].status = 1;
    if (!vx::BuildLayerTree(engine)) {
        return 0;
    }
    vx::InitTextSystem(engine);
    vx::NamedNode* node = vx::CreateLayerNode(engine, engine.layers.tree.root, "W0/msg", false, 1);
    vx::LayerRecord* record = node != nullptr ? vx::AttachNewRecord(*node) : nullptr;
    if (record == nullptr || !vx::AllocPixels(engine, record->picture, 200, 80, nullptr)) {
        return 0;
    }
    vx::MessageRecord& message = engine.text->message;
    message.layer = node;
    vx::ScriptContext context;
    Reader in{data, size};
    int32_t steps = 0;
    while (in.More() && !engine.state.halt && ++steps < 200) {
        switch (in.Byte() % 7) {
        case 0:
            (void)vx::AppendMessageText(engine, in.Bytes(in.Byte()));
            context.waiting_for_advance = 1;
            break;
        case 1:
            (void)vx::AppendMessageEnd(engine);
            context.waiting_for_advance = 1;
            break;
        case 2: {
            const uint8_t input = in.Byte();
            host.clock.SleepMs(uint32_t{in.Byte()} * 8);
            engine.input.keys[1].counter = (input & 1) != 0 ? 1 : 0;
            engine.input.keys[17].held = (input & 2) != 0;
            if (context.waiting_for_advance != 0) {
                vx::AdvanceMessage(engine, context);
            }
            break;
        }
        case 3:
            message.character_delay = in.Byte() * 4;
            message.mode = in.Byte() % 3;
            message.style.size = in.Byte() + (in.Byte() & 1); // 0 .. 256
            message.style.height = in.Byte() + (in.Byte() & 1);
            message.style.antialias = in.Byte() & 1;
            message.style.blend = in.Byte() & 1;
            message.style.direction = in.Byte() % 9;
            message.style.pattern = in.Byte() % 9;
            message.outline_edge = in.Byte() % 11;
            break;
        case 4:
            if (message.layer != nullptr) {
                vx::DeleteLayer(engine, *message.layer);
            }
            break;
        case 5:
            vx::SetMessageOperationLetters(engine, in.Bytes(in.Byte()));
            context.waiting_for_advance = 1;
            break;
        default:
            vx::SetMessageTextBytes(engine, in.Bytes(in.Byte()));
            break;
        }
        if (message.text_position > message.text.size() + 2 ||
            message.current_operation > message.operations.size()) {
            __builtin_trap(); // the message never runs past its buffers
        }
    }
    return 0;
}
