// Wave output device over the audio service: PCM queues converted and mixed after the channels.
#include "platform/WaveOut.h"

#include "platform/Audio.h"
#include "platform/AudioInternal.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace platform {

struct WaveOut::Stream {
    struct Buffer {
        QByteArray data;   // whole frames only
        quintptr user = 0;
        int frames = 0;
    };
    struct Frame {
        int left = 0, right = 0;
    };

    std::mutex mutex;
    Format format;
    std::uint64_t step = 0;       // source frames per device frame, 32.32 fixed point
    std::uint64_t pos = 0;        // read position in the front buffer, 32.32 fixed point
    std::deque<Buffer> queue;
    bool open = false;
    bool paused = false;
    std::int64_t outFrames = 0;   // device frames played since open or reset
    QObject* context = nullptr;
    std::shared_ptr<DoneHandler> onDone;

    // Caller holds the mutex; posting under it keeps the reports in order.
    void reportDone(quintptr user)
    {
        QObject* notifier = audio::detail::notifier();   // null once exit() has begun
        QObject* target = context ? context : notifier;
        if (!target || !notifier)
            return;
        auto handler = onDone;
        QMetaObject::invokeMethod(
            target, [handler, user] {
                if (handler && *handler)
                    (*handler)(user);
            },
            Qt::QueuedConnection);
    }

    // Caller holds the mutex.
    bool sounding() const { return open && !paused && !queue.empty(); }

    void dropAll()
    {
        while (!queue.empty()) {
            reportDone(queue.front().user);
            queue.pop_front();
        }
        pos = 0;
        outFrames = 0;
    }

    Frame frameAt(const Buffer& b, int i) const
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(b.data.constData()) + std::size_t(i) * format.blockAlign();
        Frame f;
        if (format.bitsPerSample == 8) {
            f.left = (int(p[0]) - 128) << 8;
            f.right = format.channels == 2 ? (int(p[1]) - 128) << 8 : f.left;
        } else {
            f.left = qint16(quint16(p[0] | (p[1] << 8)));
            f.right = format.channels == 2 ? qint16(quint16(p[2] | (p[3] << 8))) : f.left;
        }
        return f;
    }

    // The frame after frame i of the front buffer: from a later buffer when i is its last one;
    // the same frame when nothing follows yet.
    Frame frameAfter(int i) const
    {
        if (i + 1 < queue.front().frames)
            return frameAt(queue.front(), i + 1);
        for (std::size_t k = 1; k < queue.size(); ++k)
            if (queue[k].frames > 0)
                return frameAt(queue[k], 0);
        return frameAt(queue.front(), i);
    }

    // Reports the buffers that the read position has passed.
    void retirePlayed()
    {
        while (!queue.empty() && (pos >> 32) >= std::uint64_t(queue.front().frames)) {
            pos -= std::uint64_t(queue.front().frames) << 32;
            reportDone(queue.front().user);
            queue.pop_front();
        }
        if (queue.empty())
            pos = 0;   // an underrun: the next buffer starts afresh
    }

    // Audio thread: adds this queue's next device frames to out (len bytes), converting the
    // rate by linear interpolation across buffer boundaries (an exact copy at the device rate).
    void mixInto(std::uint8_t* out, int len)
    {
        std::lock_guard lock(mutex);
        if (!sounding())
            return;
        auto* samples = reinterpret_cast<qint16*>(out);
        const int wanted = len / audio::kFrameBytes;
        int n = 0;
        for (; n < wanted; ++n) {
            retirePlayed();
            if (queue.empty())
                break;
            const int i = int(pos >> 32);
            const std::int64_t frac = std::int64_t(pos & 0xffffffffu);
            Frame v = frameAt(queue.front(), i);
            if (frac) {
                const Frame next = frameAfter(i);
                v.left += int(((next.left - v.left) * frac) >> 32);
                v.right += int(((next.right - v.right) * frac) >> 32);
            }
            samples[2 * n] = qint16(std::clamp(samples[2 * n] + v.left, -32768, 32767));
            samples[2 * n + 1] = qint16(std::clamp(samples[2 * n + 1] + v.right, -32768, 32767));
            pos += step;
        }
        retirePlayed();
        outFrames += n;
        if (queue.empty())
            audio::detail::soundStopped();
    }
};

