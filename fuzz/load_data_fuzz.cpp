// Fuzzes the LOAD_DATA path: arbitrary bytes as a save file on disk, read through the engine's
// file reader and loaded into variables of every type and shape and into a layer. Any input
// gives loaded values or a reported error; afterwards the variables keep their shapes and
// the layer exists with a picture that matches its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/engine.h"
#include "layers/layer_tree.h"
#include "platform/headless/headless_platform.h"
#include "script/variables.h"
#include "storage/save_commands.h"
#include "storage/save_data.h"

namespace {

using vx::VariableKind;

struct Target {
    VariableKind type;
    std::vector<uint32_t> sizes;
    int64_t element;
    bool whole;
};

// Variables 1000 onwards: one per row, loaded whole or at one element.
const Target kTargets[] = {
    {VariableKind::Integer, {}, 0, false},     {VariableKind::Integer, {4}, 0, true},
    {VariableKind::Integer, {2, 3}, 4, false}, {VariableKind::Float, {}, 0, false},
    {VariableKind::Float, {2, 2}, 0, true},    {VariableKind::Text, {}, 0, false},
    {VariableKind::Text, {3}, 0, true},        {VariableKind::Text, {2, 1, 2}, 3, false},
};

class LoadHarness {
public:
    LoadHarness() : engine(host.platform) {
        host.desktop.quiet = true;
        char pattern[] = "/tmp/vx-load-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) {
            std::abort();
        }
        folder = std::string(made) + "/";
        engine.settings.save_folder = folder;
        engine.windows[0].design_width = 16;
        engine.windows[0].design_height = 16;
        BuildLayerTables(engine.layers);
        if (!vx::BuildLayerTree(engine)) {
            std::abort();
        }
        vx::CreateVariables(engine.variables, 1100);
    }
    ~LoadHarness() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void Reset() {
        engine.state.halt = false;
        for (std::size_t i = 0; i < std::size(kTargets); ++i) {
            const Target& t = kTargets[i];
            if (vx::DeclareVariable(engine, vx::kFirstScriptVariable + static_cast<uint32_t>(i),
                                    t.type, t.sizes,
                                    vx::InitialValue::OfText("")) != vx::Status::Ok) {
                std::abort();
            }
        }
        if (Picture() == nullptr) {
            vx::NamedNode* node =
                vx::CreateLayerNode(engine, engine.layers.tree.root, "W0/pic", false, 3);
            if (node == nullptr) {
                std::abort();
            }
            vx::AttachNewRecord(*node);
        }
    }

    vx::NamedNode* Picture() {
        return vx::FindLayer(engine, engine.layers.tree.root, "W0/pic", vx::NodeKind::Leaf);
    }

    // Every variable still has the shape it was declared with; the layer's picture is
    // empty or holds its whole size.
    void CheckShapes() {
        for (std::size_t i = 0; i < std::size(kTargets); ++i) {
            const vx::VariableRecord& record =
                engine.variables.records[vx::kFirstScriptVariable + i];
            const auto count = static_cast<std::size_t>(record.element_count);
            const std::size_t stored = record.type == VariableKind::Integer ? record.integers.size()
                                       : record.type == VariableKind::Float ? record.floats.size()
                                                                            : record.texts.size();
            if (stored != count) {
                std::abort();
            }
        }
        vx::NamedNode* node = Picture();
        if (node == nullptr) {
            std::abort();
        }
        const vx::PixelBuffer& picture = vx::RecordOf(*node)->picture;
        if (!picture.bytes.empty() &&
            picture.bytes.size() < 4ull * static_cast<uint64_t>(picture.width) *
                                       static_cast<uint64_t>(picture.height)) {
            std::abort();
        }
    }

    vx::platform::headless::HeadlessPlatform host;
    vx::Engine engine;
    std::string folder;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static LoadHarness h;
    {
        std::ofstream out(h.folder + "fuzz.sd", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    h.Reset();
    const vx::SaveCommandNames names{"LOAD_DATA", "file", "slot"};
    // Slots 1 to 3 go into the variables and the layer in turn; slot 1 everywhere.
    for (uint32_t slot = 1; slot <= 3; ++slot) {
        for (std::size_t i = 0; i <= std::size(kTargets); ++i) {
            vx::LoadedRecord record;
            const int64_t number = (i + slot) % 3 == 0 ? 1 : slot;
            if (vx::ReadSaveFileRecord(h.engine, "fuzz.sd", number, names, record) !=
                vx::LoadOutcome::Loaded) {
                continue;
            }
            if (i == std::size(kTargets)) {
                vx::NamedNode* node = h.Picture();
                (void)vx::LoadRecordIntoLayer(h.engine, names, "fuzz.sd", *node, "W0/pic", record);
                continue;
            }
            const Target& t = kTargets[i];
            (void)vx::LoadRecordIntoVariable(
                h.engine, names, "fuzz.sd", record,
                {vx::kFirstScriptVariable + static_cast<uint32_t>(i), t.element, t.whole});
        }
    }
    h.CheckShapes();
    return 0;
}
