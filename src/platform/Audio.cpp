// Audio service: the mix (play-sound, wave voices, MIDI music, wave outputs) and its device.
#include "platform/Audio.h"

#include "platform/Application.h"
#include "platform/AudioInternal.h"
#include "platform/MidiFile.h"
#include "platform/Paths.h"
#include "platform/WaveFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QTimer>

#include <SDL2/SDL.h>
#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace platform {
// Entry points of the service's callbacks into the players.
struct VoiceAccess {
    static void done(WaveVoice* v, std::uint64_t token, std::int64_t bytes) { v->channelDone(token, bytes); }
};
struct MusicAccess {
    static void done(MidiMusic* m, std::uint64_t token, std::int64_t frames) { m->musicDone(token, frames); }
};
}  // namespace platform

namespace platform::audio {
namespace {

constexpr int kMixChannels = 16;
constexpr int kSoundChannel = 0;   // reserved for the play-sound function
constexpr int kServerAnswerMs = 100;   // what open() waits for a sound server's first answer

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
    bool open = false;     // what available() tells
    std::unique_ptr<detail::Output> output;   // while open
    // While SDL's device carries the sound: the server's client that waits for a server.
    std::unique_ptr<detail::ServerLink> standby;
    std::thread retiring;   // closes SDL's device after a move to a server
    bool postRoutine = false;
    int releaseDelay = kReleaseDelayMs;
    // Per part (effects, music): runs while the part is held and silent.
    std::array<QTimer*, 2> releaseTimers{};
    std::shared_ptr<const Pcm> soundChunk;                       // the play-sound sound
    std::unordered_map<std::uint64_t, WaveVoice*> voicePlays;   // play token -> voice
    std::set<MidiMusic*> musics;                                 // loaded music objects
    MidiMusic* musicOwner = nullptr;                             // last to take the stream
};

// The service's state and everything its threads touch live on the heap for the whole process:
// an exit() (from an error handler, say) runs the static destructors while the audio and
// synthesizer threads still run, and they must find their state intact.
Service& service()
{
    static Service* s = new Service;
    return *s;
}

std::atomic<bool> g_exiting{false};   // exit() has begun: nothing more is posted

int bytesToMs(std::int64_t bytes)
{
    return int(bytes / kFrameBytes * 1000 / kRate);
}

void post(std::function<void()> f)
{
    if (g_exiting.load())
        return;
    if (QObject* n = g_notifier.load())
        QMetaObject::invokeMethod(n, std::move(f), Qt::QueuedConnection);
}

// ---- The mix of the channels -------------------------------------------------------------
// Each channel plays one sound from a start offset to its end, added to the device buffer after
// the music and before the wave outputs, clamped as each is added. A channel that plays to its
// end, or is halted, is reported to channelFinished() (on the mixing thread at its end, on the
// caller's thread at a halt).

void channelFinished(int channel);

struct Channel {
    std::shared_ptr<const Pcm> pcm;
    std::int64_t at = 0;   // next byte
    bool playing = false;
};
struct Mix {
    std::mutex mutex;
    std::array<Channel, kMixChannels> channels;
};
Mix& mix()
{
    static Mix* m = new Mix;   // for the whole process (see service())
    return *m;
}

void mixPlay(int channel, std::shared_ptr<const Pcm> pcm, std::int64_t fromByte)
{
    std::lock_guard lock(mix().mutex);
    Channel& c = mix().channels[std::size_t(channel)];
    c.pcm = std::move(pcm);
    c.at = fromByte;
    c.playing = true;
}

// Halts a channel (-1: all); each halted one is reported finished.
void mixHalt(int channel)
{
    std::vector<int> halted;
    std::vector<std::shared_ptr<const Pcm>> freed;   // freed outside the lock
    {
        std::lock_guard lock(mix().mutex);
        for (int c = 0; c < kMixChannels; ++c) {
            Channel& ch = mix().channels[std::size_t(c)];
            if ((channel < 0 || c == channel) && ch.playing) {
                ch.playing = false;
                freed.push_back(std::move(ch.pcm));
                halted.push_back(c);
            }
        }
    }
    for (int c : halted)
        channelFinished(c);
}

bool mixPlaying(int channel)
{
    std::lock_guard lock(mix().mutex);
    for (int c = 0; c < kMixChannels; ++c)
        if ((channel < 0 || c == channel) && mix().channels[std::size_t(c)].playing)
            return true;
    return false;
}

void freeSoundChunk()
{
    service().soundChunk.reset();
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

void releaseIfSilent();

void ensureNotifier()
{
    if (g_notifier.load())
        return;
    auto* n = new QObject;   // lives as long as the process
    n->setObjectName(QStringLiteral("platform.audio"));
    for (QTimer*& timer : service().releaseTimers) {
        timer = new QTimer(n);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, releaseIfSilent);
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        n->moveToThread(app->thread());
    g_notifier.store(n);
}

// UI thread: a sound of these parts stopped or they were taken; they are released after the
// delay unless something sounds then.
void armRelease(int parts)
{
    Service& s = service();
    if (!s.output || !s.output->held())
        return;
    for (int i = 0; i < 2; ++i)
        if ((parts & (1 << i)) && s.releaseTimers[std::size_t(i)])
            s.releaseTimers[std::size_t(i)]->start(s.releaseDelay);
}

void channelFinished(int channel)
{
    if (channel < 0 || channel >= kMixChannels)
        return;
    const std::uint64_t token = g_channelToken[channel].exchange(0);
    const std::int64_t bytes = g_channelBytes[channel].load();
    post([token, bytes] {
        auto& plays = service().voicePlays;
        auto it = token ? plays.find(token) : plays.end();
        if (it != plays.end())
            VoiceAccess::done(it->second, token, bytes);
        armRelease(detail::Effects);
    });
}


// ---- MIDI music ---------------------------------------------------------------------------
// One fluidsynth synthesizer for the process, with the soundfont loaded on a thread of its own
// from the first piece's loading, so that no window waits for it. A piece is rendered as it
// plays (in the mixer's music hook, as SDL_mixer's own MIDI music would) and its samples are
// kept: a loop's further passes replay them instead of running the synthesizer again. Pieces
// too long to keep (kMaxKeptFrames with their release) are rendered at every pass.

constexpr float kSynthGain = 1.2f;                        // SDL_mixer's gain at full music volume
constexpr std::int64_t kMaxReleaseFrames = 10 * kRate;    // allowed after the last event
constexpr std::int64_t kMaxKeptFrames = 120 * kRate;      // about 21 MB of samples

enum SynthState { SynthNone, SynthLoading, SynthReady, SynthFailed };
std::atomic<int> g_synthState{SynthNone};
fluid_settings_t* g_settings = nullptr;   // written by the loader before SynthReady
fluid_synth_t* g_synth = nullptr;

QList<QByteArray> soundFontFiles()
{
    QList<QByteArray> files;
    for (const QByteArray& f : qgetenv("SDL_SOUNDFONTS").split(';')) {
        if (!f.isEmpty() && fileExists(QFile::decodeName(f)))
            files.append(f);
    }
    return files;
}

// Loads the soundfont into a new synthesizer (on the synthesizer's thread).
void loadSynth(const QList<QByteArray>& files)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", double(kRate));
    fluid_synth_t* synth = new_fluid_synth(settings);
    int loaded = 0;
    for (const QByteArray& f : files)
        loaded += synth && fluid_synth_sfload(synth, f.constData(), 1) != FLUID_FAILED;
    if (!synth || loaded == 0) {
        if (synth)
            delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        g_synthState.store(SynthFailed);
        return;
    }
    fluid_synth_set_gain(synth, kSynthGain);
    malloc_trim(0);   // the loader's scratch memory goes back to the system
    g_settings = settings;
    g_synth = synth;
    g_synthState.store(SynthReady);
}

}  // namespace

