// Movie decoding with FFmpeg: demuxing, decoding, picture conversion and sound resampling.
#include "platform/ffmpeg/ffmpeg_movies.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vx::platform {

namespace {

// Largest output width or height ConvertVideoFrame accepts; a larger request gets IoFailure before
// any converter is set up, which also bounds its buffer (8192 × 8192 gives a stride of 32768 bytes
// and about 256 MiB).
constexpr int32_t kMaxPictureSide = 8192;
// Packets read ahead for one stream while the other is being decoded. A container that
// interleaves badly (or lies) drops its oldest packets beyond this rather than filling memory.
constexpr int64_t kMaxQueuedBytes = int64_t{64} << 20;
// Silence put before a sound stream that starts late is limited to this.
constexpr int64_t kMaxLeadInMs = 2000;

// Demuxers that open further files or addresses named inside the file: a movie file is outside
// input and may only ever read itself.
constexpr std::array<const char*, 6> kRefusedFormats = {
    "concat", "hls", "applehttp", "dash", "webm_dash_manifest", "tee",
};

// Lowers FFmpeg's process-wide log level to fatal messages only, and call_once makes it happen a
// single time even when several decoders open at once.
void QuietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// FFmpeg's marker for a missing time stamp, start time or duration; Open and MillisecondsOf
// compare against it before using any such value.
int64_t NoTimeStamp() {
    return AV_NOPTS_VALUE;
}

// One stream's decoding state: its decoder, the time base of its packets, and packets already read
// from the container but not yet sent to the decoder. An index of -1 means the stream was not
// opened, and ReadPacket then drops its packets. Receive sets flushed first and ended after it.
struct StreamDecoder {
    int index = -1;
    AVCodecContext* codec = nullptr;
    // Placeholder of milliseconds until OpenStream copies the stream's own time base.
    AVRational time_base{1, 1000};
    std::deque<AVPacket*> queue;
    int64_t queued_bytes = 0;
    bool flushed = false; // the end of the stream was sent to the decoder
    bool ended = false;   // the decoder gave its last frame
};

// Frees every queued packet and zeroes the byte count with them, so queue and count stay in
// agreement; the destructor calls it for both streams.
void FreeQueue(StreamDecoder& stream) {
    for (AVPacket* packet : stream.queue) {
        av_packet_free(&packet);
    }
    stream.queue.clear();
    stream.queued_bytes = 0;
}

// Video and sound are pulled independently through NextVideoFrame and NextAudio, but both share
// one demuxer, so packets of one stream read while the other is being fed wait in that stream's
// queue. Open must have succeeded before any other method is called.
class FfmpegDecoder final : public MovieDecoder {
public:
    FfmpegDecoder() = default;
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;
    ~FfmpegDecoder() override;

    bool Open(const std::string& host_path, int32_t audio_rate, std::string& error);

    const MovieStreamInfo& Info() const override { return m_info; }
    Status NextVideoFrame(int64_t& pts_ms) override;
    Status ConvertVideoFrame(int32_t width, int32_t height, std::vector<uint8_t>& bgra) override;
    Status NextAudio(std::vector<int16_t>& frames) override;

private:
    bool OpenStream(StreamDecoder& stream, AVMediaType type, std::string& error);
    bool ReadPacket();
    Status Receive(StreamDecoder& stream, AVFrame* frame);
    int64_t MillisecondsOf(const StreamDecoder& stream, const AVFrame& frame) const;
    bool PrepareResampler(const AVFrame& frame);
    void AppendResampled(const uint8_t** input, int32_t count, std::vector<int16_t>& frames);

