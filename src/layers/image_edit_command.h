// IMAGE_EDIT: every operation on layer pictures that is not plain layering. The command names
// a source layer, up to three destination layers, a rectangle, two numbers P and Q and one
// operation selector; the first selector present in a fixed order decides the operation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "script/script_system.h"

namespace vx {

struct CommandArgs;

inline constexpr int32_t kImageEditArgumentIds = 63;

// The arguments of one IMAGE_EDIT, as scripts give them: ids 0..3 are the layer paths (source,
// destinations 1..3), 7 the text, every other id a number.
struct ImageEditArgs {
    std::array<std::optional<std::string>, 4> paths;
    std::optional<std::string> text;
    std::array<std::optional<int64_t>, kImageEditArgumentIds> numbers;

    bool Given(int32_t id) const;
    int64_t Or(int32_t id, int64_t fallback) const;
};

// The arguments of the running instruction.
ImageEditArgs ImageEditArgsFrom(const CommandArgs& args);

// Carries out one IMAGE_EDIT. A missing source layer does nothing and gives Continue; failures
// are reported and give Failed.
HandlerResult RunImageEdit(Engine& engine, const ImageEditArgs& args);

HandlerResult CmdImageEdit(Engine& engine); // 2

} // namespace vx
