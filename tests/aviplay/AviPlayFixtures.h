// Generated clips and small helpers for the AVI player tests.
#pragma once
#include "aviplay/AviPlay.h"
#include "aviwriter/AviWriter.h"
#include "platform/Wait.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QSet>
#include <QString>
#include <QVector>
#include <algorithm>
#include <optional>

namespace avitest {

constexpr QRgb kMagenta = 0xffff00ff;

// Colour of frame i (distinct for i < 100; never magenta).
inline QRgb frameColour(int i)
{
    return qRgb(i * 2, 100 + (i % 7) * 10, 200 - i);
}

// Frame i filled with its colour, the bottom-left pixel magenta.
inline QImage colourFrame(int i, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(frameColour(i));
    img.setPixel(0, size.height() - 1, kMagenta);
    return img;
}

inline QVector<QRgb> paletteOf(const QList<QImage>& frames)
{
    QVector<QRgb> pal;
    QSet<QRgb> seen;
    for (const QImage& f : frames)
        for (int y = 0; y < f.height(); ++y)
            for (int x = 0; x < f.width(); ++x) {
                const QRgb c = f.pixel(x, y) | 0xff000000u;
                if (!seen.contains(c)) {
                    seen.insert(c);
                    pal.append(c);
                }
            }
    return pal;
}

inline aviwriter::Clip clipOf(const QList<QImage>& frames, quint32 rate = 10, quint32 scale = 1)
{
    aviwriter::Clip c;
    c.format = aviwriter::VideoFormat::Pal8;
    c.rate = rate;
    c.scale = scale;
    c.frames = frames;
    c.palette = paletteOf(frames);
    if (frames.isEmpty()) {
        c.size = QSize(16, 8);
        c.palette = {kMagenta};
    }
    return c;
}

// A clip of `count` colour frames.
inline aviwriter::Clip colourClip(int count, quint32 rate = 10, QSize size = QSize(16, 8), quint32 scale = 1)
{
    QList<QImage> frames;
    for (int i = 0; i < count; ++i)
        frames.append(colourFrame(i, size));
    return clipOf(frames, rate, scale);
}

inline QString writeClip(const QString& path, const aviwriter::Clip& clip)
{
    QString error;
    return aviwriter::write(path, clip, &error) ? path : QString();
}

// What the player did, with times from the recorder's start.
struct Recorder {
    struct Entry {
        QString what;   // "Open", "Close", "Start", "Stop", "Frame"
        int frame;      // the frame composed ("Frame" only)
        qint64 ms;
    };
    QVector<Entry> log;
    QElapsedTimer clock;
    std::function<void(int frame)> onFrame;   // runs inside the frame's handling

    void attach(TAviPlayer& p)
    {
        clock.start();
        p.OnOpen = [this](QObject*) { add("Open"); };
        p.OnClose = [this](QObject*) { add("Close"); };
        p.OnStart = [this](QObject*) { add("Start"); };
        p.OnStop = [this](QObject*) { add("Stop"); };
        QObject::connect(&p, &TAviPlayer::frameComposed, &p, [this](int f) {
            log.append({"Frame", f, clock.elapsed()});
            if (onFrame)
                onFrame(f);
        });
    }
    void add(const char* what) { log.append({QString::fromLatin1(what), -1, clock.elapsed()}); }
    void restart()
    {
        log.clear();
        clock.restart();
    }
    // The events other than frames, joined by spaces.
    QString events() const
    {
        QStringList l;
        for (const Entry& e : log)
            if (e.what != QLatin1String("Frame"))
                l << e.what;
        return l.join(' ');
    }
    QVector<Entry> frames() const
    {
        QVector<Entry> f;
        for (const Entry& e : log)
            if (e.what == QLatin1String("Frame"))
                f.append(e);
        return f;
    }
    // The frames the ticks showed: after the first Start, before the Stop that follows it.
    QVector<Entry> playedFrames() const
    {
        QVector<Entry> f;
        bool started = false;
        for (const Entry& e : log) {
            if (e.what == QLatin1String("Start"))
                started = true;
            else if (started && e.what == QLatin1String("Stop"))
                break;
            else if (started && e.what == QLatin1String("Frame"))
                f.append(e);
        }
        return f;
    }
    std::optional<qint64> timeOf(const QString& what) const
    {
        for (const Entry& e : log)
            if (e.what == what)
                return e.ms;
        return std::nullopt;
    }
    std::optional<qint64> timeOfLast(const QString& what) const
    {
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->what == what)
                return it->ms;
        return std::nullopt;
    }
    int count(const QString& what) const
    {
        return int(std::count_if(log.begin(), log.end(), [&](const Entry& e) { return e.what == what; }));
    }
};

}  // namespace avitest
