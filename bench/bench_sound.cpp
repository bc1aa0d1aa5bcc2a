// Sound through a real sound server, next to SDL's dummy driver: the time from the call that
// starts a sound until the sink plays it, the wakeups at rest with music, and how long the UI
// thread stands still when the device is given back or taken again.
//
// A private pulseaudio (its own runtime folder and socket, a null sink) carries the sound of a
// player child that uses the audio service as the programs do; parec records the sink's
// monitor. A monitor sample arrives no earlier than it is played, so the arrival of the marker
// (a 1 kHz tone started at a known moment) bounds when it was heard.
//   cases: a sound while (silent) music plays; a sound 1.8 s after the previous one (device
//   held); the first sound after the device was given back; at rest with the music playing,
//   the wakeups per second of the player and of the server; the server's wakeups while the
//   effects stream is open, silent and sounding; the longest stand-still of the player's UI
//   thread around giving the device back and taking it again.
//   bench_sound [repeats]   (default 15)
#include "platform/Audio.h"
#include "platform/AudioFixtures.h"
#include "platform/AudioInternal.h"
#include "platform/Wait.h"
#include "ProcStats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

using procstats::wakeups;

qint64 nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- The player child -------------------------------------------------------------------
// Commands on standard input, one a line: "music" (a silent piece in a loop), "play" (the
// marker; answers "t <ns>" with the moment of the call), "delay <ms>" (release delay), "held"
// (answers "held 0|1"), "gap" (answers "gap <ms>": the UI thread's longest stand-still since
// the last "gap", seen by a 1 ms timer).

QByteArray silentMidi()
{
    QByteArray m("MThd\0\0\0\x06\0\0\0\x01\x01\xe0", 14);
    const QByteArray track("\x8f\x00\xff\x2f\x00", 5);   // 1920 ticks, end of track
    return m + "MTrk" + QByteArray("\0\0\0", 3) + char(track.size()) + track;
}

int player(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString marker = dir.filePath("marker.wav"), piece = dir.filePath("silent.mid");
    audiotest::writeFile(marker, audiotest::wavFile(44100, 1, 16, audiotest::sinePcm(44100, 1, 16, 1000, 100, 0.8)));
    audiotest::writeFile(piece, silentMidi());
    if (!platform::audio::open())
        return 2;
    platform::MidiMusic music;
    QObject::connect(&music, &platform::MidiMusic::finished, [&] { music.play(); });
    QElapsedTimer probeClock;
    probeClock.start();
    qint64 lastTick = 0, longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 t = probeClock.nsecsElapsed();
        if (lastTick)
            longest = std::max(longest, t - lastTick);
        lastTick = t;
    });
    auto answer = [](const QByteArray& line) {
        std::fputs(line.constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    std::function<void(const QByteArray&)> handle;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        do
            handle(in.readLine().trimmed());
        while (in.canReadLine());
    });
    handle = [&](const QByteArray& line) {
        if (line.isEmpty() && in.atEnd()) {
            app.quit();
        } else if (line == "music") {
            music.load(piece);
            music.play();
        } else if (line == "quiet") {
            music.unload();
        } else if (line == "play") {
            const qint64 t = nowNs();
            platform::audio::playSound(marker, platform::audio::SND_ASYNC);
            answer("t " + QByteArray::number(t));
        } else if (line.startsWith("delay ")) {
            platform::audio::setReleaseDelay(line.mid(6).toInt());
        } else if (line == "held") {
            answer("held " + QByteArray::number(int(platform::audio::detail::deviceHeld())));
        } else if (line == "gap") {
            answer("gap " + QByteArray::number(double(longest) / 1e6 - 1.0, 'f', 1));
            longest = 0;
            lastTick = 0;
            probe.start(1);
        }
    };
    answer("ready");
    return app.exec();
}

// ---- The parent ---------------------------------------------------------------------------

void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    platform::waitUntil([&] { return t.elapsed() >= ms; }, ms + 1000, 5);
}


