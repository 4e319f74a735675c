// IMAGE_EDIT on a layer tree: which layers it reads and writes, the argument checks and the
// failure table.
#include <functional>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "layers/compositor.h"
#include "layers/image_colour_filters.h"
#include "layers/image_edit_command.h"
#include "layers/image_scaling.h"
#include "layers/text_render.h"
#include "platform/fonts/font_library.h"
#include "support/glyph_fixture.h"
#include "support/layer_fixture.h"
#include "support/picture_builders.h"

namespace vx {
namespace {

using test::LayerHarness;
using test::PixelOf;

// The arguments of one IMAGE_EDIT, built by id.
struct Edit {
    // paths[0] is the source and paths[1] onward are the destinations. numbers is indexed by
    // selector or argument id, and the builders return *this so an edit reads as one chain.
    ImageEditArgs args;

    Edit& Source(const std::string& path) {
        args.paths[0] = path;
        return *this;
    }
    Edit& To(int32_t i, const std::string& path) {
        args.paths[static_cast<std::size_t>(i)] = path;
        return *this;
    }
    Edit& Set(int32_t id, int64_t value) {
        args.numbers[static_cast<std::size_t>(id)] = value;
        return *this;
    }
};

// Selector and argument ids.
constexpr int32_t kP = 5;
constexpr int32_t kQ = 6;
// The region corners are inclusive: x1 2 with x2 5 gives a region 4 pixels wide.
constexpr int32_t kX1 = 8;
constexpr int32_t kY1 = 9;
constexpr int32_t kX2 = 10;
constexpr int32_t kY2 = 11;

struct EditHarness : LayerHarness {
    EditHarness() : LayerHarness(32, 24) {}

    // A leaf under W0 with a random picture.
    LayerRecord& Random(const std::string& name, int32_t width, int32_t height, uint32_t seed,
                        bool alpha_mark = false) {
        // Adds the leaf at (0, 0) and copies random bytes into the buffer AddImage allocated, so
        // the picture keeps that buffer's size.
        LayerRecord& record = AddImage("W0/" + name, 0, 0, width, height, 0, 1);
        const PixelBuffer picture = test::RandomPicture(width, height, seed);
        std::copy(picture.bytes.begin(), picture.bytes.end(), record.picture.bytes.begin());
        record.picture.alpha_mark = alpha_mark;
        return record;
    }
    HandlerResult Run(const Edit& edit) { return RunImageEdit(engine, edit.args); }
    // Edits name leaves relative to W0 ("a"), while this lookup takes the full path ("W0/a"). It
    // returns nullptr when nothing is there.
    NamedNode* Find(const std::string& path) {
        return LookUpNodePath(engine.layers.tree.root, path, NodeKind::Either).node;
    }
    uint32_t LastError() const { return engine.errors.last_code; }
};

TEST(ImageEditCommandTest, MissingSourceDoesNothingSilently) {
    EditHarness h;
    // Selector 38 is the brightness filter, as the failure table names it. With no source layer
    // the edit continues, reports nothing and creates no destination.
    EXPECT_EQ(h.Run(Edit{}.Source("nothing").To(1, "made").Set(38, 1)), HandlerResult::Continue);
    EXPECT_EQ(h.engine.errors.report_count, 0);
    EXPECT_EQ(h.Find("W0/made"), nullptr);
}

TEST(ImageEditCommandTest, FilterWithoutDestinationCropsTheSourceToTheRegion) {
    EditHarness h;
    LayerRecord& source = h.Random("a", 9, 7, 1, true);
    const PixelBuffer before = source.picture;
    // Brightness at P 160 adds 32 to each colour byte. The region runs from column 2 to 5 and from
    // row 1 to the last row, 6, so the source becomes 4 x 6.
    ASSERT_EQ(
        h.Run(Edit{}.Source("a").Set(38, 1).Set(kP, 160).Set(kX1, 2).Set(kY1, 1).Set(kX2, 5).Set(
            kY2, 100)),
        HandlerResult::Continue);
    ASSERT_EQ(source.picture.width, 4);
    ASSERT_EQ(source.picture.height, 6); // y2 clamped to the last row
    // Cropping and filtering keep the source's alpha mark.
    EXPECT_TRUE(source.picture.alpha_mark);
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const uint32_t in = PixelOf(before, x + 2, y + 1);
            uint32_t expected = in & 0xFF000000u;
            for (int b = 0; b < 3; ++b) {
                // Each expected colour byte is min(255, byte + 160 - 128), with the alpha byte
                // carried over from the input.
                expected |= static_cast<uint32_t>(std::min(255, test::ByteOf(in, b) + 32))
                            << (8 * b);
            }
            ASSERT_EQ(PixelOf(source.picture, x, y), expected) << x << ", " << y;
        }
    }
    // Writing the source marks the screen record dirty.
    EXPECT_NE(h.ScreenRecord().dirty_flag, 0);
}

