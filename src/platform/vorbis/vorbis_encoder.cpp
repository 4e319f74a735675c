// Ogg Vorbis encoding through libvorbisenc.
#include "platform/vorbis/vorbis_encoder.h"

#include <vorbis/vorbisenc.h>

namespace vx::platform {

namespace {

// Writes the page as it appears in an Ogg file: its header bytes followed by its body bytes.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

std::vector<uint8_t> EncodeVorbis(std::span<const int16_t> samples, int32_t channels, int32_t rate,
                                  float quality, int32_t serial) {
    std::vector<uint8_t> out;
    // Rejecting zero or negative channels here also keeps the frame count below from dividing by
    // zero.
    if (channels < 1) {
        return out;
    }
    vorbis_info info;
    vorbis_info_init(&info);
    // On failure only the info has been set up, so only it is cleared, and the caller gets an
    // empty vector.
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    ogg_packet header;
    ogg_packet header_comment;
    ogg_packet header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    ogg_page page;
    // Flushing after the three header packets closes their pages, so the first audio packet starts
    // on a new page.
    while (ogg_stream_flush(&stream, &page) != 0) {
        AppendPage(out, page);
    }
    // Trailing samples that do not fill a whole frame are dropped: 5 samples in 2 channels give 2
    // frames.
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    constexpr std::size_t kPiece = 1024;
    for (std::size_t done = 0;; done += kPiece) {
        // Pieces of at most 1024 frames: 2500 frames go as 1024, 1024 and 452, and the next pass
        // gets 0, which ends the stream.
        const std::size_t count = done < frames ? std::min(kPiece, frames - done) : 0;
        if (count == 0) {
            vorbis_analysis_wrote(&dsp, 0); // end of stream
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (std::size_t i = 0; i < count; ++i) {
                for (int32_t c = 0; c < channels; ++c) {
                    // Deinterleaves channel c of frame done + i and scales it: -32768 becomes -1.0
                    // and 32767 just under 1.0.
                    buffer[c][i] = samples[(done + i) * static_cast<std::size_t>(channels) +
                                           static_cast<std::size_t>(c)] /
                                   32768.0f;
                }
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        }
        // Drains every block ready; pageout returns only full pages, and the rest waits for the
        // final flush.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(out, page);
                }
            }
        }
        // Leaving only after the end-of-stream pass lets the loop above drain the last blocks.
        if (count == 0) {
            break;
        }
    }
    while (ogg_stream_flush(&stream, &page) != 0) {
        AppendPage(out, page);
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

} // namespace vx::platform
