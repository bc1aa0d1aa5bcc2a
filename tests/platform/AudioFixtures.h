// Test helpers for the audio service: generated tones, the disk driver's output, tone analysis.
#pragma once
#include "support/Fixtures.h"
#include "platform/Audio.h"
#include "platform/Wait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVector>
#include <QtEndian>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace audiotest {

// PCM of a sine tone: 8-bit unsigned, 16-bit signed or 64-bit float little-endian, every
// channel the same.
inline QByteArray sinePcm(int rate, int channels, int bits, double freq, int ms, double amp = 0.5)
{
    const int frames = int(qint64(rate) * ms / 1000);
    QByteArray out;
    out.reserve(frames * channels * bits / 8);
    for (int i = 0; i < frames; ++i) {
        const double v = amp * std::sin(2 * M_PI * freq * i / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8) {
                out.append(char(quint8(std::lround(128 + 127 * v))));
            } else if (bits == 64) {
                char d[8];
                qToLittleEndian(v, d);
                out.append(d, 8);
            } else {
                const qint16 s = qint16(std::lround(32767 * v));
                out.append(char(s & 0xff));
                out.append(char((s >> 8) & 0xff));
            }
        }
    }
    return out;
}

inline QByteArray wavFile(int rate, int channels, int bits, const QByteArray& pcm)
{
    return qztest::waveBytes(rate, channels, bits, pcm);
}

// The fields of a wave file's format chunk, to write headers that no real sound has.
struct WaveHeader {
    int tag = 1;            // 1 PCM, 2 MS ADPCM
    int channels = 1;
    quint32 rate = 22050;
    int blockAlign = 2;
    int bits = 16;
    qint64 dataSize = -1;   // what the data chunk claims; -1 = the bytes that follow
    qint64 riffSize = -1;   // what the RIFF chunk claims; -1 = the bytes that follow
    bool extensible = false;   // the extensible format, `tag` its sub-format
};

