// Audio service over SDL2 and SDL2_mixer: device, play-sound, wave voices and MIDI music.
#include "platform/Audio.h"

#include "platform/AudioInternal.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <set>
#include <unordered_map>

namespace platform {
// Entry points of the service's callbacks into the players.
struct VoiceAccess {
    static void done(WaveVoice* v, std::uint64_t token, std::int64_t bytes) { v->channelDone(token, bytes); }
};
struct MusicAccess {
    static void done(MidiMusic* m, std::uint64_t token) { m->musicDone(token); }
    static void release(MidiMusic* m) { m->freeMusic(); }
};
}  // namespace platform

namespace platform::audio {
namespace {

constexpr int kMixChannels = 16;
constexpr int kSoundChannel = 0;   // reserved for the play-sound function
constexpr int kDeviceBufferFrames = 1024;

const char* const kSoundFonts[] = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf3/default-GM.sf3",
};

// State touched by the audio thread: the play token of each channel and of the music stream
// (0 = nobody waits for its end) and the bytes mixed on each channel since its play began.
std::array<std::atomic<std::uint64_t>, kMixChannels> g_channelToken{};
std::array<std::atomic<std::int64_t>, kMixChannels> g_channelBytes{};
std::atomic<std::uint64_t> g_musicToken{0};
std::atomic<std::uint64_t> g_nextToken{1};
std::atomic<QObject*> g_notifier{nullptr};

// UI-thread state.
struct Service {
    bool sdlAudio = false;
    bool open = false;
    bool postRoutine = false;
    Mix_Chunk* soundChunk = nullptr;
    std::unordered_map<std::uint64_t, WaveVoice*> voicePlays;   // play token -> voice
    std::set<MidiMusic*> musics;                                 // loaded music objects
    MidiMusic* musicOwner = nullptr;                             // last to take the stream
};

Service& service()
{
    static Service s;
    return s;
}

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
    return clock.elapsed();
}

int bytesToMs(std::int64_t bytes)
{
    return int(bytes / kFrameBytes * 1000 / kRate);
}

QByteArray fileName(const QString& resolved)
{
    return QFile::encodeName(resolved);
}

void post(std::function<void()> f)
{
    if (QObject* n = g_notifier.load())
        QMetaObject::invokeMethod(n, std::move(f), Qt::QueuedConnection);
}

void freeSoundChunk()
{
    Service& s = service();
    if (s.soundChunk) {
        Mix_FreeChunk(s.soundChunk);
        s.soundChunk = nullptr;
    }
}

void ensureSoundFont()
{
    if (!qEnvironmentVariableIsEmpty("SDL_SOUNDFONTS"))
        return;
    for (const char* f : kSoundFonts) {
        if (fileExists(QString::fromLatin1(f))) {
            qputenv("SDL_SOUNDFONTS", f);
            return;
        }
    }
}

void ensureNotifier()
{
    if (g_notifier.load())
        return;
    auto* n = new QObject;   // lives as long as the process
    n->setObjectName(QStringLiteral("platform.audio"));
    if (QCoreApplication* app = QCoreApplication::instance())
        n->moveToThread(app->thread());
    g_notifier.store(n);
}

void SDLCALL channelFinished(int channel)
{
    if (channel < 0 || channel >= kMixChannels)
        return;
    const std::uint64_t token = g_channelToken[channel].exchange(0);
    if (!token)
        return;
    const std::int64_t bytes = g_channelBytes[channel].load();
    post([token, bytes] {
        auto& plays = service().voicePlays;
        auto it = plays.find(token);
        if (it != plays.end())
            VoiceAccess::done(it->second, token, bytes);
    });
}

void SDLCALL musicFinished()
{
    const std::uint64_t token = g_musicToken.exchange(0);
    if (!token)
        return;
    post([token] {
        if (MidiMusic* m = service().musicOwner)
            MusicAccess::done(m, token);
    });
}

void SDLCALL countBytes(int channel, void*, int len, void*)
{
    if (channel >= 0 && channel < kMixChannels)
        g_channelBytes[channel].fetch_add(len, std::memory_order_relaxed);
}

void SDLCALL postMix(void*, Uint8* stream, int len)
{
    detail::mixWaveOuts(stream, len);
}

}  // namespace

namespace detail {
QObject* notifier()
{
    return g_notifier.load();
}
}  // namespace detail

