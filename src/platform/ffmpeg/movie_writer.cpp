// Movie encoding with FFmpeg, for tools and tests that make movie files.
#include "platform/ffmpeg/movie_writer.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vx::platform {

namespace {

// Everything one encoding run holds; freed in one place whatever fails.
struct Encoding {
    // The streams belong to this context and are freed with it, so video_stream and audio_stream
    // are never freed on their own.
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    // Set only after avio_open succeeds, so the destructor closes only an output it opened;
    // formats flagged AVFMT_NOFILE never open one.
    bool file_open = false;

    Encoding() = default;
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;
    ~Encoding() {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_frame_free(&frame);
        av_packet_free(&packet);
        sws_freeContext(scaler);
        swr_free(&resampler);
        if (format != nullptr) {
            if (file_open) {
                avio_closep(&format->pb);
            }
            avformat_free_context(format);
        }
    }
};

// Sends one frame (null: the end) and writes every packet that comes out.
bool Encode(Encoding& e, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0) {
        return false;
    }
    // Drains every packet the frame produced: EAGAIN (more input needed) and AVERROR_EOF (end
    // after a null frame) both mean success.
    for (;;) {
        const int got = avcodec_receive_packet(codec, e.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
            return true;
        }
        if (got < 0) {
            return false;
        }
        // Packets carry the codec's time base (1/fps or 1/rate); the muxer may have chosen another
        // stream time base when writing the header.
        av_packet_rescale_ts(e.packet, codec->time_base, stream->time_base);
        e.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(e.format, e.packet) < 0) {
            return false;
        }
    }
}

// Returns an empty string on success, otherwise the reason. The options string takes the form
// key=value:key=value.
std::string OpenVideo(Encoding& e, const MovieWriterSpec& spec) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.video_codec.c_str());
    if (codec == nullptr) {
        return "no encoder " + spec.video_codec;
    }
    e.video_stream = avformat_new_stream(e.format, nullptr);
    e.video = avcodec_alloc_context3(codec);
    if (e.video_stream == nullptr || e.video == nullptr) {
        return "out of memory";
    }
    AVCodecContext& c = *e.video;
    c.width = spec.width;
    c.height = spec.height;
    c.time_base = AVRational{1, spec.frames_per_second};
    c.framerate = AVRational{spec.frames_per_second, 1};
    c.gop_size = 12;
    c.max_b_frames = 0;
    c.bit_rate = spec.video_bit_rate;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    // Containers that want codec setup data in their header get it from the encoder this way.
    if ((e.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    if (!spec.video_options.empty() &&
        av_dict_parse_string(&options, spec.video_options.c_str(), "=", ":", 0) < 0) {
        av_dict_free(&options);
        return "bad encoder options " + spec.video_options;
    }
    const int opened = avcodec_open2(&c, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        return "cannot open encoder " + spec.video_codec;
    }
    if (avcodec_parameters_from_context(e.video_stream->codecpar, &c) < 0) {
        return "cannot describe the video stream";
    }
    e.video_stream->time_base = c.time_base;
    // Same size in and out: the converter only turns the painter's BGRA into the encoder's pixel
    // format.
    e.scaler = sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGRA, spec.width, spec.height,
                              c.pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    return e.scaler != nullptr ? "" : "no picture converter";
}

std::string OpenAudio(Encoding& e, const MovieWriterSpec& spec) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.audio_codec.c_str());
    if (codec == nullptr) {
        return "no encoder " + spec.audio_codec;
    }
    e.audio_stream = avformat_new_stream(e.format, nullptr);
    e.audio = avcodec_alloc_context3(codec);
    if (e.audio_stream == nullptr || e.audio == nullptr) {
        return "out of memory";
    }
    AVCodecContext& c = *e.audio;
    // The encoder's first supported sample format, or 16-bit when it lists none.
    c.sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    c.sample_rate = spec.audio_rate;
    av_channel_layout_default(&c.ch_layout, 2);
    c.bit_rate = spec.audio_bit_rate;
    c.time_base = AVRational{1, spec.audio_rate};
    if ((e.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (avcodec_open2(&c, codec, nullptr) < 0) {
        return "cannot open encoder " + spec.audio_codec;
    }
    if (avcodec_parameters_from_context(e.audio_stream->codecpar, &c) < 0) {
        return "cannot describe the sound stream";
    }
    e.audio_stream->time_base = c.time_base;
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    // Same rate in and out, so the resampler only changes interleaved 16-bit stereo into the
    // encoder's sample format.
    const int made = swr_alloc_set_opts2(&e.resampler, &c.ch_layout, c.sample_fmt, c.sample_rate,
                                         &stereo, AV_SAMPLE_FMT_S16, spec.audio_rate, 0, nullptr);
    av_channel_layout_uninit(&stereo);
    if (made < 0 || swr_init(e.resampler) < 0) {
        return "no sound converter";
    }
    return "";
}

// The painter gets a zero-filled width × height × 4 buffer and the frame index; the index becomes
// the time stamp in units of 1/fps.
bool WriteVideoFrame(Encoding& e, const MovieWriterSpec& spec, const MovieFramePainter& painter,
                     int32_t index, std::vector<uint8_t>& bgra) {
    bgra.assign(static_cast<std::size_t>(spec.width) * static_cast<std::size_t>(spec.height) * 4,
                0);
    painter(index, bgra);
    AVFrame& f = *e.frame;
    av_frame_unref(&f);
    f.format = e.video->pix_fmt;
    f.width = spec.width;
    f.height = spec.height;
    if (av_frame_get_buffer(&f, 0) < 0) {
        return false;
    }
    const uint8_t* source[4] = {bgra.data(), nullptr, nullptr, nullptr};
    const int source_stride[4] = {spec.width * 4, 0, 0, 0};
    sws_scale(e.scaler, source, source_stride, 0, spec.height, f.data, f.linesize);
    f.pts = index;
    return Encode(e, e.video, e.video_stream, &f);
}

// Takes `count` frames starting at frame `first`; positions past the end of `sound` stay silent,
// so with 1000 frames of sound, a piece starting at 1024 is all zeros.
bool WriteAudioFrame(Encoding& e, const std::vector<int16_t>& sound, int64_t first, int32_t count) {
    std::vector<int16_t> piece(static_cast<std::size_t>(count) * 2, 0);
    for (int32_t i = 0; i < count * 2; ++i) {
        const auto at = static_cast<std::size_t>(first * 2 + i);
        if (at < sound.size()) {
            piece[static_cast<std::size_t>(i)] = sound[at];
        }
    }
    AVFrame& f = *e.frame;
    av_frame_unref(&f);
    f.format = e.audio->sample_fmt;
    f.sample_rate = e.audio->sample_rate;
    f.nb_samples = count;
    if (av_channel_layout_copy(&f.ch_layout, &e.audio->ch_layout) < 0 ||
        av_frame_get_buffer(&f, 0) < 0) {
        return false;
    }
    const uint8_t* input[1] = {reinterpret_cast<const uint8_t*>(piece.data())};
    if (swr_convert(e.resampler, f.data, count, input, count) < 0) {
        return false;
    }
    // The time stamp counts samples, since the sound time base is 1/rate.
    f.pts = first;
    return Encode(e, e.audio, e.audio_stream, &f);
}

} // namespace

