// The bundled example game as the build leaves it, run headless by vxrun with some of its
// frames dumped to PNG files and read back pixel by pixel.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <vector>

#include "layers/pixel_buffer.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace vx::test {

class ExampleFrames {
public:
    ExampleFrames();
    // Whether the build has made the game (scripts compiled, pictures drawn).
    bool Built() const;
    const std::filesystem::path& Game() const { return m_game; }
    // Runs the game for `frames` frames and dumps each of `dumped`.
    ProcessResult Run(int frames, const std::vector<int>& dumped, std::chrono::seconds limit);
    // Red, green and blue (0 .. 255) of a pixel of a dumped frame.
    std::array<int, 3> At(int frame, int32_t x, int32_t y);

private:
    std::filesystem::path Dump(int frame) const;

    std::filesystem::path m_game;
    TempFolder m_out;
    std::map<int, PixelBuffer> m_frames;
};

} // namespace vx::test