// A piece's sound: the samples rendered so far and the synthesizer's player while it renders.
struct MidiRender {
    QByteArray midi;
    int lengthMs = 0;
    bool keep = false;                    // samples kept for the next pass
    std::unique_ptr<std::int16_t[]> pcm;  // kept samples, device format
    std::int64_t capacity = 0;            // frames pcm holds
    std::int64_t rendered = 0;            // frames in pcm
    bool complete = false;                // pcm holds the whole piece with its release
    bool overflowed = false;              // its release outlasted kMaxReleaseFrames
    fluid_player_t* player = nullptr;     // renders this piece on the synthesizer
};

namespace {

// The music stream; touched under the music mutex by the UI thread and the mixer's music hook.
struct MusicStream {
    std::shared_ptr<MidiRender> render;   // what plays (or played last)
    MidiRender* onSynth = nullptr;        // the render the synthesizer's state belongs to
    bool active = false;
    std::int64_t position = 0;            // frames played in this play
};

// The music's shared state and the synthesizer's thread (see synthThread below), on the heap
// for the whole process (see service()).
struct MusicShared {
    std::mutex mutex;
    MusicStream stream;
    std::thread synthThread;
    std::condition_variable renderWake;
    bool renderStop = false;   // under mutex
};
MusicShared& musicShared()
{
    static MusicShared* m = new MusicShared;
    return *m;
}
std::mutex& g_musicMutex = musicShared().mutex;
MusicStream& g_stream = musicShared().stream;
std::thread& g_synthThread = musicShared().synthThread;
std::condition_variable& g_renderWake = musicShared().renderWake;
bool& g_renderStop = musicShared().renderStop;

void dropPlayer(MidiRender* r)
{
    if (r->player) {
        fluid_player_stop(r->player);
        delete_fluid_player(r->player);
        r->player = nullptr;
    }
    if (!r->complete)
        r->rendered = 0;   // the synthesizer's state for the rest is gone
}

// Lock held. A fresh render of the piece on the synthesizer, from its start.
bool startRender(MidiRender* r)
{
    if (g_stream.onSynth && g_stream.onSynth != r)
        dropPlayer(g_stream.onSynth);
    dropPlayer(r);
    g_stream.onSynth = r;
    r->player = new_fluid_player(g_synth);
    if (!r->player)
        return false;
    if (fluid_player_add_mem(r->player, r->midi.constData(), size_t(r->midi.size())) != FLUID_OK
        || fluid_player_play(r->player) != FLUID_OK) {
        dropPlayer(r);
        return false;
    }
    return true;
}

// Lock held: the music reached its end or the device goes away. Reports it once.
void endMusic()
{
    g_stream.active = false;
    const std::uint64_t token = g_musicToken.exchange(0);
    if (!token)
        return;
    const std::int64_t frames = g_stream.position;
    post([token, frames] {
        if (MidiMusic* m = service().musicOwner)
            MusicAccess::done(m, token, frames);
        armRelease(detail::Music);
    });
}

void SDLCALL musicHook(void*, Uint8* stream, int len)
{
    std::lock_guard lock(g_musicMutex);
    if (!g_stream.active)
        return;
    const int state = g_synthState.load();
    if (state == SynthFailed) {
        endMusic();
        return;
    }
    if (state != SynthReady)
        return;   // the music starts once the soundfont is there
    MidiRender* r = g_stream.render.get();
    if (g_stream.onSynth != r && !r->complete) {
        if (!startRender(r)) {
            endMusic();
            return;
        }
        g_renderWake.notify_one();
    }
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    const int frames = len / kFrameBytes;
    int done = 0;
    while (done < frames) {
        if (r->keep && g_stream.position < r->rendered) {
            const int n = int(std::min<std::int64_t>(frames - done, r->rendered - g_stream.position));
            std::memcpy(out + done * kChannels, r->pcm.get() + g_stream.position * kChannels, size_t(n) * kFrameBytes);
            g_stream.position += n;
            done += n;
            continue;
        }
        if (r->complete || !r->player || fluid_player_get_status(r->player) != FLUID_PLAYER_PLAYING) {
            r->complete = r->keep;
            endMusic();
            return;
        }
        const int n = frames - done;
        if (r->keep && r->rendered + n > r->capacity) {
            r->keep = false;   // its release outlasts the room: rendered at every pass from now on
            r->overflowed = true;
            r->pcm.reset();
            r->rendered = 0;
        }
        std::int16_t* to = r->keep ? r->pcm.get() + r->rendered * kChannels : out + done * kChannels;
        fluid_synth_write_s16(g_synth, n, to, 0, 2, to, 1, 2);
        if (r->keep) {
            r->rendered += n;
        } else {
            g_stream.position += n;
            done += n;
        }
    }
}


// The synthesizer's thread: loads the soundfont, then renders the playing piece ahead of the
// mixer, a device buffer at a time, so that its first pass is done in one go and the mixer
// only copies; the mixer renders itself what this thread has not yet. Runs from the first
// piece's loading (or play after the device was closed) until the device is closed; it sleeps
// while nothing is to be rendered.

// Lock held: a kept render of the playing piece still to be done.
MidiRender* renderAhead()
{
    MidiRender* r = g_stream.render.get();
    if (!g_stream.active || !r || g_stream.onSynth != r || !r->keep || r->complete || !r->player
        || g_synthState.load() != SynthReady)
        return nullptr;
    return r->rendered + kBufferFrames <= r->capacity ? r : nullptr;
}

void synthThread(QList<QByteArray> files)
{
    setpriority(PRIO_PROCESS, pid_t(gettid()), 5);   // behind the UI thread's work
    if (g_synthState.load() == SynthLoading)
        loadSynth(files);
    std::unique_lock lock(g_musicMutex);
    for (;;) {
        g_renderWake.wait(lock, [] { return g_renderStop || renderAhead(); });
        if (g_renderStop)
            return;
        MidiRender* r = renderAhead();
        std::int16_t* to = r->pcm.get() + r->rendered * kChannels;
        fluid_synth_write_s16(g_synth, kBufferFrames, to, 0, 2, to, 1, 2);
        r->rendered += kBufferFrames;
        if (fluid_player_get_status(r->player) != FLUID_PLAYER_PLAYING)
            r->complete = true;
        lock.unlock();   // the mixer may want the lock between two buffers
        std::this_thread::yield();
        lock.lock();
    }
}

// Starts the synthesizer's thread (and the soundfont's loading the first time).
void startSynth()
{
    if (g_synthThread.joinable())
        return;
    int expected = SynthNone;
    g_synthState.compare_exchange_strong(expected, SynthLoading);
    {
        std::lock_guard lock(g_musicMutex);
        g_renderStop = false;
    }
    g_synthThread = std::thread(synthThread, soundFontFiles());
}

void stopSynth()
{
    if (!g_synthThread.joinable())
        return;
    {
        std::lock_guard lock(g_musicMutex);
        g_renderStop = true;
    }
    g_renderWake.notify_all();
    g_synthThread.join();
}

// A release delay ran out: gives back the parts that are silent and whose delay is over.
// Whatever sounds starts its delay again when it stops.
void releaseIfSilent()
{
    Service& s = service();
    if (!s.output)
        return;
    int due = 0;
    for (int i = 0; i < 2; ++i)
        if (s.releaseTimers[std::size_t(i)]->isActive())
            due |= 1 << i;   // not yet
    due ^= detail::Effects | detail::Music;
    int silent = 0;
    if (detail::effectsSilent())
        silent |= detail::Effects;
    {
        std::lock_guard lock(g_musicMutex);
        if (!g_stream.active)
            silent |= detail::Music;
    }
    silent &= due;
    if (silent & detail::Effects)
        freeSoundChunk();
    s.output->release(silent);
}

// Takes the output's parts (asynchronously); false when no device is open.
bool hold(int parts)
{
    Service& s = service();
    if (!s.open || !s.output)
        return false;
    s.output->take(parts);
    armRelease(parts);
    return true;
}

}  // namespace

