// AVI clips: numbered frames in distinct colours, drawn without antialiasing so that they fit a palette.
#include "Clips.h"

#include "Catalog.h"
#include "Draw.h"
#include "Sound.h"

#include "aviwriter/AviWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QtMath>
#include <map>

namespace demodata {

namespace {

// The colour shared by the outlines and captions of every clip frame.
const QColor kInk(30, 30, 60);

// Frame i of n of a looping clip: the phase of frame n-1 equals that of frame 0.
double loopPhase(int i, int n) { return n > 1 ? 2 * M_PI * (i % (n - 1)) / (n - 1) : 0; }
// Labels frames 1 to n-1 and wraps the last one back to 1, in step with loopPhase. For n = 24,
// frames 0-22 show 1-23 and frame 23 shows 1 again.
int loopNumber(int i, int n) { return n > 1 ? i % (n - 1) + 1 : 1; }

// The shape's centre goes once round an ellipse per loop, with radii m/5 and m/6 about a point 42%
// of the way down. The shape number seed % 20 + 1 picks one of 1 to 20. For a 160 x 200 menu clip,
// m is 160 and the shape is 80 x 80.
QImage tileFrame(const File& f, int i, int n, quint32 seed)
{
    QImage img = canvas(f.w, f.h, friendlyColor(seed).lighter(150));
    QPainter p(&img);
    p.setPen(QPen(kInk, 2));
    const double a = loopPhase(i, n);
    const int m = std::min(f.w, f.h);
    const double cx = f.w / 2.0 + std::cos(a) * m / 5.0, cy = f.h * 0.42 + std::sin(a) * m / 6.0;
    drawShape(p, int(seed % 20) + 1, QRectF(cx - m / 4.0, cy - m / 4.0, m / 2.0, m / 2.0), friendlyColor(seed / 5 + 2));
    // Clips under 80 pixels on their shorter side, such as the 45 x 45 about clip, get only the
    // caption, spread over the whole frame at size m/2.
    if (m >= 80) {
        drawCaption(p, QRect(2, 2, f.w / 3, f.h / 6), QString::number(loopNumber(i, n)), kInk, m / 7);
        drawCaption(p, QRect(4, f.h * 3 / 4, f.w - 8, f.h / 4 - 4), f.text, kInk, m / 7);
    } else {
        drawCaption(p, img.rect(), f.text, kInk, m / 2);
    }
    return img;
}

QImage guideFrame(const File& f, int i, int n)
{
    // A friendly face whose mouth opens and closes.
    QImage img = canvas(f.w, f.h, QColor(64, 160, 224));
    QPainter p(&img);
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(250, 120, 60));
    p.drawRect(QRect(f.w / 4, f.h * 55 / 100, f.w / 2, f.h * 40 / 100));  // body
    p.setBrush(QColor(255, 220, 180));
    p.drawEllipse(QRect(f.w / 8, f.h / 10, f.w * 3 / 4, f.h / 2));  // head
    p.setBrush(kInk);
    p.drawEllipse(QRect(f.w * 3 / 10, f.h / 4, f.w / 10, f.w / 10));
    p.drawEllipse(QRect(f.w * 6 / 10, f.h / 4, f.w / 10, f.w / 10));
    // The mouth height follows the absolute sine of the phase, so the mouth opens twice per loop;
    // the +2 keeps a slit when the sine is 0. For h = 170 it ranges from 2 to 19 pixels, centred
    // at 40% of the height.
    const int open = int(std::abs(std::sin(loopPhase(i, n))) * f.h / 10) + 2;
    p.setBrush(QColor(180, 20, 40));
    p.drawEllipse(QRect(f.w * 38 / 100, f.h * 40 / 100 - open / 2, f.w / 4, open));
    drawCaption(p, QRect(2, 2, 30, 20), QString::number(loopNumber(i, n)), kInk, 14);
    drawCaption(p, QRect(2, f.h - 22, f.w - 4, 20), f.text, Qt::white, 14);
    return img;
}

QImage figureFrame(const File& f, int i, int n, quint32 seed)
{
    // A figure waving its arm.
    QImage img = canvas(f.w, f.h, QColor(64, 160, 224));
    QPainter p(&img);
    p.setPen(QPen(kInk, 3));
    const QColor coat = friendlyColor(seed);
    p.setBrush(coat);
    p.drawPolygon(QPolygon({QPoint(f.w / 2, f.h / 3), QPoint(f.w * 3 / 4, f.h * 85 / 100), QPoint(f.w / 4, f.h * 85 / 100)}));
    p.setBrush(QColor(255, 220, 180));
    p.drawEllipse(QRect(f.w * 35 / 100, f.h / 10, f.w * 3 / 10, f.w * 3 / 10));
    p.setBrush(coat.darker(130));
    p.drawPolygon(QPolygon({QPoint(f.w * 3 / 10, f.h / 10 + 4), QPoint(f.w / 2, 0), QPoint(f.w * 7 / 10, f.h / 10 + 4)}));
    // The arm swings π/5 either side of -π/4; since y grows downward, it always points up and to
    // the right of the shoulder.
    const double a = -M_PI / 4 + std::sin(loopPhase(i, n)) * M_PI / 5;
    const QPoint shoulder(f.w * 62 / 100, f.h * 45 / 100);
    p.drawLine(shoulder, shoulder + QPoint(int(std::cos(a) * f.w / 3), int(std::sin(a) * f.w / 3)));
    drawCaption(p, QRect(2, 2, 30, 20), QString::number(loopNumber(i, n)), kInk, 14);
    drawCaption(p, QRect(2, f.h - 24, f.w - 4, 22), f.text, Qt::white, 16);
    return img;
}

QImage smallFrame(const File& f, int i, int n, quint32 seed)
{
    QImage img = canvas(f.w, f.h, friendlyColor(seed).lighter(140));
    QPainter p(&img);
    p.setPen(QPen(kInk, 2));
    const int m = std::min(f.w, f.h) * 2 / 3;
    // The shape slides between the left edge and w - m, following the sine of the phase.
    const double x = (f.w - m) * (0.5 + 0.5 * std::sin(loopPhase(i, n)));
    drawShape(p, int(seed % 20) + 1, QRectF(x, (f.h - m) / 2.0, m, m), friendlyColor(seed / 3 + 1));
    // This style shows i + 1 rather than loopNumber, so its numbers run from 1 to n without
    // wrapping.
    drawCaption(p, QRect(2, 1, f.w / 3, f.h / 3), QString::number(i + 1), kInk, std::max(10, f.h / 5));
    drawCaption(p, QRect(f.w / 2, f.h * 2 / 3, f.w / 2 - 2, f.h / 3), f.text, kInk, std::max(10, f.h / 5));
    return img;
}

QImage introFrame(const File& f, int i, int fps)
{
    // The frame's time at the given rate; writeClip passes 10, the same rate it sets for intro
    // clips.
    const int ms = i * 1000 / fps;
    static const int stageAt[] = {0, 2622, 12360, 16550, 21460, 26092, 32081};
    int stage = 0;
    // stage counts how many later thresholds ms has reached, from 0 to 6. At 10 fps, frame 27 is
    // 2700 ms, past 2622, so stage 1; the last frame of the 340-frame intro is 33900 ms, stage 6.
    while (stage < 6 && ms >= stageAt[stage + 1])
        ++stage;
    QImage img = canvas(f.w, f.h, friendlyColor(quint32(stage) * 3 + 1).lighter(140));
    QPainter p(&img);
    p.setPen(QPen(kInk, 2));
    // At this rate the shape circles once every fps * 4 frames.
    const double a = 2 * M_PI * i / (fps * 4.0);
    drawShape(p, stage * 3 + 1, QRectF(f.w / 2.0 - 40 + std::cos(a) * 60, 30 + std::sin(a) * 20, 80, 80),
              friendlyColor(quint32(stage) + 7));
    drawCaption(p, QRect(4, 4, f.w - 8, 22), f.text + QStringLiteral(" – úvod"), kInk, 16);
    p.setBrush(Qt::white);
    p.drawRect(QRect(10, f.h - 56, f.w - 21, 46));
    drawCaption(p, QRect(12, f.h - 54, f.w - 24, 22), QStringLiteral("%1 ms").arg(ms), kInk, 18);
    drawCaption(p, QRect(12, f.h - 32, f.w - 24, 20), QStringLiteral("obrázok %1 / snímka %2").arg(stage).arg(i + 1),
                kInk, 14);
    return img;
}

// Collects the distinct colours of all frames, with alpha forced to opaque. The map removes
// duplicates and sorts them, so the palette comes out in ascending QRgb order. Scan lines are read
// as QRgb, so the frames need a 32-bit pixel format.
QVector<QRgb> paletteOf(const QList<QImage>& frames)
{
    std::map<QRgb, int> colors;
    for (const QImage& img : frames)
        for (int y = 0; y < img.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x)
                colors.emplace(line[x] | 0xff000000u, 0);
        }
    QVector<QRgb> out;
    for (const auto& [c, unused] : colors)
        out << c;
    return out;
}

}  // namespace