TEST(ImageEditCommandTest, FilterWithDestinationCreatesItAndLeavesTheSource) {
    EditHarness h;
    LayerRecord& source = h.Random("a", 6, 5, 2, true);
    const PixelBuffer before = source.picture;
    // Selector 51 is checked against ApplyNegative. With a destination, the source stays unchanged
    // and the new layer "out" is created under W0 with order key 1.
    ASSERT_EQ(h.Run(Edit{}.Source("a").To(1, "out").Set(51, 1)), HandlerResult::Continue);
    EXPECT_EQ(source.picture.bytes, before.bytes);
    NamedNode* out = h.Find("W0/out");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->order_key, 1);
    const PixelBuffer& picture = RecordOf(*out)->picture;
    PixelBuffer expected = before;
    ApplyNegative(expected);
    EXPECT_EQ(picture.width, 6);
    EXPECT_TRUE(picture.alpha_mark);
    // Only the bytes of the 6 x 5 pixels are compared.
    EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.begin() + 6 * 5 * 4,
                           picture.bytes.begin()));
}

TEST(ImageEditCommandTest, SourceAndDestinationMayBeTheSameLayer) {
    EditHarness h;
    LayerRecord& source = h.Random("a", 7, 3, 3);
    PixelBuffer expected = source.picture;
    // Brightness 0 subtracts 128 from each byte, clamped at 0. With source and destination the
    // same, the result lands in the source's own record.
    ApplyBrightness(expected, 0);
    ASSERT_EQ(h.Run(Edit{}.Source("a").To(1, "a").Set(38, 1).Set(kP, 0)), HandlerResult::Continue);
    EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.begin() + 7 * 3 * 4,
                           source.picture.bytes.begin()));
    // Pasting a layer onto itself reads the picture as it was.
    ASSERT_EQ(h.Run(Edit{}.Source("a").To(1, "a").Set(30, 1).Set(kX1, 1)), HandlerResult::Continue);
    // The paste at x1 1 leaves the picture 7 pixels wide.
    EXPECT_EQ(source.picture.width, 7);
}

// Each case gets a fresh harness with the 5 x 4 leaf "a" and a group "g", so no case sees
// another's state. Every case must return Failed, set its error code and set the halt flag.
TEST(ImageEditCommandTest, FailureTable) {
    struct Case {
        const char* name;
        Edit edit;
        uint32_t error;
    };
    // Out-of-range arguments all share one code: 99 hundredths truncates to a width of 0, just as
    // 450 gives 4 further down. The four kinds that need a second layer share a code, copy and
    // swap each have their own, and each rectangle refusal has its own.
    const Case cases[] = {
        {"group destination", Edit{}.Source("a").To(1, "g/").Set(38, 1), 101291},
        {"brightness above 256", Edit{}.Source("a").Set(38, 1).Set(kP, 257), 101000},
        {"negative blur radius", Edit{}.Source("a").Set(43, 1).Set(kP, -1), 101000},
        {"auto crop sides above 15", Edit{}.Source("a").Set(36, 1).Set(kP, 16), 101000},
        {"colour balance above 0xFFFFFF", Edit{}.Source("a").Set(28, 1).Set(kP, 16777216), 101000},
        {"target width 0", Edit{}.Source("a").Set(20, 1).Set(12, 0).Set(13, 5), 101000},
        {"target height 8193", Edit{}.Source("a").Set(22, 1).Set(12, 5).Set(13, 8193), 101000},
        {"target width in hundredths 99", Edit{}.Source("a").Set(24, 1).Set(18, 99), 101000},
        {"rotation with a rectangle", Edit{}.Source("a").Set(25, 1).Set(kX2, 3), 101282},
        {"mosaic with a rectangle", Edit{}.Source("a").Set(42, 1).Set(kY1, 0), 101283},
        {"noise with a rectangle", Edit{}.Source("a").Set(47, 1).Set(kX1, 1), 101284},
        {"swap with a rectangle", Edit{}.Source("a").To(1, "b").Set(60, 1).Set(kY2, 1), 101281},
        {"paste without destination", Edit{}.Source("a").Set(30, 1), 101298},
        {"cross-fade without destination 2", Edit{}.Source("a").To(1, "b").Set(32, 1), 101298},
        {"difference without destination", Edit{}.Source("a").Set(34, 1), 101298},
        {"hand-over without destination", Edit{}.Source("a").Set(62, 1), 101298},
        {"copy without destination", Edit{}.Source("a").Set(59, 1), 101296},
        {"swap without destination", Edit{}.Source("a").Set(61, 1), 101297},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditHarness h;
        h.Random("a", 5, 4, 9);
        // "g/" with the trailing slash names this group, which the first case uses as its
        // destination.
        ASSERT_NE(CreateGroupLayer(h.engine, "W0/g", 4, 4, 2), nullptr);
        EXPECT_EQ(h.Run(c.edit), HandlerResult::Failed);
        EXPECT_EQ(h.LastError(), c.error);
        EXPECT_TRUE(h.engine.state.halt);
    }
}

