// The example game's picture effects (examples/hello/effects.vxs), run headless by vxrun with
// dumped frames read back: the cross-fade panel, the sepia flashback with its caption drawn into
// the picture, and the notice window over a blurred backdrop. The story window covers the
// bottom of the screen (x 16 .. 623, y 344 .. 467) from frame 210 on; these scenes stay above it.
#include <algorithm>

#include <gtest/gtest.h>

#include "support/example_frames.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// The scene's timeline: the effects start after 240 frames; the panel cross-fades from the
// dawn to the night over frames 242 .. 271, holds the night, wipes the dawn back by frame
// 365, shows the sepia flashback from about 396 to 455 and the notice window from about
// 456 to 545. The frames below lie well inside those phases.
constexpr int kFading = 258;
constexpr int kNight = 290;
constexpr int kDawn = 380;
constexpr int kSepia = 420;
constexpr int kWindow = 470;

class ExampleEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!example.Built()) {
            GTEST_SKIP() << "the example game is not built at " << example.Game();
        }
        const test::ProcessResult run =
            example.Run(kWindow, {kFading, kNight, kDawn, kSepia, kWindow - 20, kWindow}, 300s);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        // Without an input script the name dialog takes its default; nothing else is said.
        EXPECT_EQ(run.err, "input dialog [Hello]: What is your name?\n");
    }
    std::array<int, 3> At(int frame, int32_t x, int32_t y) { return example.At(frame, x, y); }
    // Pixels of exactly this colour (red, green, blue) inside an inclusive box.
    int Count(int frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
              std::array<int, 3> colour) {
        int count = 0;
        for (int32_t y = y1; y <= y2; ++y) {
            for (int32_t x = x1; x <= x2; ++x) {
                count += At(frame, x, y) == colour ? 1 : 0;
            }
        }
        return count;
    }

    test::ExampleFrames example;
};

TEST_F(ExampleEffectsTest, PanelCrossFadesWipesAndTurnsSepia) {
    // Points of the panel (x 452 .. 627, y 22 .. 153) below its caption: sky and hills.
    const std::pair<int32_t, int32_t> points[] = {{480, 80}, {600, 110}, {520, 140}};
    for (const auto& [x, y] : points) {
        SCOPED_TRACE(testing::Message() << "point " << x << ", " << y);
        const auto night = At(kNight, x, y);
        const auto dawn = At(kDawn, x, y);
        const auto fading = At(kFading, x, y);
        int differing = 0;
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(fading[c], std::min(night[c], dawn[c]) - 1);
            EXPECT_LE(fading[c], std::max(night[c], dawn[c]) + 1);
            differing += std::abs(night[c] - dawn[c]) > 40 ? 1 : 0;
        }
        EXPECT_GT(differing, 0) << "the dawn and the night look alike here";
        const auto sepia = At(kSepia, x, y);
        EXPECT_GE(sepia[0], sepia[1]);
        EXPECT_GE(sepia[1], sepia[2]);
        EXPECT_NE(sepia, dawn);
    }
    // The story window below the panel is still there: the panel does not reach it.
    EXPECT_NE(At(kSepia, 300, 460), At(kSepia, 300, 470)) << "story panel edge at y 467";
}

TEST_F(ExampleEffectsTest, CaptionAndNoticeTextAreDrawnIntoThePictures) {
    // The text's face is 0xFFF4D8 inside a dark 0x2A1A08 edge. Fully covered pixels take the
    // colour exactly; nothing in the scene has it before the text is drawn.
    const std::array<int, 3> face = {0xFF, 0xF4, 0xD8};
    const std::array<int, 3> edge = {0x2A, 0x1A, 0x08};
    // The caption "回想 Flashback" at (6, 6) of the panel, 20 pixels high, below the menu bar.
    EXPECT_GT(Count(kSepia, 458, 26, 627, 54, face), 40);
    EXPECT_GT(Count(kSepia, 458, 26, 627, 54, edge), 40);
    EXPECT_EQ(Count(kDawn, 458, 26, 627, 54, face), 0) << "no caption before the flashback";
    EXPECT_EQ(Count(kSepia, 452, 60, 627, 153, face), 0) << "the caption stays on its line";
    // The notice window (at y 20, under the menu bar) has its two lines at (28, 24) and
    // (28, 56) of its picture.
    EXPECT_GT(Count(kWindow, 28, 44, 631, 68, face), 100);
    EXPECT_GT(Count(kWindow, 28, 76, 631, 100, face), 100);
    EXPECT_EQ(Count(kWindow - 20, 0, 20, 451, 131, face), 0)
        << "no window yet (the panel is right of x 452)";
}

TEST_F(ExampleEffectsTest, NoticeWindowDarkensABlurredBackdrop) {
    // Inside the pane (x 8 .. 631, y 28 .. 123 of the screen) but below the text, the screen
    // is darker than at the same place twenty frames before the window opened.
    for (const int32_t x : {20, 320, 600}) {
        const auto before = At(kWindow - 20, x, 116);
        const auto with_window = At(kWindow, x, 116);
        EXPECT_LT(with_window[0] + with_window[1] + with_window[2],
                  before[0] + before[1] + before[2])
            << "x " << x;
    }
    // The band's edge (no pane) is blurred: neighbouring pixels differ by little.
    for (int32_t x = 100; x < 540; x += 40) {
        const auto a = At(kWindow, x, 127);
        const auto b = At(kWindow, x + 1, 127);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(std::abs(a[c] - b[c]), 24) << "x " << x;
        }
    }
}

} // namespace
} // namespace vx
