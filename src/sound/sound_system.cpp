// The sound tree, the request queue and the device: what the script side and start-up use.
#include "sound/sound_system.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/engine.h"

namespace vx {

// Sets quit before notifying so a thread woken here sees it and leaves its loop. The join comes
// before the tick hook is cleared and the device is closed, so no pass still runs against them.
SoundSystem::~SoundSystem() {
    quit = true;
    wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    if (ticking != nullptr) {
        ticking->SetTickHook(nullptr);
    }
    if (device != nullptr) {
        device->Close();
    }
}

// dynamic_cast gives null for a missing payload or one of another type, as on the tree root.
SoundChannel* ChannelOf(const NamedNode& node) {
    return dynamic_cast<SoundChannel*>(node.payload.get());
}

// Recurses up to the root, which counts as 256. For example, an object at 128 under a group at 128
// gives 128 * 128 / 256 = 64. An object whose audible is not 1 contributes 0, which silences
// everything beneath it.
int32_t EffectiveVolume(const NamedNode& node) {
    const SoundChannel* channel = ChannelOf(node);
    if (channel == nullptr) {
        return 256;
    }
    const int64_t own = channel->audible == 1 ? channel->volume : 0;
    const int64_t parent = node.parent != nullptr ? EffectiveVolume(*node.parent) : 256;
    return static_cast<int32_t>(own * parent / 256);
}

namespace {

// 4000 * log10(level / 256) maps 256 to 0 and 128 to about -1204. Levels above 256 would come out
// positive and are clamped to 0. Very small levels are clamped to -10000.
int32_t HundredthsOfDecibel(int64_t level) {
    if (level <= 0) {
        return kSilentAttenuation;
    }
    const double value = 4000.0 * std::log10(static_cast<double>(level) / 256.0);
    return static_cast<int32_t>(std::clamp(value, -10000.0, 0.0));
}

} // namespace

int32_t AttenuationOf(int32_t volume) {
    return HundredthsOfDecibel(volume);
}

// The distance from the nearer edge picks the far channel's attenuation, and the sign picks the
// side. Pan 128 gives c = 128, so -1204; pan 384 gives +1204. Pan 0 gives -10000 and pan 512 gives
// 10000, and 256 gives 0.
int32_t MixerPanOf(int32_t pan) {
    if (pan < 0 || pan > 512) {
        return 0;
    }
    const int32_t c = pan <= 256 ? pan : 512 - pan;
    const int32_t b = HundredthsOfDecibel(c);
    return pan <= 256 ? b : -b;
}

// Frequency 256 keeps the rate, and each step of 256 moves it by half the rate. With rate 44100,
// frequency 512 gives 66150 and frequency 0 gives 22050. The product is taken in 64 bits.
int32_t RateOf(int32_t rate, int32_t frequency) {
    if (frequency < 0 || frequency > 512) {
        frequency = 256;
    }
    return static_cast<int32_t>(rate + int64_t{frequency - 256} * (rate / 2) / 256);
}

// Adds "S0" only when it is missing, so calling this again creates no duplicate.
void BuildSoundTree(Engine& engine) {
    NamedNode& root = engine.sound->root;
    if (FindChildNode(root, "S0", NodeKind::Group) == nullptr) {
        AddChildNode(root, "S0", true, 0).payload = std::make_unique<SoundChannel>();
    }
}

// enabled is cleared first, so every early return leaves sound off. The mixer exists before Start
// hands it to the device, and device is recorded only once the device has started.
void ProbeSoundDevice(Engine& engine) {
    SoundSystem& sound = *engine.sound;
    sound.enabled = false;
    AudioOut* audio = engine.platform.audio;
    if (!engine.config.sound_wanted || audio == nullptr) {
        return;
    }
    // A device that cannot be opened switches sound off without a message.
    if (audio->Open() != Status::Ok) {
        LogLine(engine, "sound: no audio device; sound is off");
        return;
    }
    sound.mixer = std::make_unique<SoundMixer>(audio->SampleRate());
    audio->Start(*sound.mixer);
    sound.device = audio;
    sound.enabled = true;
}

// The device is closed before the mixer is freed, because the device renders from the mixer.
void ReleaseSoundDevice(Engine& engine) {
    SoundSystem& sound = *engine.sound;
    if (sound.device != nullptr) {
        sound.device->Close();
        sound.device = nullptr;
    }
    if (sound.failed) {
        engine.errors.fatal_reported = true; // the run ends with the status of a fatal error
    }
    sound.mixer.reset();
}

// One slot always stays empty: the ring is full when the next write index would meet read_index.
// Notification happens after the lock is released. woken lets the next pass run at once.
int32_t PostSoundRequest(Engine& engine, NamedNode* node, SoundOp op, int32_t value,
                         std::string name, std::vector<uint8_t> file_bytes) {
    SoundSystem& sound = *engine.sound;
    int32_t slot = -1;
    {
        std::lock_guard guard(engine.state.lock);
        const int32_t next = (sound.write_index + 1) % kSoundQueueSlots;
        if (next != sound.read_index) {
            slot = sound.write_index;
            SoundRequest& request = sound.queue[static_cast<std::size_t>(slot)];
            request.node = node;
            request.op = op;
            request.value = value;
            request.name = std::move(name);
            request.file_bytes = std::move(file_bytes);
            request.done = false;
            sound.write_index = next;
            sound.woken = true;
        }
    }
    if (slot >= 0) {
        sound.wake.notify_one();
    }
    if (slot < 0) {
        // The ring is full: the request is refused, so that the pending ones are kept.
        ReportError(engine, kSoundQueueFull, Severity::Warning, {MessageArg("SOUND")},
                    "sound request queue: all 1024 slots are pending");
    }
    return slot;
}

// A refused post returns at once. The loop also ends when quit or thread_ended is set, so a
// stopped sound thread cannot block the caller.
void WaitSoundRequest(Engine& engine, int32_t slot) {
    if (slot < 0) {
        return;
    }
    SoundSystem& sound = *engine.sound;
    for (;;) {
        {
            std::lock_guard guard(engine.state.lock);
            if (sound.queue[static_cast<std::size_t>(slot)].done || sound.quit ||
                sound.thread_ended) {
                return;
            }
        }
        engine.platform.clock.SleepMs(1);
    }
}

namespace {

// Polls every millisecond, under the engine lock, until the sound thread has brought the channel
// back to Idle.
void WaitUntilIdle(Engine& engine, NamedNode& node) {
    SoundSystem& sound = *engine.sound;
    for (;;) {
        {
            std::lock_guard guard(engine.state.lock);
            const SoundChannel* channel = ChannelOf(node);
            if (channel == nullptr || channel->state == SoundState::Idle || sound.quit ||
                sound.thread_ended) {
                return;
            }
        }
        engine.platform.clock.SleepMs(1);
    }
}

} // namespace

// Each child's release unlinks it, so first_child moves on until none are left. The unload is
// posted and awaited before the node is detached. unlinked is declared outside the locked block,
// so the node is destroyed only after the lock is released.
void ReleaseSoundObject(Engine& engine, NamedNode& node) {
    while (node.first_child != nullptr) {
        ReleaseSoundObject(engine, *node.first_child);
    }
    WaitSoundRequest(engine, PostSoundRequest(engine, &node, SoundOp::Unload, 0));
    WaitUntilIdle(engine, node);
    SoundSystem& sound = *engine.sound;
    std::unique_ptr<NamedNode> unlinked;
    {
        std::lock_guard guard(engine.state.lock);
        // No request may outlive the node it names.
        for (int32_t i = sound.read_index; i != sound.write_index; i = (i + 1) % kSoundQueueSlots) {
            SoundRequest& request = sound.queue[static_cast<std::size_t>(i)];
            if (request.node == &node) {
                request.node = nullptr;
            }
        }
        if (SoundChannel* channel = ChannelOf(node); channel != nullptr && channel->buffer != 0) {
            sound.mixer->ReleaseBuffer(channel->buffer); // the thread ended before it could
            channel->buffer = 0;
        }
        unlinked = UnlinkNode(node);
    }
}

// The strings carry "%d" for the caller to fill in, except the one for 1045. Codes with no case of
// their own get the general internal-error text.
const char* SoundFailureText(int32_t code) {
    switch (code) {
    case 90001:
    case 90002:
        return "エラー番号：%d\n\noggデコードエラーです。";
    case 3050:
        return "エラー番号：%d\n\nサウンドバッファをアンロックできませんでした。";
    case 3040:
        return "エラー番号：%d\n\nサウンドバッファをロックできませんでした。";
    case 3030:
        return "エラー番号：%d\n\nサウンドバッファに書き込みできませんでした。";
    case 3020:
    case 2020:
        return "エラー番号：%d\n\noggファイルをシークできませんでした。";
    case 3010:
    case 2010:
        return "エラー番号：%d\n\noggファイルを正しく開けませんでした。";
    case 1120:
        return "エラー番号：%d\n\nDirectSoundバッファ作成エラーです。";
    case 1090:
    case 1070:
        return "エラー番号：%d\n\nDirectSoundバッファが確保できませんでした。";
    case 1080:
    case 1060:
        return "エラー番号：%d\n\nDirectSoundバッファエラーです。";
    case 1050:
        return "エラー番号：%d\n\noggファイルの詳細を取得できませんでした。";
    case 1045:
        return "複数曲連結OGGには対応していません。";
    case 1040:
        return "エラー番号：%d\n\nシークできないoggファイルでした。";
    case 1030:
        return "エラー番号：%d\n\noggファイルとして正しく認識できませんでした。";
    case 1020:
        return "エラー番号：%d\n\nファイルが開けませんでした。";
    case 1010:
    case 430:
    case 410:
    case 330:
    case 310:
    case 1:
        return "エラー番号：%d\n\nサウンドバッファがありませんでした。";
    case 440:
    case 120:
    case 110:
        return "エラー番号：%d\n\nサウンド再生エラーです。";
    case 420:
    case 340:
    case 320:
        return "エラー番号：%d\n\nサウンド再生位置取得エラーです。";
    default:
        return "エラー番号：%d\n\nサウンド関係で内部エラーが発生しました。処理を停止します。\n\n"
               "このエラーが発生した場合、宜しければエラー番号と一緒に\n"
               "システム制作者までご報告いただけますと非常に助かります。";
    }
}

} // namespace vx
