// Small pack archives and headless engines for storage tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "platform/headless/headless_platform.h"
#include "storage/pack_format.h"

namespace vx::test {

struct PackFile {
    std::string name;
    std::string text; // the file's bytes
};

// An archive holding `files`; fails the running test when the writer refuses them.
std::vector<uint8_t> BuildPack(const std::vector<PackFile>& files,
                               const PackWriteOptions& options = {});

std::vector<uint8_t> Bytes(const std::string& text);
std::string Text(const std::vector<uint8_t>& bytes);

// A headless engine whose game and data folder is `folder` (ending in "/" is added).
struct TestEngine {
    explicit TestEngine(const std::string& folder);
    platform::headless::HeadlessPlatform host;
    Engine engine{host.platform};
    // The number of the last error reported, 0 when none was.
    uint32_t LastError() const {
        return engine.errors.report_count == 0 ? 0 : engine.errors.last_code;
    }
};

} // namespace vx::test