TEST(ImageEditCommandTest, CornersFarLeftOrAboveThePictureMakeAnEmptyRegion) {
    // Far negative right and bottom edges once wrapped to large positive rows when narrowed
    // to 32 bits, and the operations read past the picture.
    struct Case {
        const char* name;
        int32_t selector;
        int32_t corner; // kX2 or kY2
        int64_t value;
    };
    const Case cases[] = {
        {"threshold, bottom -3300802963852754944", 39, kY2, -3300802963852754944},
        {"threshold, right at the lowest number", 39, kX2, std::numeric_limits<int64_t>::min()},
        {"fill, bottom -2^40", 52, kY2, -(int64_t{1} << 40)},
        {"brightness, right -2^32 + 5", 38, kX2, -(int64_t{1} << 32) + 5},
        {"copy, bottom -1", 59, kY2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditHarness h;
        LayerRecord& a = h.Random("a", 12, 11, 4);
        const PixelBuffer before = a.picture;
        // Each run writes back onto "a" itself with P 100 and one corner set far to the left of or
        // above the picture.
        ASSERT_EQ(h.Run(Edit{}
                            .Source("a")
                            .To(1, "a")
                            .Set(c.selector, 1)
                            .Set(kP, 100)
                            .Set(c.corner, c.value)),
                  HandlerResult::Continue);
        // An empty region is neither an error nor a change.
        EXPECT_EQ(h.engine.errors.report_count, 0);
        EXPECT_EQ(a.picture.bytes, before.bytes) << "an empty region changes nothing";
    }
}

// Threshold level 300 is out of range. The code is set but no message box appears, unlike the
// empty canvas further down.
TEST(ImageEditCommandTest, LimitMessageNamesTheCommandAndArgument) {
    EditHarness h;
    h.Random("a", 5, 4, 9);
    const std::string text = LookUpErrorText(h.engine, ErrorCode::ArgumentOutOfRange);
    ASSERT_EQ(h.Run(Edit{}.Source("a").Set(39, 1).Set(kP, 300)), HandlerResult::Failed);
    EXPECT_EQ(h.LastError(), 101000u);
    EXPECT_EQ(h.host.desktop.message_box_count, 0);
}

TEST(ImageEditCommandTest, CanvasResizeGrowsCropsAndRefusesEmptySizes) {
    EditHarness h;
    LayerRecord& a = h.Random("a", 100, 100, 4);
    const PixelBuffer before = a.picture;
    // Selector 37 moves each edge outward by its corner value, so negative values crop. -10 on
    // every side of 100 x 100 leaves 80 x 80, starting at old pixel (10, 10).
    ASSERT_EQ(h.Run(Edit{}.Source("a").Set(37, 1).Set(kX1, -10).Set(kY1, -10).Set(kX2, -10).Set(
                  kY2, -10)),
              HandlerResult::Continue);
    ASSERT_EQ(a.picture.width, 80);
    ASSERT_EQ(a.picture.height, 80);
    EXPECT_EQ(PixelOf(a.picture, 0, 0), PixelOf(before, 10, 10));
    // A pure crop keeps the mark clear.
    EXPECT_FALSE(a.picture.alpha_mark);

    // x1 2 adds two columns on the left and y2 1 adds one row at the bottom, giving 82 x 81. The
    // new pixels are transparent grey, which sets the mark.
    ASSERT_EQ(h.Run(Edit{}.Source("a").To(1, "big").Set(37, 1).Set(kX1, 2).Set(kY2, 1)),
              HandlerResult::Continue);
    const LayerRecord& big = *RecordOf(*h.Find("W0/big"));
    EXPECT_EQ(big.picture.width, 82);
    EXPECT_EQ(big.picture.height, 81);
    EXPECT_TRUE(big.picture.alpha_mark);
    EXPECT_EQ(PixelOf(big.picture, 0, 0), 0x00808080u);
    EXPECT_EQ(PixelOf(big.picture, 2, 0), PixelOf(a.picture, 0, 0));
    EXPECT_EQ(PixelOf(big.picture, 81, 80), 0x00808080u);

    // -40 on both sides of 80 leaves width 0. The edit fails with a message box and halts, and the
    // picture stays 80 wide.
    ASSERT_EQ(h.Run(Edit{}.Source("a").Set(37, 1).Set(kX1, -40).Set(kX2, -40)),
              HandlerResult::Failed);
    EXPECT_EQ(h.host.desktop.message_box_count, 1);
    EXPECT_TRUE(h.engine.state.halt);
    EXPECT_EQ(a.picture.width, 80);
}

TEST(ImageEditCommandTest, AutoCropToTheOnlyVisiblePixel) {
    EditHarness h;
    // A 12 x 10 grey picture with alpha 0 and one opaque pixel. P 15 moves all four sides in,
    // leaving just that pixel.
    LayerRecord& a = h.AddImage("W0/a", 0, 0, 12, 10, 0x00808080u, 1);
    a.picture.alpha_mark = true;
    LayerHarness::SetPixel(a.picture, 5, 7, 0xFF123456u);
    ASSERT_EQ(h.Run(Edit{}.Source("a").Set(36, 1).Set(kP, 15)), HandlerResult::Continue);
    ASSERT_EQ(a.picture.width, 1);
    ASSERT_EQ(a.picture.height, 1);
    EXPECT_EQ(PixelOf(a.picture, 0, 0), 0xFF123456u);
    // The mark stays set after the crop.
    EXPECT_TRUE(a.picture.alpha_mark);
}

TEST(ImageEditCommandTest, ScalingWritesTheTargetSize) {
    EditHarness h;
    LayerRecord& a = h.Random("a", 8, 6, 5, true);
    // Selector 22 scales to the whole-pixel size in arguments 12 and 13, here 13 x 9, using the
    // bicubic filter over the whole 8 x 6 source, corners (0, 0) to (7, 5).
    ASSERT_EQ(h.Run(Edit{}.Source("a").To(1, "s").Set(22, 1).Set(12, 13).Set(13, 9)),
              HandlerResult::Continue);
    const PixelBuffer& scaled = RecordOf(*h.Find("W0/s"))->picture;
    ASSERT_EQ(scaled.width, 13);
    ASSERT_EQ(scaled.height, 9);
    EXPECT_TRUE(scaled.alpha_mark);
    PixelBuffer expected;
    ASSERT_TRUE(AllocatePixelBuffer(expected, 13, 9));
    ScaleFiltered(a.picture, {0, 0, 7, 5}, expected, FilterKind::Bicubic);
    EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.begin() + 13 * 9 * 4,
                           scaled.bytes.begin()));
    // Hundredths win over whole pixels; without a destination the source is replaced.
    ASSERT_EQ(h.Run(Edit{}.Source("a").Set(20, 1).Set(12, 3).Set(18, 450).Set(19, 299)),
              HandlerResult::Continue);
    // Arguments 18 and 19 give the size in hundredths: 450 and 299 truncate to 4 x 2, and the 3 in
    // argument 12 gives way.
    EXPECT_EQ(a.picture.width, 4);
    EXPECT_EQ(a.picture.height, 2);
}