namespace {

// On the heap for the whole process: the audio thread may still mix during an exit().
std::mutex& g_listMutex = *new std::mutex;
std::vector<std::shared_ptr<WaveOut::Stream>>& g_streams = *new std::vector<std::shared_ptr<WaveOut::Stream>>;
std::atomic<bool> g_deviceOpen{false};

}  // namespace

namespace audio::detail {

void mixWaveOuts(std::uint8_t* out, int len)
{
    std::lock_guard lock(g_listMutex);
    for (auto& s : g_streams)
        s->mixInto(out, len);
}

void waveOutDeviceOpened()
{
    g_deviceOpen.store(true);
}

bool waveOutsSilent()
{
    std::lock_guard lock(g_listMutex);
    for (auto& s : g_streams) {
        std::lock_guard l(s->mutex);
        if (s->sounding())
            return false;
    }
    return true;
}

void waveOutsDrop()
{
    std::lock_guard lock(g_listMutex);
    for (auto& s : g_streams) {
        std::lock_guard l(s->mutex);
        s->dropAll();
    }
}

void waveOutDeviceClosing()
{
    g_deviceOpen.store(false);
    std::lock_guard lock(g_listMutex);
    for (auto& s : g_streams) {
        std::lock_guard l(s->mutex);
        s->dropAll();
    }
}

}  // namespace audio::detail

WaveOut::WaveOut() = default;

WaveOut::~WaveOut()
{
    close();
}

bool WaveOut::open(const Format& format, QObject* context, DoneHandler onDone)
{
    close();
    if (!g_deviceOpen.load())
        return false;
    if ((format.channels != 1 && format.channels != 2) || (format.bitsPerSample != 8 && format.bitsPerSample != 16)
        || format.sampleRate < 1000 || format.sampleRate > 192000)
        return false;
    auto s = std::make_shared<Stream>();
    s->format = format;
    s->step = (std::uint64_t(format.sampleRate) << 32) / std::uint64_t(audio::kRate);
    s->context = context;
    s->onDone = std::make_shared<DoneHandler>(std::move(onDone));
    s->open = true;
    {
        std::lock_guard lock(g_listMutex);
        g_streams.push_back(s);
    }
    stream_ = std::move(s);
    return true;
}

bool WaveOut::isOpen() const
{
    return stream_ != nullptr;
}

bool WaveOut::write(const QByteArray& data, quintptr user)
{
    if (!stream_ || !g_deviceOpen.load())
        return false;
    {
        std::lock_guard lock(stream_->mutex);
        if (!stream_->open)
            return false;
        const int align = stream_->format.blockAlign();
        Stream::Buffer b;
        b.frames = int(data.size() / align);
        b.data = data.size() % align ? data.left(qsizetype(b.frames) * align) : data;
        b.user = user;
        stream_->queue.push_back(std::move(b));
    }
    return audio::detail::holdDevice();   // once queued: a failure to take the device drops it
}

void WaveOut::pause()
{
    if (!stream_)
        return;
    std::lock_guard lock(stream_->mutex);
    if (stream_->sounding())
        audio::detail::soundStopped();
    stream_->paused = true;
}

void WaveOut::restart()
{
    if (!stream_)
        return;
    bool queued = false;
    {
        std::lock_guard lock(stream_->mutex);
        stream_->paused = false;
        queued = !stream_->queue.empty();
    }
    if (queued)
        audio::detail::holdDevice();
}

void WaveOut::reset()
{
    if (!stream_)
        return;
    std::lock_guard lock(stream_->mutex);
    if (stream_->sounding())
        audio::detail::soundStopped();
    stream_->dropAll();
}

void WaveOut::close()
{
    if (!stream_)
        return;
    {
        std::lock_guard lock(stream_->mutex);
        if (stream_->sounding())
            audio::detail::soundStopped();
        stream_->dropAll();
        stream_->open = false;
    }
    {
        std::lock_guard lock(g_listMutex);
        g_streams.erase(std::remove(g_streams.begin(), g_streams.end(), stream_), g_streams.end());
    }
    stream_.reset();
}

qint64 WaveOut::positionMs() const
{
    if (!stream_)
        return 0;
    std::lock_guard lock(stream_->mutex);
    return stream_->outFrames * 1000 / audio::kRate;
}

int WaveOut::pendingBuffers() const
{
    if (!stream_)
        return 0;
    std::lock_guard lock(stream_->mutex);
    return int(stream_->queue.size());
}

}  // namespace platform
