// Fuzzes IMAGE_EDIT with random argument sets on small random pictures: a source layer, a
// second layer and a group, destinations that are missing, the same as the source or a group,
// and numbers drawn from the edges every operation checks (sizes 0 and 8193, P at and past its
// limits, rectangles far outside, margins whose sums overflow), and text drawn into pictures
// with random style slots and damaged Shift-JIS.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "core/engine.h"
#include "layers/blend_tables.h"
#include "layers/image_edit_command.h"
#include "layers/image_effects_state.h"
#include "layers/layer_tree.h"
#include "layers/text_render.h"
#include "platform/fonts/font_library.h"
#include "platform/headless/headless_platform.h"

namespace {

// Reads the input a byte at a time; past its end every read is 0.
struct Reader {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::string Bytes(std::size_t count) {
        count = std::min(count, size - at);
        std::string out(reinterpret_cast<const char*>(data + at), count);
        at += count;
        return out;
    }
    int64_t Wide() {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value = value << 8 | Byte();
        }
        return static_cast<int64_t>(value);
    }
};

// Numbers that sit on the edges of the checks, or anything at all.
int64_t Number(Reader& in) {
    static constexpr std::array<int64_t, 24> kEdges = {0,
                                                       1,
                                                       2,
                                                       -1,
                                                       -10,
                                                       15,
                                                       16,
                                                       127,
                                                       128,
                                                       255,
                                                       256,
                                                       257,
                                                       8192,
                                                       8193,
                                                       16777215,
                                                       16777216,
                                                       100,
                                                       819300,
                                                       -99,
                                                       1000000000,
                                                       -1000000000,
                                                       std::numeric_limits<int64_t>::max(),
                                                       std::numeric_limits<int64_t>::min(),
                                                       0x7F808080};
    const uint8_t pick = in.Byte();
    if (pick < 2 * kEdges.size()) {
        return kEdges[pick % kEdges.size()];
    }
    if (pick < 200) {
        return static_cast<int8_t>(in.Byte()); // small, either sign
    }
    return in.Wide();
}

const char* Path(uint8_t pick) {
    static constexpr std::array<const char*, 6> kPaths = {"a", "b", "g/", "new", ":W0/", "g/c"};
    return kPaths[pick % kPaths.size()];
}

