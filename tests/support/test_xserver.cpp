// The private X server of the tests: many started at once all answer, each is its own, a server
// that does not come up is named with the bound it ran out of, and no server outlives its test.
#include "support/Skip.h"
#include "support/TestEnv.h"
#include "support/XServer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Run as a child (QZ_XSERVER_CHILD set). "rounds": three servers one after another, each reached
// by two clients in a row as a program reaches it (a probe, then the toolkit); says "ok" or why
// not. "crash": a server, its process number said, then a crash.
int runChild(int, char**)
{
    const QByteArray mode = qgetenv("QZ_XSERVER_CHILD");
    if (mode == "crash") {
        qztest::XServer x(QSize(320, 240));
        if (!x.start())
            return 1;
        std::printf("%lld\n", x.pid());
        std::fflush(stdout);
        std::abort();
    }
    for (int round = 0; round < 3; ++round) {
        qztest::XServer x(QSize(320, 240));
        if (!x.start()) {
            std::printf("%s\n", qPrintable(x.why()));
            return 1;
        }
        for (int client = 0; client < 2; ++client) {
            QString why;
            const qint64 server = qztest::serverAt(x.display(), &why);
            if (server != x.pid()) {
                std::printf("round %d, client %d: %s\n", round, client,
                            qPrintable(server ? QStringLiteral("answered by another process") : why));
                return 1;
            }
        }
    }
    std::printf("ok\n");
    return 0;
}

bool alive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

}  // namespace

class XServerTest : public QObject {
    Q_OBJECT

    QProcessEnvironment childEnv(const char* mode)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QZ_XSERVER_CHILD", mode);
        return env;
    }

private slots:
    void init() { QZ_NEED(!QStandardPaths::findExecutable("Xvfb").isEmpty(), "Xvfb is not installed"); }

    // A dozen test processes start servers at the same moment, and clients reach each at once.
    void dozenAtOnce()
    {
        std::vector<std::unique_ptr<QProcess>> children;
        for (int i = 0; i < 12; ++i) {
            children.push_back(std::make_unique<QProcess>());
            children.back()->setProcessEnvironment(childEnv("rounds"));
            children.back()->start(QCoreApplication::applicationFilePath(), {});
        }
        QStringList failures;
        for (size_t i = 0; i < children.size(); ++i) {
            QProcess& c = *children[i];
            // Generous: three servers each, twelve processes on a machine that may be busy.
            if (!c.waitForFinished(150000))
                c.kill();
            const QString out = QString::fromLocal8Bit(c.readAllStandardOutput()).trimmed();
            if (out != "ok")
                failures << QStringLiteral("%1: %2").arg(i).arg(out.isEmpty() ? QStringLiteral("no answer") : out);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }

    // A server that does not come up is given up at the bound, which the failure names; so is
    // a display that answers from another process than the one started.
    void serverThatDoesNotComeUp_data()
    {
        QTest::addColumn<bool>("taken");  // the display named is another server's
        QTest::addColumn<QString>("why");
        QTest::newRow("nobody there") << false << "no client could connect to display :";
        QTest::newRow("another server there") << true << "not by the server started";
    }
    void serverThatDoesNotComeUp()
    {
        QFETCH(bool, taken);
        QFETCH(QString, why);
        qztest::XServer other(QSize(320, 240));
        if (taken)
            QVERIFY2(other.start(), qPrintable(other.why()));
        // A stand-in for the server: names a display on the descriptor it is given, serves nothing.
        QTemporaryDir dir;
        const QString fake = dir.filePath("fake-server");
        QFile f(fake);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -displayfd ] && fd=$2; shift; done\n"
                "eval \"echo $QZ_FAKE_DISPLAY >&$fd\"\nexec sleep 60\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("QZ_FAKE_DISPLAY", taken ? other.display().mid(1).toLatin1() : QByteArray("4093"));

        qztest::XServer x;
        x.setProgram(fake);
        x.setStartBound(3000);
        QVERIFY(!x.start());
        qunsetenv("QZ_FAKE_DISPLAY");
        QVERIFY2(x.why().startsWith("no private X server came up within 3000 ms"), qPrintable(x.why()));
        QVERIFY2(x.why().contains(why), qPrintable(x.why()));
        QVERIFY(x.display().isEmpty());
    }

    // A test that crashes takes its server with it.
    void serverEndsWithACrashedTest()
    {
        QProcess c;
        c.setProcessEnvironment(childEnv("crash"));
        c.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(c.waitForFinished(90000));
        QCOMPARE(c.exitStatus(), QProcess::CrashExit);
        const qint64 server = c.readAllStandardOutput().trimmed().toLongLong();
        QVERIFY(server > 0);
        QZ_TRY_VERIFY_WITH_TIMEOUT(!alive(server), 20000);
    }
};

QZ_TEST_MAIN_OR_CHILD(XServerTest, "QZ_XSERVER_CHILD", runChild)

#include "test_xserver.moc"
