// Clips written by the ffmpeg program in every codec it can put into an AVI, at every width from 97
// to 130, read by the clip reader and compared pixel by pixel with the ffmpeg program's own decoding:
// frame n is the frame shown at time n / rate, also where the file stores frames in another order
// (B-frames), and where frames were dropped at the source (a variable frame rate: the frame before
// the gap holds).
//
// QZ_CLIP_CODECS (comma-separated encoder names) narrows the run, e.g. for a run under valgrind.
#include "platform/AviClip.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <deque>
#include <functional>

using platform::AviClip;

namespace {

constexpr int kFirstWidth = 97, kLastWidth = 130, kHeight = 18, kFrames = 3;

// Software encoders of the ffmpeg program that can put a video stream into an AVI (some only at
// some widths; the test finds out which).
const char* const kEncoders[] = {
    "alias_pix", "amv", "apng", "asv1", "asv2", "avrp", "ayuv", "bitpacked", "bmp", "cinepak", "cljr",
    "dpx", "exr", "ffv1", "ffvhuff", "fits", "flashsv", "flashsv2", "flv", "gif", "h263p", "hap", "huffyuv",
    "jpeg2000", "jpegls", "libaom-av1", "libjxl", "librav1e", "libtheora", "libvpx", "libvpx-vp9", "libwebp",
    "libwebp_anim", "libx264", "libx264rgb", "libx265", "libxvid", "ljpeg", "magicyuv", "mjpeg", "mpeg1video",
    "mpeg2video", "mpeg4", "msmpeg4", "msmpeg4v2", "msvideo1", "pam", "pbm", "pcx", "pfm", "pgm", "pgmyuv",
    "phm", "png", "ppm", "prores", "prores_aw", "prores_ks", "qoi", "qtrle", "r10k", "r210", "rawvideo",
    "rpza", "rv20", "sgi", "snow", "speedhq", "sunrast", "svq1", "targa", "tiff", "utvideo", "v210",
    "v308", "v408", "v410", "vc2", "wmv1", "wmv2", "xbm", "xwd", "y41p", "yuv4", "zlib", "zmbv",
};

// Encoders with settings of their own: frames stored in another order than shown (B-frames), with
// a key frame every few frames, and enough frames for several of them. MPEG-1, MPEG-2 and MPEG-4
// start each group with B-frames that refer to the group before; libxvid packs B-frames into the
// chunk before and leaves a few bytes (at times marked as a key frame) in their own. The name is
// the encoder's, a dash and the settings. The variable-rate ones ("-vfr") drop source frames 5 to
// 9 and keep the times of the others.
//
// Where each decoded frame shows: by the file's index, where a chunk without data repeats the frame
// before; one frame a position, where such chunks are no frames of their own (libxvid's packing);
// or at the times of the source frames kept.
enum class Shown { ByIndex, InTurn, AtSourceTimes };
struct Variant {
    const char* name;
    QStringList args;
    Shown shown = Shown::ByIndex;
};
const QStringList kDropFrames{"-vf", "select='not(between(n,5,9))'", "-fps_mode", "vfr"};
const Variant kVariants[] = {
    {"mpeg4-bf2", {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-g", "7"}},
    {"libxvid-bf2", {"-c:v", "libxvid", "-bf", "2", "-g", "5"}, Shown::InTurn},
    {"mpeg1video-bf2", {"-c:v", "mpeg1video", "-bf", "2", "-g", "7"}},
    {"mpeg2video-bf2", {"-c:v", "mpeg2video", "-bf", "2", "-g", "7"}},
    {"libx264-g7", {"-c:v", "libx264", "-g", "7"}},
    {"mpeg4-bf2-vfr", QStringList{"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-g", "7"} + kDropFrames,
     Shown::AtSourceTimes},
    {"libx264-vfr", QStringList{"-c:v", "libx264", "-g", "7"} + kDropFrames, Shown::AtSourceTimes},
};
constexpr int kVariantFrames = 20;

const Variant* variant(const QString& name)
{
    for (const Variant& v : kVariants)
        if (name == QLatin1String(v.name))
            return &v;
    return nullptr;
}

QStringList encoderArgs(const QString& name)
{
    if (const Variant* v = variant(name))
        return v->args + QStringList{"-frames:v", QString::number(kVariantFrames)};
    return {"-c:v", name, "-frames:v", QString::number(kFrames)};
}

// Not in the list: smc, whose decoder leaves pixels of the first frame unwritten (FFmpeg's own
// output there is whatever the memory held).

// Runs ffmpeg commands a few at a time; a finished command may queue further ones.
class ProcessPool {
public:
    using Done = std::function<void(bool ok)>;
    explicit ProcessPool(QString program) : program_(std::move(program)) {}

    void add(QStringList args, Done done) { queue_.push_back({std::move(args), std::move(done)}); }

    // Returns false when the commands did not end within the bound; those still running are killed.
    bool run()
    {
        const int width = std::max(2, QThread::idealThreadCount() / 2);
        QEventLoop loop;
        QList<QProcess*> running;
        std::function<void()> next = [&] {
            while (running.size() < width && !queue_.empty()) {
                Job job = std::move(queue_.front());
                queue_.pop_front();
                auto* p = new QProcess;
                p->setStandardOutputFile(QProcess::nullDevice());
                p->setStandardErrorFile(QProcess::nullDevice());
                running << p;
                QObject::connect(p, &QProcess::finished, p, [&, p, done = job.done](int code, QProcess::ExitStatus st) {
                    running.removeOne(p);
                    p->deleteLater();
                    done(st == QProcess::NormalExit && code == 0);
                    next();
                    if (running.isEmpty() && queue_.empty())
                        loop.quit();
                });
                p->start(program_, QStringList{"-nostdin", "-v", "quiet", "-y"} + job.args);
            }
        };
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        bound.start(140000);
        next();
        if (!running.isEmpty())
            loop.exec();
        const bool finished = running.isEmpty();
        for (QProcess* p : std::as_const(running)) {
            stuck_ << QFileInfo(p->arguments().constLast()).fileName();
            p->disconnect();
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
        return finished;
    }

private:
    struct Job {
        QStringList args;
        Done done;
    };
    QString program_;
    std::deque<Job> queue_;

public:
    QStringList stuck_;  // the last output of each command killed at the bound
};

struct Written {
    int width;
    QString avi, raw;
};

// Per encoder: the clips it wrote and whose reference decoding exists.
struct CodecClips {
    QList<Written> clips;
};

QString firstDifference(const QImage& got, const uchar* want, int width)
{
    if (got.isNull())
        return QStringLiteral("no frame");
    if (got.format() != QImage::Format_RGB32 || got.width() != width || got.height() != kHeight)
        return QStringLiteral("format %1, %2x%3").arg(int(got.format())).arg(got.width()).arg(got.height());
    for (int y = 0; y < kHeight; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const uchar* p = want + (qint64(y) * width + x) * 4;  // b, g, r, a
            const QRgb w = qRgb(p[2], p[1], p[0]);
            if (row[x] != w)
                return QStringLiteral("pixel %1,%2 is %3, want %4").arg(x).arg(y).arg(row[x], 8, 16).arg(w, 8, 16);
        }
    }
    return QString();
}

// For each of `positions`, the number of the decoded frame shown there (of `decoded` frames).
// By the index: empty when the file has none.
QList<int> shownFrames(Shown rule, const QString& avi, int positions, int decoded)
{
    if (rule != Shown::ByIndex) {
        QList<int> shown;
        for (int n = 0, frame = -1; n < positions; ++n) {
            if (frame < decoded - 1 && (rule == Shown::InTurn || n < 5 || n > 9))
                ++frame;
            shown << frame;
        }
        return shown;
    }
    QFile f(avi);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    const int idx = b.lastIndexOf("idx1");
    if (idx < 0)
        return {};
    auto le32 = [&](qint64 at) {
        const auto* u = reinterpret_cast<const uchar*>(b.constData() + at);
        return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
    };
    QList<int> shown;
    int frame = -1;
    const qint64 end = std::min<qint64>(b.size(), idx + 8 + qint64(le32(idx + 4)));
    for (qint64 e = idx + 8; e + 16 <= end; e += 16) {
        const QByteArray id = b.mid(e, 4);
        if (id != "00dc" && id != "00db")
            continue;
        if (le32(e + 12) > 0)
            ++frame;
        shown << std::max(frame, 0);
    }
    return shown;
}

}  // namespace

class TestAviClipForeign : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString ffmpeg_;
    QMap<QString, CodecClips> codecs_;
    QStringList compared_;

    QStringList wanted() const
    {
        QStringList names;
        for (const char* e : kEncoders)
            names << QString::fromLatin1(e);
        for (const Variant& v : kVariants)
            names << QString::fromLatin1(v.name);
        const QString only = qEnvironmentVariable("QZ_CLIP_CODECS");
        if (!only.isEmpty())
            names = only.split(',', Qt::SkipEmptyParts);
        return names;
    }

    // One command writes the clips of several widths (all congruent modulo `step`); the decoding of
    // each is made by a second one. Many encoders refuse odd widths, some widths that are not a
    // multiple of 4 or 8: a refused group is split by the next power of two, down to steps of 8.
    void encode(ProcessPool& pool, const QString& codec, const QList<int>& widths, int step)
    {
        QStringList args;
        for (int w : widths)
            args << "-f" << "lavfi" << "-i" << QStringLiteral("testsrc=s=%1x%2:r=10").arg(w).arg(kHeight);
        for (int i = 0; i < widths.size(); ++i)
            args << "-map" << QString::number(i) << "-threads" << "1" << encoderArgs(codec) << "-strict" << "-2"
                 << aviPath(codec, widths[i]);
        pool.add(args, [this, &pool, codec, widths, step](bool ok) {
            if (ok) {
                decode(pool, codec, widths);
                return;
            }
            for (int w : widths)
                QFile::remove(aviPath(codec, w));
            if (step >= 8 || widths.size() < 2)
                return;
            QList<int> halves[2];
            for (int w : widths)
                halves[(w / step) % 2] << w;
            for (const QList<int>& h : halves)
                if (!h.isEmpty())
                    encode(pool, codec, h, step * 2);
        });
    }

    void decode(ProcessPool& pool, const QString& codec, const QList<int>& widths)
    {
        QStringList args;
        for (int w : widths)
            args << "-threads" << "1" << "-i" << aviPath(codec, w);
        // The converter's flags hold for one output: given before each.
        for (int i = 0; i < widths.size(); ++i)
            args << "-sws_flags" << "neighbor" << "-map" << QStringLiteral("%1:v").arg(i) << "-fps_mode" << "passthrough"
                 << "-f" << "rawvideo"
                 << "-pix_fmt" << "bgra" << rawPath(codec, widths[i]);
        pool.add(args, [this, codec, widths](bool ok) {
            if (ok)
                for (int w : widths)
                    codecs_[codec].clips.append({w, aviPath(codec, w), rawPath(codec, w)});
        });
    }

    QString aviPath(const QString& codec, int width) const
    {
        return dir_.filePath(QStringLiteral("%1-%2.avi").arg(codec).arg(width));
    }
    QString rawPath(const QString& codec, int width) const
    {
        return dir_.filePath(QStringLiteral("%1-%2.bgra").arg(codec).arg(width));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        ffmpeg_ = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        QZ_NEED(!ffmpeg_.isEmpty(), "the ffmpeg program is not installed");
        ProcessPool pool(ffmpeg_);
        QList<int> widths;
        for (int w = kFirstWidth; w <= kLastWidth; ++w)
            widths << w;
        for (const QString& codec : wanted()) {
            codecs_[codec];
            encode(pool, codec, widths, 1);
        }
        QVERIFY2(pool.run(), qPrintable("the ffmpeg program did not finish within 140 s: "
                                        + pool.stuck_.join(' ')));

        // Compared: the codecs that the ffmpeg program wrote and read back and the reader opens.
        QStringList unwritten, refused;
        for (auto it = codecs_.begin(); it != codecs_.end(); ++it) {
            std::sort(it->clips.begin(), it->clips.end(),
                      [](const Written& a, const Written& b) { return a.width < b.width; });
            bool opens = false;
            for (const Written& c : std::as_const(it->clips))
                opens = opens || AviClip().open(c.avi);
            if (opens)
                compared_ << it.key();
            else
                (it->clips.isEmpty() ? unwritten : refused) << it.key();
        }
        qInfo("compared: %s", qPrintable(compared_.join(' ')));
        qInfo("not written into an AVI that the ffmpeg program reads back: %s", qPrintable(unwritten.join(' ')));
        qInfo("refused by the reader at every width: %s", qPrintable(refused.join(' ')));
        if (wanted().contains(QLatin1String("mpeg4")))
            QVERIFY2(compared_.contains(QLatin1String("mpeg4")), "MPEG-4 clips must be compared");
        // Frames in another order than shown are no reason to refuse a clip.
        for (const Variant& v : kVariants)
            if (!codecs_.value(QLatin1String(v.name)).clips.isEmpty())
                QVERIFY2(compared_.contains(QLatin1String(v.name)), v.name);
    }

    void matchesFfmpeg_data()
    {
        QTest::addColumn<QString>("codec");
        for (const QString& codec : std::as_const(compared_))
            QTest::newRow(qPrintable(codec)) << codec;
    }

    void matchesFfmpeg()
    {
        QFETCH(QString, codec);
        QStringList faults, refused;
        for (const Written& c : std::as_const(codecs_[codec].clips)) {
            QFile raw(c.raw);
            QVERIFY(raw.open(QIODevice::ReadOnly));
            const QByteArray want = raw.readAll();
            const qint64 frameBytes = qint64(c.width) * kHeight * 4;
            const int n = int(want.size() / frameBytes);
            AviClip clip;
            if (!clip.open(c.avi)) {
                refused << QStringLiteral("%1 (%2)").arg(c.width).arg(clip.errorString());
                continue;
            }
            const Variant* v = variant(codec);
            QList<int> shown = shownFrames(v ? v->shown : Shown::ByIndex, c.avi, clip.frameCount(), n);
            if (shown.isEmpty())
                for (int i = 0; i < n; ++i)
                    shown << i;
            if (n < 1 || shown.size() != clip.frameCount() || shown.last() != n - 1) {
                faults << QStringLiteral("width %1: %2 frames, ffmpeg decodes %3 of %4")
                              .arg(c.width).arg(clip.frameCount()).arg(n).arg(shown.size());
                continue;
            }
            // Decoded at open, in order; then decoded on demand: backward (a seek for each frame),
            // forward, and far jumps.
            const int count = clip.frameCount();
            QList<int> order;
            for (int i = 0; i < count; ++i)
                order << i;
            for (int i = count - 1; i >= 0; --i)
                order << i;
            for (int i = 0; i < count; ++i)
                order << i;
            order << count / 2 << 0 << count - 1 << 1 << count - 2;
            AviClip onDemand;
            if (!onDemand.open(c.avi, 0)) {
                faults << QStringLiteral("width %1: refused on demand (%2)").arg(c.width).arg(onDemand.errorString());
                continue;
            }
            for (int k = 0; k < order.size(); ++k) {
                const int i = order[k];
                AviClip& reader = k < count ? clip : onDemand;
                const QString diff = firstDifference(reader.frame(reader.startFrame() + i),
                                                     reinterpret_cast<const uchar*>(want.constData())
                                                         + shown[i] * frameBytes,
                                                     c.width);
                if (!diff.isEmpty()) {
                    faults << QStringLiteral("width %1 frame %2 (%3): %4")
                                  .arg(c.width).arg(i).arg(k < count ? "decoded at open" : "on demand", diff);
                    break;
                }
            }
        }
        QVERIFY2(refused.isEmpty(), qPrintable("refused at some widths only: " + refused.join(", ")));
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + " clips differ: " + faults.join("; ")));
    }
};

QZ_TEST_MAIN(TestAviClipForeign)
#include "test_aviclip_foreign.moc"
