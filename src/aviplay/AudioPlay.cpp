// AudioPlay: TAudioPlay, the clip sound player: a range of a clip's samples through wave output.
#include "aviplay/AudioPlay.h"

#include "platform/Audio.h"
#include "platform/AviClip.h"

#include <algorithm>

namespace {

// The default device: each call goes straight to one platform::WaveOut.
class WaveOutDevice : public TAudioPlay::Device {
public:
    bool open(const platform::WaveOut::Format& format, QObject* context,
              platform::WaveOut::DoneHandler onDone) override
    {
        return wave_.open(format, context, std::move(onDone));
    }
    bool write(const QByteArray& data, quintptr user) override { return wave_.write(data, user); }
    void pause() override { wave_.pause(); }
    void restart() override { wave_.restart(); }
    void reset() override { wave_.reset(); }
    void close() override { wave_.close(); }

private:
    platform::WaveOut wave_;
};

}  // namespace

// self_ holds a pointer to this player, and device reports keep only a weak copy, so once the
// player is destroyed the lock fails and the report is dropped.
TAudioPlay::TAudioPlay(std::unique_ptr<Device> device)
    : device_(device ? std::move(device) : std::make_unique<WaveOutDevice>()),
      self_(std::make_shared<TAudioPlay*>(this))
{
}

TAudioPlay::~TAudioPlay()
{
    Stop();
}

bool TAudioPlay::Play(QObject* window, std::shared_ptr<platform::AviClip> stream, qint64 first, qint64 end)
{
    if (playing_ || deviceOpen_)
        Stop();
    if (!stream || !stream->hasAudio())
        return false;
    // With audioStart 100 and audioLength 1000, both negative bounds give samples 100 .. 1099 (end
    // 1100).
    if (first < 0)
        first = stream->audioStart();
    if (end < 0)
        end = stream->audioStart() + stream->audioLength();
    if (end <= first)
        return false;
    stream_ = std::move(stream);
    if (!OpenDevice(window)) {
        stream_.reset();
        return false;
    }
    // Pausing first lets all kBuffers buffers be queued before anything sounds, so playback starts
    // with the whole prime already queued.
    device_->pause();
    nextSample_ = first;
    endSample_ = end;
    playing_ = true;
    for (int i = 0; i < kBuffers; ++i)
        QueueBuffer();
    device_->restart();
    return true;
}

bool TAudioPlay::OpenDevice(QObject* window)
{
    const platform::AviAudioFormat f = stream_->audioFormat();
    sampleSize_ = f.blockAlign;
    if (sampleSize_ <= 0)
        return false;  // variable-size sound is not played
    // 16-bit stereo has blockAlign 4, which gives 2048-byte buffers of 512 samples; a block larger
    // than 2048 bytes makes each buffer one sample.
    bufferBytes_ = std::max(sampleSize_, kMinBufferBytes);
    if (f.formatTag != 1 || (f.bitsPerSample != 8 && f.bitsPerSample != 16))
        return false;
    platform::WaveOut::Format format;
    format.sampleRate = f.sampleRate;
    format.channels = f.channels;
    format.bitsPerSample = f.bitsPerSample;
    // The device's block size must equal the clip's, or sample counts and byte counts would
    // disagree.
    if (format.blockAlign() != sampleSize_)
        return false;
    platform::audio::playSound(QString(), 0);  // the play-sound sound stops
    std::weak_ptr<TAudioPlay*> self = self_;
    deviceOpen_ = device_->open(format, window, [self](quintptr buffer) {
        if (auto p = self.lock())
            (*p)->BufferDone(buffer);
    });
    return deviceOpen_;
}

bool TAudioPlay::QueueBuffer()
{
    // With 100 samples left and 512 per buffer, the last buffer holds 100; with none left it
    // returns true and queues nothing, which ends the chain.
    const qint64 count = std::min<qint64>(endSample_ - nextSample_, bufferBytes_ / sampleSize_);
    if (count <= 0)
        return true;
    const QByteArray data = stream_->audioSamples(nextSample_, count);
    if (data.size() != count * sampleSize_)
        return true;  // a short read ends this chain of buffers
    // The number is taken before the write, so a failed write still uses it up and numbers stay
    // unique.
    const quintptr buffer = ++lastBuffer_;
    if (!device_->write(data, buffer))
        return false;
    buffers_.insert(buffer);
    nextSample_ += count;
    return true;
}

void TAudioPlay::BufferDone(quintptr buffer)
{
    if (buffers_.erase(buffer) == 0)
        return;  // a buffer of an earlier play: already freed by its Stop
    // While playing, each report pulls in the next buffer; once the range is read, QueueBuffer
    // queues nothing more.
    if (playing_)
        QueueBuffer();
}

void TAudioPlay::Stop()
{
    if (!deviceOpen_)
        return;
    // Cleared before reset, so a report that arrives during reset queues no new buffer.
    playing_ = false;
    device_->reset();
    device_->close();
    deviceOpen_ = false;
    buffers_.clear();  // the device holds none of them any more
    stream_.reset();
}
