// The bundled example game as the build leaves it (scripts compiled, pictures drawn), run
// headless by vxrun, with its dumped frames read back pixel by pixel.
#include <gtest/gtest.h>

#include "support/example_frames.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

struct Rgb {
    int red;
    int green;
    int blue;
};

class ExampleGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!example.Built()) {
            GTEST_SKIP() << "the example game is not built at " << example.Game();
        }
        const test::ProcessResult run = example.Run(200, {2, 100, 152, 200}, 120s);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        // The name dialog, answered headless with its initial text, is the only line.
        EXPECT_EQ(run.err, "input dialog [Hello]: What is your name?\n") << run.err;
    }
    Rgb At(int frame, int32_t x, int32_t y) {
        const auto [red, green, blue] = example.At(frame, x, y);
        return {red, green, blue};
    }

    test::ExampleFrames example;
};

TEST_F(ExampleGameTest, TheSceneFadesMovesBlendsAndWipes) {
    // Dawn at first: the top-left sky is blue-violet; by frame 200 the wipe has brought the
    // night (much darker) everywhere, and at frame 152 only into the top-left half.
    const Rgb dawn = At(2, 20, 20);
    EXPECT_GT(dawn.blue, 120);
    const Rgb night = At(200, 20, 20);
    EXPECT_LT(night.blue + night.green + night.red, 120);
    const Rgb half_top = At(152, 20, 20);
    EXPECT_LT(half_top.blue, 60);
    const Rgb half_bottom = At(152, 630, 475);
    const Rgb before_bottom = At(100, 630, 475);
    EXPECT_EQ(half_bottom.green, before_bottom.green) << "the wipe has not reached this corner";

    // The title fades in over 64 frames: not there at frame 2, white at frame 100 in the
    // middle of the H's left stem.
    const Rgb stem_early = At(2, 146, 180);
    const Rgb stem = At(100, 146, 180);
    EXPECT_LT(stem_early.green, 200);
    EXPECT_GT(stem.red, 240);
    EXPECT_GT(stem.green, 220);

    // Multiply: a white stripe of the pane leaves the sky alone, a blue one halves its red.
    const Rgb white_stripe = At(2, 40, 300);
    const Rgb blue_stripe = At(2, 56, 300);
    EXPECT_GT(white_stripe.red, 150);
    EXPECT_LT(blue_stripe.red * 10, white_stripe.red * 6);

    // Add: the glow's bright centre saturates the red of the sky under it.
    EXPECT_EQ(At(2, 540, 125).red, 255);

    // The ball rolls right 3 pixels a frame and is drawn through its alpha: red at its
    // centre, the sky just above its top edge.
    const int32_t ball_x = -64 + 3 * 99;
    const Rgb ball = At(100, ball_x + 32, 420);
    EXPECT_GT(ball.red, ball.green + 60);
    EXPECT_LT(std::abs(At(100, ball_x + 32, 378).green - At(2, ball_x + 32, 378).green), 10);
}

} // namespace
} // namespace vx