namespace detail {
QObject* notifier()
{
    return g_exiting.load() ? nullptr : g_notifier.load();
}

bool holdDevice()
{
    return hold(Effects);
}

bool deviceHeld()
{
    const Service& s = service();
    return s.output && s.output->held();
}

void mixMusic(std::int16_t* out, int frames)
{
    std::memset(out, 0, std::size_t(frames) * kFrameBytes);
    musicHook(nullptr, reinterpret_cast<Uint8*>(out), frames * kFrameBytes);
}

void mixEffects(std::int16_t* out, int frames)
{
    std::vector<int> ended;
    std::vector<std::shared_ptr<const Pcm>> freed;
    {
        std::lock_guard lock(mix().mutex);
        for (int c = 0; c < kMixChannels; ++c) {
            Channel& ch = mix().channels[std::size_t(c)];
            if (!ch.playing)
                continue;
            // A sound still being converted waits where its converted part ends.
            const std::int64_t end = ch.pcm->bytes();
            const std::int64_t left = std::min(ch.pcm->readyBytes(), end) - ch.at;
            const int n = int(std::min<std::int64_t>(left, std::int64_t(frames) * kFrameBytes)) / 2;
            const std::int16_t* from = ch.pcm->samples.get() + ch.at / 2;
            for (int i = 0; i < n; ++i)
                out[i] = std::int16_t(std::clamp(int(out[i]) + from[i], -32768, 32767));
            ch.at += 2 * n;
            g_channelBytes[std::size_t(c)].fetch_add(2 * n, std::memory_order_relaxed);
            if (ch.at >= end) {
                ch.playing = false;
                freed.push_back(std::move(ch.pcm));
                ended.push_back(c);
            }
        }
    }
    for (int c : ended)
        channelFinished(c);
    mixWaveOuts(reinterpret_cast<std::uint8_t*>(out), frames * kFrameBytes);
}

bool effectsSilent()
{
    return !mixPlaying(-1) && waveOutsSilent();
}

void partsFailed(int parts)
{
    // The mix waits for nothing any more: its sounds end as at a close.
    if (parts & Effects) {
        mixHalt(-1);
        waveOutsDrop();
    }
    if (parts & Music) {
        std::lock_guard lock(g_musicMutex);
        if (g_stream.active)
            endMusic();
    }
}

void soundStopped(int parts)
{
    post([parts] { armRelease(parts); });
}
}  // namespace detail