QString writeClip(const File& f, const QString& outPath)
{
    // The seed comes only from the path, so a clip's colours and shapes depend on its path alone.
    const quint32 seed = stableHash(f.path);
    aviwriter::Clip clip;
    clip.size = QSize(f.w, f.h);
    clip.rate = 12;
    const int n = f.bits;
    for (int i = 0; i < n; ++i) {
        QImage frame;
        switch (f.style) {
        case Style::Guide: frame = guideFrame(f, i, n); break;
        case Style::Figure: frame = figureFrame(f, i, n, seed); break;
        case Style::SmallAnim: frame = smallFrame(f, i, n, seed); break;
        case Style::Intro: frame = introFrame(f, i, 10); break;
        default: frame = tileFrame(f, i, n, seed); break;
        }
        clip.frames << frame;
    }
    // Big clips are run-length coded, small ones stored plainly: both kinds get used.
    clip.format = (f.style == Style::Intro || f.w * f.h >= 160 * 160) ? aviwriter::VideoFormat::Rle8
                                                                    : aviwriter::VideoFormat::Pal8;
    clip.palette = paletteOf(clip.frames);
    if (clip.palette.size() > 256) {
        // Too many colours for a palette: reduce every frame to a common one.
        QImage all(f.w, f.h * n, QImage::Format_RGB32);
        QPainter p(&all);
        for (int i = 0; i < n; ++i)
            p.drawImage(0, i * f.h, clip.frames[i]);
        p.end();
        const QImage reduced = toIndexed8(all);
        for (int i = 0; i < n; ++i)
            clip.frames[i] = reduced.copy(0, i * f.h, f.w, f.h).convertToFormat(QImage::Format_RGB32);
        clip.palette = paletteOf(clip.frames);
    }
    if (f.style == Style::Intro) {
        clip.rate = 10;
        aviwriter::Audio audio;
        audio.sampleRate = kSampleRate / 2;
        audio.bitsPerSample = 8;
        // The melody length is the frame count divided by ten and rounded up, 34 for 340 frames.
        // Every second sample is kept to match the halved rate, and shifting right by 8 then
        // adding 128 moves each sample into the unsigned 0-255 range of 8-bit PCM.
        const Samples s = melody(f.path, (n + 9) / 10, kSampleRate);
        for (size_t i = 0; i < s.size(); i += 2)
            audio.samples.append(char(quint8((s[i] >> 8) + 128)));
        clip.audio = audio;
    }
    // Creates the output's parent folders first, so a clip can go into a folder that does not
    // exist yet.
    QDir().mkpath(QFileInfo(outPath).absolutePath());
    QString error;
    const QByteArray built = aviwriter::build(clip, &error);
    // An empty result means the build failed. The function returns an empty string on success and
    // an error message otherwise.
    if (built.isEmpty())
        return error.isEmpty() ? QStringLiteral("the clip cannot be built") : error;
    return writeFile(outPath, built) ? QString() : QStringLiteral("cannot write");
}

}  // namespace demodata
