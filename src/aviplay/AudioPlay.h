// AudioPlay: TAudioPlay, the clip sound player: a range of a clip's samples through wave output.
#pragma once
#include "platform/WaveOut.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <memory>
#include <set>

namespace platform {
class AviClip;
}

// Plays samples first .. end - 1 of a clip's sound stream through a wave output device,
// reading them in buffers of max(sample size, 2048) bytes; eight buffers are primed while the
// device is paused, then each finished buffer is replaced by the next one until the range is
// read. After the range is read the device stays open until the next Play or Stop.
//
// All calls belong to the UI thread. The device reports finished buffers on the thread of the
// window given to Play; the report reaches BufferDone. Every buffer belongs to one play: Stop
// forgets the buffers of the play it ends, so a late report of an earlier play is ignored and
// never feeds the current one.
class TAudioPlay {
public:
    // The wave output device. The default one is platform::WaveOut; tests give their own.
    class Device {
    public:
        virtual ~Device() = default;
        virtual bool open(const platform::WaveOut::Format& format, QObject* context,
                          platform::WaveOut::DoneHandler onDone) = 0;
        virtual bool write(const QByteArray& data, quintptr user) = 0;
        virtual void pause() = 0;
        virtual void restart() = 0;
        virtual void reset() = 0;
        virtual void close() = 0;
    };

    static constexpr int kBuffers = 8;
    static constexpr int kMinBufferBytes = 2048;

    explicit TAudioPlay(std::unique_ptr<Device> device = nullptr);
    ~TAudioPlay();  // Stop
    TAudioPlay(const TAudioPlay&) = delete;
    TAudioPlay& operator=(const TAudioPlay&) = delete;

    // Plays samples first .. end - 1 of the clip's sound; first < 0 means the stream's start,
    // end < 0 its end. False, with nothing sounding, when end <= first, when the clip has no
    // sound or a sound other than 8- or 16-bit PCM, or when the device cannot be opened. A play
    // under way is stopped first. The play-sound sound is stopped when the device opens.
    bool Play(QObject* window, std::shared_ptr<platform::AviClip> stream, qint64 first, qint64 end);
    // Stops and closes the device; every buffer of the play is freed. Safe when idle.
    void Stop();
    // A finished buffer (the device's report).
    void BufferDone(quintptr buffer);

    bool playing() const { return playing_; }
    bool deviceOpen() const { return deviceOpen_; }
    int buffersInFlight() const { return int(buffers_.size()); }
    int bufferBytes() const { return bufferBytes_; }
    qint64 nextSample() const { return nextSample_; }

private:
    bool OpenDevice(QObject* window);
    bool QueueBuffer();

    std::unique_ptr<Device> device_;
    std::shared_ptr<platform::AviClip> stream_;
    std::shared_ptr<TAudioPlay*> self_;  // reports check it: none reaches a destroyed player
    int bufferBytes_ = 0;
    int sampleSize_ = 0;
    qint64 endSample_ = 0;
    qint64 nextSample_ = 0;
    bool playing_ = false;
    bool deviceOpen_ = false;
    quintptr lastBuffer_ = 0;          // buffer numbers never repeat
    std::set<quintptr> buffers_;       // written by this play and not reported yet
};