    MovieStreamInfo m_info;
    AVFormatContext* m_format = nullptr;
    StreamDecoder m_video;
    StreamDecoder m_audio;
    AVFrame* m_video_frame = nullptr;
    AVFrame* m_audio_frame = nullptr;
    // True only after a successful NextVideoFrame and until the next call, so ConvertVideoFrame
    // never converts a released or failed frame.
    bool m_have_video_frame = false;
    // Set once the container yields no more packets; from then on Receive flushes a decoder whose
    // queue is empty instead of reading.
    bool m_file_ended = false;
    int64_t m_origin_ms = 0;     // the container's start time
    int64_t m_last_video_ms = 0; // for frames without a time stamp
    // 40 ms (25 frames per second) unless Open finds a usable frame rate.
    int64_t m_video_step_ms = 40;
    SwsContext* m_scaler = nullptr;
    std::vector<uint8_t> m_converted; // aligned rows with room for the converter's overrun
    SwrContext* m_resampler = nullptr;
    int32_t m_audio_rate = 0;
    // These three describe the input the current resampler was built for; PrepareResampler
    // rebuilds it when any of them changes.
    int m_in_rate = 0;
    int m_in_format = -1;
    AVChannelLayout m_in_layout{};
    bool m_lead_in_done = false;
    bool m_audio_done = false;
};

// Each free call accepts a member that is still null, so a decoder whose Open failed part-way is
// freed the same way. The format context is closed last.
FfmpegDecoder::~FfmpegDecoder() {
    FreeQueue(m_video);
    FreeQueue(m_audio);
    avcodec_free_context(&m_video.codec);
    avcodec_free_context(&m_audio.codec);
    av_frame_free(&m_video_frame);
    av_frame_free(&m_audio_frame);
    sws_freeContext(m_scaler);
    swr_free(&m_resampler);
    av_channel_layout_uninit(&m_in_layout);
    avformat_close_input(&m_format);
}

// Returns false leaving `error` untouched when the file has no such stream or only cover art;
// `error` is set only when a stream exists but cannot be decoded. The stream's index stays -1 on
// every failure.
bool FfmpegDecoder::OpenStream(StreamDecoder& stream, AVMediaType type, std::string& error) {
    const int index = av_find_best_stream(m_format, type, -1, -1, nullptr, 0);
    if (index < 0) {
        return false;
    }
    const AVStream* st = m_format->streams[index];
    if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
        return false; // cover art, not a moving picture
    }
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (codec == nullptr) {
        error = std::string("no decoder for ") + avcodec_get_name(st->codecpar->codec_id);
        return false;
    }
    stream.codec = avcodec_alloc_context3(codec);
    if (stream.codec == nullptr || avcodec_parameters_to_context(stream.codec, st->codecpar) < 0) {
        error = "cannot set up the decoder";
        return false;
    }
    // Tells the decoder the units of packet stamps, so the stamps on its frames are in the
    // stream's time base, which MillisecondsOf assumes.
    stream.codec->pkt_timebase = st->time_base;
    if (type == AVMEDIA_TYPE_VIDEO) {
        stream.codec->thread_count = 2;
    }
    if (avcodec_open2(stream.codec, codec, nullptr) < 0) {
        error = std::string("cannot open the decoder ") + codec->name;
        avcodec_free_context(&stream.codec);
        return false;
    }
    stream.index = index;
    stream.time_base = st->time_base;
    return true;
}

