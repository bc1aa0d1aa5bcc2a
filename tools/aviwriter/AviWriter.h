// Writer of small AVI 1.0 files: one video stream (8-bit palettised, 24-bit or RLE8) and optional PCM sound.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QVector>
#include <optional>

namespace aviwriter {

enum class VideoFormat {
    Pal8,   // BI_RGB, 8 bits per pixel, palette in the stream format
    Rgb24,  // BI_RGB, 24 bits per pixel
    Rle8,   // BI_RLE8: first frame complete, later frames as deltas; a repeated frame is a zero-length chunk
};

// Interleaved little-endian PCM samples (8-bit unsigned or 16-bit signed).
struct Audio {
    int sampleRate = 22050;
    int channels = 1;        // 1 or 2
    int bitsPerSample = 8;   // 8 or 16
    QByteArray samples;      // a whole number of sample frames (channels * bits / 8 bytes each)
};

struct Clip {
    VideoFormat format = VideoFormat::Pal8;
    QSize size;                   // frame size; taken from the first frame when empty
    quint32 rate = 10;            // frames per second = rate / scale
    quint32 scale = 1;
    quint32 startFrame = 0;       // dwStart of the video stream
    QVector<QRgb> palette;        // Pal8 and Rle8: 1..256 colours; every frame pixel must be one of them
    QList<QImage> frames;         // any format; may be empty (a clip without frames)
    std::optional<Audio> audio;
};

// The file's bytes. Same input, same bytes. Empty with *error set when the input is unusable
// (no size, a frame of another size, a colour missing from the palette, bad audio format).
QByteArray build(const Clip& clip, QString* error = nullptr);

// build() written to a file (replaced when it exists).
bool write(const QString& path, const Clip& clip, QString* error = nullptr);

// Microseconds per frame as stored in the main header: round(1e6 * scale / rate).
quint32 microSecPerFrame(const Clip& clip);

}  // namespace aviwriter