class Recorder {
public:
    explicit Recorder(const audiotest::SoundServer& server)
    {
        QObject::connect(&rec_, &QProcess::readyReadStandardOutput, [this] {
            data_ += rec_.readAllStandardOutput();
            arrivals_.push_back({data_.size() / 4, nowNs()});
        });
        rec_.start("parec", server.recordArgs());
        rec_.waitForStarted(5000);
    }
    ~Recorder()
    {
        rec_.terminate();
        rec_.waitForFinished(5000);
    }
    qint64 frames() const { return data_.size() / 4; }
    // When the marker started after `calledNs` was played, in ns after that call; -1 when it is
    // not yet in the recording with 300 ms after it. Frames recorded before the call are
    // skipped; the first loud one is the marker. Its time is when the chunk that holds it
    // arrived: no earlier than it was played (the sink may rewind what it rendered ahead to
    // play a sound that comes after a silence, so frames cannot be counted back from a later
    // chunk), and later by the recorder's few milliseconds at most.
    qint64 heardAfter(qint64 calledNs, qint64 fromFrame) const
    {
        const auto* s = reinterpret_cast<const qint16*>(data_.constData());
        for (qint64 k = fromFrame; k < frames(); ++k) {
            if (std::abs(int(s[2 * k])) <= 3000)
                continue;
            if (frames() < k + 44100 * 3 / 10)
                return -1;
            for (const auto& [end, at] : arrivals_)
                if (end > k)
                    return at - calledNs;
            return -1;
        }
        return -1;
    }

private:
    QProcess rec_;
    QByteArray data_;
    std::vector<std::pair<qint64, qint64>> arrivals_;   // frames recorded, when
};

class Player {
public:
    Player(const QProcessEnvironment& env)
    {
        QProcessEnvironment e = env;
        e.insert("QZ_SOUND_PLAYER", "1");
        proc_.setProcessEnvironment(e);
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QCoreApplication::applicationFilePath(), {});
        ok_ = proc_.waitForStarted(5000) && ask("", "ready") == "";
        ok_ = ok_ && proc_.state() == QProcess::Running;
    }
    ~Player()
    {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
    bool ok() const { return ok_; }
    qint64 pid() const { return proc_.processId(); }
    void tell(const QByteArray& command) { proc_.write(command + "\n"); proc_.waitForBytesWritten(1000); }
    // Sends a command (none when empty) and returns its answer: the next line that starts with
    // `prefix` (a line left over from a command that timed out is skipped).
    QByteArray ask(const QByteArray& command, const QByteArray& prefix)
    {
        if (!command.isEmpty())
            tell(command);
        QByteArray a;
        platform::waitUntil([&] {
            while (proc_.canReadLine()) {
                a = proc_.readLine().trimmed();
                if (a.startsWith(prefix))
                    return true;
            }
            return proc_.state() != QProcess::Running;
        }, 20000);
        return a.startsWith(prefix) ? a.mid(prefix.size()) : QByteArray();
    }
    qint64 play() { return ask("play", "t ").toLongLong(); }
    bool held() { return ask("held", "held ") == "1"; }
    // Asks until the device is given back (not from inside a wait's condition: the answers
    // would cross).
    void waitReleased()
    {
        for (int i = 0; i < 500 && held(); ++i)
            pause(20);
    }

private:
    QProcess proc_;
    bool ok_ = false;
};

struct Figures {
    std::vector<double> ms;
    QString text() const
    {
        if (ms.empty())
            return "-";
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return QString("%1 [%2-%3] n=%4").arg(v[v.size() / 2], 0, 'f', 1).arg(v.front(), 0, 'f', 1).arg(v.back(), 0, 'f', 1).arg(v.size());
    }
};

// Latency of `repeats` markers, `spacing(i)` ms apart, each measured once it is recorded.
Figures latencies(Player& p, Recorder& rec, int repeats, const std::function<void(int)>& before)
{
    Figures f;
    for (int i = 0; i < repeats; ++i) {
        before(i);
        const qint64 from = rec.frames();
        const qint64 t = p.play();
        qint64 heard = -1;
        platform::waitUntil([&] { return (heard = rec.heardAfter(t, from)) >= 0; }, 3000, 5);
        if (heard >= 0)
            f.ms.push_back(double(heard) / 1e6);
        pause(150);   // the marker's end
    }
    return f;
}

double restWakeups(qint64 pid, int ms)
{
    const qint64 w0 = wakeups(pid);
    QElapsedTimer t;
    t.start();
    pause(ms);
    return double(wakeups(pid) - w0) * 1000.0 / double(t.elapsed());
}

// The longest UI stand-still around `rounds` releases and retakes with a short delay.
Figures stalls(Player& p, int rounds)
{
    Figures f;
    p.tell("delay 300");
    for (int i = 0; i < rounds; ++i) {
        p.ask("gap", "gap ");
        p.waitReleased();
        p.play();
        pause(200);
        f.ms.push_back(p.ask("gap", "gap ").toDouble());
    }
    return f;
}