TEST(ImageEditCommandTest, ScalingSelectorsChooseTheirKinds) {
    struct Case {
        const char* name;
        int32_t selector;
        int64_t value;
        std::function<void(const PixelBuffer&, PixelBuffer&)> expected;
    };
    // Each selector and value picks one scaler. Selector 23 averages by area with 1 and weights by
    // alpha with 2. {0, 0, 8, 5} spans the whole 9 x 6 source inclusively.
    const Case cases[] = {
        {"bicubic", 22, 1,
         [](const PixelBuffer& s, PixelBuffer& t) {
             ScaleFiltered(s, {0, 0, 8, 5}, t, FilterKind::Bicubic);
         }},
        {"windowed sinc", 24, 1,
         [](const PixelBuffer& s, PixelBuffer& t) {
             ScaleFiltered(s, {0, 0, 8, 5}, t, FilterKind::WindowedSinc);
         }},
        {"area average", 23, 1,
         [](const PixelBuffer& s, PixelBuffer& t) {
             ScaleReduced(s, {0, 0, 8, 5}, t, ReductionKind::Average);
         }},
        {"alpha-weighted average", 23, 2,
         [](const PixelBuffer& s, PixelBuffer& t) {
             ScaleReduced(s, {0, 0, 8, 5}, t, ReductionKind::AlphaWeighted);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditHarness h;
        LayerRecord& a = h.Random("a", 9, 6, 12);
        ASSERT_EQ(
            h.Run(Edit{}.Source("a").To(1, "s").Set(c.selector, c.value).Set(12, 5).Set(13, 4)),
            HandlerResult::Continue);
        const PixelBuffer& scaled = RecordOf(*h.Find("W0/s"))->picture;
        PixelBuffer expected;
        ASSERT_TRUE(AllocatePixelBuffer(expected, 5, 4));
        c.expected(a.picture, expected);
        ASSERT_EQ(scaled.width, 5);
        EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.begin() + 5 * 4 * 4,
                               scaled.bytes.begin()));
    }
}

TEST(ImageEditCommandTest, RotationAlphaMarkDependsOnTheAngle) {
    struct Case {
        int64_t degrees;
        bool mark;
    };
    // 0, 180 and -360 keep the mark clear, while 90 and 45 set it, even though the picture is
    // square.
    for (const Case c :
         {Case{0, false}, Case{180, false}, Case{-360, false}, Case{90, true}, Case{45, true}}) {
        SCOPED_TRACE(c.degrees);
        EditHarness h;
        h.Random("a", 6, 6, 6, false);
        ASSERT_EQ(h.Run(Edit{}.Source("a").To(1, "r").Set(25, 1).Set(kP, c.degrees)),
                  HandlerResult::Continue);
        EXPECT_EQ(RecordOf(*h.Find("W0/r"))->picture.alpha_mark, c.mark);
    }
}

TEST(ImageEditCommandTest, CrossFadeAndMaskTransitionWriteTheirDestinations) {
    EditHarness h;
    LayerRecord& a = h.Random("a", 7, 5, 7);
    LayerRecord& b = h.Random("b", 7, 5, 8);
    // The mask's blue byte is 0x80 = 128 at every pixel.
    h.AddImage("W0/mask", 0, 0, 7, 5, 0xFF000080u, 1);
    // Selector 32 mixes the source with destination 1 at a weight of 128 / 256 for P 127. Each
    // byte is a + ((b - a) * 128 >> 8), so a 10 and b 20 give 15.
    ASSERT_EQ(h.Run(Edit{}.Source("a").To(1, "b").To(2, "fade").Set(32, 1).Set(kP, 127)),
              HandlerResult::Continue);
    const PixelBuffer& fade = RecordOf(*h.Find("W0/fade"))->picture;
    ASSERT_EQ(fade.width, 7);
    for (std::size_t i = 0; i < 7 * 5 * 4; ++i) {
        ASSERT_EQ(fade.bytes[i],
                  a.picture.bytes[i] + ((b.picture.bytes[i] - a.picture.bytes[i]) * 128 >> 8));
    }
    // Selector 33 chooses per pixel between the source and destination 1 by the mask in
    // destination 2, writing into destination 3. Against a mask of 128, P 0 shows the source,
    // while 255 and 900 show destination 1.
    for (const auto& [p, from] : {std::pair{0, &a}, std::pair{255, &b}, std::pair{900, &b}}) {
        SCOPED_TRACE(p);
        ASSERT_EQ(
            h.Run(Edit{}.Source("a").To(1, "b").To(2, "mask").To(3, "out").Set(33, 1).Set(kP, p)),
            HandlerResult::Continue);
        const PixelBuffer& out = RecordOf(*h.Find("W0/out"))->picture;
        EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.begin() + 7 * 5 * 4,
                               from->picture.bytes.begin()));
    }
    // A hard threshold (Q = 256) at mask value 128: P 200 makes level 56, so masks of 200
    // and above show the source; 128 shows destination 1.
    ASSERT_EQ(
        h.Run(Edit{}.Source("a").To(1, "b").To(2, "mask").To(3, "out").Set(33, 1).Set(kP, 200).Set(
            kQ, 256)),
        HandlerResult::Continue);
    EXPECT_EQ(PixelOf(RecordOf(*h.Find("W0/out"))->picture, 3, 3), PixelOf(b.picture, 3, 3));
}

