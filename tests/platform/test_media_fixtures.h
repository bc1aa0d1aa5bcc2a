// Fixture files for the media-player tests: wave, MIDI and AVI with sound.
#pragma once
#include "aviwriter/AviWriter.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>

namespace mediafx {

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}
inline QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}

// A PCM wave file.
inline QByteArray waveBytes(const QByteArray& samples, int rate, int channels, int bits)
{
    const int align = channels * bits / 8;
    QByteArray fmt = le16(1) + le16(quint16(channels)) + le32(quint32(rate)) + le32(quint32(rate * align)) +
                     le16(quint16(align)) + le16(quint16(bits));
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(quint32(fmt.size())) + fmt + "data" +
                      le32(quint32(samples.size())) + samples;
    return "RIFF" + le32(quint32(body.size())) + body;
}

// Signed 16-bit stereo samples that do not repeat: a ramp with a scrambled low byte.
inline QByteArray patternS16Stereo(int frames, int seed)
{
    QByteArray out(frames * 4, 0);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < frames * 2; ++i) {
        x = x * 1103515245u + 12345u;
        const qint16 v = qint16(((i * 7) % 20000) - 10000 + int((x >> 16) & 0xff));
        qToLittleEndian(v, out.data() + 2 * i);
    }
    return out;
}

// A one-track MIDI file: piano, one chord held for ms milliseconds at 120 beats a minute.
inline QByteArray midiBytes(int ms)
{
    const quint32 ticks = quint32(ms) * 480 / 500;
    auto vlq = [](quint32 v) {
        QByteArray b;
        b.prepend(char(v & 0x7f));
        while (v >>= 7)
            b.prepend(char((v & 0x7f) | 0x80));
        return b;
    };
    QByteArray trk;
    trk += vlq(0) + QByteArray("\xff\x51\x03\x07\xa1\x20", 6);  // 500000 us a quarter
    trk += vlq(0) + QByteArray("\xc0\x00", 2);
    trk += vlq(0) + QByteArray("\x90\x3c\x70", 3);
    trk += vlq(0) + QByteArray("\x40\x70", 2);  // running status
    trk += vlq(ticks) + QByteArray("\x80\x3c\x40", 3);
    trk += vlq(0) + QByteArray("\x80\x40\x40", 3);
    trk += vlq(0) + QByteArray("\xff\x2f\x00", 3);
    auto be32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToBigEndian(v, b.data());
        return b;
    };
    return "MThd" + be32(6) + QByteArray("\x00\x00\x00\x01\x01\xe0", 6) + "MTrk" + be32(quint32(trk.size())) + trk;
}

inline QRgb frameColour(int i)
{
    return qRgb((i * 53) % 256, 255 - (i * 29) % 256, (i * 97 + 30) % 256);
}

// Palettised clip, frame i filled with frameColour(i), optional sound.
inline aviwriter::Clip colourClip(int frames, int rate, const std::optional<aviwriter::Audio>& sound = std::nullopt)
{
    aviwriter::Clip c;
    c.rate = quint32(rate);
    for (int i = 0; i < frames; ++i) {
        c.palette.append(frameColour(i));
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(frameColour(i));
        c.frames.append(img);
    }
    if (sound)
        c.audio = *sound;
    return c;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace mediafx
