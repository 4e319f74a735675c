// Sizing arithmetic: aspect ratio while sizing, limits, picture fits and display modes.
#include <gtest/gtest.h>

#include "display/window_sizing.h"

namespace vx {
namespace {

// The test fixes AspectRatio as width over height whenever the height is positive, with a fallback
// of exactly 1.0 for zero and for negative heights alike.
TEST(WindowSizingTest, AspectRatioOfZeroHeightIsOne) {
    EXPECT_DOUBLE_EQ(AspectRatio(640, 480), 640.0 / 480.0);
    EXPECT_DOUBLE_EQ(AspectRatio(640, 0), 1.0);
    EXPECT_DOUBLE_EQ(AspectRatio(640, -3), 1.0);
}

TEST(WindowSizingTest, KeepAspectWhileSizingByEdge) {
    // A 640 x 480 game whose frame adds 16 x 39; the client is proposed at 800 x 500.
    const WindowSize frame{16, 39};
    const WindowSize design{640, 480};
    // The proposed rect is the outer window: client plus frame, so 100 + 800 + 16 = 916 and 100 +
    // 500 + 39 = 639.
    const WindowRect proposed{100, 100, 100 + 800 + 16, 100 + 500 + 39};
    struct Case {
        const char* name;
        SizingEdge edge;
        WindowRect expected;
    };
    // Side edges keep left and top and move the bottom by dh (639 + 100 = 739); top and bottom
    // edges move the right by dw (916 - 133 = 783). Corners change the height here because dh is
    // the positive delta, so bottom corners move the bottom down and top corners move the top up
    // by 100, to 0.
    const Case cases[] = {
        // dw = round(500 * 4/3) - 800 = -133, dh = round(800 * 3/4) - 500 = 100.
        {"right: the height follows", SizingEdge::Right, {100, 100, 916, 739}},
        {"left: the height follows", SizingEdge::Left, {100, 100, 916, 739}},
        {"bottom: the width follows", SizingEdge::Bottom, {100, 100, 783, 639}},
        {"top: the width follows", SizingEdge::Top, {100, 100, 783, 639}},
        {"bottom-right grows the bottom", SizingEdge::BottomRight, {100, 100, 916, 739}},
        {"bottom-left grows the bottom", SizingEdge::BottomLeft, {100, 100, 916, 739}},
        {"top-right grows the top", SizingEdge::TopRight, {100, 0, 916, 639}},
        {"top-left grows the top", SizingEdge::TopLeft, {100, 0, 916, 639}},
    };
    // On failure the stream prints the four sides of the rect, and SCOPED_TRACE names the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowRect r = KeepAspectWhileSizing(proposed, c.edge, frame, design);
        EXPECT_EQ(r, c.expected) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

// Here dh = round(660 * 3/4) - 600 = -105, so only the width grows. BottomRight pushes the right
// side out to 800, while TopLeft pulls the left side to 660 - 800 = -140, which shows a negative
// coordinate is allowed.
TEST(WindowSizingTest, CornerGrowsTheSideThatIsShort) {
    // Client proposed 660 x 600: dw = 800 - 660 = 140 > 0, so the width side moves.
    const WindowSize design{640, 480};
    const WindowRect proposed{0, 0, 660, 600};
    EXPECT_EQ(KeepAspectWhileSizing(proposed, SizingEdge::BottomRight, {}, design),
              (WindowRect{0, 0, 800, 600}));
    EXPECT_EQ(KeepAspectWhileSizing(proposed, SizingEdge::TopLeft, {}, design),
              (WindowRect{-140, 0, 660, 600}));
}

// SizingEdgeOfChange compares how far each side moved, with shrinking counted too. 640 to 320
// beats 480 to 470, so the height follows to 240; a signed comparison would have picked the height
// and given 627 x 320. In the second case, 400 to 500 beats 790 to 800, so the width becomes
// round(500 * 4/3) = 667.
TEST(WindowSizingTest, DraggedTo800x500GivesTheDocumentedSizes) {
    // The host reports only sizes: the edge is inferred from the change.
    const WindowSize design{640, 480};
    struct Case {
        const char* name;
        WindowSize before;
        WindowSize after;
        WindowSize expected;
    };
    const Case cases[] = {
        {"the width grew more", {640, 480}, {800, 500}, {800, 600}},
        {"the height grew more", {790, 400}, {800, 500}, {667, 500}},
        {"only the width changed", {640, 480}, {800, 480}, {800, 600}},
        {"only the height changed", {640, 480}, {640, 600}, {800, 600}},
        {"shrinking the width", {640, 480}, {320, 470}, {320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SizingEdge edge = SizingEdgeOfChange(c.before, c.after);
        // With the origin at zero and an empty frame, the returned rect's extent is the client
        // size itself.
        const WindowRect r =
            KeepAspectWhileSizing({0, 0, c.after.width, c.after.height}, edge, {}, design);
        EXPECT_EQ((WindowSize{r.right - r.left, r.bottom - r.top}), c.expected);
    }
}

// A zero design height falls back to aspect 1.0. Sizing by the right edge makes the height follow
// the width (300 x 300), and the fit inside 300 x 200 is limited by the height (200 x 200).
TEST(WindowSizingTest, ZeroDesignHeightSizesSquare) {
    const WindowRect r =
        KeepAspectWhileSizing({0, 0, 300, 200}, SizingEdge::Right, {}, WindowSize{640, 0});
    EXPECT_EQ(r, (WindowRect{0, 0, 300, 300}));
    EXPECT_EQ(AspectClientSize({300, 200}, {1920, 1080}, {640, 0}), (WindowSize{200, 200}));
}

// The maximum is the largest design-aspect client inside the monitor plus the frame: 1440 x 1080 +
// 16 x 39 = 1456 x 1119. In these cases the minimum is a quarter of the design plus the frame: 160
// x 120 + 16 x 39 = 176 x 159.
TEST(WindowSizingTest, TrackSizes) {
    struct Case {
        const char* name;
        WindowSize design;
        WindowSize monitor;
        WindowSize frame;
        TrackSizes expected;
    };
    const Case cases[] = {
        // 4:3 on 1920 x 1080: the height limits, m = 1080, g = 120.
        {"4:3 on a wide monitor", {640, 480}, {1920, 1080}, {16, 39}, {{176, 159}, {1456, 1119}}},
        // 16:9 on 1280 x 1024: the width limits: maxW 1280, maxH 720, m = 720, g = 90.
        {"wide game on a 5:4 monitor",
         {1280, 720},
         {1280, 1024},
         {0, 0},
         {{320, 180}, {1280, 720}}},
        {"zero height counts as square", {640, 0}, {1920, 1080}, {0, 0}, {{0, 0}, {1080, 1080}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sizes = MainWindowTrackSizes(c.design, c.monitor, c.frame);
        ASSERT_TRUE(sizes.has_value());
        EXPECT_EQ(sizes->minimum, c.expected.minimum)
            << sizes->minimum.width << "x" << sizes->minimum.height;
        EXPECT_EQ(sizes->maximum, c.expected.maximum)
            << sizes->maximum.width << "x" << sizes->maximum.height;
    }
    // A negative frame dimension yields no sizes at all.
    EXPECT_FALSE(MainWindowTrackSizes({640, 480}, {1920, 1080}, {-1, 0}).has_value());
}

// Each result is the largest 4:3 client inside the available area. 800 x 500 is too wide, so the
// width becomes round(500 * 4/3) = 667. 3000 x 3000 is first capped at 1920 x 1080, and then the
// height limits it to 1440 x 1080. A zero height leaves the width to decide, and only when neither
// side is positive is there no result.
TEST(WindowSizingTest, AspectClientSize) {
    struct Case {
        const char* name;
        WindowSize available;
        WindowSize monitor;
        std::optional<WindowSize> expected;
    };
    const Case cases[] = {
        {"too wide: width from height", {800, 500}, {1920, 1080}, WindowSize{667, 500}},
        {"too tall: height from width", {800, 700}, {1920, 1080}, WindowSize{800, 600}},
        {"exact stays", {800, 600}, {1920, 1080}, WindowSize{800, 600}},
        {"capped at the monitor", {3000, 3000}, {1920, 1080}, WindowSize{1440, 1080}},
        {"no height left", {800, 0}, {1920, 1080}, WindowSize{800, 600}},
        {"nothing positive", {0, 0}, {1920, 1080}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AspectClientSize(c.available, c.monitor, {640, 480}), c.expected);
    }
}

// The setting order is the enum list rotated by one place; FitPicture's integer below uses 0 for
// none, 1 for letterbox, 2 for fill and 3 for stretch. Values past 3 give no scaling.
TEST(WindowSizingTest, FullScreenScalingSettingIsRotated) {
    EXPECT_EQ(FullScreenScalingOfSetting(0), FullScreenScaling::Letterbox);
    EXPECT_EQ(FullScreenScalingOfSetting(1), FullScreenScaling::Fill);
    EXPECT_EQ(FullScreenScalingOfSetting(2), FullScreenScaling::Stretch);
    EXPECT_EQ(FullScreenScalingOfSetting(3), FullScreenScaling::None);
    EXPECT_FALSE(FullScreenScalingOfSetting(4).has_value());
}

// Letterbox matches the limiting side, e.g. 720 / 600 scales 800 to 960 (FitHeight). Fill matches
// the other side, 1280 / 800 giving 960 rows (FitWidth). None keeps the design size, and the
// oversized 2560 x 1440 case is halved to 960 x 540. A maximized window letterboxes even with
// setting 3.
TEST(WindowSizingTest, FitPicture) {
    const WindowSize monitor{1920, 1080};
    // An unrecognised setting such as 7 returns this previous result unchanged, fit kind included.
    const FitResult previous{{111, 222}, PictureFit::Centred};
    struct Case {
        const char* name;
        WindowSize design;
        WindowSize client;
        int32_t scaling;
        bool maximized;
        FitResult expected;
        WindowSize offset;
    };
    const Case cases[] = {
        {"letterbox 800x600 in 1280x720",
         {800, 600},
         {1280, 720},
         1,
         false,
         {{960, 720}, PictureFit::FitHeight},
         {160, 0}},
        {"fill 800x600 in 1280x720",
         {800, 600},
         {1280, 720},
         2,
         false,
         {{1280, 960}, PictureFit::FitWidth},
         {0, -120}},
        {"letterbox a tall client",
         {800, 600},
         {800, 1000},
         1,
         false,
         {{800, 600}, PictureFit::FitWidth},
         {0, 200}},
        {"stretch",
         {800, 600},
         {1280, 720},
         3,
         false,
         {{1280, 720}, PictureFit::Stretched},
         {0, 0}},
        {"none", {800, 600}, {1280, 720}, 0, false, {{800, 600}, PictureFit::Centred}, {240, 60}},
        {"none, picture larger than the monitor",
         {2560, 1440},
         {1920, 1080},
         0,
         false,
         {{960, 540}, PictureFit::Centred},
         {480, 270}},
        {"maximized letterboxes whatever the setting",
         {800, 600},
         {1280, 720},
         3,
         true,
         {{960, 720}, PictureFit::FitHeight},
         {160, 0}},
        {"unknown setting keeps the previous size",
         {800, 600},
         {1280, 720},
         7,
         false,
         previous,
         {584, 249}},
        {"zero design height",
         {800, 0},
         {1280, 720},
         1,
         false,
         {{1280, 0}, PictureFit::FitWidth},
         {0, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FitResult r =
            FitPicture(c.design, c.client, c.scaling, c.maximized, monitor, previous);
        EXPECT_EQ(r, c.expected) << r.scaled.width << "x" << r.scaled.height << " fit "
                                 << static_cast<int>(r.fit);
        // The offset is half the leftover space, truncated: (1280 - 111) / 2 = 584. It goes
        // negative when the picture overflows, as in fill's (720 - 960) / 2 = -120.
        EXPECT_EQ(PictureOffset(c.client, r.scaled), c.offset);
    }
}

// Unlike AspectClientSize, fill lets the picture exceed the monitor: 1920 / 800 scales 600 rows to
// 1440.
TEST(WindowSizingTest, FillIsNeverCappedAtTheMonitor) {
    const FitResult r = FitPicture({800, 600}, {1920, 1080}, 2, false, {1920, 1080}, {});
    EXPECT_EQ(r.scaled, (WindowSize{1920, 1440}));
}

// The third field of each mode is compared with the requested depth. The pick is the smallest
// listed mode with the monitor's 16:9 shape that holds the design. 800 x 600 skips 640 x 360 as
// too small and 1024 x 768 for its shape, landing on 1280 x 720. 1300 wide needs 1600 x 900.
TEST(WindowSizingTest, ChooseFullScreenMode) {
    const std::vector<DisplayMode> modes = {
        {1920, 1080, 32, 60}, {1600, 900, 32, 60}, {1280, 720, 32, 60},
        {1280, 720, 16, 60},  {1024, 768, 32, 60}, {640, 360, 32, 60},
    };
    struct Case {
        const char* name;
        WindowSize design;
        int32_t bits;
        std::optional<WindowSize> expected;
    };
    const Case cases[] = {
        {"smallest 16:9 holding 800x600", {800, 600}, 32, WindowSize{1280, 720}},
        {"4:3 mode does not qualify", {1300, 700}, 32, WindowSize{1600, 900}},
        {"depth must match", {800, 600}, 24, std::nullopt},
        {"nothing large enough", {2000, 600}, 32, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseFullScreenMode(modes, {1920, 1080}, c.design, c.bits), c.expected);
    }
    // A larger mode listed later does not replace a smaller one.
    const std::vector<DisplayMode> ascending = {{1280, 720, 32, 60}, {1920, 1080, 32, 60}};
    // With the smaller fitting mode listed first, it is still the one returned.
    EXPECT_EQ(ChooseFullScreenMode(ascending, {1920, 1080}, {640, 480}, 32),
              (WindowSize{1280, 720}));
}

TEST(WindowSizingTest, DisplaySizeFromOneSide) {
    // The width is capped at the monitor width (4000 becomes 1920) but the derived height is not
    // (1440 on a 1080 monitor). A zero design side in the divisor gives no result.
    EXPECT_EQ(ClientSizeForDisplayWidth(1000, 1920, {640, 480}), (WindowSize{1000, 750}));
    EXPECT_EQ(ClientSizeForDisplayWidth(4000, 1920, {640, 480}), (WindowSize{1920, 1440}));
    EXPECT_EQ(ClientSizeForDisplayHeight(600, 1080, {640, 480}), (WindowSize{800, 600}));
    EXPECT_FALSE(ClientSizeForDisplayWidth(600, 1080, {0, 480}).has_value());
    EXPECT_FALSE(ClientSizeForDisplayHeight(600, 1080, {640, 0}).has_value());
}

TEST(WindowSizingTest, CentredPositionTruncatesHalves) {
    // The results match the centre minus half the size with each half truncated: 960 - 327 = 633,
    // where (1920 - 655) / 2 would truncate to 632. Likewise 520 - 259 = 261.
    EXPECT_EQ(CentredPosition({0, 0, 1920, 1040}, {655, 519}), (WindowSize{633, 261}));
    EXPECT_EQ(CentredPosition({100, 30, 1380, 830}, {640, 480}), (WindowSize{420, 190}));
}

} // namespace
} // namespace vx
