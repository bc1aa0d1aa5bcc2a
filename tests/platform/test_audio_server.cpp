// The audio service through a sound server that is not always there: a server restarted under
// a playing program, one that comes after the program started, one that takes the connection
// and never answers. Each runs a private pulseaudio (or a bare socket) of its own.
#include "platform/Audio.h"
#include "platform/AudioFixtures.h"
#include "menu/helpers/XSession.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace audiotest;
using platform::MidiMusic;
using platform::WaveVoice;
namespace audio = platform::audio;

namespace {

// A piece of `notes` short piano notes, four a second: loud all through, unlike one held note.
QByteArray notesMidi(int notes)
{
    QByteArray ev;
    ev += QByteArray("\x00\xC0\x00", 3);
    for (int i = 0; i < notes; ++i) {
        ev += QByteArray("\x00\x90\x48\x78", 4);     // on at once
        ev += QByteArray("\x81\x40\x80\x48\x00", 5);  // off 192 ticks (200 ms) later
        ev += QByteArray("\x30\xB0\x7B\x00", 4);      // 48 ticks (50 ms) of rest
    }
    ev += QByteArray("\x00\xFF\x2F\x00", 4);
    QByteArray f("MThd\0\0\0\x06\0\0\0\x01\x01\xE0", 14);
    f += "MTrk";
    char len[4];
    qToBigEndian(quint32(ev.size()), len);
    return f + QByteArray(len, 4) + ev;
}

// What this process writes on standard error while it lives, kept in a file.
class StandardError {
public:
    StandardError()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(dir_.filePath("stderr")).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StandardError()
    {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QByteArray text() const
    {
        QFile f(dir_.filePath("stderr"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
    int saved_ = -1;
};

// A socket that takes connections and never answers them (a server stopped in its tracks).
class StalledServer {
public:
    StalledServer()
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socket());
        std::memcpy(addr.sun_path, path.constData(), std::min<std::size_t>(path.size(), sizeof addr.sun_path - 1));
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 64) == 0;
    }
    ~StalledServer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ok_; }
    QString socket() const { return dir_.filePath("native"); }
    QString address() const { return "unix:" + socket(); }

private:
    QTemporaryDir dir_;
    int fd_ = -1;
    bool ok_ = false;
};

// ALSA's default device of the programs started with home(): a file plugin writing into a FIFO
// that this object drains (so that the device plays at the pace it is read), noting whether a
// loud sample came and whether the device was closed after it had been open.
class AlsaFifo {
public:
    AlsaFifo()
    {
        QFile rc(dir_.filePath(".asoundrc"));
        if (!rc.open(QIODevice::WriteOnly))
            return;
        rc.write("pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" + QFile::encodeName(fifo())
                 + "\"\n  format \"raw\"\n}\n");
        rc.close();
        if (::mkfifo(QFile::encodeName(fifo()).constData(), 0600) != 0)
            return;
        fd_ = ::open(QFile::encodeName(fifo()).constData(), O_RDONLY | O_NONBLOCK);
        QObject::connect(&drain_, &QTimer::timeout, [this] { read(); });
        drain_.start(10);
    }
    ~AlsaFifo()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    QString home() const { return dir_.path(); }
    bool loud() const { return loud_; }
    bool closedAfterUse() const { return bytes_ > 0 && closed_; }

private:
    QString fifo() const { return dir_.filePath("alsa.fifo"); }
    void read()
    {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                closed_ = n == 0 && bytes_ > 0;   // no writer any more
                return;
            }
            closed_ = false;
            bytes_ += n;
            const auto* s = reinterpret_cast<const qint16*>(buf);
            for (ssize_t k = 0; k < n / 2; ++k)
                loud_ = loud_ || std::abs(int(s[k])) > 1000;
        }
    }

    QTemporaryDir dir_;
    int fd_ = -1;
    QTimer drain_;
    qint64 bytes_ = 0;
    bool loud_ = false, closed_ = false;
};

}  // namespace

class TestAudioServer : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString tone_, piece_;

