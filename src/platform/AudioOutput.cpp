// Outputs of the audio service: the SDL device, or a sound server's client with two streams.
#include "platform/Audio.h"
#include "platform/AudioInternal.h"

#include <SDL2/SDL.h>
#include <pulse/pulseaudio.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::audio::detail {
namespace {

constexpr int kBoth = Effects | Music;

// ---- SDL device ---------------------------------------------------------------------------
// One device carries everything, mixed in SDL's audio callback. It is opened and closed on a
// thread of its own: SDL waits two buffers for the sound to drain when it closes a device.

class SdlOutput final : public Output {
public:
    bool start()
    {
        if (!openDevice())
            return false;
        wanted_ = open_ = true;
        thread_ = std::thread(&SdlOutput::run, this);
        return true;
    }

    void take(int) override
    {
        std::lock_guard lock(mutex_);
        wanted_ = true;
        changed_.notify_all();
    }

    void release(int parts) override
    {
        if ((parts & kBoth) != kBoth)
            return;   // the one device carries both
        std::lock_guard lock(mutex_);
        wanted_ = false;
        changed_.notify_all();
    }

    bool held() const override
    {
        std::lock_guard lock(mutex_);
        return wanted_ || open_;
    }

    void mute() override { muted_.store(true); }

    void stop() override
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
        if (open_)
            SDL_CloseAudioDevice(device_);
        open_ = wanted_ = false;
    }

private:
    static void SDLCALL callback(void* self, Uint8* stream, int len)
    {
        if (static_cast<SdlOutput*>(self)->muted_.load()) {
            std::memset(stream, 0, std::size_t(len));
            return;
        }
        auto* out = reinterpret_cast<std::int16_t*>(stream);
        mixMusic(out, len / kFrameBytes);
        mixEffects(out, len / kFrameBytes);
    }

    // No format changes allowed: SDL converts to the device if it needs another format, and
    // the disk driver writes exactly this format.
    bool openDevice()
    {
        SDL_AudioSpec want{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = kChannels;
        want.samples = kBufferFrames;
        want.callback = callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0)
            return false;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return quit_ || wanted_ != open_; });
            if (quit_) {
                SDL_TLSCleanup();  // SDL frees what it keeps per thread (its error text) only in threads it started
                return;
            }
            if (wanted_) {
                lock.unlock();
                const bool ok = openDevice();
                lock.lock();
                open_ = ok;
                if (!ok) {
                    wanted_ = false;
                    lock.unlock();
                    partsFailed(kBoth);
                    lock.lock();
                }
            } else {
                lock.unlock();
                SDL_CloseAudioDevice(device_);
                lock.lock();
                open_ = false;
            }
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool wanted_ = false;   // under mutex_
    bool open_ = false;     // under mutex_; the device is written by the thread only
    bool quit_ = false;
    std::atomic<bool> muted_{false};
    SDL_AudioDeviceID device_ = 0;
    std::thread thread_;
};

// ---- Sound server -----------------------------------------------------------------------
// The effects stream is written only while effects sound: between them it runs dry, and the
// server, which takes a stream's new data after such a pause at once, plays a click almost as
// soon as it is written. Its buffers can then be long enough for the server to wake seldom
// while it is open. It exists only while effects may sound (until the release delay after the
// last one). The music stream asks for long buffers: the program and the server wake a few
// times a second while only music plays. The server mixes the two.
//
// The connection lives on the output's thread. A server that goes away (a restart) or is not
// there yet is tried again every kRetryMs; one that takes the connection and never answers is
// given up after kConnectMs and tried again. Meanwhile effects end at once (nothing waits for
// a server) and the music goes on silently at its pace, so that it is heard at the place it
// would be when a server answers.

struct StreamSetup {
    const char* name;
    int targetMs;    // the stream's whole latency, the server's buffer included
    int requestMs;   // what the server asks for at a time (-1: its own choice)
    bool startsAtOnce;   // plays from its first frame on, also after running dry; else once full
};
constexpr StreamSetup kEffectsStream{"effects", 100, 30, true};
constexpr StreamSetup kMusicStream{"music", 300, 100, false};
constexpr int kConnectMs = 3000;      // an attempt not answered by then is given up
constexpr int kRetryMs = 1000;        // between attempts while no server answers
constexpr int kSilentStepMs = 250;    // the music's pace while no server plays it

