// Outputs of the audio service: the SDL device, or a sound server's client with two streams.
#include "platform/Audio.h"
#include "platform/AudioInternal.h"

#include <SDL2/SDL.h>
#include <pulse/pulseaudio.h>

#include <QElapsedTimer>

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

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
    static void SDLCALL callback(void*, Uint8* stream, int len)
    {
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
    SDL_AudioDeviceID device_ = 0;
    std::thread thread_;
};

// ---- Sound server -----------------------------------------------------------------------
// The effects stream asks the server for a short latency, so that a sound started by a click
// is heard at once; it exists only while effects may sound (until the release delay after the
// last one), so that the server is not kept waking every few milliseconds. The music stream
// asks for long buffers: the program and the server wake a few times a second while only
// music plays. The server mixes the two.

struct StreamSetup {
    const char* name;
    int targetMs;    // the stream's whole latency, the server's buffer included
    int requestMs;   // what the server asks for at a time (-1: its own choice)
};
constexpr StreamSetup kEffectsStream{"effects", 14, -1};
constexpr StreamSetup kMusicStream{"music", 300, 100};
constexpr int kConnectMs = 3000;   // a server that does not answer by then is not used

class ServerOutput final : public Output {
public:
    ~ServerOutput() override
    {
        if (context_)
            pa_context_unref(context_);
        if (loop_)
            pa_mainloop_free(loop_);
    }

    // Connects to the server (on the calling thread, before the output's thread exists).
    bool start()
    {
        loop_ = pa_mainloop_new();
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game");
        context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "qz4", props);
        pa_proplist_free(props);
        if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state) || clock.elapsed() > kConnectMs)
                return false;
            if (pa_mainloop_prepare(loop_, 100 * 1000) < 0 || pa_mainloop_poll(loop_) < 0
                || pa_mainloop_dispatch(loop_) < 0)
                return false;
        }
        pa_context_set_state_callback(context_, contextState, this);
        thread_ = std::thread(&ServerOutput::run, this);
        return true;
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

    void stop() override
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        pa_mainloop_wakeup(loop_);
        if (thread_.joinable())
            thread_.join();
    }

private:
    struct Stream {
        int part;
        const StreamSetup* setup;
        pa_stream* stream = nullptr;
        ServerOutput* owner = nullptr;
    };

    static void contextState(pa_context* c, void* self)
    {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
            static_cast<ServerOutput*>(self)->lost_ = true;
    }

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
        attr.prebuf = std::uint32_t(-1);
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

    void run()
    {
        std::array<Stream, 2> streams{Stream{Effects, &kEffectsStream}, Stream{Music, &kMusicStream}};
        for (;;) {
            int wanted;
            {
                std::lock_guard lock(mutex_);
                if (quit_)
                    break;
                if (lost_)
                    failed_ |= wanted_;
                wanted_ &= ~failed_;
                wanted = wanted_;
            }
            const int failed = failed_;
            failed_ = 0;
            int open = 0;
            for (Stream& st : streams) {
                if (failed & st.part)
                    disconnect(st);
                if ((wanted & st.part) && !st.stream && !lost_)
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
            if (failed)
                partsFailed(failed);
            if (failed_ != 0)
                continue;   // a connection failed at once
            if (pa_mainloop_iterate(loop_, 1, nullptr) < 0)
                break;
        }
        for (Stream& st : streams)
            disconnect(st);
        pa_context_disconnect(context_);
        std::lock_guard lock(mutex_);
        open_ = 0;
    }

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    int wanted_ = 0;      // under mutex_
    int open_ = 0;        // under mutex_
    bool quit_ = false;   // under mutex_
    // The output's thread only.
    bool lost_ = false;
    int failed_ = 0;
};

}  // namespace

std::unique_ptr<Output> openSdlOutput()
{
    auto out = std::make_unique<SdlOutput>();
    if (!out->start())
        return nullptr;
    return out;
}

std::unique_ptr<Output> openServerOutput()
{
    auto out = std::make_unique<ServerOutput>();
    if (!out->start())
        return nullptr;
    return out;
}

}  // namespace platform::audio::detail