// The protocol whitelist and the "file:" prefix make FFmpeg read the path as a local file only,
// even when it contains a colon. A demuxer in kRefusedFormats is turned away after opening.
bool FfmpegDecoder::Open(const std::string& host_path, int32_t audio_rate, std::string& error) {
    QuietLibraries();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = "file:" + host_path;
    const int opened = avformat_open_input(&m_format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        error = "not a movie FFmpeg can open";
        return false;
    }
    for (const char* refused : kRefusedFormats) {
        if (std::strcmp(m_format->iformat->name, refused) == 0) {
            error = std::string("refused container ") + refused + " (it names other files)";
            return false;
        }
    }
    if (avformat_find_stream_info(m_format, nullptr) < 0) {
        error = "no stream information";
        return false;
    }
    m_info.has_video = OpenStream(m_video, AVMEDIA_TYPE_VIDEO, error);
    // A rate of zero or less means the caller wants no sound, so the sound stream is never opened
    // and NextAudio only returns NotFound.
    if (audio_rate > 0) {
        m_info.has_audio = OpenStream(m_audio, AVMEDIA_TYPE_AUDIO, error);
    }
    if (!m_info.has_video && !m_info.has_audio) {
        if (error.empty()) {
            error = "no video or sound stream";
        }
        return false;
    }
    // Either stream opening is enough; an error left by the other stream's attempt is dropped
    // here.
    error.clear();
    m_audio_rate = audio_rate;
    m_video_frame = av_frame_alloc();
    m_audio_frame = av_frame_alloc();
    if (m_video_frame == nullptr || m_audio_frame == nullptr) {
        error = "out of memory";
        return false;
    }
    if (m_info.has_video) {
        const AVStream* st = m_format->streams[m_video.index];
        m_info.width = st->codecpar->width;
        m_info.height = st->codecpar->height;
        const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            // Frame duration from the rate: 30000/1001 gives 1000 × 1001 / 30000 = 33 ms, kept
            // within 1 to 1000 ms.
            m_video_step_ms = std::clamp<int64_t>(int64_t{1000} * rate.den / rate.num, 1, 1000);
        }
    }
    if (m_format->duration != NoTimeStamp() && m_format->duration > 0) {
        // AV_TIME_BASE counts microseconds, so dividing by 1000 gives milliseconds: 12,345,678
        // becomes 12345 ms.
        m_info.duration_ms = m_format->duration / (AV_TIME_BASE / 1000);
    }
    if (m_format->start_time != NoTimeStamp()) {
        // Subtracted in MillisecondsOf, so a container that starts at 1.4 s reports its first
        // frames near 0.
        m_origin_ms = m_format->start_time / (AV_TIME_BASE / 1000);
    }
    return true;
}

// Returns false only when no packet could be read or allocated, which Receive takes as the end of
// the file. A packet of another stream, or of a stream already flushed, is dropped and still
// counts as progress.
bool FfmpegDecoder::ReadPacket() {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr) {
        return false;
    }
    if (av_read_frame(m_format, packet) < 0) {
        av_packet_free(&packet);
        return false;
    }
    StreamDecoder* stream = nullptr;
    if (packet->stream_index == m_video.index) {
        stream = &m_video;
    } else if (packet->stream_index == m_audio.index) {
        stream = &m_audio;
    }
    if (stream == nullptr || stream->index < 0 || stream->flushed) {
        av_packet_free(&packet);
        return true;
    }
    stream->queue.push_back(packet);
    stream->queued_bytes += packet->size;
    // Drops the oldest packets while over the cap, but always keeps the newest, so a single 70 MiB
    // packet still stays queued.
    while (stream->queued_bytes > kMaxQueuedBytes && stream->queue.size() > 1) {
        AVPacket* oldest = stream->queue.front();
        stream->queue.pop_front();
        stream->queued_bytes -= oldest->size;
        av_packet_free(&oldest);
    }
    return true;
}

// One frame from a stream's decoder, feeding it packets as it asks for them.
Status FfmpegDecoder::Receive(StreamDecoder& stream, AVFrame* frame) {
    // Each pass takes a ready frame if there is one; otherwise it feeds a queued packet, reads
    // more of the file (which may only fill the other stream's queue, hence the retry), or, once
    // both queue and file are exhausted, sends the end of the stream.
    for (;;) {
        const int received = avcodec_receive_frame(stream.codec, frame);
        if (received == 0) {
            return Status::Ok;
        }
        // After the end was sent, EAGAIN can only mean nothing is left. Both the end and a decoder
        // error mark the stream ended, so later calls stop at once.
        if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && stream.flushed)) {
            stream.ended = true;
            return Status::NotFound;
        }
        if (received != AVERROR(EAGAIN)) {
            stream.ended = true;
            return Status::Damaged;
        }
        if (stream.queue.empty() && !m_file_ended) {
            m_file_ended = !ReadPacket();
            continue;
        }
        if (stream.queue.empty()) {
            // A null packet puts the decoder in draining mode: its held frames still come out
            // before AVERROR_EOF.
            avcodec_send_packet(stream.codec, nullptr);
            stream.flushed = true;
            continue;
        }
        AVPacket* packet = stream.queue.front();
        stream.queue.pop_front();
        stream.queued_bytes -= packet->size;
        // A packet the decoder refuses is damaged: it is skipped, as players do.
        avcodec_send_packet(stream.codec, packet);
        av_packet_free(&packet);
    }
}