namespace {
// SDL's drivers but its sound-server client (and its dummy and disk drivers, which it takes
// only when named), in SDL's order.
QByteArray otherSdlDrivers()
{
    QByteArrayList names;
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        const QByteArray name = SDL_GetAudioDriver(i);
        if (name != "pulseaudio" && name != "pipewire" && name != "dummy" && name != "disk")
            names.append(name);
    }
    return names.isEmpty() ? QByteArray("none") : names.join(',');
}

// A server answered while SDL's device carried the sound: the server's client carries it from
// now on, and SDL's device is closed off the UI thread (SDL lets its sound drain first).
void moveToServer()
{
    Service& s = service();
    if (!s.open || !s.standby)
        return;
    s.output->mute();
    if (s.retiring.joinable())
        s.retiring.join();
    s.retiring = std::thread([old = std::move(s.output)] {
        old->stop();
        SDL_TLSCleanup();
    });
    s.standby->carry();
    s.output = std::move(s.standby);
    int sounding = detail::effectsSilent() ? 0 : int(detail::Effects);
    {
        std::lock_guard lock(g_musicMutex);
        if (g_stream.active)
            sounding |= detail::Music;
    }
    if (sounding)
        hold(sounding);
}
}  // namespace

void setReleaseDelay(int ms)
{
    service().releaseDelay = std::max(0, ms);
}

