// Small pack archives and headless engines for storage tests.
#include "support/pack_builder.h"

#include <gtest/gtest.h>

namespace vx::test {

std::vector<uint8_t> BuildPack(const std::vector<PackFile>& files,
                               const PackWriteOptions& options) {
    // Each PackFile's text becomes raw bytes for the writer, and its name passes through
    // unchanged.
    std::vector<PackInputFile> inputs;
    for (const PackFile& file : files) {
        inputs.push_back({file.name, Bytes(file.text)});
    }
    std::vector<uint8_t> out;
    std::string error;
    // EXPECT rather than ASSERT: a refused archive marks the test as failed, but the function
    // still returns whatever the writer left in out.
    EXPECT_TRUE(WritePackArchive(inputs, options, out, error)) << error;
    return out;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TestEngine::TestEngine(const std::string& folder) {
    host.desktop.quiet = true;
    std::string base = folder;
    // An empty folder stays empty instead of becoming "/". For example, "tmp/x" becomes "tmp/x/",
    // while "tmp/x/" is left as it is.
    if (!base.empty() && base.back() != '/') {
        base += '/';
    }
    engine.paths.game_folder = base;
    engine.paths.data_folder = base;
}

} // namespace vx::test