private slots:
    void initTestCase()
    {
        tone_ = dir_.filePath("tone.wav");
        piece_ = dir_.filePath("notes.mid");
        QVERIFY(writeTone(tone_, 700, 2000));
        QVERIFY(writeFile(piece_, notesMidi(120)));   // 30 s
    }

    void cleanup()
    {
        audio::close();
        qputenv("SDL_AUDIODRIVER", "dummy");
        qunsetenv("PULSE_SERVER");
    }

    // The server goes away under a playing program (or is not there yet when it starts):
    // meanwhile an effect ends at once and the music goes on silently at its pace; once a
    // server answers on the socket, the music is heard again at the place it would be, and a
    // new effect too.
    void serverThatComesBackIsUsedAgain_data()
    {
        QTest::addColumn<bool>("runsFirst");
        QTest::newRow("restarted under the program") << true;
        QTest::newRow("started after the program") << false;
    }
    void serverThatComesBackIsUsedAgain()
    {
        QFETCH(bool, runsFirst);
        QZ_NEED(SoundServer::installed(), "pulseaudio, parec or pactl is missing");
        SoundServer server;
        QString why;
        server.useIt();
        MidiMusic music;
        QSignalSpy musicDone(&music, &MidiMusic::finished);
        if (runsFirst) {
            QVERIFY2(server.start(&why), qPrintable(why));
            Monitor before(server);
            QVERIFY(audio::open());
            QVERIFY(music.load(piece_));
            QVERIFY(music.play());
            QZ_TRY_VERIFY_WITH_TIMEOUT(before.loudSince(0), 15000);
            server.stop();
        } else {
            QElapsedTimer opening;
            opening.start();
            QVERIFY(audio::open());
            QVERIFY2(opening.elapsed() < 1000, qPrintable(QString::number(opening.elapsed())));
            QVERIFY(music.load(piece_));
            QVERIFY(music.play());
        }

        // No server: the effect is dropped, the music goes on.
        WaveVoice voice;
        QSignalSpy voiceDone(&voice, &WaveVoice::finished);
        QVERIFY(voice.load(tone_));
        QZ_TRY_VERIFY(music.positionMs() > 0);   // the soundfont is there
        const int from = music.positionMs();
        QElapsedTimer away;
        away.start();
        QVERIFY(voice.play());
        QZ_TRY_VERIFY_WITH_TIMEOUT(voiceDone.count() == 1, 1000);   // the tone is 2 s long
        QZ_TRY_VERIFY_WITH_TIMEOUT(music.positionMs() >= from + 2000, 5000);
        QVERIFY2(away.elapsed() >= 1700, qPrintable(QString::number(away.elapsed())));   // at its pace
        QVERIFY(music.isPlaying());

        QVERIFY2(server.start(&why), qPrintable(why));
        Monitor after(server);
        QZ_TRY_VERIFY_WITH_TIMEOUT(after.loudSince(0), 5000);
        QVERIFY(music.isPlaying());
        QCOMPARE(musicDone.count(), 0);
        // Where it went on silently, not from its start nor ahead of its time.
        const int at = music.positionMs(), latest = from + int(away.elapsed()) + 500;
        QVERIFY2(at >= from + 2000 && at <= latest, qPrintable(QString("at %1 ms, from %2 to %3").arg(at).arg(from + 2000).arg(latest)));

        music.stop();
        QZ_TRY_VERIFY_WITH_TIMEOUT(after.frames() > 0 && !after.loudSince(after.frames() - audio::kRate / 2), 5000);
        const qint64 quiet = after.frames();
        QVERIFY(audio::playSound(tone_, audio::SND_ASYNC));
        QZ_TRY_VERIFY(after.loudSince(quiet));
    }

    // A server that takes the connection and never answers costs the sound only: open() and
    // every play return at once, the UI thread never stands still for the server, one line
    // says that no server answers, effects end at once, and close() returns at once.
    void stalledServerCostsOnlySound_data()
    {
        QTest::addColumn<QByteArray>("driver");
        QTest::newRow("no driver named") << QByteArray();
        QTest::newRow("pulseaudio named") << QByteArray("pulseaudio");
    }
    void stalledServerCostsOnlySound()
    {
        QFETCH(QByteArray, driver);
        StalledServer stalled;
        QVERIFY(stalled.ok());
        qputenv("PULSE_SERVER", stalled.address().toLocal8Bit());
        if (driver.isEmpty())
            qunsetenv("SDL_AUDIODRIVER");
        else
            qputenv("SDL_AUDIODRIVER", driver);
        StandardError err;
        qint64 longest = 0;
        QElapsedTimer call;
        const auto timed = [&](const std::function<bool()>& f) {
            call.start();
            const bool ok = f();
            longest = std::max(longest, call.elapsed());
            return ok;
        };
        QVERIFY(timed([] { return audio::open(); }));

        qint64 lastTick = 0, stillest = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            stillest = std::max(stillest, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        probe.start(10);
        WaveVoice voice;
        QSignalSpy voiceDone(&voice, &WaveVoice::finished);
        MidiMusic music;
        QVERIFY(voice.load(tone_) && music.load(piece_));
        QVERIFY(timed([&] { return voice.play(); }));
        QVERIFY(timed([&] { return music.play(); }));
        QVERIFY(timed([&] { return audio::playSound(tone_, audio::SND_ASYNC); }));
        QZ_TRY_VERIFY_WITH_TIMEOUT(voiceDone.count() == 1, 1000);
        QZ_TRY_VERIFY_WITH_TIMEOUT(err.text().contains("no sound server answers"), 6000);
        QVERIFY(timed([&] { return voice.play(); }));
        QZ_TRY_VERIFY_WITH_TIMEOUT(voiceDone.count() == 2, 1000);
        QVERIFY(audio::available());
        timed([] { audio::close(); return true; });
        QVERIFY2(longest < 500, qPrintable(QString("a call took %1 ms").arg(longest)));
        QVERIFY2(stillest < 1000, qPrintable(QString("the UI stood still for %1 ms").arg(stillest)));
        QCOMPARE(err.text().count("no sound server answers"), 1);
    }

    // A server that takes the connection and never answers is given up: once a server answers
    // at that address instead, the sound goes there.
    void stalledServerIsGivenUpForAReplacement()
    {
        QZ_NEED(SoundServer::installed(), "pulseaudio, parec or pactl is missing");
        StalledServer stalled;   // keeps the connection it took, unanswered
        QVERIFY(stalled.ok());
        qputenv("PULSE_SERVER", stalled.address().toLocal8Bit());
        qputenv("SDL_AUDIODRIVER", "pulseaudio");
        QVERIFY(audio::open());
        MidiMusic music;
        QVERIFY(music.load(piece_));
        QVERIFY(music.play());
        QVERIFY(QFile::remove(stalled.socket()));
        SoundServer replacement(stalled.socket());
        QString why;
        QVERIFY2(replacement.start(&why), qPrintable(why));
        Monitor heard(replacement);
        QZ_TRY_VERIFY_WITH_TIMEOUT(heard.loudSince(0), 20000);
        QVERIFY(music.isPlaying());
    }

    // A program on a machine without a sound server (none named, no socket) sounds through
    // ALSA's default device, and moves to a server that starts later.
    void programWithoutAServerUsesTheSoundDevice()
    {
        const QString kelvo = qEnvironmentVariable("QZ_TEST_BIN") + "/demo/_kelvo/kelvo";
        QZ_NEED(QFileInfo::exists(kelvo), "the programs are not built");
        QZ_NEED(!QStandardPaths::findExecutable("Xvfb").isEmpty() && !QStandardPaths::findExecutable("xdotool").isEmpty(),
                "Xvfb or xdotool is not installed");
        QZ_NEED(SoundServer::installed(), "pulseaudio, parec or pactl is missing");
        xsession::XServer x;
        QVERIFY(x.start());
        AlsaFifo alsa;
        QVERIFY(alsa.ok());
        SoundServer server;   // started later
        QTemporaryDir runtime;
        QProcessEnvironment env = x.environment();
        env.insert("HOME", alsa.home());
        env.insert("XDG_CONFIG_HOME", alsa.home() + "/.config");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("PULSE_SERVER", server.address());
        env.remove("SDL_AUDIODRIVER");
        // SDL's ALSA driver keeps a thread that lists the devices; now and then, when the
        // program has moved to a server, its error text (SDL's thread-local storage, SDL's own
        // thread) is left at the end. The programs' leaks are checked by the other tests.
        if (env.contains("ASAN_OPTIONS"))
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(kelvo, {});
        QVERIFY(p.waitForStarted(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(alsa.loud(), 30000);   // its menu music

        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        Monitor heard(server);
        QZ_TRY_VERIFY_WITH_TIMEOUT(heard.loudSince(0), 20000);
        QZ_TRY_VERIFY_WITH_TIMEOUT(alsa.closedAfterUse(), 10000);
        ::kill(pid_t(p.processId()), SIGTERM);
        QZ_TRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 10000);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    }

    // A program started with such a server shows its window, says once that no server answers,
    // and a signal ends it as always.
    void programWithAStalledServerEndsOnASignal()
    {
        const QString kelvo = qEnvironmentVariable("QZ_TEST_BIN") + "/demo/_kelvo/kelvo";
        QZ_NEED(QFileInfo::exists(kelvo), "the programs are not built");
        QZ_NEED(!QStandardPaths::findExecutable("Xvfb").isEmpty() && !QStandardPaths::findExecutable("xdotool").isEmpty(),
                "Xvfb or xdotool is not installed");
        xsession::XServer x;
        QVERIFY(x.start());
        StalledServer stalled;
        QVERIFY(stalled.ok());
        QTemporaryDir config;
        QProcessEnvironment env = x.environment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("PULSE_SERVER", stalled.address());
        env.remove("SDL_AUDIODRIVER");
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kelvo, {});
        QVERIFY(p.waitForStarted(10000));
        const QString pid = QString::number(p.processId());
        QZ_TRY_VERIFY_WITH_TIMEOUT(x.xdotool({"search", "--onlyvisible", "--pid", pid, "--name", "Kelvo - Pimbala"}), 20000);
        QByteArray err;
        QZ_TRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("no sound server answers"), 10000);
        ::kill(pid_t(p.processId()), SIGTERM);
        QElapsedTimer ending;
        ending.start();
        const bool ended = p.waitForFinished(3000);
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        QVERIFY2(ended, "kelvo still runs 3 s after SIGTERM");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        err += p.readAllStandardError();
        QCOMPARE(err.count("no sound server answers"), 1);
    }
};

QZ_TEST_MAIN(TestAudioServer)
#include "test_audio_server.moc"