bool open()
{
    Service& s = service();
    if (s.open)
        return true;
    ensureSoundFont();
    ensureNotifier();
    for (auto& t : g_channelToken)
        t.store(0);
    g_musicToken.store(0);
    // A sound server is used directly where SDL would use it: SDL asks it for a latency that
    // keeps both awake every few milliseconds, with a fixed buffer that delays every sound, and
    // its own client waits without a limit for a server that takes the connection and never
    // answers. The server's client stays even while no server answers (one may come later);
    // only where none runs at all does SDL's device take its place, through another driver.
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    const bool serverDriver = driver == "pulseaudio" || driver == "pulse" || driver == "pipewire";
    std::unique_ptr<detail::ServerLink> server;
    detail::ServerStart first = detail::ServerStart::Absent;
    if (driver.isEmpty() || serverDriver)
        server = detail::openServerOutput(kServerAnswerMs, &first);
    if (!server || (first == detail::ServerStart::Absent && !serverDriver)) {
        if (!s.sdlAudio) {
            // SDL would turn SIGINT and SIGTERM into events nobody reads: the programs must
            // still end on them.
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            if (driver.isEmpty())
                SDL_SetHint(SDL_HINT_AUDIODRIVER, otherSdlDrivers().constData());
            s.sdlAudio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        }
        if (s.sdlAudio)
            s.output = detail::openSdlOutput();
        if (!s.output && s.sdlAudio) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            s.sdlAudio = false;
        }
    }
    if (!s.output) {
        s.output = std::move(server);
    } else if (server) {
        // SDL's device took its place until a server answers.
        server->standBy([] { post(moveToServer); });
        s.standby = std::move(server);
    }
    if (!s.output)
        return false;
    s.open = true;
    runWaveConverter(true);
    detail::waveOutDeviceOpened();
    if (!s.postRoutine) {
        s.postRoutine = true;
        qAddPostRoutine(close);
        std::atexit([] { g_exiting.store(true); });   // runs before the statics of Qt go
    }
    armRelease(detail::Effects | detail::Music);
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
        mixHalt(-1);
        {
            std::lock_guard lock(g_musicMutex);
            if (g_stream.active)
                endMusic();
        }
        freeSoundChunk();
        runWaveConverter(false);
        s.output->stop();
        s.output.reset();
        if (s.standby) {
            s.standby->stop();
            s.standby.reset();
        }
        for (QTimer* t : s.releaseTimers)
            if (t)
                t->stop();
        s.open = false;
    }
    if (s.retiring.joinable())
        s.retiring.join();
    if (s.sdlAudio) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        s.sdlAudio = false;
    }
    stopSynth();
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
    if ((flags & SND_NOSTOP) && !path.isEmpty()) {
        if (soundPlaying())
            return false;
    } else {
        mixHalt(kSoundChannel);
    }
    freeSoundChunk();   // its channel is silent now
    if (path.isEmpty())
        return true;
    const QString file = resolvePath(path);
    if (!fileExists(file))
        return false;
    std::shared_ptr<const Pcm> chunk = loadWave(file);
    if (!chunk)
        return false;
    g_channelToken[kSoundChannel].store(0);
    mixPlay(kSoundChannel, chunk, 0);
    s.soundChunk = std::move(chunk);
    return detail::holdDevice();
}

