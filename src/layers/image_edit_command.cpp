// IMAGE_EDIT: argument checks, the layers involved, and the dispatch to the operations.
#include "layers/image_edit_command.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/engine.h"
#include "layers/compositor.h"
#include "layers/image_blurs.h"
#include "layers/image_canvas.h"
#include "layers/image_colour_filters.h"
#include "layers/image_distortions.h"
#include "layers/image_effects_state.h"
#include "layers/image_scaling.h"
#include "layers/image_transitions.h"
#include "layers/picture_scaling.h"
#include "layers/text_render.h"
#include "script/arguments.h"
#include "script/command_catalog.h"

namespace vx {

namespace {

constexpr uint8_t kImageEditCode = 2;

// Argument ids.
constexpr int32_t kP = 5;
constexpr int32_t kQ = 6;
constexpr int32_t kX1 = 8;
constexpr int32_t kY1 = 9;
constexpr int32_t kX2 = 10;
constexpr int32_t kY2 = 11;
constexpr int32_t kWidth = 12;
constexpr int32_t kHeight = 13;
constexpr int32_t kSourceX1 = 14;
constexpr int32_t kWidth100 = 18;
constexpr int32_t kHeight100 = 19;

// Selectors in the order in which they are tested; the first one given decides.
constexpr int32_t kSelectorOrder[] = {20, 21, 22, 23, 24, 25, 27, 28, 29, 38, 39, 40, 41, 42,
                                      43, 44, 45, 46, 47, 48, 49, 50, 55, 51, 52, 53, 54, 56,
                                      57, 30, 31, 32, 33, 34, 35, 36, 37, 58, 59, 60, 61, 62};

// The largest P an operation accepts (P must also not be negative); 0 for no limit.
int64_t LimitOfP(int32_t selector) {
    switch (selector) {
    case 27:
    case 38:
    case 39:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:
    case 47:
        return 256;
    case 28:
    case 29:
        return 16777215;
    case 40:
    case 41:
    case 51:
        return 1;
    case 36:
        return 15;
    default:
        return 0;
    }
}

// Placements beyond this many pixels are as far outside any picture as placements at it.
constexpr int64_t kFarAway = int64_t{1} << 40;

// Pictures the image command allocates are refused beyond this many bytes, as if memory had
// run out: a script's margins or sizes must not make the engine try to touch terabytes.
constexpr std::size_t kMaxEditPictureBytes = std::size_t{1} << 30;

const CommandDef* ImageEditDefinition(const Engine& engine) {
    const auto& loaded = engine.scripts.definitions.commands;
    if (loaded.size() > kImageEditCode && !loaded[kImageEditCode].name.empty()) {
        return &loaded[kImageEditCode];
    }
    const auto catalog = CommandCatalog();
    return catalog.size() > kImageEditCode ? &catalog[kImageEditCode] : nullptr;
}

std::string CommandName(const Engine& engine) {
    const CommandDef* definition = ImageEditDefinition(engine);
    return definition != nullptr ? definition->name : "IMAGE_EDIT";
}

std::string ArgumentName(const Engine& engine, int32_t id) {
    const CommandDef* definition = ImageEditDefinition(engine);
    if (definition == nullptr || id < 0 ||
        static_cast<std::size_t>(id) >= definition->arguments.size()) {
        return std::to_string(id);
    }
    return definition->arguments[static_cast<std::size_t>(id)].name;
}

int32_t ToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// One IMAGE_EDIT being carried out.
struct ImageEdit {
    Engine& engine;
    const ImageEditArgs& args;
    int32_t selector = 0; // 0: none given
    NamedNode* source_node = nullptr;
    LayerRecord* source = nullptr;
    std::array<NamedNode*, 4> destinations{}; // 1..3, null when not given

