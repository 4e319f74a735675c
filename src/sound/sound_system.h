// The sound system: sound tree, request queue, channels and the sound thread.
//
// Sounds are named objects in a tree like layers: groups scale the volume of what they
// hold, leaves play one WAV or Ogg Vorbis file each. Every leaf streams: a two-second ring
// of the mixer is refilled half by half from the file held in memory.
//
// Threads: the script side (main thread or script thread) creates and releases objects,
// posts requests and reads fields for queries; the sound thread alone runs request handlers
// and touches mixer buffers. The engine lock (Engine::state.lock) guards the queue and every
// SoundChannel field both sides use; the sound thread holds it for a whole pass. In headless
// runs the passes run in step with the virtual clock instead of on a thread of their own.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/error_code.h"
#include "layers/named_tree.h"
#include "platform/audio_out.h"
#include "sound/sound_mixer.h"
#include "sound/wav_reader.h"

namespace vx {

struct Engine;

// Short names the sound code uses for its error numbers.
inline constexpr ErrorCode kSoundGroupWithFile = ErrorCode::SoundGroupWithFile;
inline constexpr ErrorCode kSoundQueueFull = ErrorCode::SoundQueueFull;

inline constexpr int32_t kSoundQueueSlots = 1024;
inline constexpr int64_t kKeepAliveOrderKey = 999999999;
inline constexpr int32_t kSoundChunkBytes = 4096; // decoding piece and carry size

enum class SoundFormat : uint8_t {
    None = 0,
    Ogg = 1,
    Wav = 2,
};

enum class SoundState : uint8_t {
    Idle = 0,
    Loaded = 1,
    Ramping = 2, // playing with a volume ramp running
    Playing = 3,
    FadingOut = 4, // fading out to stop
};

// Request opcodes; the value's meaning is given per opcode.
enum class SoundOp : uint8_t {
    Load = 1,          // load the slot's file into the object
    Play = 2,          // play, ramping the volume up from 0; value: ramp time in ms
    Pause = 3,         // value 1 pause, 0 resume, with all descendants
    FadeOut = 4,       // fade out and stop; value: ramp time in ms
    SetVolume = 5,     // at once; value 0..256
    SetRampTarget = 6, // for the next play; value 0..256
    SetPassesLeft = 7, // value: count
    SetEnd = 8,        // value: ms
    SetStart = 9,      // value: ms
    SetLoopBack = 10,  // value: ms
    SetPan = 11,       // value 0..512
    SetFrequency = 12, // value 0..512
    Nothing = 13,      // completes at once
    Unload = 14,       // stop and unload
};

// One object of the sound tree, group or leaf; the node's payload.
struct SoundChannel final : NodePayload {
    std::string file_name; // resolved name of the loaded file; empty when none
    SoundFormat format = SoundFormat::None;
    uint8_t audible = 1; // 1 audible; any other value silences the object and its descendants
    SoundState state = SoundState::Idle;
    uint8_t paused = 0;       // set by a pause request; pauses the descendants too
    int32_t plays = 0;        // passes after which playback stops; 0 endless
    int32_t passes_done = 0;  // since the play began
    int32_t passes_left = 0;  // decoder side: 0 endless, 1 the current pass is the last
    int64_t played_bytes = 0; // since the play or the last loop-back, from the stream start
    int64_t length_ms = 0;
    int32_t start_ms = 0;     // negative: that much silence first
    int32_t loop_back_ms = 0; // where a further pass starts
    uint32_t pause_time = 0;  // time stamp of the last pause; 0 while not paused
    int32_t end_ms = 0;       // playback wraps or stops here
    int32_t pan = 256;        // 0 left .. 256 centre .. 512 right
    int32_t frequency = 256;  // 0 .. 512, 256 the file's own rate
    int32_t volume = 256;     // 0 .. 256
    int32_t ramp_start = 0;   // volume ramp values
    int32_t ramp_target = 256;
    int32_t previous_target = 256;
    int32_t ramp_time_ms = 0;
    int32_t ramp_slope = 0; // volume change per ms, times 1024
    uint32_t ramp_start_time = 0;
    uint32_t ramp_end_time = 0;
    std::vector<uint8_t> file_bytes; // the whole file, while loaded
    // The file kept while the object is idle with a file name, so that a later play loads
    // it again without the sound thread touching the file loader.
    std::vector<uint8_t> kept_file;
    int64_t read_position = 0;
    std::vector<uint8_t> staging; // half a ring plus 4096 bytes
    std::vector<uint8_t> carry;   // 4096 bytes: decoded bytes beyond the last half
    int32_t carry_count = 0;
    int32_t fill_offset = 0; // which half is filled next: 0 or half
    int32_t fill_phase = 1;  // 1 or 2
    uint32_t last_cursor = 0;
    int64_t stream_position = 0;  // bytes of PCM produced since the stream start
    int64_t source_position = 0;  // Ogg: raw byte position; WAV: offset into the data chunk
    int64_t pending_silence = 0;  // bytes of silence still to be written before data
    int64_t bytes_per_second = 0; // block alignment x rate; also the size of half a ring
    int32_t buffer = 0;           // mixer buffer id, 0 for none
    uint32_t wav_data_offset = 0; // the data chunk inside the file bytes
    uint32_t wav_data_size = 0;
    int32_t buffer_size = 0;               // two seconds of PCM
    PcmFormat pcm;                         // the stream's format as the mixer plays it
    std::unique_ptr<VorbisStream> decoder; // Ogg: open while the object streams
};

struct SoundRequest {
    NamedNode* node = nullptr; // none: completed without a handler
    SoundOp op = SoundOp::Nothing;
    std::string name;                // file name for Load
    std::vector<uint8_t> file_bytes; // Load: the file, read by the script side
    int32_t value = 0;
    bool done = true;
};

struct SoundSystem {
    SoundSystem() = default;
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;
    // Ends a thread or tick hook that shutdown did not stop (tests that skip it).
    ~SoundSystem();

