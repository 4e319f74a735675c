// Loading a picture file into a layer's record.
#include "layers/layer_image.h"

#include "core/engine.h"
#include "storage/image_codec.h"

namespace vx {

namespace {

// The stand-in for a picture that is not there: one pixel with every byte 0.
void MakeEmptyPicture(PixelBuffer& picture) {
    // Width, height and byte count are set together, so the picture stays consistent with the byte
    // size that PixelBufferBytes gives for 1 x 1.
    picture.width = 1;
    picture.height = 1;
    picture.alpha_mark = false;
    picture.bytes.assign(*PixelBufferBytes(1, 1), uint8_t{0});
}

} // namespace

Status LoadLayerImage(Engine& engine, LayerRecord& record, std::string_view name) {
    PixelBuffer& picture = record.picture;
    if (name.empty()) {
        MakeEmptyPicture(picture);
        return Status::Ok;
    }
    LoadedFile file;
    std::string resolved;
    // Missing is not an error: the layer gets the one-pixel picture and Ok. Failed maps to
    // NotFound without a report here.
    switch (LocateResource(engine, file, resolved, name, ResourceKind::Image)) {
    case LocateResult::Found:
        break;
    case LocateResult::Missing:
        MakeEmptyPicture(picture);
        return Status::Ok;
    case LocateResult::Failed:
        return Status::NotFound;
    }
    if (ReadLocatedFile(engine, file) != Status::Ok) {
        return Status::NotFound;
    }
    // The mark is cleared before decoding, so a mark left by the previous picture in this record
    // does not carry over into the decoder.
    picture.alpha_mark = false;
    const ImageStatus decoded = DecodeImage(static_cast<uint8_t>(file.type), file.bytes, picture);
    if (!decoded.ok) {
        ReportError(engine, decoded.code, Severity::Fatal, {SjisText(resolved)},
                    resolved + ": " + decoded.detail);
        return Status::NotFound;
    }
    // This runs only after a successful decode. Every pixel whose alpha byte is 0 becomes grey
    // before the pacing reference is reset to the current time.
    NormaliseTransparent(record);
    engine.timing.pacing.reference_ms = engine.platform.clock.NowMs();
    return Status::Ok;
}

} // namespace vx