// Returns -1 when the frame has no stamp. Otherwise, a stamp of 90000 in a 1/90000 time base gives
// 1000 ms, less the container's origin.
int64_t FfmpegDecoder::MillisecondsOf(const StreamDecoder& stream, const AVFrame& frame) const {
    int64_t stamp = frame.best_effort_timestamp;
    if (stamp == NoTimeStamp()) {
        stamp = frame.pts;
    }
    if (stamp == NoTimeStamp()) {
        return -1;
    }
    const int64_t ms = av_rescale_q(stamp, stream.time_base, AVRational{1, 1000});
    // A lying container can give any number; keep the arithmetic far from overflowing.
    return std::clamp<int64_t>(ms - m_origin_ms, -(int64_t{1} << 40), int64_t{1} << 40);
}

// Any negative time, missing or real, is replaced by the previous time plus one frame step: after
// 1000 ms with a 40 ms step, the frame is given 1040.
Status FfmpegDecoder::NextVideoFrame(int64_t& pts_ms) {
    if (m_video.index < 0 || m_video.ended) {
        return Status::NotFound;
    }
    av_frame_unref(m_video_frame);
    m_have_video_frame = false;
    const Status got = Receive(m_video, m_video_frame);
    if (got != Status::Ok) {
        return got;
    }
    m_have_video_frame = true;
    int64_t ms = MillisecondsOf(m_video, *m_video_frame);
    if (ms < 0) {
        ms = m_last_video_ms + m_video_step_ms;
    }
    m_last_video_ms = ms;
    pts_ms = ms;
    return Status::Ok;
}

// Scales the held frame to width × height BGRA and writes tightly packed rows of width × 4 bytes
// into `bgra`. The cached context is reused while source size, format and target size stay the
// same.
Status FfmpegDecoder::ConvertVideoFrame(int32_t width, int32_t height, std::vector<uint8_t>& bgra) {
    if (!m_have_video_frame) {
        return Status::NotFound;
    }
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
        return Status::IoFailure;
    }
    const AVFrame& frame = *m_video_frame;
    if (frame.width <= 0 || frame.height <= 0 || frame.format < 0) {
        return Status::Damaged;
    }
    m_scaler = sws_getCachedContext(m_scaler, frame.width, frame.height,
                                    static_cast<AVPixelFormat>(frame.format), width, height,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (m_scaler == nullptr) {
        return Status::IoFailure;
    }
    // The converter may write a little past a row's end: its rows are padded and aligned.
    const int stride = (width * 4 + 63) / 64 * 64;
    m_converted.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) + 64);
    uint8_t* planes[4] = {m_converted.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    const int rows =
        sws_scale(m_scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
    // Fewer rows than asked means the conversion did not complete.
    if (rows != height) {
        return Status::IoFailure;
    }
    const auto row_bytes = static_cast<std::size_t>(width) * 4;
    bgra.resize(row_bytes * static_cast<std::size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(bgra.data() + row_bytes * static_cast<std::size_t>(y),
                    m_converted.data() +
                        static_cast<std::size_t>(stride) * static_cast<std::size_t>(y),
                    row_bytes);
    }
    return Status::Ok;
}

// A layout with no channel order is replaced by the default layout for its channel count. The
// resampler, always producing stereo 16-bit at m_audio_rate, is kept while rate, format and layout
// match, and rebuilt when a stream changes them mid-way.
bool FfmpegDecoder::PrepareResampler(const AVFrame& frame) {
    AVChannelLayout layout{};
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels <= 0) {
        if (frame.ch_layout.nb_channels <= 0) {
            return false;
        }
        av_channel_layout_default(&layout, frame.ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0) {
        return false;
    }
    if (m_resampler != nullptr && m_in_rate == frame.sample_rate && m_in_format == frame.format &&
        av_channel_layout_compare(&m_in_layout, &layout) == 0) {
        av_channel_layout_uninit(&layout);
        return true;
    }
    swr_free(&m_resampler);
    av_channel_layout_uninit(&m_in_layout);
    // The layout's contents move into m_in_layout, which is released at the next rebuild or in the
    // destructor.
    m_in_layout = layout;
    m_in_rate = frame.sample_rate;
    m_in_format = frame.format;
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    const int made = swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_S16, m_audio_rate,
                                         &m_in_layout, static_cast<AVSampleFormat>(frame.format),
                                         frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&stereo);
    if (made < 0 || m_resampler == nullptr || swr_init(m_resampler) < 0) {
        swr_free(&m_resampler);
        return false;
    }
    return true;
}

