// The tests' bounded wait and the watchdog: a wait ends with a failure naming what it waited for,
// also when the program under test holds the event loop in a wait of its own.
#include "platform/Wait.h"
#include "support/TestEnv.h"
#include "support/Waits.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>

namespace {

// Run as a child (QZ_WATCHDOG_CASE set): one test function that gets stuck in the named way.
class StuckCase : public QObject {
    Q_OBJECT
private slots:
    void stuck()
    {
        const QByteArray how = qgetenv("QZ_WATCHDOG_CASE");
        if (how == "nested") {
            // The program starts a wait of its own that never ends, inside the test's wait.
            QTimer::singleShot(0, [] { platform::waitUntil([] { return false; }); });
            QVERIFY(qztest::waitFor([] { return false; }, 300, [] { return QStringLiteral("the never-set flag"); }));
        } else if (how == "box") {
            // A process of the test (an X server, say) that must not outlive the run.
            auto* server = new QProcess;
            server->start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(server->waitForStarted(5000));
            printf("server %lld\n", server->processId());
            fflush(stdout);
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Chyba"), QStringLiteral("Nobody answers this"));
            box.exec();
        } else if (how == "function") {
            platform::waitUntil([] { return false; });
        }
    }
};

// Gone, or a zombie that nobody has reaped yet.
bool ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

int runStuckCase(int argc, char** argv)
{
    qztest::HeadlessEnv env;
    QApplication app(argc, argv);
    const bool function = qgetenv("QZ_WATCHDOG_CASE") == "function";
    qztest::Watchdog watchdog(500, function ? 1500 : 60000);
    StuckCase tc;
    return QTest::qExec(&tc, argc, argv);
}

}  // namespace

class TestWaits : public QObject {
    Q_OBJECT
private slots:
    void waitEndsWhenTheConditionHolds()
    {
        bool set = false;
        QTimer::singleShot(50, [&] { set = true; });
        QVERIFY(qztest::waitFor([&] { return set; }, 5000, [] { return QStringLiteral("the flag"); }));
    }

    // Each change of progress gives the wait its time again; without one it ends.
    void progressRestartsTheAllowance()
    {
        int steps = 0;
        QElapsedTimer sinceLastStep;
        QTimer step;
        step.setInterval(100);
        QObject::connect(&step, &QTimer::timeout, [&] {
            sinceLastStep.start();
            if (++steps == 6)
                step.stop();
        });
        step.start();
        QVERIFY(!qztest::waitFor([] { return false; }, 300, [] { return QString(); }, [&] { return steps; }));
        // It went on through every step (300 ms would have ended it at the third), and ended
        // only after its whole allowance without one.
        QCOMPARE(steps, 6);
        QVERIFY2(sinceLastStep.elapsed() >= 300, qPrintable(QString::number(sinceLastStep.elapsed())));
        QCOMPARE(qztest::timedOut(300, QStringLiteral("the flag")), QStringLiteral("timed out after 300 ms waiting for the flag"));
    }

    // The program holds the loop past the deadline, but the condition came true meanwhile: the
    // wait succeeds once it returns, and the watchdog lets it.
    void conditionMetDuringTheProgramsLongWait()
    {
        bool set = false;
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(50, [&] { set = true; });
            QElapsedTimer t;
            t.start();
            platform::waitUntil([&] { return t.elapsed() > 300 + qztest::Watchdog::kGraceMs + 1500; });
        });
        QVERIFY(qztest::waitFor([&] { return set; }, 300, [] { return QStringLiteral("the flag"); }));
    }

    // A run stuck where no wait of the test can return ends at once, saying what it waited for.
    void stuckRunsEndNamingTheWait_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("said");
        QTest::newRow("the program's wait inside the test's") << "nested" << "timed out after 300 ms waiting for the never-set flag";
        QTest::newRow("a box nobody answers, a server left running") << "box" << "\"Chyba\" (Nobody answers this) stayed open";
        QTest::newRow("a function that never ends") << "function" << "StuckCase::stuck() the test function ran for";
    }

    void stuckRunsEndNamingTheWait()
    {
        QFETCH(QString, how);
        QFETCH(QString, said);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QZ_WATCHDOG_CASE"), how);
        env.insert(QStringLiteral("QTEST_DISABLE_STACK_DUMP"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY2(child.waitForFinished(20000), "the stuck child did not end");
        const QString out = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0, qPrintable(out));
        QVERIFY2(out.contains(said), qPrintable(out));
        QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
        const QRegularExpressionMatch server = QRegularExpression(QStringLiteral("server (\\d+)")).match(out);
        if (server.hasMatch()) {
            const pid_t pid = pid_t(server.captured(1).toLongLong());
            QZ_TRY_VERIFY(ended(pid));
        }
    }
};

QZ_TEST_MAIN_OR_CHILD(TestWaits, "QZ_WATCHDOG_CASE", runStuckCase)

#include "test_waits.moc"