bool HasMovieEncoder(const std::string& name) {
    return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

// Returns an empty string on success, otherwise the reason; at every early return the Encoding
// destructor frees whatever was built.
std::string WriteMovie(const std::string& path, const MovieWriterSpec& spec,
                       const MovieFramePainter& painter, const std::vector<int16_t>& sound) {
    if (spec.width <= 0 || spec.height <= 0 || spec.frames_per_second <= 0 ||
        spec.frame_count < 0 || spec.audio_rate <= 0) {
        return "bad movie specification";
    }
    av_log_set_level(AV_LOG_FATAL); // not the muxer's advice on buffer sizes for discs
    Encoding e;
    if (avformat_alloc_output_context2(&e.format, nullptr, spec.container.c_str(), path.c_str()) <
            0 ||
        e.format == nullptr) {
        return "no muxer " + spec.container;
    }
    const bool with_video = !spec.video_codec.empty();
    const bool with_audio = !spec.audio_codec.empty();
    if (with_video) {
        if (std::string why = OpenVideo(e, spec); !why.empty()) {
            return why;
        }
    }
    if (with_audio) {
        if (std::string why = OpenAudio(e, spec); !why.empty()) {
            return why;
        }
    }
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (e.frame == nullptr || e.packet == nullptr) {
        return "out of memory";
    }
    if ((e.format->oformat->flags & AVFMT_NOFILE) == 0) {
        if (avio_open(&e.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
            return "cannot write " + path;
        }
        e.file_open = true;
    }
    if (avformat_write_header(e.format, nullptr) < 0) {
        return "cannot write the header";
    }
    // Sound long enough to cover the video: 50 frames at 25 fps and 48000 Hz gives 96000 samples.
    const int64_t total_samples =
        int64_t{spec.frame_count} * spec.audio_rate / spec.frames_per_second;
    // Encoders with a fixed frame size must get exactly that many samples; 1024 is used when the
    // encoder accepts any size.
    const int32_t audio_step = with_audio && e.audio->frame_size > 0 ? e.audio->frame_size : 1024;
    // A stream that is absent starts already finished, so the loop runs on the other alone.
    int32_t video_index = with_video ? 0 : spec.frame_count;
    int64_t audio_position = with_audio ? 0 : total_samples;
    std::vector<uint8_t> bgra;
    while (video_index < spec.frame_count || audio_position < total_samples) {
        // Writes whichever stream is behind in time. At 25 fps, 48000 Hz and 1024-sample steps:
        // video 0, then sound at 0 and 21.3 ms, then video 1 at 40 ms before sound at 42.7 ms.
        const bool video_next = video_index < spec.frame_count &&
                                (audio_position >= total_samples ||
                                 av_compare_ts(video_index, e.video->time_base, audio_position,
                                               e.audio->time_base) <= 0);
        if (video_next) {
            if (!WriteVideoFrame(e, spec, painter, video_index++, bgra)) {
                return "video encoding failed";
            }
        } else {
            if (!WriteAudioFrame(e, sound, audio_position, audio_step)) {
                return "sound encoding failed";
            }
            audio_position += audio_step;
        }
    }
    // A null frame makes each encoder release its held packets before the trailer is written.
    if ((with_video && !Encode(e, e.video, e.video_stream, nullptr)) ||
        (with_audio && !Encode(e, e.audio, e.audio_stream, nullptr))) {
        return "flushing the encoders failed";
    }
    if (av_write_trailer(e.format) < 0) {
        return "cannot write the trailer";
    }
    return "";
}

} // namespace vx::platform