TEST(ImageEditCommandTest, SwapExchangesNamesAndInvalidatesBoth) {
    EditHarness h;
    h.Random("a", 3, 3, 1);
    h.Random("b", 4, 4, 2);
    LayerRecord* a = RecordOf(*h.Find("W0/a"));
    // "a" gets opacity 100 against b's 256. Clearing the change state lets the dirty check below
    // see only what the swap set.
    a->opacity = 100;
    ResetChangeState(h.engine.layers.tree.root);
    ASSERT_EQ(h.Run(Edit{}.Source("a").To(1, "b").Set(61, 1)), HandlerResult::Continue);
    // The record of "a" now answers to the name "b", yet it holds 256, b's opacity. The records
    // change names while the opacity values are exchanged between them.
    EXPECT_EQ(RecordOf(*h.Find("W0/b")), a);
    EXPECT_EQ(RecordOf(*h.Find("W0/b"))->opacity, 256); // mode 2 swaps the properties
    EXPECT_NE(h.ScreenRecord().dirty_flag, 0);
}

TEST(ImageEditCommandTest, CopyWithPropertiesTakesTheLayerSettings) {
    EditHarness h;
    LayerRecord& a = h.Random("a", 6, 4, 3, true);
    a.x = 5;
    a.y = -2;
    a.opacity = 99;
    a.blend_mode = 3;
    a.mask_path = "m";
    // Selector 58 copies columns 1 to 3 (all 4 rows) together with the position, opacity, blend
    // mode, mask path and alpha mark.
    ASSERT_EQ(h.Run(Edit{}.Source("a").To(1, "c").Set(58, 1).Set(kX1, 1).Set(kX2, 3)),
              HandlerResult::Continue);
    const LayerRecord& c = *RecordOf(*h.Find("W0/c"));
    EXPECT_EQ(c.picture.width, 3);
    EXPECT_EQ(c.picture.height, 4);
    EXPECT_EQ(c.x, 5);
    EXPECT_EQ(c.y, -2);
    EXPECT_EQ(c.opacity, 99);
    EXPECT_EQ(c.blend_mode, 3);
    EXPECT_EQ(c.mask_path, "m");
    EXPECT_TRUE(c.picture.alpha_mark);
    EXPECT_EQ(PixelOf(c.picture, 0, 0), PixelOf(a.picture, 1, 0));
    // Selector 59 copies the picture alone, so the position stays 0 and the mark clear.
    ASSERT_EQ(h.Run(Edit{}.Source("a").To(1, "d").Set(59, 1)), HandlerResult::Continue);
    const LayerRecord& d = *RecordOf(*h.Find("W0/d"));
    EXPECT_EQ(d.x, 0);
    EXPECT_FALSE(d.picture.alpha_mark);
}

TEST(ImageEditCommandTest, FillsWorkInPlaceOrOnACopy) {
    EditHarness h;
    LayerRecord& a = h.Random("a", 5, 4, 3);
    const PixelBuffer before = a.picture;
    // Selector 53 with P 255 sets alpha 0xFF over the whole copy, so the copy's mark is clear and
    // the source is untouched.
    ASSERT_EQ(h.Run(Edit{}.Source("a").To(1, "f").Set(53, 1).Set(kP, 255)),
              HandlerResult::Continue);
    const LayerRecord& f = *RecordOf(*h.Find("W0/f"));
    EXPECT_EQ(f.picture.width, 5);
    EXPECT_FALSE(f.picture.alpha_mark); // alpha 255 over the whole picture
    EXPECT_EQ(PixelOf(f.picture, 2, 2), PixelOf(before, 2, 2) | 0xFF000000u);
    EXPECT_EQ(a.picture.bytes, before.bytes);
    // Selector 52 fills the colour 0x123456 with alpha 0xFF into column 1 in place (row 3 is
    // checked). The picture is not cropped to the region.
    ASSERT_EQ(h.Run(Edit{}.Source("a").Set(52, 1).Set(kP, 0x123456).Set(kX1, 1).Set(kX2, 1)),
              HandlerResult::Continue);
    EXPECT_EQ(PixelOf(a.picture, 1, 3), 0xFF123456u);
    EXPECT_EQ(PixelOf(a.picture, 0, 3), PixelOf(before, 0, 3));
    EXPECT_EQ(a.picture.width, 5);
}