int measure(int repeats)
{
    audiotest::SoundServer server;
    QString why;
    if (!server.start(&why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", server.address());
    env.insert("SDL_AUDIODRIVER", "pulseaudio");
    QProcessEnvironment dummy = QProcessEnvironment::systemEnvironment();
    dummy.insert("SDL_AUDIODRIVER", "dummy");
    dummy.remove("PULSE_SERVER");

    // The recorder asks for a short latency, which the sink then runs at: it records only while
    // latencies are measured.
    std::optional<Recorder> rec(std::in_place, server);
    platform::waitUntil([&] { return rec->frames() > 44100 / 2; }, 5000);
    const auto row = [](const char* what, const QString& viaServer, const QString& viaDummy) {
        std::printf("%-58s %-30s %s\n", what, qPrintable(viaServer), qPrintable(viaDummy));
        std::fflush(stdout);
    };
    row("", "sound server", "dummy driver");

    {
        Player p(env);
        if (!p.ok())
            return 1;
        p.tell("music");
        pause(3000);
        const Figures music = latencies(p, *rec, repeats, [](int i) { pause(400 + (i * 53) % 97); });
        row("a sound while music plays: heard after, ms", music.text(), "-");
        p.tell("quiet");
        const Figures held = latencies(p, *rec, repeats, [](int) { pause(1650); });
        row("a sound 1.8 s after the previous one (held): ms", held.text(), "-");
        p.tell("delay 500");
        const Figures released = latencies(p, *rec, std::max(3, repeats / 2), [&](int) {
            p.waitReleased();
            pause(100);
        });
        row("the first sound after the device was given back: ms", released.text(), "-");
        rec.reset();
    }
    {
        Player p(env);
        p.tell("music");
        pause(6000);   // past the start and any release
        const qint64 s0 = wakeups(server.pid());
        QElapsedTimer t;
        t.start();
        const double player = restWakeups(p.pid(), 5000);
        const double serverRate = double(wakeups(server.pid()) - s0) * 1000.0 / double(t.elapsed());
        Player d(dummy);
        d.tell("music");
        pause(3000);
        const double dummyRate = restWakeups(d.pid(), 5000);
        row("at rest with music: wakeups/s of the program", QString::number(player, 'f', 1), QString::number(dummyRate, 'f', 1));
        row("at rest with music: wakeups/s of the server", QString::number(serverRate, 'f', 1), "-");
        const QString sink = server.pactl({"list", "sinks"});
        const int at = sink.indexOf("Latency:");
        row("  the sink meanwhile", sink.mid(at, sink.indexOf('\n', at) - at).trimmed(), "");
    }
    {
        // The effects stream stays open (a long release delay): the server's wakeups while it
        // is silent between sounds, and while a sound plays on it.
        Player p(env);
        p.tell("delay 60000");
        // A sound made before the server has answered the new player is dropped: sounds until
        // the stream is there.
        for (int i = 0; i < 10 && server.bufferedUs("effects") < 0; ++i) {
            p.play();
            platform::waitUntil([&] { return server.bufferedUs("effects") >= 0; }, 1000, 50);
        }
        pause(1000);
        row("effects stream open, silent: wakeups/s of the server", QString::number(restWakeups(server.pid(), 3000), 'f', 1), "-");
        const qint64 s0 = wakeups(server.pid());
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 20; ++i) {
            p.play();
            pause(100);   // the marker's length: one after the other
        }
        const double sounding = double(wakeups(server.pid()) - s0) * 1000.0 / double(t.elapsed());
        row("effects stream open, sounding: wakeups/s of the server", QString::number(sounding, 'f', 1), "-");
    }
    {
        Player p(env);
        const Figures stall = stalls(p, std::max(3, repeats / 2));
        Player d(dummy);
        const Figures dummyStall = stalls(d, std::max(3, repeats / 2));
        row("UI stand-still around a release and a retake: ms", stall.text(), dummyStall.text());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("QZ_SOUND_PLAYER"))
        return player(argc, argv);
    QCoreApplication app(argc, argv);
    if (!audiotest::SoundServer::installed()) {
        std::fprintf(stderr, "needs pulseaudio, parec and pactl\n");
        return 1;
    }
    return measure(argc > 1 ? std::max(3, atoi(argv[1])) : 15);
}