// Grows `frames` by the resampler's upper bound for `count` input frames (two samples each),
// converts, then shrinks to what was really produced. Called with no input, it drains what the
// resampler still holds.
void FfmpegDecoder::AppendResampled(const uint8_t** input, int32_t count,
                                    std::vector<int16_t>& frames) {
    if (m_resampler == nullptr) {
        return;
    }
    const int room = swr_get_out_samples(m_resampler, count);
    if (room <= 0) {
        return;
    }
    const std::size_t old = frames.size();
    frames.resize(old + static_cast<std::size_t>(room) * 2);
    uint8_t* out = reinterpret_cast<uint8_t*>(frames.data() + old);
    const int got = swr_convert(m_resampler, &out, room, input, count);
    frames.resize(old + static_cast<std::size_t>(std::max(got, 0)) * 2);
}

// Appends to `frames` rather than replacing them. Ok can come with nothing appended when a frame
// is unusable. At the end, samples drained from the resampler are returned with Ok once, and the
// next call gives NotFound.
Status FfmpegDecoder::NextAudio(std::vector<int16_t>& frames) {
    if (m_audio.index < 0 || m_audio_done) {
        return Status::NotFound;
    }
    av_frame_unref(m_audio_frame);
    const Status got = Receive(m_audio, m_audio_frame);
    if (got != Status::Ok) {
        m_audio_done = true;
        const std::size_t old = frames.size();
        AppendResampled(nullptr, 0, frames); // what the resampler still holds
        if (got == Status::NotFound) {
            return frames.size() > old ? Status::Ok : Status::NotFound;
        }
        return got;
    }
    const AVFrame& frame = *m_audio_frame;
    if (frame.sample_rate <= 0 || frame.nb_samples <= 0 || !PrepareResampler(frame)) {
        return Status::Ok; // nothing usable in this frame; the next call goes on
    }
    if (!m_lead_in_done) {
        m_lead_in_done = true;
        // Silence for a late first sound: a start at 500 ms at 48000 Hz adds 24000 frames, 48000
        // zero samples. Starts over 2000 ms get only 2000 ms, and a start at or before zero gets
        // none.
        const int64_t start_ms = std::min(MillisecondsOf(m_audio, frame), kMaxLeadInMs);
        if (start_ms > 0) {
            frames.resize(frames.size() +
                          static_cast<std::size_t>(start_ms * m_audio_rate / 1000) * 2);
        }
    }
    AppendResampled(const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples, frames);
    return Status::Ok;
}

} // namespace

// On failure the half-built decoder is freed here and `error` holds the reason.
std::unique_ptr<MovieDecoder> FfmpegMovies::Open(const std::string& host_path, int32_t audio_rate,
                                                 std::string& error) {
    auto decoder = std::make_unique<FfmpegDecoder>();
    if (!decoder->Open(host_path, audio_rate, error)) {
        return nullptr;
    }
    return decoder;
}

} // namespace vx::platform