bool open()
{
    Service& s = service();
    if (s.open)
        return true;
    ensureSoundFont();
    ensureNotifier();
    if (!s.sdlAudio) {
        // SDL would turn SIGINT and SIGTERM into events nobody reads: the programs must
        // still end on them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        s.sdlAudio = true;
    }
    // No format changes allowed: SDL converts to the device if it needs another format, and the
    // disk driver writes exactly this format.
    if (Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, kChannels, kDeviceBufferFrames, nullptr, 0) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.sdlAudio = false;
        return false;
    }
    Mix_AllocateChannels(kMixChannels);
    Mix_ReserveChannels(1);
    for (auto& t : g_channelToken)
        t.store(0);
    g_musicToken.store(0);
    Mix_ChannelFinished(channelFinished);
    Mix_HookMusicFinished(musicFinished);
    Mix_SetPostMix(postMix, nullptr);
    s.open = true;
    detail::waveOutDeviceOpened();
    if (!s.postRoutine) {
        s.postRoutine = true;
        qAddPostRoutine(close);
    }
    return true;
}

bool available()
{
    return service().open;
}

void close()
{
    Service& s = service();
    if (s.open) {
        detail::waveOutDeviceClosing();
        // The end callbacks report every voice and the music that was playing as finished.
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        freeSoundChunk();
        for (MidiMusic* m : s.musics)
            MusicAccess::release(m);
        Mix_SetPostMix(nullptr, nullptr);
        Mix_CloseAudio();
        s.open = false;
    }
    if (s.sdlAudio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.sdlAudio = false;
    }
}

bool reopen()
{
    close();
    return open();
}

bool playSound(const QString& path, int flags)
{
    Service& s = service();
    if (!s.open)
        return false;
    if (path.isEmpty()) {
        Mix_HaltChannel(kSoundChannel);
        freeSoundChunk();
        return true;
    }
    if (flags & SND_NOSTOP) {
        if (Mix_Playing(kSoundChannel))
            return false;
    } else {
        Mix_HaltChannel(kSoundChannel);
    }
    freeSoundChunk();   // its channel is silent now
    const QString file = resolvePath(path);
    if (!fileExists(file))
        return false;
    Mix_Chunk* chunk = Mix_LoadWAV(fileName(file).constData());
    if (!chunk)
        return false;
    if (Mix_PlayChannel(kSoundChannel, chunk, 0) < 0) {
        Mix_FreeChunk(chunk);
        return false;
    }
    s.soundChunk = chunk;
    return true;
}

bool soundPlaying()
{
    return service().open && Mix_Playing(kSoundChannel) != 0;
}

}  // namespace platform::audio

