// The example game run headless with dumped frames.
#include "support/example_frames.h"

#include <gtest/gtest.h>

#include "storage/image_png.h"
#include "support/image_builders.h"
#include "support/layer_fixture.h"

namespace vx::test {

ExampleFrames::ExampleFrames()
    : m_game(std::filesystem::path(VXRUN_PATH).parent_path() / "examples" / "hello") {}

bool ExampleFrames::Built() const {
    // sky.png serves as the sign that the build has produced the game.
    return std::filesystem::exists(m_game / "cg" / "sky.png");
}

std::filesystem::path ExampleFrames::Dump(int frame) const {
    return m_out.path() / ("frame" + std::to_string(frame) + ".png");
}

ProcessResult ExampleFrames::Run(int frames, const std::vector<int>& dumped,
                                 std::chrono::seconds limit) {
    std::vector<std::string> args = {"--headless", "--frames", std::to_string(frames)};
    for (const int frame : dumped) {
        args.push_back("--dump-frame");
        // Each dump is passed as "frame:path", for example "5:<temp>/frame5.png".
        args.push_back(std::to_string(frame) + ":" + Dump(frame).string());
    }
    args.push_back(m_game.string());
    // Clears decoded frames so that At reads the new run's dumps, not pictures cached from an
    // earlier run.
    m_frames.clear();
    return RunProcess(VXRUN_PATH, args, limit);
}

std::array<int, 3> ExampleFrames::At(int frame, int32_t x, int32_t y) {
    // operator[] inserts an empty buffer on first use. A frame is decoded once and then served
    // from m_frames.
    PixelBuffer& picture = m_frames[frame];
    if (picture.bytes.empty()) {
        const auto bytes = ReadHostFile(Dump(frame).string());
        EXPECT_TRUE(DecodePng(bytes, picture).ok) << Dump(frame);
        if (picture.bytes.empty()) {
            // A failed decode returns -1 channels so colour checks fail. The buffer stays empty,
            // so the next call tries again.
            return {-1, -1, -1};
        }
    }
    const uint32_t pixel = LayerHarness::PixelAt(picture, x, y);
    // Red is in bits 16..23, green in bits 8..15 and blue in bits 0..7: 0x00FF8000 gives {255,
    // 128, 0}.
    return {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
            static_cast<int>(pixel & 0xFF)};
}

} // namespace vx::test