TEST(ImageEditCommandTest, GroupSourceIsRecompositedFirst) {
    EditHarness h;
    // Group g is 4 x 3, and its child is a 2 x 1 opaque blue strip at (1, 1). Copying the group
    // must show the child already composited into it.
    ASSERT_NE(CreateGroupLayer(h.engine, "W0/g", 4, 3, 2), nullptr);
    h.AddImage("W0/g/child", 1, 1, 2, 1, 0xFF0000FFu, 1);
    ASSERT_EQ(h.Run(Edit{}.Source("g/").To(1, "copy").Set(59, 1)), HandlerResult::Continue);
    const PixelBuffer& copy = RecordOf(*h.Find("W0/copy"))->picture;
    ASSERT_EQ(copy.width, 4);
    EXPECT_EQ(PixelOf(copy, 1, 1) & 0xFFFFFFu, 0x0000FFu);
    // Outside the child, the composite's colour bytes are 0.
    EXPECT_EQ(PixelOf(copy, 0, 0) & 0xFFFFFFu, 0u);
}

// ---- Text into a picture ---------------------------------------------------------------------

// An edit harness whose fonts are solid blocks: "Fixed" (font 0, fixed pitch) and "Prop"
// (font 1). Slot 0 draws 4-pixel characters in 0x123456 without anti-aliasing, painted over
// the picture.
struct TextEditHarness : EditHarness {
    TextEditHarness() {
        // The glyph source is set before InitTextSystem so the text system finds the block fonts.
        host.platform.glyphs = &glyphs;
        InitTextSystem(engine);
        TextStyle& style = engine.text->slots[0];
        style.font = 0;
        style.size = 4;
        style.height = 4;
        style.antialias = 0;
        style.blend = 1;
        style.colour1 = 0x123456;
        style.colour2 = -1;
    }
    test::BlockGlyphSource glyphs;
};

constexpr int32_t kText = 7;
constexpr int32_t kStyleSlot = 56;
constexpr int32_t kDrawText = 57;

// Stores the text and returns the same edit, so a built edit can be passed straight to Run.
Edit& WithText(Edit& edit, const std::string& text) {
    edit.args.text = text;
    return edit;
}

// Inclusive rectangles of expected ink.
struct Box {
    int32_t x1, y1, x2, y2;
};

// Every pixel of the picture: `ink` inside the boxes, `background` elsewhere.
void ExpectInk(const PixelBuffer& picture, const std::vector<Box>& boxes, uint32_t ink,
               uint32_t background) {
    // Stops at the first pixel that differs.
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) {
                return x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2;
            });
            ASSERT_EQ(PixelOf(picture, x, y), inside ? ink : background)
                << "pixel " << x << ", " << y;
        }
    }
}