bool soundPlaying()
{
    return mixPlaying(kSoundChannel);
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
    chunk_ = loadWave(file);
    return chunk_ != nullptr;
}

void WaveVoice::unload()
{
    haltChannel();
    chunk_.reset();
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
        mixHalt(channel_);
        stoppedBytes_ = std::min<std::int64_t>(startBytes_ + g_channelBytes[channel_].load(), chunk_->bytes());
    } else {
        stoppedBytes_ = chunk_ ? chunk_->bytes() : 0;   // it ended on its own; the report is pending
    }
    token_ = 0;
    channel_ = -1;
}

bool WaveVoice::play(int fromMs)
{
    if (!available() || !chunk_)
        return false;
    haltChannel();
    // Rounded up to a whole frame, so that the position reads back as the one asked for.
    const std::int64_t offset = (std::int64_t(std::max(fromMs, 0)) * kRate + 999) / 1000 * kFrameBytes;
    if (offset >= chunk_->bytes())
        return false;
    int channel = -1;
    for (int c = 0; c < kMixChannels; ++c) {
        if (c != kSoundChannel && !mixPlaying(c) && g_channelToken[c].load() == 0) {
            channel = c;
            break;
        }
    }
    if (channel < 0)
        return false;
    const std::uint64_t token = g_nextToken.fetch_add(1);
    g_channelBytes[channel].store(0);
    g_channelToken[channel].store(token);
    mixPlay(channel, chunk_, offset);
    detail::holdDevice();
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
    return chunk_ ? bytesToMs(chunk_->bytes()) : 0;
}

int WaveVoice::positionMs() const
{
    if (token_) {
        if (isPlaying())
            return bytesToMs(std::min<std::int64_t>(startBytes_ + g_channelBytes[channel_].load(), chunk_->bytes()));
        return lengthMs();   // ended; the report is on its way
    }
    return bytesToMs(stoppedBytes_);
}

void WaveVoice::channelDone(std::uint64_t token, std::int64_t bytes)
{
    if (token != token_)
        return;
    service().voicePlays.erase(token_);
    stoppedBytes_ = chunk_ ? std::min<std::int64_t>(startBytes_ + bytes, chunk_->bytes()) : 0;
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
    if (!available() || g_synthState.load() == SynthFailed)
        return false;
    const QString file = resolvePath(path);
    QFile f(file);
    if (!fileExists(file) || !f.open(QIODevice::ReadOnly))
        return false;
    startSynth();
    auto r = std::make_shared<MidiRender>();
    r->midi = f.readAll();
    if (!fluid_is_midifile(QFile::encodeName(file).constData()))
        return false;
    r->lengthMs = midiLengthMs(r->midi);
    r->capacity = std::int64_t(r->lengthMs) * kRate / 1000 + kMaxReleaseFrames;
    render_ = std::move(r);
    service().musics.insert(this);
    return true;
}