// A wave file with the given header over `data`. MS ADPCM gets its standard coefficients and
// the samples per block that its block size holds.
inline QByteArray waveWithHeader(const WaveHeader& h, const QByteArray& data)
{
    QByteArray fmt;
    auto u32 = [](QByteArray& b, quint32 v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); };
    auto u16 = [](QByteArray& b, quint16 v) { char c[2]; qToLittleEndian(v, c); b.append(c, 2); };
    u16(fmt, quint16(h.extensible ? 0xfffe : h.tag));
    u16(fmt, quint16(h.channels));
    u32(fmt, h.rate);
    u32(fmt, quint32(quint64(h.rate) * quint32(std::max(h.blockAlign, 0))));
    u16(fmt, quint16(h.blockAlign));
    u16(fmt, quint16(h.bits));
    if (h.tag == 2) {
        static const qint16 coef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
        u16(fmt, 32);
        const int ch = std::max(h.channels, 1);
        u16(fmt, quint16((h.blockAlign - 7 * ch) * 8 / (4 * ch) + 2));
        u16(fmt, 7);
        for (const auto& c : coef) {
            u16(fmt, quint16(c[0]));
            u16(fmt, quint16(c[1]));
        }
    }
    if (h.extensible) {
        u16(fmt, 22);
        u16(fmt, quint16(h.bits));
        u32(fmt, h.channels == 1 ? 0x4 : 0x3);   // centre, or left and right
        u16(fmt, quint16(h.tag));
        fmt += QByteArray("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    QByteArray f("RIFF");
    u32(f, quint32(h.riffSize < 0 ? 4 + 8 + fmt.size() + 8 + data.size() : h.riffSize));
    f += "WAVEfmt ";
    u32(f, quint32(fmt.size()));
    f += fmt;
    f += "data";
    u32(f, quint32(h.dataSize < 0 ? data.size() : h.dataSize));
    return f + data;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A wave file with a sine tone (16-bit mono 22050 Hz: the service converts it).
inline bool writeTone(const QString& path, double freq, int ms)
{
    return writeFile(path, wavFile(22050, 1, 16, sinePcm(22050, 1, 16, freq, ms)));
}

// Points SDL at the disk driver writing to `file` and opens the device anew.
inline bool openDisk(const QString& file)
{
    platform::audio::close();
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(file));
    return platform::audio::open();
}

inline qint64 fileSize(const QString& file)
{
    return QFileInfo(file).size();
}

constexpr int kBytesPerMs = platform::audio::kRate * platform::audio::kFrameBytes / 1000;

// Waits until the disk driver has written `ms` more milliseconds of output (real time).
inline bool waitOutput(const QString& file, int ms)
{
    const qint64 target = fileSize(file) + qint64(ms) * kBytesPerMs;
    return platform::waitUntil([&] { return fileSize(file) >= target; }, ms * 4 + 3000);
}

// Milliseconds of output written so far: marks a moment on the output's time line.
inline int outputMs(const QString& file)
{
    return int(fileSize(file) / kBytesPerMs);
}

// A change heard at `changeMs` of the output follows a call made at output mark `markMs`:
// the mixer runs at most two device buffers ahead of the file, and a 20 ms window blurs it.
inline bool followsMark(int changeMs, int markMs)
{
    constexpr int bufferMs = platform::audio::kBufferFrames * 1000 / platform::audio::kRate;
    return changeMs >= markMs - 25 && changeMs <= markMs + 2 * bufferMs + 25;
}

// Left channel of what the disk driver wrote.
inline std::vector<qint16> leftChannel(const QString& file)
{
    QFile f(file);
    std::vector<qint16> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray b = f.readAll();
    const auto* s = reinterpret_cast<const qint16*>(b.constData());
    const qsizetype frames = b.size() / platform::audio::kFrameBytes;
    out.reserve(std::size_t(frames));
    for (qsizetype i = 0; i < frames; ++i)
        out.push_back(s[i * 2]);
    return out;
}

struct Segment {
    char label;   // 's' silence, or the label of a tone
    int startMs;
    int lengthMs;
};

struct Tone {
    char label;
    double freq;
};

constexpr int kWindowMs = 20;

// Cuts the output into 20 ms windows, names each by its zero-crossing rate (or silence), and
// returns the runs of equal names. Runs of a single window (a window that straddles a change)
// are dropped and their neighbours joined.
inline QVector<Segment> segments(const std::vector<qint16>& left, const QVector<Tone>& tones)
{
    const int win = platform::audio::kRate * kWindowMs / 1000;
    QByteArray names;
    for (std::size_t w = 0; w + std::size_t(win) <= left.size(); w += std::size_t(win)) {
        double energy = 0;
        int crossings = 0;
        for (int i = 0; i < win; ++i) {
            const int v = left[w + std::size_t(i)];
            energy += double(v) * v;
            if (i > 0 && ((left[w + std::size_t(i) - 1] < 0) != (v < 0)))
                ++crossings;
        }
        char name = '?';
        if (std::sqrt(energy / win) < 150) {
            name = 's';
        } else {
            const double freq = crossings * 1000.0 / (2 * kWindowMs);
            for (const Tone& t : tones)
                if (std::abs(freq - t.freq) <= t.freq * 0.12 + 25)
                    name = t.label;
        }
        names.append(name);
    }
    QVector<Segment> runs;
    for (int i = 0; i < names.size();) {
        int j = i;
        while (j < names.size() && names[j] == names[i])
            ++j;
        if (j - i > 1 && names[i] != '?') {
            if (!runs.isEmpty() && runs.last().label == names[i])
                runs.last().lengthMs = (j * kWindowMs) - runs.last().startMs;
            else
                runs.append({names[i], i * kWindowMs, (j - i) * kWindowMs});
        }
        i = j;
    }
    return runs;
}

inline QByteArray labels(const QVector<Segment>& segs)
{
    QByteArray l;
    for (const Segment& s : segs)
        l.append(s.label);
    return l;
}

inline QString describe(const QVector<Segment>& segs)
{
    QString d;
    for (const Segment& s : segs)
        d += QStringLiteral("%1@%2+%3 ").arg(QChar::fromLatin1(s.label)).arg(s.startMs).arg(s.lengthMs);
    return d;
}

// A type-0 MIDI file: one note of `ms` on a piano, then all sound off.
inline QByteArray midiFile(int note, int ms)
{
    auto vlq = [](quint32 v) {
        QByteArray b;
        b.prepend(char(v & 0x7f));
        while (v >>= 7)
            b.prepend(char((v & 0x7f) | 0x80));
        return b;
    };
    const int ticks = ms * 480 / 500;   // 480 ticks a quarter at the default 120 beats a minute
    QByteArray ev;
    ev += vlq(0) + QByteArray("\xC0\x00", 2);
    ev += vlq(0) + QByteArray("\x90", 1) + char(note) + char(120);
    ev += vlq(quint32(ticks)) + QByteArray("\x80", 1) + char(note) + char(0);
    ev += vlq(0) + QByteArray("\xB0\x78\x00", 3);
    ev += vlq(0) + QByteArray("\xFF\x2F\x00", 3);
    QByteArray f("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14);
    f += "MTrk";
    char len[4];
    qToBigEndian(quint32(ev.size()), len);
    f += QByteArray(len, 4) + ev;
    return f;
}

// A private PulseAudio server with one null sink ("qz_sink", 44100 Hz stereo, its monitor
// "qz_sink.monitor"): its own runtime folder and socket (or the one given), no system service,
// no D-Bus, never ending on idle. Stopped by the destructor, and by the system when the test
// process ends in any way (a crash included).
class SoundServer {
public:
    explicit SoundServer(const QString& socket = QString()) : socket_(socket.isEmpty() ? dir_.filePath("native") : socket) {}

    static bool installed()
    {
        return !QStandardPaths::findExecutable("pulseaudio").isEmpty()
            && !QStandardPaths::findExecutable("parec").isEmpty()
            && !QStandardPaths::findExecutable("pactl").isEmpty();
    }

    ~SoundServer() { stop(); }

    // Starts the server and waits until it answers; false (with the reason) when it does not.
    bool start(QString* why)
    {
        const QString run = dir_.filePath("run");
        QDir().mkpath(run);
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile config(dir_.filePath("server.pa"));
        if (!config.open(QIODevice::WriteOnly))
            return fail(why, "cannot write the configuration");
        config.write("load-module module-null-sink sink_name=qz_sink rate=44100 channels=2 format=s16le\n"
                     "load-module module-native-protocol-unix auth-anonymous=1 socket=" + QFile::encodeName(socket()) + "\n"
                     "set-default-sink qz_sink\n");
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir_.path());
        env.insert("XDG_RUNTIME_DIR", run);
        env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env.insert("PULSE_RUNTIME_PATH", run + "/pulse");
        env.insert("PULSE_STATE_PATH", dir_.filePath("state"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        env.remove("DISPLAY");
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.setStandardErrorFile(dir_.filePath("server.log"));
        server_.setChildProcessModifier([] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() == 1)
                ::_exit(1);   // the test ended before the line above
        });
        server_.start("pulseaudio", {"-n", "-F", config.fileName(), "--daemonize=no", "--exit-idle-time=-1",
                                     "--use-pid-file=no", "--system=no", "--realtime=no", "--high-priority=no",
                                     "--log-target=stderr", "--log-level=error"});
        if (!server_.waitForStarted(5000))
            return fail(why, "pulseaudio does not start");
        const bool up = platform::waitUntil([&] {
            if (server_.state() != QProcess::Running)
                return true;
            return QFileInfo::exists(socket()) && pactl({"info"}).contains("qz_sink");
        }, 15000);
        if (!up || server_.state() != QProcess::Running) {
            QFile log(dir_.filePath("server.log"));
            log.open(QIODevice::ReadOnly);
            return fail(why, "pulseaudio does not answer: " + QString::fromLocal8Bit(log.readAll()).trimmed());
        }
        return true;
    }

    void stop()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }

    QString socket() const { return socket_; }
    QString address() const { return "unix:" + socket(); }
    qint64 pid() const { return server_.processId(); }

    // Points this process's audio service (and its children) at the server.
    void useIt() const
    {
        qputenv("PULSE_SERVER", address().toLocal8Bit());
        qputenv("SDL_AUDIODRIVER", "pulseaudio");
    }

    // What pactl answers (standard output), or an empty text.
    QString pactl(const QStringList& args) const
    {
        QProcess p;
        p.start("pactl", QStringList{"-s", address()} + args);
        if (!p.waitForFinished(5000) || p.exitCode() != 0)
            return QString();
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    // Microseconds of sound the server holds for the stream named `stream`, not yet played
    // (what the program wrote ahead); -1 while there is no such stream.
    qint64 bufferedUs(const QString& stream) const
    {
        for (const QString& input : pactl({"list", "sink-inputs"}).split("Sink Input #")) {
            if (!input.contains("media.name = \"" + stream + "\""))
                continue;
            const int at = input.indexOf("Buffer Latency: ");
            if (at >= 0)
                return input.mid(at + 16).section(' ', 0, 0).toLongLong();
        }
        return -1;
    }

    // Arguments of parec recording the sink's monitor as raw 16-bit stereo at 44100 Hz.
    QStringList recordArgs() const
    {
        return {"-s", address(), "-d", "qz_sink.monitor", "--raw", "--format=s16le", "--rate=44100",
                "--channels=2", "--latency-msec=5"};
    }

private:
    static bool fail(QString* why, const QString& what)
    {
        if (why)
            *why = what;
        return false;
    }

    QTemporaryDir dir_;
    QString socket_;
    QProcess server_;
};

// What a server's sink plays, recorded from its monitor while this object lives.
class Monitor {
public:
    explicit Monitor(const SoundServer& server)
    {
        QObject::connect(&rec_, &QProcess::readyReadStandardOutput, [this] { data_ += rec_.readAllStandardOutput(); });
        rec_.start("parec", server.recordArgs());
        rec_.waitForStarted(5000);
    }
    ~Monitor()
    {
        rec_.disconnect();   // what comes while it ends goes nowhere
        rec_.terminate();
        rec_.waitForFinished(5000);
    }
    qint64 frames() const { return data_.size() / platform::audio::kFrameBytes; }
    const QByteArray& data() const { return data_; }
    // The left channel of what was recorded.
    std::vector<qint16> left() const
    {
        std::vector<qint16> l;
        const auto* v = reinterpret_cast<const qint16*>(data_.constData());
        for (qint64 k = 0; k < frames(); ++k)
            l.push_back(v[2 * k]);
        return l;
    }
    // True when a frame from `from` on is loud.
    bool loudSince(qint64 from) const
    {
        const auto* s = reinterpret_cast<const qint16*>(data_.constData());
        for (qint64 k = std::max<qint64>(from, 0); k < frames(); ++k)
            if (std::abs(int(s[2 * k])) > 1000)
                return true;
        return false;
    }

private:
    QByteArray data_;   // before the process: it outlives the process's last signal
    QProcess rec_;
};

}  // namespace audiotest
