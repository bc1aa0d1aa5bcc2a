// AVI clip reader over FFmpeg: the header fields, frame n as an RGB32 image, the sound samples of a range.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

namespace platform {

// Sound format of the clip's first audio stream, as its WAVEFORMATEX states it.
struct AviAudioFormat {
    int formatTag = 0;       // 1 = PCM
    int channels = 0;
    int sampleRate = 0;      // samples per second
    int bitsPerSample = 0;
    int blockAlign = 0;      // bytes of one sample of all channels
    int avgBytesPerSec = 0;
};

// One opened clip. Not copyable; use from one thread at a time.
//
// Frame positions are those of the video stream: the first frame is startFrame() (the stream's
// dwStart, usually 0), the last startFrame() + frameCount() - 1. Sound positions count samples
// (blocks of blockAlign bytes) from the file's start likewise. Times are in milliseconds from the
// file's start.
//
// Frame n is the frame shown at time n / rate, also where the file stores frames in another
// order (B-frames): where frames were dropped at the source (a variable rate), the frame before
// the gap shows until the next one is due. Clips whose decoded frames fit the memory cap are
// decoded whole at open, so every frame is at hand; larger ones are decoded on demand (sequential
// reads go forward, other reads seek to a key frame before the wanted one). A zero-length "drop
// frame" chunk shows the frame before it. The sound stream is kept in memory raw, as the file
// holds it.
class AviClip {
public:
    enum class Error {
        None,
        NotFound,     // no such file
        NotAvi,       // not a RIFF AVI file (a text file, another format)
        Damaged,      // truncated or corrupt
        NoFrames,     // the video stream holds no frame
        Unsupported,  // no video stream, or a codec FFmpeg cannot decode
    };

    static constexpr qint64 kDefaultMemoryCap = 64ll * 1024 * 1024;

    AviClip();
    ~AviClip();
    AviClip(const AviClip&) = delete;
    AviClip& operator=(const AviClip&) = delete;

    // Opens path (through the path resolver). Closes a clip that was open first. On failure
    // returns false, error() and errorString() say why, and the reader stays closed.
    // memoryCap bounds the decoded frames kept at open (bytes; 0 = decode on demand only).
    bool open(const QString& path, qint64 memoryCap = kDefaultMemoryCap);
    void close();
    bool isOpen() const;
    QString fileName() const;  // as given to open()
    Error error() const;
    QString errorString() const;  // English, for logs

    // Main header.
    int microSecPerFrame() const;  // dwMicroSecPerFrame (byte 32 of the file)
    int totalFrames() const;       // dwTotalFrames (byte 48 of the file)

    // Video stream.
    QSize frameSize() const;
    int startFrame() const;   // dwStart
    int frameCount() const;   // dwLength
    quint32 frameScale() const;  // dwScale
    quint32 frameRate() const;   // dwRate: frames per second = rate / scale
    int framePeriodMs() const;   // scale * 1000 / rate, rounded to the nearest
    qint64 frameToMs(qint64 frame) const;  // start time of a frame, rounded up (msToFrame gives it back)
    qint64 msToFrame(qint64 ms) const;     // the frame showing at that time (rounded down)
    bool isPreDecoded() const;   // every frame was decoded at open

    // Frame n (a stream position) as Format_RGB32 with alpha 0xff; palette colours exact.
    // A null image when n lies outside the stream or the frame cannot be decoded.
    QImage frame(int n);

    // Sound stream (empty when the clip has none).
    bool hasAudio() const;
    AviAudioFormat audioFormat() const;
    qint64 audioStart() const;   // first sample (dwStart of the audio stream)
    qint64 audioLength() const;  // samples present in the file
    // Raw bytes of samples first .. first + count - 1, clipped to the stream (empty when none).
    QByteArray audioSamples(qint64 first, qint64 count) const;
    qint64 audioSampleToMs(qint64 sample) const;  // start time, rounded up
    qint64 audioMsToSample(qint64 ms) const;      // the sample playing at that time (rounded down)

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace platform