void MidiMusic::unload()
{
    stop();
    if (render_) {
        std::lock_guard lock(g_musicMutex);
        if (g_stream.onSynth == render_.get()) {
            dropPlayer(render_.get());
            g_stream.onSynth = nullptr;
        }
        if (g_stream.render == render_)
            g_stream.render.reset();
    }
    render_.reset();   // outside the lock: the samples may be large
    stoppedFrames_ = 0;
    Service& s = service();
    s.musics.erase(this);
    if (s.musicOwner == this)
        s.musicOwner = nullptr;
}

bool MidiMusic::play()
{
    Service& s = service();
    if (!available() || !render_)
        return false;
    startSynth();
    MidiRender* r = render_.get();
    bool wantSamples = false;
    {
        std::lock_guard lock(g_musicMutex);
        wantSamples = !r->pcm && !r->overflowed && r->capacity <= kMaxKeptFrames;
    }
    // Freed after the lock below is released.
    std::vector<std::unique_ptr<std::int16_t[]>> unused;
    if (wantSamples)
        unused.emplace_back(new std::int16_t[size_t(r->capacity) * kChannels]);   // untouched pages cost nothing
    std::lock_guard lock(g_musicMutex);
    // Take the stream: whoever played before now reads stopped, without a finished().
    if (MidiMusic* prev = s.musicOwner) {
        if (prev->token_) {
            prev->stoppedFrames_ = g_stream.position;
            prev->token_ = 0;
        }
    }
    g_musicToken.store(0);
    g_stream.active = false;
    if (wantSamples && !r->pcm && !r->overflowed) {
        r->pcm = std::move(unused.back());
        r->rendered = 0;
        r->complete = false;
    }
    r->keep = r->pcm && !r->overflowed;
    // One piece's samples are kept at a time.
    for (MidiMusic* m : s.musics) {
        MidiRender* other = m->render_.get();
        if (!other || other == r || !other->pcm)
            continue;
        if (g_stream.onSynth == other) {
            dropPlayer(other);
            g_stream.onSynth = nullptr;
        }
        unused.push_back(std::move(other->pcm));
        other->keep = false;
        other->rendered = 0;
        other->complete = false;
    }
    if (!r->complete) {
        // A kept render that stopped part way goes on where it stopped once the kept part is
        // replayed; anything else renders afresh from the start.
        const bool resumes = r->keep && g_stream.onSynth == r && r->player;
        if (!resumes && g_stream.onSynth == r) {
            dropPlayer(r);
            g_stream.onSynth = nullptr;
        }
        if (!resumes && g_synthState.load() == SynthReady && !startRender(r)) {
            detail::soundStopped(detail::Music);   // what played before was stopped
            return false;
        }
    }
    const std::uint64_t token = g_nextToken.fetch_add(1);
    g_musicToken.store(token);
    g_stream.render = render_;
    g_stream.position = 0;
    g_stream.active = true;
    s.musicOwner = this;
    token_ = token;
    g_renderWake.notify_all();
    hold(detail::Music);   // once it plays: a failure to take the device ends it
    return true;
}

void MidiMusic::stop()
{
    if (!token_)
        return;
    std::lock_guard lock(g_musicMutex);
    std::uint64_t expected = token_;
    if (g_musicToken.compare_exchange_strong(expected, 0)) {
        g_stream.active = false;
        detail::soundStopped(detail::Music);
    }
    stoppedFrames_ = g_stream.position;
    token_ = 0;
}

bool MidiMusic::isPlaying() const
{
    return token_ && service().musicOwner == this && g_musicToken.load() == token_;
}

int MidiMusic::positionMs() const
{
    if (!token_)
        return bytesToMs(stoppedFrames_ * kFrameBytes);
    std::lock_guard lock(g_musicMutex);
    return bytesToMs(g_stream.position * kFrameBytes);
}

int MidiMusic::lengthMs() const
{
    return render_ ? render_->lengthMs : 0;
}

void MidiMusic::musicDone(std::uint64_t token, std::int64_t frames)
{
    if (token != token_)
        return;
    stoppedFrames_ = frames;
    token_ = 0;
    emit finished();
}

}  // namespace platform
