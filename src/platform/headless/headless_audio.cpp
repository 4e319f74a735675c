// The headless audio device.
#include "platform/headless/headless_audio.h"

#include <algorithm>
#include <array>

namespace vx::platform::headless {

namespace {

// Frames rendered per AdvanceMs call, e.g. 48 at 48 kHz.
constexpr int32_t kFramesPerMs = HeadlessAudio::kRate / 1000;
constexpr uint32_t kHeaderBytes = 44;

// Writes least significant byte first, as WAV header fields require.
void PutU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The 44-byte header of a 48 kHz, 16-bit stereo PCM file holding `frames` frames.
std::array<uint8_t, kHeaderBytes> WavHeader(uint64_t frames) {
    // Four bytes per frame (two 16-bit channels). The data size is capped so the RIFF size, data +
    // 36, still fits 32 bits. For example, 48000 frames give 192000 data bytes and a RIFF size of
    // 192036.
    const uint64_t data = std::min<uint64_t>(frames * 4, 0xffffffffu - kHeaderBytes);
    std::array<uint8_t, kHeaderBytes> h{'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                        'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   2,   0};
    PutU32(h.data() + 4, static_cast<uint32_t>(data + kHeaderBytes - 8));
    PutU32(h.data() + 24, HeadlessAudio::kRate);
    PutU32(h.data() + 28, HeadlessAudio::kRate * 4);
    h[32] = 4;  // block alignment
    h[34] = 16; // bits per sample
    h[36] = 'd';
    h[37] = 'a';
    h[38] = 't';
    h[39] = 'a';
    PutU32(h.data() + 40, static_cast<uint32_t>(data));
    return h;
}

} // namespace

HeadlessAudio::~HeadlessAudio() {
    std::lock_guard guard(m_lock);
    if (m_file != nullptr) {
        // Finalises the header so the file's sizes match all written frames.
        FlushFile();
        std::fclose(m_file);
    }
}

Status HeadlessAudio::Open() {
    // Lets a caller make opening fail with IoFailure.
    return refuse_open ? Status::IoFailure : Status::Ok;
}

void HeadlessAudio::Start(AudioSource& source) {
    std::lock_guard guard(m_lock);
    m_source = &source;
}

void HeadlessAudio::Close() {
    std::lock_guard guard(m_lock);
    m_source = nullptr;
    if (m_file != nullptr) {
        // Only the header is brought up to date; the file stays open and receives later frames.
        FlushFile();
    }
}

void HeadlessAudio::SetTickHook(std::function<void(uint32_t now_ms)> hook) {
    std::lock_guard guard(m_lock);
    m_hook = std::move(hook);
}

bool HeadlessAudio::SetOutputFile(const std::string& path) {
    std::lock_guard guard(m_lock);
    m_file = std::fopen(path.c_str(), "wb");
    if (m_file == nullptr) {
        return false;
    }
    m_file_frames = 0;
    m_flushed_frames = 0;
    // A header for zero frames is written immediately, so the file is a valid WAV from the start.
    FlushFile();
    return true;
}

// Rewrites the header for the frames written so far, so that the file is whole even when
// the process ends without closing it.
void HeadlessAudio::FlushFile() {
    const auto header = WavHeader(m_file_frames);
    // The header is rewritten in place, then the position returns to the end so later samples
    // append. Callers hold m_lock.
    std::fseek(m_file, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), m_file);
    std::fseek(m_file, 0, SEEK_END);
    std::fflush(m_file);
    m_flushed_frames = m_file_frames;
}

void HeadlessAudio::AdvanceMs(uint32_t now_ms) {
    std::function<void(uint32_t)> hook;
    {
        std::lock_guard guard(m_lock);
        // Zero-filled, so without a source the millisecond is silence.
        std::array<int16_t, 2 * kFramesPerMs> frames{};
        if (m_source != nullptr) {
            m_source->Render(frames.data(), kFramesPerMs);
        }
        if (keep_samples) {
            samples.insert(samples.end(), frames.begin(), frames.end());
        }
        if (m_file != nullptr) {
            // Little-endian hosts write the samples as they are.
            std::fwrite(frames.data(), sizeof(int16_t), frames.size(), m_file);
            m_file_frames += kFramesPerMs;
            // The header is refreshed about once per second of audio, i.e. every kRate frames.
            if (m_file_frames - m_flushed_frames >= uint64_t{kRate}) {
                FlushFile();
            }
        }
        // The hook is copied under the lock and called after it is released, so the hook may call
        // this device's locking methods.
        hook = m_hook;
    }
    if (hook) {
        hook(now_ms);
    }
}

} // namespace vx::platform::headless
