// The layer record's stored form.
#include "layers/layer_record.h"

#include <bit>
#include <cstring>

#include "core/byte_io.h"

namespace vx {

namespace {

// Each coordinate is stored as its 64-bit two's-complement pattern and ReadRect casts it back, so
// negative values such as the -999999999 of kEmptyLayerRect round-trip unchanged.
void WriteRect(std::span<uint8_t> out, std::size_t offset, const LayerRect& rect) {
    WriteU64(out, offset, static_cast<uint64_t>(rect.x1));
    WriteU64(out, offset + 8, static_cast<uint64_t>(rect.y1));
    WriteU64(out, offset + 16, static_cast<uint64_t>(rect.x2));
    WriteU64(out, offset + 24, static_cast<uint64_t>(rect.y2));
}

LayerRect ReadRect(std::span<const uint8_t> in, std::size_t offset) {
    return {static_cast<int64_t>(ReadU64(in, offset)),
            static_cast<int64_t>(ReadU64(in, offset + 8)),
            static_cast<int64_t>(ReadU64(in, offset + 16)),
            static_cast<int64_t>(ReadU64(in, offset + 24))};
}

// Signed 16-bit values go through the unsigned writer by bit pattern: an opacity of -1 is stored
// as 0xFFFF, and ReadI16 turns it back into -1.
void WriteI16(std::span<uint8_t> out, std::size_t offset, int16_t value) {
    WriteU16(out, offset, static_cast<uint16_t>(value));
}
int16_t ReadI16(std::span<const uint8_t> in, std::size_t offset) {
    return static_cast<int16_t>(ReadU16(in, offset));
}

} // namespace

void EncodeLayerRecord(const LayerRecord& r, std::span<uint8_t, kLayerRecordBytes> out) {
    // Zeroing first gives the gaps and the address slots at 76, 144 and 504 their stored 0, since
    // nothing below writes them. The gaps are 2..3, 128, 135..152, 154..155, 501..507 and
    // 510..511.
    std::memset(out.data(), 0, out.size());
    out[0] = r.screen_flag;
    out[1] = r.message_layer_flag;
    // change_count, width, height, level and colour are signed; the casts keep the bit pattern,
    // and DecodeLayerRecord casts each back to its signed type.
    WriteU32(out, 4, static_cast<uint32_t>(r.change_count));
    WriteRect(out, 8, r.presenter_rect);
    WriteRect(out, 40, r.dirty_rect);
    out[72] = r.dirty_flag;
    out[73] = r.full_change_flag;
    out[74] = r.composite_request;
    out[75] = r.drawn_flag;
    WriteU64(out, 80, static_cast<uint64_t>(r.reference_count));
    WriteU64(out, 88, static_cast<uint64_t>(r.user_value));
    WriteU64(out, 96, static_cast<uint64_t>(r.x));
    WriteU64(out, 104, static_cast<uint64_t>(r.y));
    WriteU32(out, 112, static_cast<uint32_t>(r.picture.width));
    WriteU32(out, 116, static_cast<uint32_t>(r.picture.height));
    WriteI16(out, 120, r.opacity);
    WriteI16(out, 122, r.mask_level);
    WriteI16(out, 124, r.mask_softness);
    out[126] = r.picture.alpha_mark ? 1 : 0;
    // blend_mode is int8_t. The byte keeps its pattern, so a value of -1 would be stored as 255
    // and read back as -1.
    out[127] = static_cast<uint8_t>(r.blend_mode);
    out[129] = r.visible;
    out[130] = r.pending_visible;
    out[131] = r.pending_visible_set;
    WriteI16(out, 132, r.pending_opacity);
    out[134] = r.pending_opacity_set;
    out[153] = r.filter_switch;
    WriteU32(out, 156, r.filter_value);
    out[160] = r.not_composited;
    // The 271 layout bytes are copied raw and fill offsets 161..431 exactly, ending where the
    // display parameters start at 432.
    std::memcpy(out.data() + 161, r.renderer_tile_layout.data(), r.renderer_tile_layout.size());
    for (std::size_t i = 0; i < 4; ++i) {
        WriteU64(out, 432 + 8 * i, static_cast<uint64_t>(r.display_parameters[i]));
    }
    WriteU64(out, 464, static_cast<uint64_t>(r.upload_offsets[0]));
    WriteU64(out, 472, static_cast<uint64_t>(r.upload_offsets[1]));
    for (std::size_t i = 0; i < 3; ++i) {
        // Floats are stored as their exact bit pattern through bit_cast, so each value comes back
        // bit for bit, with no rounding through integers.
        WriteU32(out, 480 + 4 * i, std::bit_cast<uint32_t>(r.stored_reals[i]));
    }
    WriteU32(out, 492, static_cast<uint32_t>(r.stored_level));
    WriteU32(out, 496, static_cast<uint32_t>(r.stored_colour));
    out[500] = r.stored_switch;
    WriteI16(out, 508, r.renderer_level);
    // 256 tiles of 4 bytes fill offsets 512..1535, the last 1024 bytes of the block.
    for (std::size_t i = 0; i < 256; ++i) {
        WriteU32(out, 512 + 4 * i, r.renderer_tiles[i]);
    }
}

// Only fields are assigned. picture.width and height are overwritten but picture.bytes is not, so
// the size may not match the bytes until the caller restores or reallocates the pixels.
void DecodeLayerRecord(std::span<const uint8_t, kLayerRecordBytes> in, LayerRecord& r) {
    r.screen_flag = in[0];
    r.message_layer_flag = in[1];
    r.change_count = static_cast<int32_t>(ReadU32(in, 4));
    r.presenter_rect = ReadRect(in, 8);
    r.dirty_rect = ReadRect(in, 40);
    r.dirty_flag = in[72];
    r.full_change_flag = in[73];
    r.composite_request = in[74];
    r.drawn_flag = in[75];
    r.reference_count = static_cast<int64_t>(ReadU64(in, 80));
    r.user_value = static_cast<int64_t>(ReadU64(in, 88));
    r.x = static_cast<int64_t>(ReadU64(in, 96));
    r.y = static_cast<int64_t>(ReadU64(in, 104));
    r.picture.width = static_cast<int32_t>(ReadU32(in, 112));
    r.picture.height = static_cast<int32_t>(ReadU32(in, 116));
    r.opacity = ReadI16(in, 120);
    r.mask_level = ReadI16(in, 122);
    r.mask_softness = ReadI16(in, 124);
    // Any nonzero byte reads as true, while EncodeLayerRecord writes only 0 or 1.
    r.picture.alpha_mark = in[126] != 0;
    r.blend_mode = static_cast<int8_t>(in[127]);
    r.visible = in[129];
    r.pending_visible = in[130];
    r.pending_visible_set = in[131];
    r.pending_opacity = ReadI16(in, 132);
    r.pending_opacity_set = in[134];
    r.filter_switch = in[153];
    r.filter_value = ReadU32(in, 156);
    r.not_composited = in[160];
    std::memcpy(r.renderer_tile_layout.data(), in.data() + 161, r.renderer_tile_layout.size());
    for (std::size_t i = 0; i < 4; ++i) {
        r.display_parameters[i] = static_cast<int64_t>(ReadU64(in, 432 + 8 * i));
    }
    r.upload_offsets[0] = static_cast<int64_t>(ReadU64(in, 464));
    r.upload_offsets[1] = static_cast<int64_t>(ReadU64(in, 472));
    for (std::size_t i = 0; i < 3; ++i) {
        r.stored_reals[i] = std::bit_cast<float>(ReadU32(in, 480 + 4 * i));
    }
    r.stored_level = static_cast<int32_t>(ReadU32(in, 492));
    r.stored_colour = static_cast<int32_t>(ReadU32(in, 496));
    r.stored_switch = in[500];
    r.renderer_level = ReadI16(in, 508);
    for (std::size_t i = 0; i < 256; ++i) {
        r.renderer_tiles[i] = ReadU32(in, 512 + 4 * i);
    }
}

} // namespace vx