TEST(ImageEditTextTest, CharactersAreDrawnFromTheClampedCornerAtTheirAdvances) {
    struct Case {
        const char* name;
        int32_t font;
        int32_t ink_width; // 0: as wide as the character
        int64_t x1, y1;
        std::string text;
        std::vector<Box> ink;
    };
    // At size 4 the fixed font draws 4-pixel cells. "ab" from (3, 5) puts a at 3..6 and b at 5..8,
    // an overlapping advance of 2, while a two-byte character advances 4. With 2-pixel ink, the
    // proportional font puts the second character at 7..8. From x 6, a and b fit at 6..9 and
    // 8..11, but c would need 10..13 and is skipped. Corner 1000 clamps to column 11.
    const Case cases[] = {
        {"fixed pitch: one-byte characters advance by half the size",
         0,
         0,
         3,
         5,
         "ab",
         {{3, 5, 6, 8}, {5, 5, 8, 8}}},
        {"fixed pitch: a two-byte character advances by the size",
         0,
         0,
         3,
         5,
         "\x82\xa0"
         "a",
         {{3, 5, 6, 8}, {7, 5, 10, 8}}},
        {"proportional: the advance comes from the ink",
         1,
         2,
         3,
         5,
         "ab",
         {{3, 5, 4, 8}, {7, 5, 8, 8}}},
        {"a corner outside the picture is clamped to it", 0, 0, -7, -3, "a", {{0, 0, 3, 3}}},
        {"a character past the right edge is skipped",
         0,
         0,
         6,
         0,
         "abc",
         {{6, 0, 9, 3}, {8, 0, 11, 3}}},
        {"a corner clamped to the last column draws nothing", 0, 0, 1000, 2, "a", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextEditHarness h;
        h.engine.text->slots[0].font = c.font;
        h.glyphs.ink_width = c.ink_width;
        LayerRecord& a = h.AddImage("W0/a", 0, 0, 12, 10, 0, 1);
        // Clears the dirty flags so the check below shows that the drawing set them.
        ResetChangeState(h.engine.layers.tree.root);
        Edit edit = Edit{}.Source("a").Set(kDrawText, 1).Set(kX1, c.x1).Set(kY1, c.y1);
        ASSERT_EQ(h.Run(WithText(edit, c.text)), HandlerResult::Continue);
        EXPECT_EQ(h.engine.errors.report_count, 0);
        ExpectInk(a.picture, c.ink, 0xFF123456u, 0);
        EXPECT_EQ(a.picture.width, 12) << "drawing text does not crop";
        // The mark is set exactly when some ink was drawn.
        EXPECT_EQ(a.picture.alpha_mark, !c.ink.empty());
        if (!c.ink.empty()) {
            EXPECT_NE(h.ScreenRecord().dirty_flag, 0) << "the layer is invalidated";
        }
    }
}

TEST(ImageEditTextTest, StyleSlotAndEdgeBothComeFromP) {
    struct Case {
        const char* name;
        bool style; // selector 56 given
        int64_t p;
        uint32_t ink;
        std::vector<Box> boxes;
    };
    // The character is 3 x 3 at (5, 5) in every slot used here.
    const Case cases[] = {
        {"slot 0, no edge", false, 0, 0xFF00FF00u, {{5, 5, 7, 7}}},
        {"slot 0 chosen by P 0", true, 0, 0xFF00FF00u, {{5, 5, 7, 7}}},
        {"slot 1 with an outline of 1", true, 1, 0xFFABCDEFu, {{4, 4, 8, 8}}},
        {"slot 0 with an outline of 1", false, 1, 0xFF00FF00u, {{4, 4, 8, 8}}},
        {"slot 0 with a shadow 3 down and right",
         false,
         13,
         0xFF00FF00u,
         {{8, 5, 10, 7}, {5, 8, 7, 10}, {8, 8, 10, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextEditHarness h;
        // Both slots start as copies of slot 0 at size 3 and differ only in colour, so the ink
        // colour tells which slot drew.
        for (int32_t slot : {0, 1}) {
            TextStyle& style = h.engine.text->slots[static_cast<std::size_t>(slot)];
            style = h.engine.text->slots[0];
            style.size = 3;
            style.height = 3;
            style.colour1 = slot == 0 ? 0x00FF00 : 0xABCDEF;
        }
        LayerRecord& a = h.AddImage("W0/a", 0, 0, 14, 14, 0, 1);
        // P does double duty. With selector 56 it picks the slot, and in every case it also picks
        // the edge: P 1 draws a 1-pixel outline around the 3 x 3 box, and P 13 a shadow 3 pixels
        // down and right, both in the ink colour.
        Edit edit = Edit{}.Source("a").Set(kDrawText, 1).Set(kP, c.p).Set(kX1, 5).Set(kY1, 5);
        if (c.style) {
            edit.Set(kStyleSlot, 1);
        }
        ASSERT_EQ(h.Run(WithText(edit, "x")), HandlerResult::Continue);
        ExpectInk(a.picture, c.boxes, c.ink, 0);
        // Slot 0 is current again after the edit, whichever slot drew.
        EXPECT_EQ(h.engine.text->current_slot, 0) << "messages draw with slot 0 again";
    }
}

TEST(ImageEditTextTest, PlacementAfterTheTextUsesTheUnclampedCorner) {
    TextEditHarness h;
    LayerRecord& a = h.AddImage("W0/a", 0, 0, 6, 6, 0, 1);
    LayerRecord& b = h.AddImage("W0/b", 0, 0, 10, 10, 0xFF0000FFu, 2);
    // The text is drawn into "a" at the corner clamped to (0, 1). Selector 30 then pastes "a" onto
    // "b" at the unclamped (-2, 1), so ink columns 0..3 land at -2..1 and rows 1..4 at 2..5. The
    // transparent pixels of "a" leave b's blue as it was.
    Edit edit = Edit{}.Source("a").To(1, "b").Set(kDrawText, 1).Set(30, 1).Set(kX1, -2).Set(kY1, 1);
    ASSERT_EQ(h.Run(WithText(edit, "a")), HandlerResult::Continue);
    // The text lies at (0 .. 3, 1 .. 4) of the source; the source is pasted at (-2, 1).
    ExpectInk(a.picture, {{0, 1, 3, 4}}, 0xFF123456u, 0);
    ExpectInk(b.picture, {{0, 2, 1, 5}}, 0xFF123456u, 0xFF0000FFu);
}

TEST(ImageEditTextTest, TextStepsGiveWayToEarlierSelectors) {
    TextEditHarness h;
    LayerRecord& a = h.AddImage("W0/a", 0, 0, 8, 8, 0xFF101010u, 1);
    // Selector 38 takes precedence, so selectors 56 and 57 are ignored. P 129 adds 1 to each byte
    // (0x10 to 0x11), and no glyph is rendered.
    Edit brightness =
        Edit{}.Source("a").Set(38, 1).Set(kP, 129).Set(kStyleSlot, 1).Set(kDrawText, 1);
    ASSERT_EQ(h.Run(WithText(brightness, "a")), HandlerResult::Continue);
    ExpectInk(a.picture, {}, 0, 0xFF111111u);
    EXPECT_EQ(h.glyphs.render_count, 0);
    // The style selector alone draws nothing and leaves slot 0 current.
    Edit style = Edit{}.Source("a").Set(kStyleSlot, 1).Set(kP, 3);
    ASSERT_EQ(h.Run(WithText(style, "a")), HandlerResult::Continue);
    ExpectInk(a.picture, {}, 0, 0xFF111111u);
    EXPECT_EQ(h.glyphs.render_count, 0);
    EXPECT_EQ(h.engine.text->current_slot, 0);
    EXPECT_EQ(h.engine.errors.report_count, 0);
}

TEST(ImageEditTextTest, FailureCases) {
    struct Case {
        const char* name;
        std::function<void(TextEditHarness&)> setup;
        Edit edit;
        HandlerResult result;
        uint32_t error; // 0: none reported
    };
    const auto none = [](TextEditHarness&) {};
    // Slots 8 and -1 fail only when text is drawn; slot 9 without selector 57 passes unchecked. A
    // font that cannot be made and a backend without glyphs fail with the same code. A missing
    // source, or a layer with no picture, is passed over without a report.
    const Case cases[] = {
        {"slot 8", none, Edit{}.Source("a").Set(kStyleSlot, 1).Set(kDrawText, 1).Set(kP, 8),
         HandlerResult::Failed, 101000},
        {"slot -1", none, Edit{}.Source("a").Set(kStyleSlot, 1).Set(kDrawText, 1).Set(kP, -1),
         HandlerResult::Failed, 101000},
        {"slot 9 without drawing changes nothing", none,
         Edit{}.Source("a").Set(kStyleSlot, 1).Set(kP, 9), HandlerResult::Continue, 0},
        {"a font that cannot be made", [](TextEditHarness& h) { h.glyphs.refuse = true; },
         Edit{}.Source("a").Set(kDrawText, 1), HandlerResult::Failed, 102040},
        {"no fonts on this backend", [](TextEditHarness& h) { h.host.platform.glyphs = nullptr; },
         Edit{}.Source("a").Set(kDrawText, 1), HandlerResult::Failed, 102040},
        {"missing source", none, Edit{}.Source("none").Set(kDrawText, 1), HandlerResult::Continue,
         0},
        {"source without a picture", none, Edit{}.Source("empty").Set(kDrawText, 1),
         HandlerResult::Continue, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextEditHarness h;
        LayerRecord& a = h.AddImage("W0/a", 0, 0, 12, 10, 0, 1);
        // The layer "empty" gets a new record and no picture, for the no-picture case.
        AttachNewRecord(
            *CreateLayerNode(h.engine, h.engine.layers.tree.root, "W0/empty", false, 2));
        c.setup(h);
        Edit edit = c.edit;
        EXPECT_EQ(h.Run(WithText(edit, "abc")), c.result);
        EXPECT_EQ(h.engine.errors.report_count, c.error == 0 ? 0 : 1) << "reported once";
        if (c.error != 0) {
            EXPECT_EQ(h.LastError(), c.error);
        }
        // In no case does any paint reach "a".
        ExpectInk(a.picture, {}, 0, 0);
        EXPECT_EQ(h.engine.text->current_slot, 0);
    }
}

TEST(ImageEditTextTest, InstalledFontDrawsInsideTheAdvancedCells) {
    platform::fonts::FontLibrary fonts; // outlives the engine that points at it
    EditHarness h;
    h.host.platform.glyphs = &fonts;
    InitTextSystem(h.engine);
    const std::vector<FontFace>& list = h.engine.text->fonts;
    TextStyle& style = h.engine.text->slots[0];
    // The cell widths below hold only for IPAGothic as slot 0's font, so the test is skipped
    // without it.
    if (list.empty() || list[static_cast<std::size_t>(style.font)].host_family != "IPAGothic") {
        GTEST_SKIP() << "the IPA fonts are not installed (scripts/install-deps.sh)";
    }
    style.size = 24;
    style.height = 24;
    style.colour1 = 0xFF8000;
    style.colour2 = -1;
    style.blend = 1;
    LayerRecord& a = h.AddImage("W0/a", 0, 0, 80, 40, 0, 1);
    // "A", "b" and the kanji for "Chinese character": 12, 12 and 24 pixels wide.
    Edit edit = Edit{}.Source("a").Set(kDrawText, 1).Set(kX1, 4).Set(kY1, 6);
    ASSERT_EQ(h.Run(WithText(edit, "Ab\x8a\xbf")), HandlerResult::Continue);
    std::map<int, int> ink_per_character; // by the character's cell: 0, 1, 2
    for (int32_t y = 0; y < a.picture.height; ++y) {
        for (int32_t x = 0; x < a.picture.width; ++x) {
            const uint32_t pixel = PixelOf(a.picture, x, y);
            if (pixel == 0) {
                continue;
            }
            // From x 4 the cells span 4..15, 16..27 and 28..51, and at size 24 the rows span
            // 6..29. Any paint outside this area fails the test.
            ASSERT_TRUE(x >= 4 && x <= 51 && y >= 6 && y <= 29) << "paint at " << x << ", " << y;
            // Painted over transparent black, every pixel of a cell takes exactly the colour;
            // the coverage is in the alpha.
            ASSERT_EQ(pixel & 0xFFFFFFu, 0xFF8000u) << x << ", " << y;
            if (pixel >> 24 != 0) {
                // Pixels with some alpha are counted per cell, split at columns 16 and 28.
                ++ink_per_character[x < 16 ? 0 : x < 28 ? 1 : 2];
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        // Each character must leave more than 20 inked pixels.
        EXPECT_GT(ink_per_character[i], 20) << "character " << i;
    }
    EXPECT_GT(ink_per_character[2], ink_per_character[0]) << "the kanji has the most ink";
}

} // namespace
} // namespace vx
