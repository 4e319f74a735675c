// The sound thread: request handlers, streaming, ramps, pass counting and focus handling.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/engine.h"
#include "sound/sound_system.h"

namespace vx {

namespace {

// Handler results: 0 leaves the request pending, 1 completes it, negative is fatal.
constexpr int32_t kPending = 0;
constexpr int32_t kDone = 1;

// Milliseconds on a 32-bit counter. Differences taken by unsigned subtraction stay right across a
// wrap.
uint32_t Now(Engine& engine) {
    return engine.platform.clock.NowMs();
}

SoundMixer& Mixer(Engine& engine) {
    return *engine.sound->mixer;
}

bool IsPlayingState(SoundState state) {
    return state == SoundState::Ramping || state == SoundState::Playing ||
           state == SoundState::FadingOut;
}

// Calls `visit` for the node and every descendant, depth first.
template <typename Visit>
void ForSubtree(NamedNode& node, Visit&& visit) {
    // Visits a node before its children, recursing as deep as the tree goes.
    visit(node);
    for (NamedNode* child = node.first_child; child != nullptr; child = child->next) {
        ForSubtree(*child, visit);
    }
}

// Visits every node of the tree below the root; stops at the first negative result.
template <typename Visit>
int32_t ForEachObject(NamedNode& root, Visit&& visit) {
    // The root itself is never visited, and only nodes that carry a channel reach visit. The
    // children of a node without a channel are still walked. A negative result ends both the
    // recursion and the outer loop.
    for (NamedNode* child = root.first_child; child != nullptr; child = child->next) {
        int32_t result = 0;
        auto walk = [&](auto& self, NamedNode& node) -> void {
            if (result < 0) {
                return;
            }
            if (SoundChannel* channel = ChannelOf(node)) {
                result = visit(node, *channel);
            }
            for (NamedNode* c = node.first_child; c != nullptr && result >= 0; c = c->next) {
                self(self, *c);
            }
        };
        walk(walk, *child);
        if (result < 0) {
            return result;
        }
    }
    return 0;
}

// --- Mixer settings ---------------------------------------------------------------------

void Silence(Engine& engine, SoundChannel& channel) {
    // Silences through attenuation, and only when a mixer buffer exists.
    if (channel.buffer != 0) {
        Mixer(engine).SetAttenuation(channel.buffer, kSilentAttenuation);
    }
}

// The top of the tree counts as full scale, 256.
int32_t ParentVolume(const NamedNode& node) {
    return node.parent != nullptr ? EffectiveVolume(*node.parent) : 256;
}

// Applies volume `v` of `node` to the mixer: a leaf directly, a group through every leaf
// below it with the leaf's own volume.
void ApplyVolume(Engine& engine, NamedNode& node, int32_t v) {
    SoundChannel* channel = ChannelOf(node);
    if (channel == nullptr) {
        return;
    }
    if (!node.group) {
        if (channel->buffer != 0) {
            // A leaf that is not audible plays at 0. Otherwise its volume is scaled by the
            // parent's effective volume out of 256: for example, v 200 under a parent at 128 gives
            // AttenuationOf(100). A group's own v is not applied here; it reaches the leaves
            // through ParentVolume.
            const int64_t own = channel->audible == 1 ? v : 0;
            Mixer(engine).SetAttenuation(channel->buffer, AttenuationOf(static_cast<int32_t>(
                                                              own * ParentVolume(node) / 256)));
        }
        return;
    }
    for (NamedNode* child = node.first_child; child != nullptr; child = child->next) {
        if (const SoundChannel* leaf = ChannelOf(*child)) {
            ApplyVolume(engine, *child, leaf->volume);
        }
    }
}

void ApplyPan(Engine& engine, SoundChannel& channel) {
    if (channel.buffer != 0) {
        Mixer(engine).SetPan(channel.buffer, MixerPanOf(channel.pan));
    }
}

void ApplyFrequency(Engine& engine, SoundChannel& channel) {
    if (channel.buffer != 0) {
        Mixer(engine).SetFrequency(channel.buffer, RateOf(channel.pcm.rate, channel.frequency));
    }
}

// Drops the mixer buffer, the staging and carry buffers and the decoder.
void ReleaseBuffers(Engine& engine, SoundChannel& channel) {
    // A buffer id of 0 means no mixer buffer, so this is safe to call twice. The decoder goes too,
    // which is why FillHalf reopens it.
    if (channel.buffer != 0) {
        Mixer(engine).ReleaseBuffer(channel.buffer);
        channel.buffer = 0;
    }
    channel.staging = {};
    channel.carry = {};
    channel.carry_count = 0;
    channel.decoder.reset();
}

// Buffers and file bytes go; the file is kept aside while the object keeps its name, so a
// later play can load it again.
void ReleaseObject(Engine& engine, SoundChannel& channel) {
    ReleaseBuffers(engine, channel);
    // The bytes are kept only while the object still has a name, which a later Play needs in order
    // to reload. file_bytes is emptied either way.
    if (!channel.file_name.empty() && !channel.file_bytes.empty()) {
        channel.kept_file = std::move(channel.file_bytes);
    }
    channel.file_bytes = {};
}

// --- Preparing --------------------------------------------------------------------------

int32_t AllocateStreamBuffers(Engine& engine, SoundChannel& channel, int32_t base) {
    // base: -1060 for Ogg (-1060 .. -1120), -10500 for WAV (-10500 .. -10560).
    const bool ogg = base == -1060;
    // Error codes step down from base: base itself when carry already exists, base - 20 when
    // staging exists, base - 60 when the mixer buffer cannot be made. The staging area holds one
    // half of the ring plus one chunk, because FillHalf's last read may run up to a chunk past the
    // half.
    if (!channel.carry.empty()) {
        return base;
    }
    channel.carry.assign(kSoundChunkBytes, 0);
    if (!channel.staging.empty()) {
        return ogg ? -1080 : -10520;
    }
    channel.staging.assign(static_cast<std::size_t>(channel.buffer_size / 2 + kSoundChunkBytes), 0);
    channel.buffer = Mixer(engine).CreateBuffer(channel.pcm, channel.buffer_size);
    if (channel.buffer == 0) {
        return ogg ? -1120 : -10560;
    }
    return 0;
}

void SetRates(SoundChannel& channel) {
    // For example, 44.1 kHz with a block of 4 gives 176400 bytes per second. The ring is twice
    // that, 352800 bytes, so each half holds one second.
    channel.bytes_per_second = int64_t{channel.pcm.block_align} * channel.pcm.rate;
    channel.buffer_size = static_cast<int32_t>(2 * channel.bytes_per_second);
}

int32_t PrepareOgg(Engine& engine, SoundChannel& channel) {
    channel.read_position = 0;
    OggStreamInfo info;
    const int32_t inspected =
        InspectOgg(engine.platform.audio != nullptr ? engine.platform.audio->Vorbis() : nullptr,
                   channel.file_bytes, info);
    if (inspected < 0) {
        return inspected;
    }
    channel.length_ms = info.length_ms;
    // The end point defaults to the whole length, clamped to fit an int32.
    channel.end_ms = static_cast<int32_t>(std::min<int64_t>(channel.length_ms, INT32_MAX));
    // Ogg is always decoded to 16-bit samples, so a block is channels * 2 bytes.
    channel.pcm = {info.channels, info.rate, 16, info.channels * 2};
    SetRates(channel);
    return AllocateStreamBuffers(engine, channel, -1060);
}

int32_t PrepareWav(Engine& engine, SoundChannel& channel) {
    WavImage image;
    const int32_t read = ReadWavImage(channel.file_bytes, image);
    if (read < 0) {
        return read;
    }
    if (image.format.rate > kMaxSoundRate) {
        return kWavNotPlayable;
    }
    channel.pcm = image.format;
    channel.wav_data_offset = image.data_offset;
    channel.wav_data_size = image.data_size;
    // Computed in double. For example, 1,764,000 data bytes at 176400 bytes per second is 10 s,
    // which gives 10000 ms.
    channel.length_ms = static_cast<int64_t>(
        image.data_size / (static_cast<double>(image.format.block_align) * image.format.rate) *
        1000.0);
    channel.end_ms = static_cast<int32_t>(std::min<int64_t>(channel.length_ms, INT32_MAX));
    SetRates(channel);
    return AllocateStreamBuffers(engine, channel, -10500);
}

int32_t Prepare(Engine& engine, SoundChannel& channel) {
    return channel.format == SoundFormat::Ogg ? PrepareOgg(engine, channel)
                                              : PrepareWav(engine, channel);
}

// --- Seeking and filling ----------------------------------------------------------------

int32_t OpenDecoder(Engine& engine, SoundChannel& channel, int32_t failure) {
    // An open decoder is reused. The failure code comes from the caller: -2010 from Seek, -3010
    // from FillHalf.
    if (channel.decoder != nullptr) {
        return 0;
    }
    const VorbisDecoder* vorbis =
        engine.platform.audio != nullptr ? engine.platform.audio->Vorbis() : nullptr;
    channel.read_position = 0;
    channel.decoder = vorbis != nullptr ? vorbis->Open(channel.file_bytes) : nullptr;
    return channel.decoder != nullptr ? 0 : failure;
}

int32_t Seek(Engine& engine, SoundChannel& channel, int64_t t) {
    const int64_t bps = channel.bytes_per_second;
    const int64_t block = channel.pcm.block_align;
    // A time at or past the length is pulled back to 10 ms before the end.
    if (t >= channel.length_ms) {
        t = channel.length_ms - 10;
    }
    if (t < 0) {
        // A negative time becomes leading silence rounded down to whole blocks. For example, -500
        // ms at 176400 bytes per second is 88200 bytes.
        channel.pending_silence += -t * bps / 1000;
        channel.pending_silence -= channel.pending_silence % block;
    }
    // stream_position may go negative here. In the example, FillHalf counts the 88200 silent bytes
    // as produced, which brings it back to 0 where the real data starts.
    channel.stream_position = t * bps / 1000;
    const int64_t from = std::max<int64_t>(t, 0);
    if (channel.format == SoundFormat::Ogg) {
        if (const int32_t opened = OpenDecoder(engine, channel, -2010); opened < 0) {
            return opened;
        }
        if (channel.decoder->SeekSeconds(static_cast<double>(from) / 1000.0) != 0) {
            return -2020;
        }
        channel.source_position = channel.decoder->RawPosition();
        return 0;
    }
    // For WAV the time becomes a byte offset aligned to a block and clamped to the start of the
    // last whole block of data.
    int64_t position = from * bps / 1000;
    position -= position % block;
    channel.source_position = std::clamp<int64_t>(
        position, 0, std::max<int64_t>(0, int64_t{channel.wav_data_size} - block));
    return 0;
}

// Produces up to `want` bytes at `out`: the count, 0 at the end, or a fatal code.
int32_t ReadSource(SoundChannel& channel, uint8_t* out, int32_t want) {
    if (channel.format == SoundFormat::Ogg) {
        // The Ogg path refuses a read under 32 bytes and returns 0, which FillHalf treats as the
        // end of the data.
        if (want < 32) {
            return 0;
        }
        return channel.decoder->Read(out, want);
    }
    // WAV reads copy straight from the file bytes at the data offset plus the source position,
    // never past the data size.
    const int64_t left = int64_t{channel.wav_data_size} - channel.source_position;
    const auto count = static_cast<int32_t>(std::clamp<int64_t>(left, 0, want));
    std::memcpy(out, channel.file_bytes.data() + channel.wav_data_offset + channel.source_position,
                static_cast<std::size_t>(count));
    channel.source_position += count;
    return count;
}

// Fills the half of the ring at the fill offset.
int32_t FillHalf(Engine& engine, SoundChannel& channel) {
    if (channel.format == SoundFormat::Ogg) {
        // A pause releases the decoder. It is reopened here and sent back to the raw position
        // saved at the last fill.
        if (channel.decoder == nullptr) {
            if (const int32_t opened = OpenDecoder(engine, channel, -3010); opened < 0) {
                return opened;
            }
            if (channel.decoder->SeekRaw(channel.source_position) != 0) {
                return -3020;
            }
        }
    }
    // One half of the ring, which is one second of audio.
    const auto half = static_cast<int32_t>(channel.bytes_per_second);
    const int64_t block = channel.pcm.block_align;
    uint8_t* staging = channel.staging.data();
    // What the last fill read past its half goes in first.
    std::memcpy(staging, channel.carry.data(), static_cast<std::size_t>(channel.carry_count));
    int32_t r = channel.carry_count;
    int64_t produced = 0;
    bool empty_since_loop = false; // guards a stream with nothing to play between loop points
    while (r < half) {
        if (channel.pending_silence > 0) {
            const auto n =
                static_cast<int32_t>(std::min<int64_t>(channel.pending_silence, half - r));
            std::memset(staging + r, channel.pcm.bits == 8 ? 128 : 0, static_cast<std::size_t>(n));
            channel.pending_silence -= n;
            r += n;
            produced += n; // silence is part of the stream, so the end stays where it is
            continue;
        }
        // Reads are cut so that they stop at the end point, on a block boundary. For example, with
        // the end at 1,764,000 bytes and the position at 1,760,000, the read asks for 4000 bytes.
        const int64_t end = int64_t{channel.end_ms} * channel.bytes_per_second / 1000;
        const int64_t position = channel.stream_position + produced;
        int64_t want = kSoundChunkBytes;
        if (position + kSoundChunkBytes >= end) {
            want = std::max<int64_t>(end - position, 0);
            want -= want % block;
        }
        const int32_t got = ReadSource(channel, staging + r, static_cast<int32_t>(want));
        if (got < 0) {
            channel.staging = {};
            return got;
        }
        if (got > 0) {
            r += got;
            produced += got;
            empty_since_loop = false;
            continue;
        }
        // At the end of the data, the last pass or a loop that produced nothing pads the rest of
        // the half with silence. Any other pass count loops back. A passes_left of 0 stays 0, so
        // it loops with no end.
        if (channel.passes_left == 1 || empty_since_loop) {
            std::memset(staging + r, channel.pcm.bits == 8 ? 128 : 0,
                        static_cast<std::size_t>(half - r));
            r = half;
            break;
        }
        channel.passes_left = std::max(channel.passes_left - 1, 0);
        // The loop-back point is used only when it lies before the end; otherwise the loop goes
        // back to 0.
        const int32_t loop_back = channel.loop_back_ms < channel.end_ms ? channel.loop_back_ms : 0;
        if (const int32_t sought = Seek(engine, channel, loop_back); sought < 0) {
            return sought;
        }
        // Seek has just set stream_position for the new place, so counting starts again from
        // there.
        produced = 0;
        empty_since_loop = true;
    }
    channel.stream_position += produced;
    if (channel.format == SoundFormat::Ogg && channel.decoder != nullptr) {
        channel.source_position = channel.decoder->RawPosition();
    }
    // Bytes past the half, fewer than one chunk, are carried to the next fill.
    channel.carry_count = r - half;
    std::memcpy(channel.carry.data(), staging + half,
                static_cast<std::size_t>(channel.carry_count));
    if (!Mixer(engine).Write(channel.buffer, channel.fill_offset, staging, half)) {
        return -3030;
    }
    return 0;
}

// Seeks to `start_ms` in a fresh buffer, fills its first half and starts it.
int32_t StartStream(Engine& engine, SoundChannel& channel, int32_t start_ms) {
    // Resets cursor tracking, carry and leading silence before seeking, so a new start does not
    // inherit them.
    channel.last_cursor = 0;
    channel.carry_count = 0;
    channel.pending_silence = 0;
    if (const int32_t sought = Seek(engine, channel, start_ms); sought < 0) {
        return sought;
    }
    return 0;
}

int32_t FillFirstHalf(Engine& engine, SoundChannel& channel) {
    // Phase 1 means the next refill targets the second half; CountAndRefill starts it once the
    // cursor is in the first half.
    channel.fill_phase = 1;
    channel.fill_offset = 0;
    return FillHalf(engine, channel);
}

// --- Handlers ---------------------------------------------------------------------------

int32_t LoadIdle(Engine& engine, NamedNode& node, SoundChannel& channel, std::string name,
                 std::vector<uint8_t> bytes) {
    // Loading resets pan and frequency to 256, the points to 0 and the played count. It returns
    // -1010 when the channel still holds file bytes and -1020 when there are none to take.
    channel.file_name = std::move(name);
    channel.passes_left = 0;
    channel.fill_phase = 1;
    channel.pan = 256;
    channel.frequency = 256;
    channel.start_ms = 0;
    channel.loop_back_ms = 0;
    channel.end_ms = 0;
    channel.played_bytes = 0;
    if (!channel.file_bytes.empty()) {
        return -1010;
    }
    // The keep-alive object always loads a silent WAV image instead of the request's bytes.
    if (node.order_key == kKeepAliveOrderKey) {
        const auto silent = SilentWavImage();
        channel.file_bytes.assign(silent.begin(), silent.end());
    } else {
        channel.file_bytes = std::move(bytes);
    }
    channel.kept_file = {};
    if (channel.file_bytes.empty()) {
        return -1020;
    }
    // With sound off the channel is marked Loaded without making any buffers.
    if (engine.sound->enabled) {
        if (const int32_t prepared = Prepare(engine, channel); prepared < 0) {
            return prepared;
        }
    }
    channel.state = SoundState::Loaded;
    return kDone;
}

int32_t HandleLoad(Engine& engine, SoundRequest& request, NamedNode& node, SoundChannel& channel) {
    // A channel that is not Idle is torn down and the request is left pending. The next pass runs
    // the same request again, finds the channel Idle and loads.
    if (channel.state != SoundState::Idle) {
        Silence(engine, channel);
        ReleaseBuffers(engine, channel);
        channel.file_bytes = {};
        channel.start_ms = 0;
        channel.loop_back_ms = 0;
        channel.state = SoundState::Idle;
        return kPending;
    }
    return LoadIdle(engine, node, channel, request.name, std::move(request.file_bytes));
}

// Volume units per ms, scaled by 1024. For example, a rise of 256 over 500 ms gives 524, and after
// 250 ms that is 250 * 524 / 1024 = 127. A ramp of 0 ms gives delta * 1024, so the target is
// reached within 1 ms.
int32_t SlopeOf(int32_t delta, int32_t ramp_ms) {
    const int64_t scaled = int64_t{delta} * 1024;
    return static_cast<int32_t>(ramp_ms != 0 ? scaled / ramp_ms : scaled);
}

int32_t PlayLoaded(Engine& engine, SoundChannel& channel, int32_t ramp_ms, bool was_loaded) {
    channel.ramp_start_time = Now(engine);
    // The start point is used only when it lies before the end point.
    const int32_t start = channel.start_ms < channel.end_ms ? channel.start_ms : 0;
    if (const int32_t started = StartStream(engine, channel, start); started < 0) {
        return started;
    }
    // The position count starts at the start point, so a query reads start_ms at once.
    channel.played_bytes = channel.stream_position;
    if (const int32_t filled = FillFirstHalf(engine, channel); filled < 0) {
        return filled;
    }
    // The buffer starts silent; StepRamps raises it from 0 toward ramp_target.
    Silence(engine, channel);
    ApplyPan(engine, channel);
    ApplyFrequency(engine, channel);
    if (channel.buffer == 0) {
        return -1;
    }
    if (!Mixer(engine).Play(channel.buffer)) {
        return was_loaded ? -120 : -110;
    }
    channel.ramp_start = 0;
    channel.ramp_time_ms = ramp_ms;
    channel.ramp_slope = SlopeOf(channel.ramp_target, ramp_ms);
    channel.state = SoundState::Ramping;
    return kDone;
}

int32_t HandlePlay(Engine& engine, NamedNode& node, SoundChannel& channel, int32_t ramp_ms) {
    switch (channel.state) {
    case SoundState::Idle: {
        // An Idle object with a name reloads from the file kept aside. The name is passed by
        // value, so LoadIdle receives a copy before it assigns file_name.
        if (channel.file_name.empty()) {
            return kDone;
        }
        channel.fill_phase = 1;
        channel.start_ms = 0;
        channel.played_bytes = 0;
        channel.last_cursor = 0;
        channel.carry_count = 0;
        channel.pending_silence = 0;
        channel.ramp_start_time = Now(engine);
        std::vector<uint8_t> file = std::move(channel.kept_file);
        if (const int32_t loaded =
                LoadIdle(engine, node, channel, channel.file_name, std::move(file));
            loaded < 0) {
            return loaded;
        }
        return PlayLoaded(engine, channel, ramp_ms, false);
    }
    case SoundState::Loaded:
        return PlayLoaded(engine, channel, ramp_ms, true);
    case SoundState::Ramping:
        // A play during a ramp restarts from the current volume, with a slope set by how far the
        // target moved.
        channel.ramp_start = channel.volume;
        channel.ramp_time_ms = ramp_ms;
        channel.ramp_slope = SlopeOf(channel.ramp_target - channel.previous_target, ramp_ms);
        channel.ramp_start_time = Now(engine);
        return kDone;
    case SoundState::Playing:
        channel.ramp_start = channel.volume;
        channel.ramp_time_ms = ramp_ms;
        channel.ramp_slope = SlopeOf(channel.ramp_target - channel.volume, ramp_ms);
        // The ramp starts now; from the old start time it would jump straight to its end.
        channel.ramp_start_time = Now(engine);
        channel.state = SoundState::Ramping;
        return kDone;
    case SoundState::FadingOut:
        // After the swap the target is the volume the fade began from. The object is released and
        // left Idle with its file kept, so the pending Play runs again in the Idle case: it
        // reloads, starts at 0 ms and ramps back up to that volume.
        std::swap(channel.ramp_start, channel.ramp_target);
        Silence(engine, channel);
        ReleaseObject(engine, channel);
        channel.state = SoundState::Idle;
        return kPending; // a later pass starts it again from the beginning
    }
    return kDone;
}

int32_t HandleFadeOut(Engine& engine, SoundChannel& channel, int32_t ramp_ms) {
    if (channel.state == SoundState::Idle || channel.state == SoundState::Loaded) {
        return kDone;
    }
    // During a ramp the fade's slope is based on the target before the last change rather than the
    // current volume.
    const int32_t from =
        channel.state == SoundState::Ramping ? channel.previous_target : channel.volume;
    channel.ramp_slope = SlopeOf(-from, ramp_ms);
    channel.ramp_time_ms = ramp_ms;
    channel.ramp_start = channel.volume;
    channel.ramp_target = 0;
    channel.ramp_start_time = Now(engine);
    channel.state = SoundState::FadingOut;
    return kDone;
}

bool AudibleChain(const NamedNode& node) {
    // Walks from the node up to the top. Any node with a channel that is not audible (1) or is
    // paused keeps the whole chain from resuming.
    for (const NamedNode* at = &node; at != nullptr; at = at->parent) {
        const SoundChannel* channel = ChannelOf(*at);
        if (channel != nullptr && (channel->audible != 1 || channel->paused != 0)) {
            return false;
        }
    }
    return true;
}

// Adds the distance the play cursor moved since it was last read to the played bytes (a
// wrap adds the ring's size). `no_buffer` or `no_cursor` when it cannot be read.
int32_t CatchUpPlayedBytes(Engine& engine, SoundChannel& channel, int32_t no_buffer,
                           int32_t no_cursor) {
    if (channel.buffer == 0) {
        return no_buffer;
    }
    uint32_t cursor = 0;
    if (!Mixer(engine).PlayCursor(channel.buffer, cursor)) {
        return no_cursor;
    }
    // A wrap adds the ring's size. For example, a ring of 352800 bytes with the last cursor at
    // 350000 and the cursor now at 2000 adds 2000 + 352800 - 350000 = 4800.
    channel.played_bytes +=
        cursor >= channel.last_cursor
            ? cursor - channel.last_cursor
            : cursor + static_cast<uint32_t>(channel.buffer_size) - channel.last_cursor;
    channel.last_cursor = cursor;
    return 0;
}

// A nonzero pause_time already means paused. Pausing records the played bytes, stops playback and
// releases the buffers and decoder, but keeps the file bytes.
int32_t PauseObject(Engine& engine, SoundChannel& channel) {
    if (!IsPlayingState(channel.state) || channel.pause_time != 0) {
        return 0;
    }
    if (const int32_t caught_up = CatchUpPlayedBytes(engine, channel, -410, -420); caught_up < 0) {
        return caught_up;
    }
    Mixer(engine).Stop(channel.buffer);
    ReleaseBuffers(engine, channel);
    channel.pause_time = std::max<uint32_t>(Now(engine), 1); // 0 means "not paused"
    return 0;
}

int32_t ResumeObject(Engine& engine, NamedNode& node, SoundChannel& channel) {
    if (channel.pause_time == 0 || engine.sound->all_paused || !AudibleChain(node)) {
        return 0;
    }
    // Resumes from the position played so far; for example, 441000 bytes at 176400 bytes per
    // second restarts at 2500 ms.
    channel.start_ms = static_cast<int32_t>(channel.played_bytes * 1000 / channel.bytes_per_second);
    // Only the buffers are made again: the format was read at load, and reading it again
    // would reset the end position.
    const int32_t made =
        AllocateStreamBuffers(engine, channel, channel.format == SoundFormat::Ogg ? -1060 : -10500);
    if (made < 0) {
        return made;
    }
    if (const int32_t started = StartStream(engine, channel, channel.start_ms); started < 0) {
        return started;
    }
    if (const int32_t filled = FillFirstHalf(engine, channel); filled < 0) {
        return filled;
    }
    // The ramp target is used as the volume, so a ramp cut short by the pause resumes at its goal.
    ApplyVolume(engine, node, channel.ramp_target);
    ApplyPan(engine, channel);
    ApplyFrequency(engine, channel);
    if (channel.buffer == 0) {
        return -430;
    }
    if (!Mixer(engine).Play(channel.buffer)) {
        return -440;
    }
    channel.pause_time = 0;
    return 0;
}

int32_t PauseSubtree(Engine& engine, NamedNode& node, bool pause) {
    int32_t result = 0;
    ForSubtree(node, [&](NamedNode& each) {
        SoundChannel* channel = ChannelOf(each);
        if (channel == nullptr || result < 0) {
            return;
        }
        result = pause ? PauseObject(engine, *channel) : ResumeObject(engine, each, *channel);
    });
    return result;
}

int32_t HandlePause(Engine& engine, NamedNode& node, SoundChannel& channel, int32_t value) {
    channel.paused = static_cast<uint8_t>(value);
    // Only this node's paused flag changes. Each node below is paused or resumed in turn, and a
    // resume still checks AudibleChain, so a descendant paused itself stays paused.
    const int32_t result = PauseSubtree(engine, node, value == 1);
    return result < 0 ? result : kDone;
}

int32_t HandleSetting(Engine& engine, NamedNode& node, SoundChannel& channel, SoundOp op,
                      int32_t value) {
    // Volume, target and previous target are set together, so a later ramp or fade starts from a
    // consistent level.
    if (op == SoundOp::SetVolume) {
        channel.volume = value;
        channel.ramp_target = value;
        channel.previous_target = value;
        ApplyVolume(engine, node, value);
        return kDone;
    }
    if (op == SoundOp::SetRampTarget) {
        // The old target is kept; HandlePlay and HandleFadeOut use it to work out the slope during
        // a ramp.
        channel.previous_target = channel.ramp_target;
        channel.ramp_target = value;
        return kDone;
    }
    // Settings other than volume and ramp target are ignored while Idle; LoadIdle would reset them
    // anyway.
    if (channel.state == SoundState::Idle) {
        return kDone;
    }
    // A start or loop-back point at or past the length becomes 0.
    const auto below_length = [&](int32_t ms) { return ms < channel.length_ms ? ms : 0; };
    switch (op) {
    case SoundOp::SetPassesLeft:
        channel.passes_left = value;
        break;
    case SoundOp::SetEnd:
        // An end point past the length is cut to the length.
        channel.end_ms =
            value > channel.length_ms ? static_cast<int32_t>(channel.length_ms) : value;
        break;
    case SoundOp::SetStart:
        channel.start_ms = below_length(value);
        break;
    case SoundOp::SetLoopBack:
        channel.loop_back_ms = below_length(value);
        break;
    case SoundOp::SetPan:
        channel.pan = value;
        ApplyPan(engine, channel);
        break;
    case SoundOp::SetFrequency:
        channel.frequency = value;
        ApplyFrequency(engine, channel);
        break;
    default:
        break;
    }
    return kDone;
}

int32_t HandleUnload(Engine& engine, SoundChannel& channel) {
    if (channel.state != SoundState::Idle) {
        channel.file_name.clear();
        Silence(engine, channel);
        ReleaseBuffers(engine, channel);
        channel.state = SoundState::Idle;
    }
    // Nothing is kept for a later play once the object is unloaded.
    channel.file_name.clear();
    channel.file_bytes = {};
    channel.kept_file = {};
    return kDone;
}

int32_t RunRequest(Engine& engine, SoundRequest& request) {
    NamedNode& node = *request.node;
    SoundChannel* channel = ChannelOf(node);
    // A request for a node without a channel completes at once.
    if (channel == nullptr) {
        return kDone;
    }
    switch (request.op) {
    case SoundOp::Load:
        return HandleLoad(engine, request, node, *channel);
    case SoundOp::Play:
        return HandlePlay(engine, node, *channel, request.value);
    case SoundOp::Pause:
        return HandlePause(engine, node, *channel, request.value);
    case SoundOp::FadeOut:
        return HandleFadeOut(engine, *channel, request.value);
    case SoundOp::Nothing:
        return kDone;
    case SoundOp::Unload:
        return HandleUnload(engine, *channel);
    default:
        return HandleSetting(engine, node, *channel, request.op, request.value);
    }
}

// --- The pass ---------------------------------------------------------------------------

void PauseEverything(Engine& engine, bool pause) {
    SoundSystem& sound = *engine.sound;
    // The flag is set before the walk because ResumeObject refuses while all_paused is true. The
    // walk's result is not used.
    sound.all_paused = pause;
    ForEachObject(sound.root, [&](NamedNode& node, SoundChannel& channel) {
        return pause ? PauseObject(engine, channel) : ResumeObject(engine, node, channel);
    });
}

void HandleFocus(Engine& engine) {
    SoundSystem& sound = *engine.sound;
    const bool suspended = engine.display.suspended;
    const bool active = engine.windows[0].active;
    // Without background running, sound pauses when the display is suspended or the first window
    // loses focus, and resumes when the window is active again. With it, only suspension counts.
    if (!engine.state.background_run) {
        if (suspended || (!active && !sound.all_paused)) {
            PauseEverything(engine, true);
        } else if (active && sound.all_paused) {
            PauseEverything(engine, false);
        }
    } else if (suspended && !sound.all_paused) {
        PauseEverything(engine, true);
    } else if (!suspended && sound.all_paused) {
        PauseEverything(engine, false);
    }
}

int32_t WorkQueue(Engine& engine) {
    SoundSystem& sound = *engine.sound;
    // Requests run in posting order around a ring of kSoundQueueSlots. A pending result stops the
    // queue at that request for the next pass. A failure returns with the request left unfinished.
    while (sound.read_index != sound.write_index) {
        SoundRequest& request = sound.queue[static_cast<std::size_t>(sound.read_index)];
        if (request.node != nullptr) {
            const int32_t result = RunRequest(engine, request);
            if (result < 0) {
                return result;
            }
            if (result == kPending) {
                return 0;
            }
        }
        // A finished request is marked done and its node and file bytes are dropped before the
        // read index moves on.
        request.done = true;
        request.node = nullptr;
        request.file_bytes = {};
        sound.read_index = (sound.read_index + 1) % kSoundQueueSlots;
    }
    return 0;
}

int32_t StepRamps(Engine& engine, uint32_t now, uint32_t since_last) {
    SoundSystem& sound = *engine.sound;
    // Cleared at the start and set again by any ramp that is still running; PassInterval uses it
    // to pick the short cadence.
    sound.ramps_running = false;
    return ForEachObject(sound.root, [&](NamedNode& node, SoundChannel& channel) -> int32_t {
        if (channel.state != SoundState::Ramping && channel.state != SoundState::FadingOut) {
            return 0;
        }
        if (channel.paused != 0 || channel.pause_time != 0 || sound.all_paused) {
            // While paused, the ramp's start time moves by the time since the last pass, so the
            // ramp goes on from where it stopped.
            channel.ramp_start_time += since_last;
            return 0;
        }
        int64_t v =
            channel.ramp_start + int64_t{static_cast<int32_t>(now - channel.ramp_start_time)} *
                                     channel.ramp_slope / 1024;
        const bool ended =
            channel.ramp_slope >= 0 ? v >= channel.ramp_target : v <= channel.ramp_target;
        if (ended) {
            v = channel.ramp_target;
            channel.ramp_end_time = now;
        }
        ApplyVolume(engine, node, static_cast<int32_t>(v));
        channel.volume = static_cast<int32_t>(v);
        if (!ended) {
            sound.ramps_running = true;
            return 0;
        }
        // A ramp up settles into Playing. A finished fade resets the levels to 256 and releases
        // the object, keeping the file so it can play again.
        if (channel.state == SoundState::Ramping) {
            channel.state = SoundState::Playing;
        } else {
            channel.volume = 256;
            channel.ramp_target = 256;
            channel.previous_target = 256;
            channel.ramp_start = 0;
            ReleaseObject(engine, channel);
            channel.state = SoundState::Idle;
        }
        return 0;
    });
}

int32_t CountAndRefill(Engine& engine) {
    SoundSystem& sound = *engine.sound;
    if (sound.all_paused) {
        return 0;
    }
    return ForEachObject(sound.root, [&](NamedNode&, SoundChannel& channel) -> int32_t {
        if (!IsPlayingState(channel.state) || channel.pause_time != 0) {
            return 0;
        }
        if (sound.quit) {
            Silence(engine, channel);
            channel.state = SoundState::Idle;
            return 0;
        }
        if (const int32_t caught_up = CatchUpPlayedBytes(engine, channel, -310, -320);
            caught_up < 0) {
            return caught_up;
        }
        uint32_t cursor = 0;
        // A pass is over once the played position reaches the end point. With plays at 0 the stop
        // test never matches, so passes go on being counted. Otherwise the played count goes back
        // to the loop-back point.
        if (channel.played_bytes * 1000 / channel.bytes_per_second >= channel.end_ms) {
            if (channel.passes_done + 1 == channel.plays) {
                channel.plays = 0;
                channel.passes_done = 0;
                channel.played_bytes = 0;
                ReleaseObject(engine, channel);
                channel.state = SoundState::Idle;
                return 0;
            }
            ++channel.passes_done;
            channel.played_bytes = int64_t{channel.loop_back_ms} * channel.bytes_per_second / 1000;
        }
        if (!Mixer(engine).PlayCursor(channel.buffer, cursor)) {
            return -340;
        }
        // Double buffering: while the cursor plays one half, the other half is refilled. Each
        // phase fills once and then waits for the cursor to cross into the other half.
        const auto half = static_cast<uint32_t>(channel.buffer_size / 2);
        if (channel.fill_phase == 1 && cursor < half) {
            channel.fill_offset = static_cast<int32_t>(half);
            channel.fill_phase = 2;
            return FillHalf(engine, channel);
        }
        if (channel.fill_phase == 2 && cursor >= half) {
            channel.fill_offset = 0;
            channel.fill_phase = 1;
            return FillHalf(engine, channel);
        }
        return 0;
    });
}

void ReportSoundFailure(Engine& engine, int32_t code) {
    // The negative code is shown as a positive number. quit stops the sound thread, failed makes
    // CmdSound fail, and halt stops the engine.
    const int32_t number = code < 0 ? -code : code;
    const MessageArg args[] = {MessageArg(number)};
    const std::string text = FormatMessage(SoundFailureText(number), args);
    LogLine(engine, "sound thread stopped: error " + std::to_string(number));
    engine.platform.desktop.ShowMessageBox(SjisText(engine.platform.desktop.Cp932FromUtf8(text)),
                                           SjisText(std::string("DEBUG Message")),
                                           MessageBoxButtons::Ok);
    engine.sound->quit = true;
    engine.sound->failed = true;
    engine.sound->failure = number;
    engine.state.halt = true;
}

// Frees every object's buffers and files: the end of the sound thread.
void ReleaseAll(Engine& engine) {
    // Every channel ends Idle with no buffers, file bytes or kept file.
    ForEachObject(engine.sound->root, [&](NamedNode&, SoundChannel& channel) {
        ReleaseBuffers(engine, channel);
        channel.file_bytes = {};
        channel.kept_file = {};
        channel.state = SoundState::Idle;
        return 0;
    });
}

// Milliseconds to the next pass: 3 while requests wait or a ramp runs, else 20. (Ramps step
// at the short cadence too, so that a play's volume comes up and fades move in small steps.)
int32_t PassInterval(const SoundSystem& sound) {
    return sound.read_index != sound.write_index || sound.ramps_running ? 3 : 20;
}

void SoundThreadMain(Engine& engine) {
    SoundSystem& sound = *engine.sound;
    {
        std::lock_guard guard(engine.state.lock);
        engine.state.sound_thread = ThreadState::Running;
    }
    while (!sound.quit) {
        {
            // The 3/20 ms cadence, cut short when a request is posted or the engine ends.
            std::unique_lock lock(engine.state.lock);
            // The wait releases the lock. The pass takes it again itself, so it runs after the
            // lock here is dropped.
            sound.wake.wait_for(lock, std::chrono::milliseconds(PassInterval(sound)),
                                [&sound] { return sound.woken || sound.quit; });
            sound.woken = false;
        }
        RunSoundPass(engine);
    }
    std::lock_guard guard(engine.state.lock);
    // thread_ended lets WaitUntilIdle return on the command side.
    ReleaseAll(engine);
    engine.state.sound_thread = ThreadState::Ended;
    sound.thread_ended = true;
}

// Headless: after each virtual millisecond, the pass that is due.
void OnVirtualMs(Engine& engine, uint32_t now) {
    SoundSystem& sound = *engine.sound;
    {
        std::lock_guard guard(engine.state.lock);
        // A posted request is served at the next millisecond, as the live thread wakes for it.
        const bool due = sound.woken || static_cast<int32_t>(now - sound.next_pass_ms) >= 0;
        if (sound.quit || !due) {
            return;
        }
        sound.woken = false;
    }
    RunSoundPass(engine);
    std::lock_guard guard(engine.state.lock);
    sound.next_pass_ms = now + PassInterval(sound);
}

} // namespace

int32_t InspectOgg(const VorbisDecoder* decoder, std::span<const uint8_t> bytes,
                   OggStreamInfo& info) {
    std::unique_ptr<VorbisStream> stream = decoder != nullptr ? decoder->Open(bytes) : nullptr;
    if (stream == nullptr) {
        // Codes: -1030 no decoder or stream, -1040 not seekable, -1045 more than one stream, -1050
        // bad channel count or rate.
        return -1030;
    }
    if (!stream->Seekable()) {
        return -1040;
    }
    if (stream->StreamCount() > 1) {
        return -1045;
    }
    if (!stream->Info(info.channels, info.rate) || info.channels < 1 || info.channels > 255 ||
        info.rate < 1 || info.rate > kMaxSoundRate) {
        return -1050;
    }
    const double seconds = stream->TotalSeconds();
    // A length beyond 24 days would not fit the millisecond positions.
    info.length_ms = seconds > 0 ? static_cast<int64_t>(std::min(seconds, 2.0e6) * 1000.0) : 0;
    return 0;
}

void RunSoundPass(Engine& engine) {
    SoundSystem& sound = *engine.sound;
    int32_t error = 0;
    {
        // The whole pass runs under the engine lock in this order: focus, queue, ramps, then
        // refills. Each step runs only if the ones before it succeeded. A failure is reported
        // after the lock is released.
        std::lock_guard guard(engine.state.lock);
        const uint32_t now = Now(engine);
        const uint32_t since_last = now - sound.last_pass_ms;
        sound.last_pass_ms = now;
        HandleFocus(engine);
        error = WorkQueue(engine);
        if (error == 0) {
            error = StepRamps(engine, now, since_last);
        }
        if (error == 0) {
            error = CountAndRefill(engine);
        }
    }
    if (error < 0) {
        ReportSoundFailure(engine, error);
    }
}

void StopSoundThread(Engine& engine) {
    SoundSystem& sound = *engine.sound;
    {
        std::lock_guard guard(engine.state.lock);
        sound.quit = true;
    }
    sound.wake.notify_all();
    // A live thread releases everything itself on the way out. In virtual time the tick hook is
    // removed and the objects are released here.
    if (sound.thread.joinable()) {
        sound.thread.join();
        return;
    }
    if (sound.ticking != nullptr) {
        sound.ticking->SetTickHook(nullptr);
        sound.ticking = nullptr;
    }
    std::lock_guard guard(engine.state.lock);
    if (engine.state.sound_thread == ThreadState::Running) {
        ReleaseAll(engine);
        engine.state.sound_thread = ThreadState::Ended;
    }
    sound.thread_ended = true;
}

bool StartSoundSystem(Engine& engine) {
    SoundSystem& sound = *engine.sound;
    // The queue and its indexes are reset before anything can post to it.
    for (SoundRequest& request : sound.queue) {
        request = SoundRequest{};
    }
    sound.write_index = 0;
    sound.read_index = 0;
    sound.quit = false;
    sound.thread_ended = false;
    sound.last_pass_ms = Now(engine);
    AudioOut* audio = engine.platform.audio;
    // In virtual time there is no thread; the audio device's tick hook drives the passes, the
    // first one 20 ms from now.
    if (audio != nullptr && audio->VirtualTime()) {
        {
            std::lock_guard guard(engine.state.lock);
            engine.state.sound_thread = ThreadState::Running;
        }
        sound.next_pass_ms = Now(engine) + 20;
        audio->SetTickHook([&engine](uint32_t now) { OnVirtualMs(engine, now); });
        sound.ticking = audio;
    } else {
        sound.thread = std::thread(SoundThreadMain, std::ref(engine));
    }
    // With sound off, the system starts without a keep-alive object.
    if (!sound.enabled) {
        return true;
    }
    NamedNode* keep_alive = nullptr;
    {
        std::lock_guard guard(engine.state.lock);
        // An existing ROOT leaf makes the start fail.
        if (FindChildNode(sound.root, "ROOT", NodeKind::Leaf) != nullptr) {
            return false;
        }
        keep_alive = &AddChildNode(sound.root, "ROOT", false, kKeepAliveOrderKey);
        auto channel = std::make_unique<SoundChannel>();
        channel->file_name = " ";
        channel->format = SoundFormat::Wav;
        keep_alive->payload = std::move(channel);
    }
    // The keep-alive object is set to volume 2, loaded and played without waiting. LoadIdle gives
    // it the silent WAV image because of its order key.
    PostSoundRequest(engine, keep_alive, SoundOp::SetVolume, 2);
    PostSoundRequest(engine, keep_alive, SoundOp::Load, 0, " ");
    PostSoundRequest(engine, keep_alive, SoundOp::Play, 0);
    return true;
}

} // namespace vx
