// The audio device the sound mixer feeds, and the Ogg Vorbis decoder the host provides.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/status.h"

namespace vx {

// What the device pulls samples from: the engine's mixer.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Fills `frames` frames of interleaved 16-bit stereo at the device rate. Called on the
    // device's own thread (live) or on the thread that advances the virtual clock (headless).
    virtual void Render(int16_t* out, int32_t frames) = 0;
};

// Decoder results that are not byte counts.
inline constexpr int32_t kVorbisHole = -90001;    // a hole in the data (a lost page)
inline constexpr int32_t kVorbisBadLink = -90002; // a bad link in a chained stream

// One Ogg Vorbis stream decoded from bytes held in memory. The bytes must outlive it.
class VorbisStream {
public:
    virtual ~VorbisStream() = default;
    virtual bool Seekable() = 0;
    // Number of logical streams (more than one: a chained file).
    virtual int32_t StreamCount() = 0;
    // Channels and sample rate of the first logical stream; false when unknown.
    virtual bool Info(int32_t& channels, int32_t& rate) = 0;
    virtual double TotalSeconds() = 0;
    // 0 on success.
    virtual int32_t SeekSeconds(double seconds) = 0;
    virtual int32_t SeekRaw(int64_t position) = 0;
    // The compressed byte position of the decoder.
    virtual int64_t RawPosition() = 0;
    // Decodes up to `bytes` bytes of 16-bit signed little-endian interleaved samples.
    // Returns the count written, 0 at the end, kVorbisHole, kVorbisBadLink, or the
    // decoder's own negative code.
    virtual int32_t Read(uint8_t* out, int32_t bytes) = 0;
};

class VorbisDecoder {
public:
    virtual ~VorbisDecoder() = default;
    // Opens the stream over `bytes` with memory callbacks (read, seek from start, current
    // position and end, tell, a close that does nothing). Null when it is not Ogg Vorbis.
    virtual std::unique_ptr<VorbisStream> Open(std::span<const uint8_t> bytes) const = 0;
};

// The audio device. Implemented by a backend; the Platform record points at it, or holds
// nullptr when the backend has none.
class AudioOut {
public:
    virtual ~AudioOut() = default;
    // Opens the device (stereo, 16 bits, 48 kHz unless the device prefers another rate).
    // Status::IoFailure when the host has no usable device; sound is then off.
    virtual Status Open() = 0;
    // Frames per second of the open device.
    virtual int32_t SampleRate() const = 0;
    // Starts pulling samples from `source`, which must stay alive until Close returns.
    virtual void Start(AudioSource& source) = 0;
    // Stops pulling and closes the device; `source` is not called again afterwards.
    virtual void Close() = 0;
    // True when time is virtual (headless): the device consumes samples only as the clock
    // advances, and the sound thread's passes run from the tick hook in step with it rather
    // than on a thread of their own, so that every run gives the same samples.
    virtual bool VirtualTime() const { return false; }
    // Headless only: called after each virtual millisecond with the new time.
    virtual void SetTickHook(std::function<void(uint32_t now_ms)> hook) { (void)hook; }
    // The host's Ogg Vorbis decoder, or null when there is none.
    virtual const VorbisDecoder* Vorbis() const = 0;
};

} // namespace vx
