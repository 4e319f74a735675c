// Ogg Vorbis decoding from bytes held in memory, through libvorbisfile.
#include "platform/vorbis/memory_vorbis.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <vorbis/vorbisfile.h>

namespace vx::platform {

namespace {

// The read position over the file bytes; what the callbacks move.
struct MemorySource {
    // Not owned: the stream only reads these bytes, so they must outlive it.
    std::span<const uint8_t> bytes;
    // Kept within 0 .. size by the seek and read callbacks, which the unsigned remainder in
    // ReadCallback depends on.
    int64_t position = 0;
};

// Returns whole items only: size 4, count 5 with 10 bytes left copies 2 items (8 bytes) and leaves
// the last 2 bytes for a smaller request. A return of 0 tells libvorbisfile the data has ended.
size_t ReadCallback(void* out, size_t size, size_t count, void* source) {
    auto& s = *static_cast<MemorySource*>(source);
    if (size == 0) {
        return 0;
    }
    const auto left = static_cast<std::size_t>(static_cast<int64_t>(s.bytes.size()) - s.position);
    const std::size_t items = std::min(count, left / size);
    if (items == 0) {
        return 0; // also keeps an empty file's null data pointer away from memcpy
    }
    std::memcpy(out, s.bytes.data() + s.position, items * size);
    s.position += static_cast<int64_t>(items * size);
    return items;
}

int SeekCallback(void* source, ogg_int64_t offset, int whence) {
    auto& s = *static_cast<MemorySource*>(source);
    int64_t base = 0;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = s.position;
        break;
    case SEEK_END:
        base = static_cast<int64_t>(s.bytes.size());
        break;
    default:
        return -1;
    }
    // Seeking exactly to the end is allowed; a target before the start or past the end fails with
    // -1 and leaves the position unchanged.
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(s.bytes.size())) {
        return -1;
    }
    s.position = target;
    return 0;
}

// Nothing to close, since the stream does not own the bytes.
int CloseCallback(void*) {
    return 0;
}

long TellCallback(void* source) {
    return static_cast<long>(static_cast<MemorySource*>(source)->position);
}

class MemoryVorbisStream final : public VorbisStream {
public:
    explicit MemoryVorbisStream(std::span<const uint8_t> bytes) : m_source{bytes, 0} {}
    ~MemoryVorbisStream() override {
        // ov_clear runs only after a successful open, which m_open records.
        if (m_open) {
            ov_clear(&m_file);
        }
    }
    MemoryVorbisStream(const MemoryVorbisStream&) = delete;
    MemoryVorbisStream& operator=(const MemoryVorbisStream&) = delete;

    // The address of m_source is handed to libvorbisfile as the callbacks' data, so this object
    // must not move; it is non-copyable and lives behind a unique_ptr.
    bool OpenStream() {
        const ov_callbacks callbacks{ReadCallback, SeekCallback, CloseCallback, TellCallback};
        m_open = ov_open_callbacks(&m_source, &m_file, nullptr, 0, callbacks) == 0;
        return m_open;
    }
    bool Seekable() override { return ov_seekable(&m_file) != 0; }
    int32_t StreamCount() override { return static_cast<int32_t>(ov_streams(&m_file)); }
    bool Info(int32_t& channels, int32_t& rate) override {
        // -1 asks libvorbisfile for the current logical stream.
        const vorbis_info* info = ov_info(&m_file, -1);
        if (info == nullptr) {
            return false;
        }
        channels = info->channels;
        // The rate is a long; it is clamped to 0 .. INT32_MAX before narrowing.
        rate = static_cast<int32_t>(std::clamp<long>(info->rate, 0, 0x7fffffff));
        return true;
    }
    double TotalSeconds() override {
        const double seconds = ov_time_total(&m_file, -1);
        // ov_time_total reports failures, such as an unseekable stream, as negative values; those
        // become 0.
        return seconds > 0 ? seconds : 0.0;
    }
    int32_t SeekSeconds(double seconds) override { return ov_time_seek(&m_file, seconds); }
    int32_t SeekRaw(int64_t position) override { return ov_raw_seek(&m_file, position); }
    int64_t RawPosition() override { return ov_raw_tell(&m_file); }
    int32_t Read(uint8_t* out, int32_t bytes) override {
        int section = 0;
        // Asks for little-endian (0), 16-bit (2), signed (1) samples; the link number written to
        // section is not used.
        const long got = ov_read(&m_file, reinterpret_cast<char*>(out), bytes, 0, 2, 1, &section);
        // Two recoverable errors map to the engine's codes; other negative results pass through as
        // they are, and 0 means the stream has ended.
        if (got == OV_HOLE) {
            return kVorbisHole;
        }
        if (got == OV_EBADLINK) {
            return kVorbisBadLink;
        }
        return static_cast<int32_t>(got);
    }

private:
    MemorySource m_source;
    OggVorbis_File m_file{};
    bool m_open = false;
};

} // namespace

std::unique_ptr<VorbisStream> MemoryVorbisDecoder::Open(std::span<const uint8_t> bytes) const {
    auto stream = std::make_unique<MemoryVorbisStream>(bytes);
    // Bytes that libvorbisfile cannot open as Ogg Vorbis give nullptr; the unopened stream is then
    // destroyed without ov_clear.
    if (!stream->OpenStream()) {
        return nullptr;
    }
    return stream;
}

} // namespace vx::platform
