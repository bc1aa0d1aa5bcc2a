// Wave output device: a queue of PCM buffers played gaplessly through the audio service.
#pragma once
#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>

namespace platform {

// Stands in for a wave-out device handle. The buffers are converted to the device format and
// mixed after the mixer channels (SDL_mixer's post-mix hook), so they share the one audio
// device (platform::audio) with every other sound.
//
// Each written buffer is reported done exactly once, in the order written: when its last
// frame has been mixed into the device's output, or when reset() or close() (or the device's
// closing by audio::close()) drops it. Buffers play one after another without gaps; another
// rate is converted by linear interpolation (at the device's rate the samples pass unchanged). The report is a queued call of the handler given to open(), on the thread of the
// context object (the UI thread); it is dropped when the context object no longer exists. A
// report always goes to the handler of the open() that the buffer was written under, also when
// it arrives after close() or after a later open().
//
// A WaveOut is driven from one thread at a time (normally the UI thread; the audio thread only
// reads the queue under a lock). The context object must outlive the open period; the handler
// never runs on the audio thread.
class WaveOut {
public:
    struct Format {
        int sampleRate = 22050;
        int channels = 1;          // 1 or 2
        int bitsPerSample = 8;     // 8 (unsigned) or 16 (signed, little-endian)
        int blockAlign() const { return channels * bitsPerSample / 8; }
    };
    using DoneHandler = std::function<void(quintptr user)>;

    WaveOut();
    ~WaveOut();   // close()
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    // Opens the device for PCM in the given format, running (not paused). A WaveOut that is open
    // is closed first. False when the audio device is not open or the format is not one of the
    // above (rate 1000..192000 Hz).
    bool open(const Format& format, QObject* context, DoneHandler onDone);
    bool isOpen() const;

    // Queues a buffer; `user` comes back in its done report. A trailing part frame is ignored.
    // False (and no report) when not open, when the audio device is closed, or when it cannot
    // be taken again after its release.
    bool write(const QByteArray& data, quintptr user);

    void pause();     // output holds; queued buffers wait
    void restart();   // output goes on after a pause
    // Drops every queued buffer (each reported done, in order) and sets the position to 0.
    // The pause state is kept.
    void reset();
    // reset(), then the device is closed.
    void close();

    // Time played since open() or the last reset(), in ms.
    qint64 positionMs() const;
    // Buffers written and not yet reported done.
    int pendingBuffers() const;

    struct Stream;

private:
    std::shared_ptr<Stream> stream_;
};

}  // namespace platform
