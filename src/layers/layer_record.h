// The property record of a layer, and its fixed 1536-byte stored form.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "layers/pixel_buffer.h"

namespace vx {

inline constexpr std::size_t kLayerRecordBytes = 1536;
inline constexpr std::size_t kLayerPathBytes = 261; // mask path and second path, with the 0

// Inclusive rectangle in picture pixels.
struct LayerRect {
    int64_t x1 = 0;
    int64_t y1 = 0;
    int64_t x2 = 0;
    int64_t y2 = 0;
    friend bool operator==(const LayerRect&, const LayerRect&) = default;
};

// The presenter rectangle after a present: nothing changed.
inline constexpr LayerRect kEmptyLayerRect{999999999, 999999999, -999999999, -999999999};

// One layer's properties. Several nodes may share a record; `reference_count` counts them.
// Fields are in the order of the stored block (see EncodeLayerRecord); defaults are those of
// a new record.
struct LayerRecord {
    uint8_t screen_flag = 0;        // the layer is a game window's root layer
    uint8_t message_layer_flag = 0; // the layer is the message layer
    int32_t change_count = 0;       // invalidations since the last present
    LayerRect presenter_rect{};     // picture area changed since the last present
    LayerRect dirty_rect{};         // area of this group's picture to recomposite
    uint8_t dirty_flag = 0;         // dirty_rect is valid
    uint8_t full_change_flag = 0;   // the whole picture changed (size or content)
    uint8_t composite_request = 0;  // something below changed; checked on screen layers
    uint8_t drawn_flag = 0;         // the compositor drew this layer into its parent
    std::string mask_path;          // layer path of the mask, at most 260 bytes; empty: none
    int64_t reference_count = 0;    // nodes using this record
    int64_t user_value = 0;         // kept for scripts
    int64_t x = 0;                  // left edge in the parent's picture
    int64_t y = 0;                  // top edge in the parent's picture
    // Width, height, alpha mark and the pixels. A record without pixels keeps its size here
    // with empty bytes.
    PixelBuffer picture{1, 1, false, {}};
    int16_t opacity = 256;     // 0..256, 256 opaque
    int16_t mask_level = 256;  // 0..256
    int16_t mask_softness = 0; // 256: hard threshold
    int8_t blend_mode = 0;     // 0..18, see BlendMode
    uint8_t visible = 1;
    uint8_t pending_visible = 0; // applied at the next frame when pending_visible_set
    uint8_t pending_visible_set = 0;
    int16_t pending_opacity = 0; // applied at the next frame when pending_opacity_set
    uint8_t pending_opacity_set = 0;
    uint8_t filter_switch = 0;
    uint32_t filter_value = 0;
    uint8_t not_composited = 0; // the software compositor leaves this layer out
    std::array<uint8_t, 271> renderer_tile_layout{}; // bytes 161..431, the GPU renderer's
    std::array<int64_t, 4> display_parameters{};     // hundredths, the GPU renderer's
    std::array<int64_t, 2> upload_offsets{};
    std::array<float, 3> stored_reals{};
    int32_t stored_level = 128;
    int32_t stored_colour = 8421504;
    uint8_t stored_switch = 0;
    std::string second_path; // at most 260 bytes, read by the filter command
    int16_t renderer_level = 0;
    std::array<uint32_t, 256> renderer_tiles{}; // texture names of the GPU renderer

    bool HasPixels() const { return !picture.bytes.empty(); }
};

// Writes the record as the 1536-byte little-endian block that save data stores:
//
//   offset  size  field                      offset  size  field
//   0       1     screen flag                132     2     pending opacity
//   1       1     message layer flag         134     1     pending opacity set
//   4       4     change count               144     4     pixels (address, stored as 0)
//   8       32    presenter rectangle        153     1     filter switch
//   40      32    dirty rectangle            156     4     filter value
//   72      1     dirty flag                 160     1     not-composited flag
//   73      1     full-change flag           161     271   renderer tile layout
//   74      1     composite request          432     32    display parameters
//   75      1     drawn flag                 464     16    upload offsets
//   76      4     mask path (address, 0)     480     12    stored reals
//   80      8     reference count            492     4     stored level
//   88      8     user value                 496     4     stored colour
//   96, 104 8, 8  x, y                       500     1     stored switch
//   112     4     width                      504     4     second path (address, 0)
//   116     4     height                     508     2     renderer level
//   120     2     opacity                    512     1024  renderer tiles
//   122     2     mask level
//   124     2     mask softness
//   126     1     alpha mark
//   127     1     blend mode
//   129     1     visible
//   130     1     pending visible
//   131     1     pending visible set
//
// Addresses mean nothing once stored and are written as 0; unlisted bytes are 0.
void EncodeLayerRecord(const LayerRecord& record, std::span<uint8_t, kLayerRecordBytes> out);

// Reads the fields back from a stored block. The pixels, the two paths and the picture bytes
// are left as they are: they are stored elsewhere or not at all.
void DecodeLayerRecord(std::span<const uint8_t, kLayerRecordBytes> block, LayerRecord& record);

} // namespace vx