qint64 nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class ServerOutput final : public ServerLink {
public:
    ~ServerOutput() override
    {
        stop();
        if (loop_)
            pa_mainloop_free(loop_);
    }

    // Starts the output's thread, which connects, and waits up to answerMs for the server's
    // first answer.
    ServerStart start(int answerMs)
    {
        loop_ = pa_mainloop_new();
        if (!loop_)
            return ServerStart::Absent;
        program_ = QCoreApplication::applicationName().toLocal8Bit();
        thread_ = std::thread(&ServerOutput::run, this);
        std::unique_lock lock(mutex_);
        answered_.wait_for(lock, std::chrono::milliseconds(answerMs), [this] { return first_ != ServerStart::Waiting; });
        return first_;
    }

    void take(int parts) override
    {
        {
            std::lock_guard lock(mutex_);
            wanted_ |= parts;
        }
        pa_mainloop_wakeup(loop_);   // also writes a new sound into a stream that is there
    }

    void release(int parts) override
    {
        {
            std::lock_guard lock(mutex_);
            wanted_ &= ~parts;
        }
        pa_mainloop_wakeup(loop_);
    }

    bool held() const override
    {
        std::lock_guard lock(mutex_);
        return (wanted_ | open_) != 0;
    }

    void standBy(std::function<void()> answered) override
    {
        {
            std::lock_guard lock(mutex_);
            standby_ = true;
            onAnswer_ = std::move(answered);
        }
        pa_mainloop_wakeup(loop_);
    }

    void carry() override
    {
        {
            std::lock_guard lock(mutex_);
            standby_ = false;
            onAnswer_ = nullptr;
        }
        pa_mainloop_wakeup(loop_);
    }

    void stop() override
    {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        pa_mainloop_wakeup(loop_);
        thread_.join();
    }

private:
    struct Stream {
        int part;
        const StreamSetup* setup;
        pa_stream* stream = nullptr;
        ServerOutput* owner = nullptr;
    };

    static void streamState(pa_stream* s, void* data)
    {
        auto* st = static_cast<Stream*>(data);
        if (pa_stream_get_state(s) == PA_STREAM_FAILED)
            st->owner->failed_ |= st->part;
    }

    static void streamWrite(pa_stream*, size_t bytes, void* data)
    {
        auto* st = static_cast<Stream*>(data);
        st->owner->fill(*st, bytes);
    }

    static std::uint32_t bytesOf(int ms)
    {
        return ms < 0 ? std::uint32_t(-1) : std::uint32_t(std::int64_t(ms) * kRate / 1000 * kFrameBytes);
    }

    void answer(ServerStart how)
    {
        std::lock_guard lock(mutex_);
        if (first_ == ServerStart::Waiting) {
            first_ = how;
            answered_.notify_all();
        }
    }

    // A new attempt to reach the server (it answers through the context's state).
    void connectContext()
    {
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game");
        context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "qz4", props);
        pa_proplist_free(props);
        if (context_ && pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            dropContext();
    }

    void dropContext()
    {
        if (!context_)
            return;
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    void connect(Stream& st)
    {
        const pa_sample_spec sampleFormat{PA_SAMPLE_S16NE, std::uint32_t(kRate), std::uint8_t(kChannels)};
        st.stream = pa_stream_new(context_, st.setup->name, &sampleFormat, nullptr);
        if (!st.stream) {
            failed_ |= st.part;
            return;
        }
        st.owner = this;
        pa_stream_set_state_callback(st.stream, streamState, &st);
        pa_stream_set_write_callback(st.stream, streamWrite, &st);
        pa_buffer_attr attr;
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = bytesOf(st.setup->targetMs);
        attr.prebuf = st.setup->startsAtOnce ? std::uint32_t(kFrameBytes) : std::uint32_t(-1);
        attr.minreq = bytesOf(st.setup->requestMs);
        attr.fragsize = std::uint32_t(-1);
        if (pa_stream_connect_playback(st.stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            failed_ |= st.part;
    }

    void disconnect(Stream& st)
    {
        if (!st.stream)
            return;
        pa_stream_set_state_callback(st.stream, nullptr, nullptr);
        pa_stream_set_write_callback(st.stream, nullptr, nullptr);
        pa_stream_disconnect(st.stream);
        pa_stream_unref(st.stream);
        st.stream = nullptr;
    }

    // Writes the next mix into the stream, as much as it takes now.
    void fill(Stream& st, std::size_t bytes)
    {
        if (!st.stream || pa_stream_get_state(st.stream) != PA_STREAM_READY || bytes < std::size_t(kFrameBytes))
            return;
        if (st.part == Effects && effectsSilent())
            return;   // runs dry: the next sound is played as soon as it comes
        void* data = nullptr;
        if (pa_stream_begin_write(st.stream, &data, &bytes) < 0 || !data)
            return;
        bytes -= bytes % kFrameBytes;
        auto* out = static_cast<std::int16_t*>(data);
        const int frames = int(bytes / kFrameBytes);
        if (st.part == Music) {
            mixMusic(out, frames);
        } else {
            std::memset(out, 0, bytes);
            mixEffects(out, frames);
        }
        pa_stream_write(st.stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
    }

    // The music's next frames up to now, mixed into nothing: it goes on while no server plays it.
    void playSilently(qint64 now)
    {
        if (silentFrom_ < 0) {
            silentFrom_ = now;
            silentFrames_ = 0;
        }
        std::int64_t due = (now - silentFrom_) * kRate / 1000 - silentFrames_;
        while (due > 0) {
            const int n = int(std::min<std::int64_t>(due, std::int64_t(scratch_.size()) / kChannels));
            mixMusic(scratch_.data(), n);
            due -= n;
            silentFrames_ += n;
        }
    }

    void run()
    {
        std::array<Stream, 2> streams{Stream{Effects, &kEffectsStream}, Stream{Music, &kMusicStream}};
        scratch_.resize(std::size_t(kRate) / 4 * kChannels);
        qint64 attemptFrom = 0, nextAttempt = 0, musicRetry = 0;
        qint64 lastHeard = nowMs();   // when a server last answered (or the output began)
        bool said = false;            // "no server" was said since then
        for (;;) {
            const qint64 now = nowMs();
            if (!context_ && now >= nextAttempt) {
                connectContext();
                attemptFrom = now;
                nextAttempt = now + kRetryMs;
                if (!context_)
                    answer(ServerStart::Absent);   // refused at once: no server socket
            }
            pa_context_state_t state = context_ ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
            if (context_ && (!PA_CONTEXT_IS_GOOD(state) || (state != PA_CONTEXT_READY && now - attemptFrom >= kConnectMs))) {
                if (!PA_CONTEXT_IS_GOOD(state))
                    answer(ServerStart::Absent);
                for (Stream& st : streams)
                    disconnect(st);
                dropContext();
                state = PA_CONTEXT_FAILED;
            }
            const bool ready = state == PA_CONTEXT_READY;
            int wanted;
            bool standby;
            std::function<void()> answered;
            {
                std::lock_guard lock(mutex_);
                if (quit_)
                    break;
                standby = standby_;
                if (standby && ready)
                    answered = std::exchange(onAnswer_, nullptr);
                if (!ready && !standby)
                    failed_ |= wanted_ & Effects;   // dropped, not kept for a server to come
                wanted_ &= ~(failed_ & Effects);
                wanted = standby ? 0 : wanted_;
            }
            if (answered)
                answered();
            if (ready) {
                answer(ServerStart::Ready);
                lastHeard = now;
                said = false;
            } else if (standby) {
                lastHeard = now;   // another output sounds meanwhile
            } else if (!said && now - lastHeard >= kConnectMs) {
                std::fprintf(stderr, "%s: no sound server answers: no sound until one does\n", program_.constData());
                said = true;
            }
            // A failed effects stream ends its sounds; the music's stream is tried again (the
            // server ends streams when it goes away, before the connection does).
            const int failed = failed_;
            failed_ = 0;
            if (failed & Music)
                musicRetry = now + kRetryMs;
            int open = 0;
            for (Stream& st : streams) {
                if (failed & st.part)
                    disconnect(st);
                const bool may = ready && (st.part != Music || now >= musicRetry);
                if ((wanted & st.part) && !st.stream && may)
                    connect(st);
                else if (!(wanted & st.part))
                    disconnect(st);
                if (st.stream)
                    open |= st.part;
                fill(st, st.stream && pa_stream_get_state(st.stream) == PA_STREAM_READY
                             ? pa_stream_writable_size(st.stream) : 0);
            }
            {
                std::lock_guard lock(mutex_);
                open_ = open;
            }
            if (failed & Effects)
                partsFailed(Effects);
            if (failed_ != 0)
                continue;   // a connection failed at once

            // Sleeps until the server or the program has something, or the next step is due.
            qint64 wait = -1;
            const auto until = [&](qint64 at) {
                const qint64 ms = std::max<qint64>(at - now, 0);
                wait = wait < 0 ? ms : std::min(wait, ms);
            };
            if (!context_)
                until(nextAttempt);
            else if (!ready)
                until(attemptFrom + kConnectMs);
            if (!ready && !said)
                until(lastHeard + kConnectMs);
            if ((wanted & Music) && !(open & Music)) {
                playSilently(now);
                until(now + kSilentStepMs);
                if (ready)
                    until(musicRetry);
            } else {
                silentFrom_ = -1;
            }
            if (pa_mainloop_prepare(loop_, wait < 0 ? -1 : int(wait * 1000)) < 0 || pa_mainloop_poll(loop_) < 0
                || pa_mainloop_dispatch(loop_) < 0)
                break;
        }
        for (Stream& st : streams)
            disconnect(st);
        dropContext();
        std::lock_guard lock(mutex_);
        open_ = 0;
    }

    pa_mainloop* loop_ = nullptr;
    QByteArray program_;   // the name that messages begin with
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    ServerStart first_ = ServerStart::Waiting;   // under mutex_
    int wanted_ = 0;      // under mutex_
    int open_ = 0;        // under mutex_
    bool quit_ = false;   // under mutex_
    bool standby_ = false;                // under mutex_
    std::function<void()> onAnswer_;      // under mutex_
    // The output's thread only.
    pa_context* context_ = nullptr;
    int failed_ = 0;
    qint64 silentFrom_ = -1;         // when the music began to go on silently
    std::int64_t silentFrames_ = 0;  // frames it went on since
    std::vector<std::int16_t> scratch_;
};

}  // namespace

std::unique_ptr<Output> openSdlOutput()
{
    auto out = std::make_unique<SdlOutput>();
    if (!out->start())
        return nullptr;
    return out;
}

std::unique_ptr<ServerLink> openServerOutput(int answerMs, ServerStart* first)
{
    auto out = std::make_unique<ServerOutput>();
    *first = out->start(answerMs);
    return out;
}

}  // namespace platform::audio::detail