bool AddPicture(vx::Engine& engine, const std::string& path, Reader& in) {
    vx::NamedNode* node =
        vx::CreateLayerNode(engine, engine.layers.tree.root, path, false, 1 + in.Byte() % 4);
    if (node == nullptr) {
        return false;
    }
    vx::LayerRecord* record = vx::AttachNewRecord(*node);
    const int32_t width = 1 + in.Byte() % 19;
    const int32_t height = 1 + in.Byte() % 13;
    if (!vx::AllocPixels(engine, record->picture, width, height, nullptr)) {
        return false;
    }
    uint32_t state = in.Byte() * 2654435761u;
    for (uint8_t& b : record->picture.bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    record->picture.alpha_mark = (in.Byte() & 1) != 0;
    record->opacity = static_cast<int16_t>(in.Byte() % 2 == 0 ? 256 : in.Byte());
    return true;
}

// Small styles in every slot, so that drawing text stays cheap.
void RandomStyles(vx::TextSystem& text, Reader& in) {
    for (vx::TextStyle& style : text.slots) {
        style.size = in.Byte() % 33;
        style.height = in.Byte() % 41;
        style.bold = in.Byte() % 2;
        style.colour2 = in.Byte() % 2 == 0 ? -1 : 0x123456;
        style.pattern = in.Byte() % 9;
        style.direction = in.Byte() % 9;
        style.antialias = in.Byte() % 2;
        style.blend = in.Byte() % 2;
    }
}

// The blend tables (about 1.5 MiB) are built once per process and lent to each input's
// engine: building, or even copying, them for every input took most of the time. Nothing
// writes them after they are built.
struct LentTables {
    explicit LentTables(vx::Engine& engine) : m_engine(engine) {
        static std::unique_ptr<vx::BlendTables> spare;
        m_spare = &spare;
        if (!spare) {
            spare = std::make_unique<vx::BlendTables>();
            vx::BuildBlendTables(*spare);
        }
        engine.layers.tables = std::move(spare);
    }
    ~LentTables() { *m_spare = std::move(m_engine.layers.tables); }
    LentTables(const LentTables&) = delete;
    LentTables& operator=(const LentTables&) = delete;

private:
    vx::Engine& m_engine;
    std::unique_ptr<vx::BlendTables>* m_spare = nullptr;
};

// The fonts are read once per process; every input gets a fresh engine.
vx::platform::fonts::FontLibrary& Fonts() {
    static vx::platform::fonts::FontLibrary fonts;
    return fonts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Reader in{data, size};
    vx::platform::headless::HeadlessPlatform host;
    host.desktop.quiet = true;
    host.platform.glyphs = &Fonts();
    vx::Engine engine(host.platform);
    const LentTables tables(engine);
    engine.layers.routines = vx::MakePixelRoutines(static_cast<vx::KernelLevel>(in.Byte() % 3));
    engine.windows[0].design_width = 24;
    engine.windows[0].design_height = 16;
    engine.windows[0].status = 1;
    if (!vx::BuildLayerTree(engine) || !AddPicture(engine, "W0/a", in) ||
        !AddPicture(engine, "W0/b", in) ||
        vx::CreateGroupLayer(engine, "W0/g", 1 + in.Byte() % 17, 1 + in.Byte() % 9, 3) == nullptr ||
        !AddPicture(engine, "W0/g/c", in)) {
        return 0;
    }
    engine.image_effects->random.state = in.Byte();
    vx::InitTextSystem(engine);
    RandomStyles(*engine.text, in);
    // A few commands in a row, so that later ones see what earlier ones left.
    const int commands = 1 + in.Byte() % 3;
    for (int c = 0; c < commands && !engine.state.halt; ++c) {
        vx::ImageEditArgs args;
        args.paths[0] = Path(in.Byte());
        for (std::size_t i = 1; i <= 3; ++i) {
            if (in.Byte() % 3 != 0) {
                args.paths[i] = Path(in.Byte());
            }
        }
        // One selector (sometimes two, to see the order decide), then the numbers.
        args.numbers[static_cast<std::size_t>(20 + in.Byte() % 43)] = Number(in);
        if (in.Byte() % 4 == 0) {
            args.numbers[static_cast<std::size_t>(20 + in.Byte() % 43)] = Number(in);
        }
        for (const int32_t id : {5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) {
            if (in.Byte() % 3 == 0) {
                args.numbers[static_cast<std::size_t>(id)] = Number(in);
            }
        }
        // The target size is what allocates: keep the fuzzer to pictures it can afford,
        // except for the sizes that must be refused.
        for (const int32_t id : {12, 13}) {
            auto& value = args.numbers[static_cast<std::size_t>(id)];
            if (value && *value > 64 && *value != 8193) {
                *value = *value % 64;
            }
        }
        // Rectangles and margins: small ones, or ones far beyond any picture (which are
        // refused or clipped before anything is allocated).
        for (const int32_t id : {8, 9, 10, 11}) {
            auto& value = args.numbers[static_cast<std::size_t>(id)];
            if (value && *value != 8193 && *value > -1000000000 && *value < 1000000000) {
                *value = *value % 65;
            }
        }
        for (const int32_t id : {18, 19}) {
            auto& value = args.numbers[static_cast<std::size_t>(id)];
            if (value && *value > 6400 && *value != 819300) {
                *value = *value % 6400;
            }
        }
        // Text for the text selectors (and for every other selector, which ignores it).
        if (in.Byte() % 2 == 0) {
            args.numbers[static_cast<std::size_t>(56 + in.Byte() % 2)] = 1;
            args.text = in.Bytes(in.Byte() % 12);
        }
        (void)vx::RunImageEdit(engine, args);
    }
    return 0;
}