    LayerRecord* Destination(int32_t i) const {
        return destinations[static_cast<std::size_t>(i)] != nullptr
                   ? RecordOf(*destinations[static_cast<std::size_t>(i)])
                   : nullptr;
    }
    int64_t P() const { return args.Or(kP, 0); }
    int64_t Q() const { return args.Or(kQ, 0); }
};

HandlerResult Report(Engine& engine, ErrorCode code, std::initializer_list<MessageArg> values,
                     const std::string& detail) {
    ReportError(engine, code, Severity::Fatal, values, detail);
    return HandlerResult::Failed;
}

// A new picture of the given size through the shared allocator, with its reports.
bool NewPicture(Engine& engine, PixelBuffer& picture, int64_t width, int64_t height) {
    const auto bytes = PixelBufferBytes(ToInt32(width), ToInt32(height));
    if (width <= kMaxPictureWidth &&
        (height > std::numeric_limits<int32_t>::max() || !bytes || *bytes > kMaxEditPictureBytes)) {
        ReportError(engine, ErrorCode::FileOutOfMemory, Severity::Fatal, {std::string()},
                    "image edit: no memory for a picture of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels");
        return false;
    }
    picture = PixelBuffer{};
    if (!AllocPixels(engine, picture, ToInt32(width), ToInt32(height), nullptr)) {
        return false;
    }
    std::fill(picture.bytes.begin(), picture.bytes.end(), uint8_t{0});
    return true;
}

void Invalidate(NamedNode& node) {
    if (node.group) {
        InvalidateWholeChain(node);
    } else {
        InvalidateLayer(node);
    }
}

// Gives a layer a new picture, invalidating the area of the old one and of the new one.
void ReplacePicture(NamedNode& node, LayerRecord& record, PixelBuffer&& picture) {
    Invalidate(node);
    record.picture = std::move(picture);
    Invalidate(node);
}

// The result of a filter goes to destination 1 (which takes the source's alpha mark) or,
// without one, replaces the source's picture.
void Deliver(ImageEdit& edit, PixelBuffer&& picture) {
    picture.alpha_mark = edit.source->picture.alpha_mark;
    if (edit.destinations[1] != nullptr) {
        ReplacePicture(*edit.destinations[1], *edit.Destination(1), std::move(picture));
    } else {
        ReplacePicture(*edit.source_node, *edit.source, std::move(picture));
    }
}

// Arguments 8..11 clamped to the source picture. Scalings and placements read them unclamped
// as positions or margins. A right or bottom edge left of or above the picture becomes -1
// (an empty region) before it is narrowed to 32 bits, where a huge negative value would wrap.
PixelRect ClampedRegion(const ImageEdit& edit) {
    const PixelBuffer& picture = edit.source->picture;
    const int64_t right = picture.width - 1;
    const int64_t bottom = picture.height - 1;
    return {static_cast<int32_t>(std::clamp<int64_t>(edit.args.Or(kX1, 0), 0, right)),
            static_cast<int32_t>(std::clamp<int64_t>(edit.args.Or(kY1, 0), 0, bottom)),
            static_cast<int32_t>(std::clamp<int64_t>(edit.args.Or(kX2, right), -1, right)),
            static_cast<int32_t>(std::clamp<int64_t>(edit.args.Or(kY2, bottom), -1, bottom))};
}

bool RectangleGiven(const ImageEditArgs& args) {
    return args.Given(kX1) || args.Given(kY1) || args.Given(kX2) || args.Given(kY2);
}

// A copy of the region; false after a reported allocation failure.
bool CropCopy(ImageEdit& edit, PixelRect region, PixelBuffer& out) {
    if (!NewPicture(edit.engine, out, region.Width(), region.Height())) {
        return false;
    }
    CopyRegion(edit.source->picture, region, out, 0, 0);
    return true;
}

// ---- Scaling and rotation ----------------------------------------------------------------

HandlerResult ScaleCommand(ImageEdit& edit) {
    const ImageEditArgs& args = edit.args;
    const PixelBuffer& source = edit.source->picture;
    // The kind is 10 for nearest neighbour, else 20, 30, 40 or 50 plus the selector's value;
    // values that name no kind of their own take their family's method.
    const int64_t kind =
        edit.selector == 20
            ? 10
            : 10 * (edit.selector - 19) + std::clamp<int64_t>(args.Or(edit.selector, 0), 0, 9);
    // The source rectangle in hundredths, and the target size. Positions are limited to
    // +-2^24 pixels, far outside any picture, so that the scalers' arithmetic cannot overflow.
    static constexpr int64_t kFar = int64_t{1} << 24;
    const auto hundredths = [](int64_t pixels) { return std::clamp(pixels, -kFar, kFar) * 100; };
    int64_t frame[4] = {hundredths(args.Or(kX1, 0)), hundredths(args.Or(kY1, 0)),
                        hundredths(args.Or(kX2, int64_t{source.width} - 1)),
                        hundredths(args.Or(kY2, int64_t{source.height} - 1))};
    for (int32_t i = 0; i < 4; ++i) {
        frame[i] = std::clamp(args.Or(kSourceX1 + i, frame[i]), -kFar * 100, kFar * 100);
    }
    const int64_t width = args.Or(kWidth100, hundredths(args.Or(kWidth, source.width))) / 100;
    const int64_t height = args.Or(kHeight100, hundredths(args.Or(kHeight, source.height))) / 100;
    for (const auto& [size, id] : {std::pair{width, kWidth}, std::pair{height, kHeight}}) {
        if (size < 1 || size > kMaxPictureWidth) {
            return Report(edit.engine, ErrorCode::ArgumentOutOfRange,
                          {CommandName(edit.engine), ArgumentName(edit.engine, id), size,
                           int64_t{1}, int64_t{kMaxPictureWidth}},
                          "image edit: target size " + std::to_string(size) +
                              " is outside 1..8192");
        }
    }
    PixelBuffer target;
    if (!NewPicture(edit.engine, target, width, height)) {
        return HandlerResult::Failed;
    }
    const PixelRect pixels{ToInt32(frame[0] / 100), ToInt32(frame[1] / 100),
                           ToInt32(frame[2] / 100), ToInt32(frame[3] / 100)};
    LayerSystem& layers = edit.engine.layers;
    if (kind < 20) {
        ScaleNearest(layers.workers, target, source, pixels.x1, pixels.y1, pixels.x2, pixels.y2);
    } else if (kind < 30) {
        ScaleBilinear(&layers.workers, target, source, frame[0], frame[1], frame[2], frame[3],
                      layers.routines.bilinear_rows);
    } else if (kind < 40) {
        ScaleFiltered(source, pixels, target, FilterKind::Bicubic);
    } else if (kind < 50) {
        ScaleReduced(source, pixels, target,
                     kind % 2 == 0 ? ReductionKind::AlphaWeighted : ReductionKind::Average);
    } else {
        ScaleFiltered(source, pixels, target, FilterKind::WindowedSinc);
    }
    Deliver(edit, std::move(target));
    return HandlerResult::Continue;
}

HandlerResult RotateCommand(ImageEdit& edit) {
    if (RectangleGiven(edit.args)) {
        return Report(edit.engine, ErrorCode::RotationRectangleRefused, {CommandName(edit.engine)},
                      "image edit: rotation takes no rectangle");
    }
    const PixelBuffer& source = edit.source->picture;
    PixelBuffer target;
    if (!NewPicture(edit.engine, target, source.width, source.height)) {
        return HandlerResult::Failed;
    }
    const int64_t degrees = edit.P();
    RotatePicture(source, target, degrees,
                  edit.args.Or(25, 1) == 2 ? RotationKind::TransparentGrey : RotationKind::Clear);
    const bool mark = degrees % 180 == 0 ? source.alpha_mark : true;
    Deliver(edit, std::move(target));
    LayerRecord* written = edit.destinations[1] != nullptr ? edit.Destination(1) : edit.source;
    written->picture.alpha_mark = mark;
    return HandlerResult::Continue;
}

// ---- Region filters ------------------------------------------------------------------------

// Applies the filter of the selector to a cropped copy of the region.
void ApplyRegionFilter(ImageEdit& edit, PixelBuffer& picture) {
    const int64_t p = edit.P();
    const auto level = static_cast<int32_t>(p);
    const bool alpha = edit.source->picture.alpha_mark;
    switch (edit.selector) {
    case 27:
        ApplySaturation(picture, level);
        break;
    case 28:
        ApplyColourBalance(picture, static_cast<uint32_t>(p));
        break;
    case 29:
        ApplySepia(picture);
        break;
    case 38:
        ApplyBrightness(picture, level);
        break;
    case 40:
        FlipUpsideDown(picture);
        break;
    case 41:
        MirrorLeftRight(picture);
        break;
    case 42:
        ApplyMosaic(picture, level);
        break;
    case 43:
        ApplyBoxBlur(picture, BlurKind::Box, level, alpha);
        break;
    case 44:
        ApplyBoxBlur(picture, BlurKind::Horizontal, level, alpha);
        break;
    case 45:
        ApplyBoxBlur(picture, BlurKind::Vertical, level, alpha);
        break;
    case 46:
        ApplyBoxBlur(picture, BlurKind::TwoPass, level, alpha);
        break;
    case 47:
        ApplyScatter(picture, level, edit.engine.image_effects->random);
        break;
    case 48:
        ApplyWave(picture, WaveKind::Horizontal, p, edit.Q());
        break;
    case 49:
        ApplyWave(picture, WaveKind::Vertical, p, edit.Q());
        break;
    case 50:
        ApplyWave(picture, WaveKind::Both, p, edit.Q());
        break;
    case 55:
        ApplySwirl(picture, p, edit.engine.image_effects->swirl);
        break;
    case 51:
        ApplyNegative(picture);
        break;
    default:
        break;
    }
}

HandlerResult RegionFilterCommand(ImageEdit& edit) {
    if (RectangleGiven(edit.args) && (edit.selector == 42 || edit.selector == 47)) {
        const bool mosaic = edit.selector == 42;
        return Report(edit.engine,
                      mosaic ? ErrorCode::MosaicRectangleRefused : ErrorCode::NoiseRectangleRefused,
                      {CommandName(edit.engine)},
                      mosaic ? "image edit: the mosaic takes no rectangle"
                             : "image edit: the noise takes no rectangle");
    }
    const PixelRect region = ClampedRegion(edit);
    if (region.Empty()) {
        return HandlerResult::Continue;
    }
    PixelBuffer picture;
    if (!CropCopy(edit, region, picture)) {
        return HandlerResult::Failed;
    }
    ApplyRegionFilter(edit, picture);
    Deliver(edit, std::move(picture));
    return HandlerResult::Continue;
}

// Threshold and the fills change the region in place on the source, or on a full-size copy
// that goes to destination 1.
HandlerResult InPlaceCommand(ImageEdit& edit) {
    const PixelRect region = ClampedRegion(edit);
    if (region.Empty()) {
        return HandlerResult::Continue;
    }
    const PixelBuffer& source = edit.source->picture;
    const bool to_destination = edit.destinations[1] != nullptr;
    PixelBuffer copy;
    if (to_destination && !CropCopy(edit, WholeRect(source), copy)) {
        return HandlerResult::Failed;
    }
    PixelBuffer& picture = to_destination ? copy : edit.source->picture;
    bool mark = source.alpha_mark;
    if (to_destination && edit.args.Or(edit.selector, 0) > 1 && edit.selector != 39) {
        mark = true;
    }
    if (edit.selector == 39) {
        ApplyThreshold(picture, region, static_cast<int32_t>(edit.P()));
    } else {
        const auto kind = static_cast<FillKind>(edit.selector - 52);
        const auto value = static_cast<uint32_t>(edit.P());
        FillRegion(picture, region, kind, value);
        mark = AlphaMarkAfterFill(kind, value, region == WholeRect(source), mark);
    }
    if (to_destination) {
        copy.alpha_mark = mark;
        ReplacePicture(*edit.destinations[1], *edit.Destination(1), std::move(copy));
    } else {
        edit.source->picture.alpha_mark = mark;
        Invalidate(*edit.source_node);
    }
    return HandlerResult::Continue;
}

// ---- Pastes and transitions ------------------------------------------------------------------

// Reports a missing destination `i` for the running selector; true when it is there.
bool NeedDestination(ImageEdit& edit, int32_t i) {
    if (edit.destinations[static_cast<std::size_t>(i)] != nullptr) {
        return true;
    }
    ReportError(edit.engine, ErrorCode::EditDestinationMissing, Severity::Fatal,
                {ArgumentName(edit.engine, edit.selector)},
                "image edit: " + ArgumentName(edit.engine, edit.selector) + " needs destination " +
                    std::to_string(i));
    return false;
}

// A picture for `record` to be written over: its own when it has all its pixels, else a new
// one of the source's size, cleared.
bool WritablePicture(ImageEdit& edit, LayerRecord& record) {
    if (HasAllPixels(record.picture)) {
        return true;
    }
    PixelBuffer fresh;
    if (!NewPicture(edit.engine, fresh, edit.source->picture.width, edit.source->picture.height)) {
        return false;
    }
    record.picture = std::move(fresh);
    return true;
}

HandlerResult PlacementCommand(ImageEdit& edit) {
    if (!NeedDestination(edit, 1)) {
        return HandlerResult::Failed;
    }
    LayerRecord& target = *edit.Destination(1);
    if (!WritablePicture(edit, target)) {
        return HandlerResult::Failed;
    }
    // Pasting a picture onto itself reads from a copy.
    PixelBuffer own_copy;
    const bool same = &target == edit.source;
    if (same) {
        own_copy = edit.source->picture;
    }
    const PixelBuffer& source = same ? own_copy : edit.source->picture;
    const int64_t x = std::clamp(edit.args.Or(kX1, 0), -kFarAway, kFarAway);
    const int64_t y = std::clamp(edit.args.Or(kY1, 0), -kFarAway, kFarAway);
    switch (edit.selector) {
    case 30:
    case 31:
        if (edit.selector == 30 && edit.source->opacity == 0) {
            return HandlerResult::Continue;
        }
        PastePicture(source, edit.source->opacity, target.picture, x, y, edit.selector == 31,
                     target.opacity, edit.engine.layers.routines.level);
        break;
    default:
        ExtractPicture(source, target.picture, x, y,
                       edit.selector == 34 ? ExtractKind::Difference : ExtractKind::Common);
        break;
    }
    target.picture.alpha_mark = true;
    Invalidate(*edit.destinations[1]);
    return HandlerResult::Continue;
}

// The picture a transition writes: the destination's own when it has the source's size,
// else `fresh`, allocated here. The caller moves `fresh` in afterwards.
PixelBuffer* TransitionOutput(ImageEdit& edit, LayerRecord& record, PixelBuffer& fresh) {
    const PixelBuffer& source = edit.source->picture;
    if (HasAllPixels(record.picture) && record.picture.width == source.width &&
        record.picture.height == source.height) {
        return &record.picture;
    }
    return NewPicture(edit.engine, fresh, source.width, source.height) ? &fresh : nullptr;
}

// Rows of the transition area: the part of the source that `other` (and `mask`) cover.
struct TransitionArea {
    int32_t width = 0;
    int32_t height = 0;
};

TransitionArea AreaOf(const PixelBuffer& source, const PixelBuffer& other,
                      const PixelBuffer* mask) {
    if (!HasAllPixels(other) || (mask != nullptr && !HasAllPixels(*mask))) {
        return {};
    }
    TransitionArea area{std::min(source.width, other.width), std::min(source.height, other.height)};
    if (mask != nullptr) {
        area.width = std::min(area.width, mask->width);
        area.height = std::min(area.height, mask->height);
    }
    return area;
}

// Outside the transition area the output shows the source.
void CopyOutsideArea(const PixelBuffer& source, PixelBuffer& out, TransitionArea area) {
    const auto row_bytes = static_cast<std::size_t>(source.width) * 4;
    const auto area_bytes = static_cast<std::size_t>(area.width) * 4;
    for (int32_t y = 0; y < source.height; ++y) {
        const std::size_t from = y < area.height ? area_bytes : 0;
        if (from < row_bytes && out.Row(y) != source.Row(y)) {
            std::copy(source.Row(y) + from, source.Row(y) + row_bytes, out.Row(y) + from);
        }
    }
}

HandlerResult TransitionCommand(ImageEdit& edit) {
    const bool cross_fade = edit.selector == 32;
    const int32_t output_index = cross_fade ? 2 : 3;
    for (int32_t i = 1; i <= output_index; ++i) {
        if (!NeedDestination(edit, i)) {
            return HandlerResult::Failed;
        }
    }
    const PixelBuffer& source = edit.source->picture;
    const PixelBuffer& other = edit.Destination(1)->picture;
    const PixelBuffer* mask = cross_fade ? nullptr : &edit.Destination(2)->picture;
    LayerRecord& output_record = *edit.Destination(output_index);
    const TransitionArea area = AreaOf(source, other, mask);
    const bool alpha_mark = source.alpha_mark || (area.width > 0 && other.alpha_mark);
    PixelBuffer fresh;
    PixelBuffer* out = TransitionOutput(edit, output_record, fresh);
    if (out == nullptr) {
        return HandlerResult::Failed;
    }
    const TransitionRows rows = TransitionRowsFor(edit.engine.layers.routines.level);
    const auto row_bytes = static_cast<std::size_t>(area.width) * 4;
    if (cross_fade) {
        const auto weight = static_cast<int32_t>(std::clamp<int64_t>(edit.P(), -1, 255) + 1);
        for (int32_t y = 0; y < area.height; ++y) {
            rows.cross_fade(out->Row(y), source.Row(y), other.Row(y), row_bytes, weight);
        }
    } else {
        const int64_t p = std::clamp<int64_t>(edit.P(), 0, 255);
        MaskWeights weights;
        BuildMaskWeights(weights, static_cast<int16_t>(256 - p),
                         static_cast<int16_t>(static_cast<uint16_t>(edit.Q())), 256);
        for (int32_t y = 0; y < area.height; ++y) {
            if (p == 0 || p == 255) {
                std::copy_n((p == 0 ? source : other).Row(y), row_bytes, out->Row(y));
            } else {
                rows.mask_transition(out->Row(y), source.Row(y), other.Row(y), mask->Row(y),
                                     static_cast<std::size_t>(area.width), weights);
            }
        }
    }
    CopyOutsideArea(source, *out, area);
    out->alpha_mark = alpha_mark;
    if (out == &fresh) {
        Invalidate(*edit.destinations[static_cast<std::size_t>(output_index)]);
        output_record.picture = std::move(fresh);
    }
    Invalidate(*edit.destinations[static_cast<std::size_t>(output_index)]);
    return HandlerResult::Continue;
}

// ---- Crop, canvas, copies, swaps -------------------------------------------------------------

HandlerResult AutoCropCommand(ImageEdit& edit) {
    const std::optional<PixelRect> box =
        AutoCropBox(edit.source->picture, static_cast<int32_t>(edit.P()));
    if (!box) {
        return HandlerResult::Continue; // nothing shows: the picture stays as it is
    }
    PixelBuffer picture;
    if (!CropCopy(edit, *box, picture)) {
        return HandlerResult::Failed;
    }
    Deliver(edit, std::move(picture));
    return HandlerResult::Continue;
}

HandlerResult CanvasCommand(ImageEdit& edit) {
    const ImageEditArgs& args = edit.args;
    const PixelBuffer& source = edit.source->picture;
    const int64_t left = args.Or(kX1, 0);
    const int64_t top = args.Or(kY1, 0);
    const int64_t right = args.Or(kX2, 0);
    const int64_t bottom = args.Or(kY2, 0);
    int64_t width = 0;
    int64_t height = 0;
    const bool overflow = __builtin_add_overflow(int64_t{source.width}, left, &width) ||
                          __builtin_add_overflow(width, right, &width) ||
                          __builtin_add_overflow(int64_t{source.height}, top, &height) ||
                          __builtin_add_overflow(height, bottom, &height);
    if (!overflow && (width <= 0 || height <= 0)) {
        Desktop& desktop = edit.engine.platform.desktop;
        desktop.ShowMessageBox(SjisText(desktop.Cp932FromUtf8("リサイズ後のサイズが不正です。")),
                               SjisText{}, MessageBoxButtons::Ok);
        edit.engine.state.halt = true;
        edit.engine.errors.fatal_reported = true;
        return HandlerResult::Failed;
    }
    PixelBuffer picture;
    if (overflow) {
        width = std::numeric_limits<int64_t>::max();
    }
    if (!NewPicture(edit.engine, picture, width, height)) {
        return HandlerResult::Failed;
    }
    PlaceOnCanvas(source, picture, std::clamp(left, -kFarAway, kFarAway),
                  std::clamp(top, -kFarAway, kFarAway));
    // New margins are transparent, so the alpha bytes matter from now on.
    const bool mark = left > 0 || top > 0 || right > 0 || bottom > 0 || source.alpha_mark;
    Deliver(edit, std::move(picture));
    LayerRecord* written = edit.destinations[1] != nullptr ? edit.Destination(1) : edit.source;
    written->picture.alpha_mark = mark;
    return HandlerResult::Continue;
}

HandlerResult CopyCommand(ImageEdit& edit) {
    if (edit.destinations[1] == nullptr) {
        return Report(edit.engine, ErrorCode::CopyDestinationMissing, {},
                      "image edit: copying needs destination 1");
    }
    const PixelRect region = ClampedRegion(edit);
    if (region.Empty()) {
        return HandlerResult::Continue;
    }
    PixelBuffer picture;
    if (!CropCopy(edit, region, picture)) {
        return HandlerResult::Failed;
    }
    LayerRecord& target = *edit.Destination(1);
    const LayerRecord& source = *edit.source;
    picture.alpha_mark = target.picture.alpha_mark;
    NamedNode& node = *edit.destinations[1];
    Invalidate(node);
    if (edit.selector == 58) {
        picture.alpha_mark = source.picture.alpha_mark;
        target.visible = source.visible;
        target.opacity = source.opacity;
        target.x = source.x;
        target.y = source.y;
        target.mask_level = source.mask_level;
        target.mask_softness = source.mask_softness;
        target.blend_mode = source.blend_mode;
        target.mask_path = source.mask_path;
        target.second_path = source.second_path;
        target.filter_value = 0;
    }
    target.picture = std::move(picture);
    Invalidate(node);
    return HandlerResult::Continue;
}

HandlerResult SwapCommand(ImageEdit& edit) {
    if (RectangleGiven(edit.args)) {
        return Report(edit.engine, ErrorCode::SwapRectangleRefused, {CommandName(edit.engine)},
                      "image edit: swapping takes no rectangle");
    }
    if (edit.destinations[1] == nullptr) {
        return Report(edit.engine, ErrorCode::SwapDestinationMissing, {},
                      "image edit: swapping needs destination 1");
    }
    // Both layers are invalidated by the swap, so the screen shows the exchange.
    SwapLayers(*edit.source_node, *edit.destinations[1],
               edit.selector == 61 ? SwapMode::WithProperties : SwapMode::NamesAndKeys);
    return HandlerResult::Continue;
}

// ---- Layers ----------------------------------------------------------------------------------

// Brings a group source's picture up to date before it is read.
bool RecompositeGroup(Engine& engine, NamedNode& node, LayerRecord& record) {
    if (!record.HasPixels() || record.picture.width <= 0 || record.picture.height <= 0) {
        return true;
    }
    record.dirty_rect = {0, 0, int64_t{record.picture.width} - 1,
                         int64_t{record.picture.height} - 1};
    record.dirty_flag = 1;
    ApplyPendingChanges(engine.layers.tree.root);
    const bool screen = node.parent == &engine.layers.tree.root;
    return CompositeGroup(engine, node, screen ? 0 : 1) >= 0;
}

// Finds the source layer; false (without a report) when it or its record is missing.
bool FindSource(ImageEdit& edit) {
    if (!edit.args.paths[0] || edit.args.paths[0]->empty()) {
        return false;
    }
    const std::string_view name = *edit.args.paths[0];
    std::string path;
    const int32_t kind = ResolveLayerPath(
        edit.engine, path, name, edit.engine.layers.tree.current_folder, SpacesInNames::Refused);
    if (kind < 0) {
        return false;
    }
    const NodeLookup lookup = LookUpNodePath(edit.engine.layers.tree.root, path,
                                             kind == 1 ? NodeKind::Group : NodeKind::Leaf);
    if (lookup.node == nullptr || RecordOf(*lookup.node) == nullptr) {
        return false;
    }
    edit.source_node = lookup.node;
    edit.source = RecordOf(*lookup.node);
    return true;
}

// Resolves destination `i` when given, creating a missing leaf. False after a report.
bool FindDestination(ImageEdit& edit, int32_t i) {
    const std::optional<std::string>& name = edit.args.paths[static_cast<std::size_t>(i)];
    if (!name) {
        return true;
    }
    Engine& engine = edit.engine;
    std::string path;
    const int32_t kind = ResolveLayerPath(engine, path, *name, engine.layers.tree.current_folder,
                                          SpacesInNames::Refused);
    if (kind < 0) {
        return false;
    }
    if (kind == 1) {
        ReportError(engine, ErrorCode::DestinationIsGroup, Severity::Fatal, {SjisText(path)},
                    "image edit: destination " + path + " is a group");
        return false;
    }
    const int32_t reports = engine.errors.report_count;
    NamedNode* node = FindLayer(engine, engine.layers.tree.root, path, NodeKind::Leaf);
    if (node == nullptr) {
        if (engine.errors.report_count != reports) {
            return false;
        }
        node = CreateLayerNode(engine, engine.layers.tree.root, path, false, 1);
        if (node == nullptr) {
            return false;
        }
    }
    if (RecordOf(*node) == nullptr) {
        AttachNewRecord(*node);
    }
    InvalidateLayer(*node);
    edit.destinations[static_cast<std::size_t>(i)] = node;
    return true;
}

bool CheckLimitOfP(ImageEdit& edit) {
    const int64_t limit = LimitOfP(edit.selector);
    const int64_t p = edit.P();
    if (limit == 0 || (p >= 0 && p <= limit)) {
        return true;
    }
    ReportError(edit.engine, ErrorCode::ArgumentOutOfRange, Severity::Fatal,
                {CommandName(edit.engine), ArgumentName(edit.engine, kP), p, int64_t{0}, limit},
                "image edit: " + ArgumentName(edit.engine, edit.selector) + " takes P 0.." +
                    std::to_string(limit) + ", not " + std::to_string(p));
    return false;
}

// Selectors 56 and 57 come before the placements in the selector order and, unlike every other
// selector, let the ones after them decide the operation.
struct TextStep {
    bool style = false; // 56: draw with text style slot P
    bool draw = false;  // 57: draw the text of argument 7 into the source
};

// The text step of the command and the selector that decides the operation after it.
TextStep TextStepOf(const ImageEditArgs& args, int32_t& selector) {
    TextStep step;
    selector = 0;
    for (const int32_t id : kSelectorOrder) {
        if (!args.Given(id)) {
            continue;
        }
        if (id == 56 || id == 57) {
            step.style = step.style || id == 56;
            step.draw = step.draw || id == 57;
            continue;
        }
        selector = id;
        break;
    }
    return step;
}

// Draws the text of argument 7 into the source, from the clamped x1, y1 rightwards, with the
// chosen slot's style and P as the edge. The current slot is 0 again afterwards: glyphs of
// messages are rasterized with the current slot's font. A slot chosen without drawing text
// therefore changes nothing, and is not checked. False after a report.
bool DrawTextStep(ImageEdit& edit, TextStep step) {
    Engine& engine = edit.engine;
    TextSystem& text = *engine.text;
    const int64_t p = edit.P();
    if (!step.draw) {
        return true;
    }
    int32_t slot = 0;
    if (step.style) {
        if (p < 0 || p >= kTextSlotCount) {
            // The slots are a fixed table: a number outside it would read unrelated memory.
            ReportError(engine, ErrorCode::ArgumentOutOfRange, Severity::Fatal,
                        {CommandName(engine), ArgumentName(engine, kP), p, int64_t{0},
                         int64_t{kTextSlotCount - 1}},
                        "image edit: text style slot " + std::to_string(p) + " is not 0 .. 7");
            return false;
        }
        slot = static_cast<int32_t>(p);
    }
    if (!edit.args.text || edit.args.text->empty() || !HasAllPixels(edit.source->picture)) {
        return true;
    }
    const PixelRect start = ClampedRegion(edit);
    text.current_slot = slot;
    DrawTextRun(engine, *edit.args.text, p, start.x1, start.y1, edit.source->picture);
    text.current_slot = 0;
    Invalidate(*edit.source_node);
    return !engine.state.halt;
}

HandlerResult Dispatch(ImageEdit& edit) {
    const int32_t s = edit.selector;
    if (s >= 20 && s <= 24) {
        return ScaleCommand(edit);
    }
    switch (s) {
    case 25:
        return RotateCommand(edit);
    case 39:
    case 52:
    case 53:
    case 54:
        return InPlaceCommand(edit);
    case 30:
    case 31:
    case 34:
    case 35:
        return PlacementCommand(edit);
    case 32:
    case 33:
        return TransitionCommand(edit);
    case 36:
        return AutoCropCommand(edit);
    case 37:
        return CanvasCommand(edit);
    case 58:
    case 59:
        return CopyCommand(edit);
    case 60:
    case 61:
        return SwapCommand(edit);
    case 62:
        // The picture would be handed to the GPU renderer's sprite drawing, which the engine
        // never reads back; only the command's failure case is kept.
        return NeedDestination(edit, 1) ? HandlerResult::Continue : HandlerResult::Failed;
    default:
        return RegionFilterCommand(edit);
    }
}

bool NeedsPixels(int32_t selector) {
    return selector != 0 && selector != 60 && selector != 61 && selector != 62;
}

} // namespace

bool ImageEditArgs::Given(int32_t id) const {
    if (id >= 0 && id <= 3) {
        return paths[static_cast<std::size_t>(id)].has_value();
    }
    if (id == 7) {
        return text.has_value();
    }
    return id >= 0 && id < kImageEditArgumentIds && numbers[static_cast<std::size_t>(id)];
}

int64_t ImageEditArgs::Or(int32_t id, int64_t fallback) const {
    return id >= 0 && id < kImageEditArgumentIds && numbers[static_cast<std::size_t>(id)]
               ? *numbers[static_cast<std::size_t>(id)]
               : fallback;
}

ImageEditArgs ImageEditArgsFrom(const CommandArgs& args) {
    ImageEditArgs out;
    for (int32_t id = 0; id < kImageEditArgumentIds; ++id) {
        if (!args.Given(id)) {
            continue;
        }
        if (id <= 3) {
            out.paths[static_cast<std::size_t>(id)] = std::string(args.Of(id).Text());
        } else if (id == 7) {
            out.text = std::string(args.Of(id).Text());
        } else {
            out.numbers[static_cast<std::size_t>(id)] = args.Of(id).integer;
        }
    }
    return out;
}

HandlerResult RunImageEdit(Engine& engine, const ImageEditArgs& args) {
    ImageEdit edit{engine, args};
    const TextStep text_step = TextStepOf(args, edit.selector);
    if (!FindSource(edit)) {
        return engine.state.halt ? HandlerResult::Failed : HandlerResult::Continue;
    }
    if (edit.source_node->group && !RecompositeGroup(engine, *edit.source_node, *edit.source)) {
        return HandlerResult::Failed;
    }
    for (int32_t i = 1; i <= 3; ++i) {
        if (!FindDestination(edit, i)) {
            return HandlerResult::Failed;
        }
    }
    if ((text_step.style || text_step.draw) && !DrawTextStep(edit, text_step)) {
        return HandlerResult::Failed;
    }
    if (!CheckLimitOfP(edit)) {
        return HandlerResult::Failed;
    }
    if (NeedsPixels(edit.selector) && !HasAllPixels(edit.source->picture)) {
        return HandlerResult::Continue; // a layer without a picture has nothing to edit
    }
    if (edit.selector == 0) {
        return HandlerResult::Continue; // text only, or nothing to do
    }
    return Dispatch(edit);
}

HandlerResult CmdImageEdit(Engine& engine) {
    if (FetchArguments(engine, kImageEditCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    return RunImageEdit(engine, ImageEditArgsFrom(engine.args));
}

} // namespace vx