namespace platform {

using namespace platform::audio;

// ---- WaveVoice ---------------------------------------------------------------------------

WaveVoice::WaveVoice(QObject* parent) : QObject(parent) {}

WaveVoice::~WaveVoice()
{
    unload();
}

bool WaveVoice::load(const QString& path)
{
    unload();
    if (!available())
        return false;
    const QString file = resolvePath(path);
    if (!fileExists(file))
        return false;
    chunk_ = Mix_LoadWAV(QFile::encodeName(file).constData());
    return chunk_ != nullptr;
}

void WaveVoice::unload()
{
    haltChannel();
    if (playChunk_) {
        Mix_FreeChunk(playChunk_);   // a view: frees the header only
        playChunk_ = nullptr;
    }
    if (chunk_) {
        Mix_FreeChunk(chunk_);
        chunk_ = nullptr;
    }
    startBytes_ = 0;
    stoppedBytes_ = 0;
}

void WaveVoice::haltChannel()
{
    if (!token_)
        return;
    service().voicePlays.erase(token_);
    std::uint64_t expected = token_;
    if (channel_ >= 0 && g_channelToken[channel_].compare_exchange_strong(expected, 0)) {
        // Still ours: halting it cannot touch another voice's sound.
        Mix_HaltChannel(channel_);
        stoppedBytes_ = std::min<std::int64_t>(startBytes_ + g_channelBytes[channel_].load(), chunk_->alen);
    } else {
        stoppedBytes_ = chunk_ ? chunk_->alen : 0;   // it ended on its own; the report is pending
    }
    token_ = 0;
    channel_ = -1;
}

bool WaveVoice::play(int fromMs)
{
    if (!available() || !chunk_)
        return false;
    haltChannel();
    if (playChunk_) {
        Mix_FreeChunk(playChunk_);
        playChunk_ = nullptr;
    }
    const std::int64_t offset = std::int64_t(std::max(fromMs, 0)) * kRate / 1000 * kFrameBytes;
    if (offset >= std::int64_t(chunk_->alen))
        return false;
    int channel = -1;
    for (int c = 0; c < kMixChannels; ++c) {
        if (c != kSoundChannel && !Mix_Playing(c) && g_channelToken[c].load() == 0) {
            channel = c;
            break;
        }
    }
    if (channel < 0)
        return false;
    playChunk_ = Mix_QuickLoad_RAW(chunk_->abuf + offset, Uint32(chunk_->alen - offset));
    if (!playChunk_)
        return false;
    const std::uint64_t token = g_nextToken.fetch_add(1);
    g_channelBytes[channel].store(0);
    // Registered before the play so that no mixed byte goes uncounted; the mixer drops the
    // effect when the channel stops.
    Mix_RegisterEffect(channel, countBytes, nullptr, nullptr);
    g_channelToken[channel].store(token);
    if (Mix_PlayChannel(channel, playChunk_, 0) < 0) {
        g_channelToken[channel].store(0);
        Mix_UnregisterEffect(channel, countBytes);
        return false;
    }
    token_ = token;
    channel_ = channel;
    startBytes_ = std::uint32_t(offset);
    service().voicePlays[token] = this;
    return true;
}

void WaveVoice::stop()
{
    haltChannel();
}

bool WaveVoice::isPlaying() const
{
    return token_ && channel_ >= 0 && g_channelToken[channel_].load() == token_;
}

int WaveVoice::lengthMs() const
{
    return chunk_ ? bytesToMs(chunk_->alen) : 0;
}

int WaveVoice::positionMs() const
{
    if (token_) {
        if (isPlaying())
            return bytesToMs(std::min<std::int64_t>(startBytes_ + g_channelBytes[channel_].load(), chunk_->alen));
        return lengthMs();   // ended; the report is on its way
    }
    return bytesToMs(stoppedBytes_);
}

void WaveVoice::channelDone(std::uint64_t token, std::int64_t bytes)
{
    if (token != token_)
        return;
    service().voicePlays.erase(token_);
    stoppedBytes_ = chunk_ ? std::min<std::int64_t>(startBytes_ + bytes, chunk_->alen) : 0;
    token_ = 0;
    channel_ = -1;
    emit finished();
}

// ---- MidiMusic ---------------------------------------------------------------------------

MidiMusic::MidiMusic(QObject* parent) : QObject(parent) {}

MidiMusic::~MidiMusic()
{
    unload();
}

bool MidiMusic::load(const QString& path)
{
    unload();
    if (!available())
        return false;
    const QString file = resolvePath(path);
    if (!fileExists(file))
        return false;
    music_ = Mix_LoadMUS(QFile::encodeName(file).constData());
    if (!music_)
        return false;
    path_ = file;
    service().musics.insert(this);
    return true;
}

void MidiMusic::unload()
{
    stop();
    freeMusic();
    path_.clear();
    stoppedMs_ = 0;
    Service& s = service();
    s.musics.erase(this);
    if (s.musicOwner == this)
        s.musicOwner = nullptr;
}

void MidiMusic::freeMusic()
{
    if (music_) {
        Mix_FreeMusic(music_);   // halts it first when it is the one playing
        music_ = nullptr;
    }
}

bool MidiMusic::play()
{
    Service& s = service();
    if (!available() || path_.isEmpty())
        return false;
    if (!music_) {   // released when the device was closed
        music_ = Mix_LoadMUS(QFile::encodeName(path_).constData());
        if (!music_)
            return false;
    }
    // Take the stream: whoever played before now reads stopped, without a finished().
    if (MidiMusic* prev = s.musicOwner) {
        if (prev->token_) {
            prev->stoppedMs_ = int(monotonicMs() - prev->startedAt_);
            prev->token_ = 0;
        }
    }
    g_musicToken.store(0);
    Mix_HaltMusic();
    const std::uint64_t token = g_nextToken.fetch_add(1);
    g_musicToken.store(token);
    if (Mix_PlayMusic(music_, 1) != 0) {
        g_musicToken.store(0);
        return false;
    }
    s.musicOwner = this;
    token_ = token;
    startedAt_ = monotonicMs();
    return true;
}

void MidiMusic::stop()
{
    if (!token_)
        return;
    stoppedMs_ = int(monotonicMs() - startedAt_);
    std::uint64_t expected = token_;
    if (g_musicToken.compare_exchange_strong(expected, 0))
        Mix_HaltMusic();
    token_ = 0;
}

bool MidiMusic::isPlaying() const
{
    return token_ && service().musicOwner == this && g_musicToken.load() == token_;
}

int MidiMusic::positionMs() const
{
    return token_ ? int(monotonicMs() - startedAt_) : stoppedMs_;
}

void MidiMusic::musicDone(std::uint64_t token)
{
    if (token != token_)
        return;
    stoppedMs_ = int(monotonicMs() - startedAt_);
    token_ = 0;
    emit finished();
}

}  // namespace platform
