// The sound commands: SOUND, SOUND_RELEASE and SOUND_QUERY.
#include "sound/sound_commands.h"

#include <cstdlib>
#include <mutex>

#include "core/engine.h"
#include "script/number_answer.h"
#include "sound/sound_system.h"

namespace vx {

namespace {

constexpr uint8_t kSoundCode = 72;
constexpr uint8_t kSoundReleaseCode = 73;
constexpr uint8_t kSoundQueryCode = 74;

std::string_view TextOf(const CommandArgs& args, int32_t id) {
    return args.Given(id) ? args.Of(id).Text() : std::string_view();
}

int32_t Int32Of(const CommandArgs& args, int32_t id) {
    return static_cast<int32_t>(args.Of(id).integer);
}

// Resolves the object name against the current sound folder and looks it up. False after
// a reported error; `node` is null when the object does not exist.
bool FindSoundObject(Engine& engine, std::string& path, bool& group, NamedNode*& node) {
    // Parameter 0 is the object name. It is resolved against the current sound base path, and a
    // name containing spaces is refused, which comes back as PathKind::Invalid.
    const PathKind kind =
        ResolveNodePath(engine, TextOf(engine.args, 0), engine.system_values.sound_base_path,
                        SpacesInNames::Refused, path);
    if (kind == PathKind::Invalid) {
        return false;
    }
    group = kind == PathKind::Group;
    // FindNode may report an error and still return. Comparing the report count before and after
    // tells that case apart from a plain miss, where node is null and nothing was reported.
    const int32_t reports = engine.errors.report_count;
    node = FindNode(engine, engine.sound->root, path, group ? NodeKind::Group : NodeKind::Leaf);
    return engine.errors.report_count == reports;
}

// The node is created under the engine lock because the sound thread walks the same tree. Every
// new node, group or leaf, gets a fresh SoundChannel as its payload.
NamedNode* CreateSoundObject(Engine& engine, const std::string& path, bool group) {
    std::lock_guard guard(engine.state.lock);
    NamedNode* node = CreateNode(engine, engine.sound->root, path, group, 1);
    if (node != nullptr) {
        node->payload = std::make_unique<SoundChannel>();
    }
    return node;
}

// Polls once a millisecond, holding the lock only while it reads the state, so the sound thread
// can run its passes in between. It also gives up once the sound thread has quit or ended, so the
// command cannot wait forever.
void WaitUntilIdle(Engine& engine, const SoundChannel& channel) {
    for (;;) {
        {
            std::lock_guard guard(engine.state.lock);
            if (channel.state == SoundState::Idle || engine.sound->quit ||
                engine.sound->thread_ended) {
                return;
            }
        }
        engine.platform.clock.SleepMs(1);
    }
}

enum class SoundLoadOutcome : uint8_t {
    Loaded,
    NoFile, // no candidate exists: the command ends quietly
    Failed,
};

// A busy channel is unloaded first and waited on until it is Idle. Only then is the file located
// and read, and the bytes are moved into a Load request for the sound thread.
SoundLoadOutcome LoadSoundFile(Engine& engine, NamedNode& node, SoundChannel& channel,
                               std::string_view name) {
    bool busy = false;
    {
        std::lock_guard guard(engine.state.lock);
        busy = channel.state != SoundState::Idle;
    }
    if (busy) {
        WaitSoundRequest(engine, PostSoundRequest(engine, &node, SoundOp::Unload, 0));
        WaitUntilIdle(engine, channel);
    }
    LoadedFile file;
    std::string resolved;
    // Missing means no candidate file exists. The command then ends without an error and without
    // touching the channel.
    switch (LocateResource(engine, file, resolved, name, ResourceKind::Sound)) {
    case LocateResult::Failed:
        return SoundLoadOutcome::Failed;
    case LocateResult::Missing:
        return SoundLoadOutcome::NoFile;
    case LocateResult::Found:
        break;
    }
    if (ReadLocatedFile(engine, file) != Status::Ok) {
        return SoundLoadOutcome::Failed;
    }
    SoundFormat format = SoundFormat::None;
    // Only WAV and Ogg Vorbis are playable; any other file type is a fatal error.
    if (file.type == FileType::Wav) {
        format = SoundFormat::Wav;
    } else if (file.type == FileType::Ogg) {
        format = SoundFormat::Ogg;
    } else {
        ReportError(engine, ErrorCode::ImageLoadFailed, Severity::Fatal,
                    {MessageArg("SOUND"), MessageArg(resolved)},
                    "sound " + resolved + " is neither WAV nor Ogg Vorbis");
        return SoundLoadOutcome::Failed;
    }
    {
        // The format must be set before the Load request goes out. On the sound thread, Prepare
        // picks the Ogg path for SoundFormat::Ogg and the WAV path for anything else.
        std::lock_guard guard(engine.state.lock);
        channel.format = format;
    }
    // The command waits for the load. The settings posted next are ignored by the sound thread
    // while the channel is still Idle, except volume and ramp target.
    WaitSoundRequest(
        engine, PostSoundRequest(engine, &node, SoundOp::Load, 0, resolved, std::move(file.bytes)));
    return SoundLoadOutcome::Loaded;
}

// Parameters 6 .. 12 in the order their requests go out.
void PostSettings(Engine& engine, NamedNode& node, SoundChannel& channel) {
    // Start, loop back and end go first, then pass count, pan and frequency, and volume last.
    // Requests run in posting order on the sound thread.
    const CommandArgs& args = engine.args;
    const std::pair<int32_t, SoundOp> plain[] = {
        {6, SoundOp::SetStart},
        {7, SoundOp::SetLoopBack},
        {8, SoundOp::SetEnd},
    };
    for (const auto& [id, op] : plain) {
        if (args.Given(id)) {
            PostSoundRequest(engine, &node, op, Int32Of(args, id));
        }
    }
    if (args.Given(9)) {
        {
            std::lock_guard guard(engine.state.lock);
            // The play count is stored on this side as well. CountAndRefill compares passes_done +
            // 1 with plays to decide when the last pass has ended.
            channel.plays = Int32Of(args, 9);
        }
        PostSoundRequest(engine, &node, SoundOp::SetPassesLeft, Int32Of(args, 9));
    }
    if (args.Given(11)) {
        PostSoundRequest(engine, &node, SoundOp::SetPan, Int32Of(args, 11));
    }
    if (args.Given(12)) {
        PostSoundRequest(engine, &node, SoundOp::SetFrequency, Int32Of(args, 12));
    }
    if (args.Given(10)) {
        // When parameter 3 (play or fade) is also given, the volume becomes the ramp target, so
        // the play ramps toward it. Otherwise it is set directly.
        PostSoundRequest(engine, &node, args.Given(3) ? SoundOp::SetRampTarget : SoundOp::SetVolume,
                         Int32Of(args, 10));
    }
}

} // namespace

int64_t SoundAvailable(const Engine& engine) {
    return engine.sound->enabled ? 1 : 0;
}

HandlerResult CmdSound(Engine& engine) {
    if (FetchArguments(engine, kSoundCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    // With sound off, the arguments are still fetched and then the command succeeds without doing
    // anything.
    if (!engine.sound->enabled) {
        return HandlerResult::Continue;
    }
    const CommandArgs& args = engine.args;
    std::string path;
    bool group = false;
    NamedNode* node = nullptr;
    if (!FindSoundObject(engine, path, group, node)) {
        return HandlerResult::Failed;
    }
    if (group && args.Given(2)) {
        // A group holds other objects and plays nothing itself.
        ReportError(engine, kSoundGroupWithFile, Severity::Fatal, {MessageArg("SOUND")},
                    "sound group " + path + " cannot load a file");
        return HandlerResult::Failed;
    }
    // A missing leaf with no file to load is ignored. A missing group, or a leaf with a file, is
    // created.
    if (node == nullptr) {
        if (!group && !args.Given(2)) {
            return HandlerResult::Continue;
        }
        node = CreateSoundObject(engine, path, group);
        if (node == nullptr) {
            return HandlerResult::Failed;
        }
    }
    SoundChannel* channel = ChannelOf(*node);
    if (channel == nullptr) {
        return HandlerResult::Continue;
    }
    if (args.Given(2)) {
        switch (LoadSoundFile(engine, *node, *channel, args.Of(2).Text())) {
        case SoundLoadOutcome::Failed:
            return HandlerResult::Failed;
        case SoundLoadOutcome::NoFile:
            return HandlerResult::Continue;
        case SoundLoadOutcome::Loaded:
            break;
        }
    }
    // Parameter 1 sets the audible flag. SetVolume is then re-sent with the unchanged volume so
    // that ApplyVolume recomputes the attenuation: a leaf whose flag is not 1 is applied at volume
    // 0.
    if (args.Given(1)) {
        int32_t volume = 0;
        {
            std::lock_guard guard(engine.state.lock);
            channel->audible = static_cast<uint8_t>(args.Of(1).integer);
            volume = channel->volume;
        }
        PostSoundRequest(engine, node, SoundOp::SetVolume, volume);
    }
    PostSettings(engine, *node, *channel);
    // A value of 1 plays and waits for the play to start; any other value starts a fade out
    // without waiting. Parameter 5 is the ramp time in ms, and 0 when it is not given.
    if (args.Given(3)) {
        const int32_t ramp_ms = static_cast<int32_t>(args.IntegerOr(5, 0));
        if (args.Of(3).integer == 1) {
            WaitSoundRequest(engine, PostSoundRequest(engine, node, SoundOp::Play, ramp_ms));
        } else {
            PostSoundRequest(engine, node, SoundOp::FadeOut, ramp_ms);
        }
    }
    if (args.Given(4)) {
        const int32_t pause = args.Of(4).integer == 1 ? 1 : 0;
        WaitSoundRequest(engine, PostSoundRequest(engine, node, SoundOp::Pause, pause));
    }
    // failed is set on the sound thread by ReportSoundFailure, so a failure there shows up here as
    // a failed command.
    return engine.sound->failed ? HandlerResult::Failed : HandlerResult::Continue;
}

HandlerResult CmdSoundRelease(Engine& engine) {
    if (FetchArguments(engine, kSoundReleaseCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    std::string path;
    bool group = false;
    NamedNode* node = nullptr;
    if (!FindSoundObject(engine, path, group, node)) {
        return HandlerResult::Failed;
    }
    if (node != nullptr) {
        ReleaseSoundObject(engine, *node);
    }
    return HandlerResult::Continue;
}

namespace {

struct SoundAnswer {
    bool is_text = false;
    bool nothing = false; // store "nothing" of the variable's type (no format for 15)
    int64_t number = 0;
    std::string text;
};

// Returns -1 when there is no buffer or mixer, or when the format is not 1 or 2 channels of 8 or
// 16 bits. Otherwise it gives the magnitude of one sample at the play cursor.
int64_t Level(Engine& engine, const SoundChannel& channel, bool second) {
    const PcmFormat& f = channel.pcm;
    if (channel.buffer == 0 || engine.sound->mixer == nullptr || f.channels < 1 || f.channels > 2 ||
        (f.bits != 8 && f.bits != 16)) {
        return -1;
    }
    int32_t first_sample = 0;
    int32_t second_sample = 0;
    if (!engine.sound->mixer->FrameAtCursor(channel.buffer, first_sample, second_sample)) {
        return -1;
    }
    const int32_t sample = second ? second_sample : first_sample;
    // 8-bit samples are unsigned around 128. For example, 200 gives 72 and 60 gives 68, while
    // 16-bit samples are taken as they are.
    return std::abs(f.bits == 8 ? sample - 128 : sample);
}

// The answer to one selector, read under the engine lock.
void Answer(Engine& engine, const SoundChannel& channel, int32_t id, SoundAnswer& answer) {
    // Resetting the answer means an unknown selector answers the number 0.
    answer = {};
    int64_t& n = answer.number;
    switch (id) {
    case 1:
        n = channel.format != SoundFormat::None ? 1 : 0;
        break;
    case 2:
        n = channel.audible;
        break;
    case 3:
        // A ramp up and a fade out both count as playing.
        n = channel.state == SoundState::Ramping || channel.state == SoundState::Playing ||
            channel.state == SoundState::FadingOut;
        break;
    case 4:
        n = channel.paused;
        break;
    case 5:
        n = channel.volume;
        break;
    case 6:
        n = channel.pan;
        break;
    case 7:
        n = channel.frequency;
        break;
    case 8:
        answer.is_text = true;
        answer.text = channel.file_name;
        break;
    case 9:
        n = static_cast<int64_t>(channel.format);
        break;
    case 10:
        n = channel.start_ms;
        break;
    case 11:
        n = channel.loop_back_ms;
        break;
    case 12:
        n = channel.end_ms;
        break;
    case 13:
        n = channel.plays;
        break;
    case 14:
        n = channel.passes_done;
        break;
    case 15:
        // The position is played_bytes * 1000 / bytes_per_second. For example, 88200 bytes at
        // 176400 bytes per second (44.1 kHz 16-bit stereo) gives 500 ms. A channel never prepared
        // has a rate of 0 and answers nothing.
        if (channel.bytes_per_second == 0) {
            answer.nothing = true;
        } else {
            n = channel.played_bytes * 1000 / channel.bytes_per_second;
        }
        break;
    case 16:
        n = channel.length_ms;
        break;
    case 17:
        n = channel.pcm.channels;
        break;
    case 18:
        n = channel.pcm.bits;
        break;
    case 19:
        n = channel.pcm.rate;
        break;
    case 20:
        n = Level(engine, channel, false);
        break;
    case 21:
        n = Level(engine, channel, true);
        break;
    default:
        break;
    }
}

} // namespace

HandlerResult CmdSoundQuery(Engine& engine) {
    if (FetchArguments(engine, kSoundQueryCode) != Status::Ok) {
        return HandlerResult::Failed;
    }
    const CommandArgs& args = engine.args;
    std::string path;
    bool group = false;
    NamedNode* node = nullptr;
    if (!FindSoundObject(engine, path, group, node)) {
        return HandlerResult::Failed;
    }
    // Parameter 22 is the target variable; without it the query has nowhere to answer.
    if (!args.Given(22)) {
        return HandlerResult::Continue;
    }
    const ArgumentSlot& target = args.Of(22);
    const SoundChannel* channel = node != nullptr ? ChannelOf(*node) : nullptr;
    if (channel == nullptr) {
        // Only an element that lies within the variable is cleared; nothing else happens.
        const VariableRecord* variable = FindVariable(engine.variables, target.variable);
        if (variable == nullptr || target.element < 0 ||
            target.element >= variable->element_count) {
            return HandlerResult::Continue;
        }
        return StoreNothing(engine, target) == Status::Ok ? HandlerResult::Continue
                                                          : HandlerResult::Failed;
    }
    std::vector<SoundAnswer> answers;
    {
        std::lock_guard guard(engine.state.lock);
        SoundAnswer answer;
        bool first_group = false;
        // Of selectors 1 to 7 only the lowest given one is answered, and that also skips all later
        // selectors. Otherwise each given later selector is answered in the order below, and every
        // answer is stored to the same target in turn.
        for (int32_t id = 1; id <= 7 && !first_group; ++id) {
            if (args.Given(id)) {
                Answer(engine, *channel, id, answer);
                answers.push_back(answer);
                first_group = true;
            }
        }
        constexpr int32_t kLaterOrder[] = {9, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
        for (int32_t id : kLaterOrder) {
            if (!first_group && args.Given(id)) {
                Answer(engine, *channel, id, answer);
                answers.push_back(answer);
            }
        }
    }
    for (const SoundAnswer& answer : answers) {
        Status stored = Status::Ok;
        // The nothing answer (position with no rate) is refused for a text variable, with a fatal
        // error.
        if (answer.nothing) {
            const VariableRecord* variable = FindVariable(engine.variables, target.variable);
            if (variable != nullptr && variable->type == VariableKind::Text) {
                ReportError(engine, ErrorCode::VariableTypeMismatch, Severity::Fatal, {},
                            "SOUND_QUERY: a playing position needs a numeric variable");
                return HandlerResult::Failed;
            }
            stored = StoreNothing(engine, target);
        } else if (answer.is_text) {
            stored = StoreText(engine, target.variable, target.element, answer.text);
        } else {
            stored = StoreInteger(engine, target.variable, target.element, answer.number);
        }
        if (stored != Status::Ok) {
            return HandlerResult::Failed;
        }
    }
    return HandlerResult::Continue;
}

} // namespace vx