    NamedNode root;       // the tree's unnamed root; "S0" and "ROOT" are its children
    bool enabled = false; // configured on and the device opened
    bool all_paused = false;
    std::atomic<bool> quit{false};   // set when the engine ends or a sound error stopped it
    std::atomic<bool> failed{false}; // a sound error ended the sound thread
    std::atomic<int32_t> failure{0}; // its number, without the sign
    // The request ring: pending slots lie from read_index up to write_index.
    std::array<SoundRequest, kSoundQueueSlots> queue;
    int32_t write_index = 0;   // advanced by posting threads
    int32_t read_index = 0;    // advanced by the sound thread only
    uint32_t last_pass_ms = 0; // time of the previous pass (ramps of paused objects wait)
    uint32_t next_pass_ms = 0; // headless: virtual time of the next pass
    // A request was posted since the last pass: the sound thread (live) or the next virtual
    // millisecond (headless) runs a pass at once instead of waiting out the cadence.
    bool woken = false;
    bool ramps_running = false;        // the last pass stepped a ramp that has not ended
    std::condition_variable wake;      // with Engine::state.lock
    std::unique_ptr<SoundMixer> mixer; // exists while the device is open
    AudioOut* device = nullptr;        // the open device, fed by `mixer`
    AudioOut* ticking = nullptr;       // headless: the device whose clock runs the passes
    std::thread thread;
    bool thread_ended = false; // the pass loop has finished (headless: cleaned up)
};

// Start-up: the tree with "S0" (node trees step); the device (sound probe); the queue, the
// thread and the keep-alive sound (init sound). False from StartSoundSystem when the
// keep-alive object cannot be made.
void BuildSoundTree(Engine& engine);
void ProbeSoundDevice(Engine& engine);
[[nodiscard]] bool StartSoundSystem(Engine& engine);
// Shutdown: ends the sound thread and waits for it; then closes the device.
void StopSoundThread(Engine& engine);
void ReleaseSoundDevice(Engine& engine);

// Posts a request; returns its slot, or -1 when the queue is full (110200 reported).
int32_t PostSoundRequest(Engine& engine, NamedNode* node, SoundOp op, int32_t value,
                         std::string name = {}, std::vector<uint8_t> file_bytes = {});
// Polls the slot's done flag every millisecond; also ends when the sound thread has ended.
void WaitSoundRequest(Engine& engine, int32_t slot);
// Stops, unloads and frees an object; a group's descendants go first, depth first.
void ReleaseSoundObject(Engine& engine, NamedNode& node);

// The object's channel, or null for a node without one (the tree root).
SoundChannel* ChannelOf(const NamedNode& node);
// Volume through the tree: the object's volume when audible, times its parent's, / 256.
int32_t EffectiveVolume(const NamedNode& node);
// The mixer attenuation of a volume, in hundredths of a decibel (-10000 .. 0).
int32_t AttenuationOf(int32_t volume);
// The mixer pan of a pan value 0 .. 512 (outside: centre).
int32_t MixerPanOf(int32_t pan);
// The playing rate of a frequency value 0 .. 512 (outside: the file's rate).
int32_t RateOf(int32_t rate, int32_t frequency);

// What the preparation of an Ogg Vorbis object reads from the stream.
struct OggStreamInfo {
    int32_t channels = 0;
    int32_t rate = 0;
    int64_t length_ms = 0; // total time, truncated
};
inline constexpr int32_t kMaxSoundRate = 384000;
// Opens the stream over `bytes`, checks it and closes it again: 0, or -1030 (not Ogg
// Vorbis), -1040 (not seekable), -1045 (chained), -1050 (no usable stream information).
int32_t InspectOgg(const VorbisDecoder* decoder, std::span<const uint8_t> bytes,
                   OggStreamInfo& info);

// One pass of the sound thread (the engine lock is taken inside). Headless runs call it
// from the clock; tests may call it directly.
void RunSoundPass(Engine& engine);

// The messages of the failures that end the sound thread (UTF-8, "%d" for the number).
const char* SoundFailureText(int32_t code);

} // namespace vx
