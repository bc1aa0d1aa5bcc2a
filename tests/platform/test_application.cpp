// The application object: exceptions escaping event handlers are shown and the program goes on;
// a signal closes a program's forms as the child closing them would.
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "support/DialogRecorder.h"
#include "support/Skip.h"
#include "support/TestEnv.h"
#include "support/XServer.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <linux/sockios.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <xcb/xcb.h>

using namespace platform;

namespace {
class Thrower : public QWidget {
public:
    int handled = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            ++handled;
            throw std::runtime_error("Chyba v obsluze");
        }
        if (e->type() == QEvent::User + 1) {
            ++handled;
            throw 42;
        }
        return QWidget::event(e);
    }
    void keyPressEvent(QKeyEvent*) override { throw std::out_of_range("Index mimo rozsah."); }
};

void say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// A form that tells when its close handlers run; "slow" takes its time to close: it handles
// events until a second signal ends the process (20 s at most).
class Probe : public TForm {
public:
    Probe(const char* name, bool slow = false) : name_(name), slow_(slow) {}
    void FormCloseQuery(bool& canClose) override
    {
        say(name_ + " close query");
        canClose = true;
    }
    void FormClose() override
    {
        say(name_ + " close");
        if (!slow_)
            return;
        QDeadlineTimer end(20000);
        while (!end.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

private:
    QByteArray name_;
    bool slow_;
};

// Says "ready" once a box of the toolkit (a message or input box) is up; something is typed
// into an input box first.
void sayReadyUnderBox()
{
    auto* look = new QTimer(qApp);
    QObject::connect(look, &QTimer::timeout, look, [look] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (auto* input = qobject_cast<QInputDialog*>(box))
                input->setTextValue("/home/typed");
            say("ready");
            look->deleteLater();
        }
    });
    look->start(10);
}

// Child mode "paint" (on the X display of the test): a picture of QZ_PAINT_SIZE ("WxH") shown,
// then painted anew 20 times as an animation paints its frames, the server having taken what
// was sent before each; says how many times the painting thread waited meanwhile.
int paintWaits(const QSize& size)
{
    QWidget w;
    w.setAttribute(Qt::WA_OpaquePaintEvent);
    w.setGeometry(100, 100, size.width(), size.height());
    w.show();
    if (!waitUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }, 10000))
        return -1;
    QWidget frame(&w);
    frame.setGeometry(w.rect());
    frame.setAutoFillBackground(true);
    frame.show();
    const int fd = xcb_get_file_descriptor(qApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    const auto sentAll = [fd] {
        int queued = 0;
        return ::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued == 0;
    };
    long waits = 0;
    for (int i = 0; i < 20; ++i) {
        if (!waitUntil(sentAll, 10000))
            return -1;
        QPalette pal = frame.palette();
        pal.setColor(QPalette::Window, QColor::fromHsv(i * 17, 255, 255));
        frame.setPalette(pal);
        rusage before {}, after {};
        getrusage(RUSAGE_THREAD, &before);
        frame.repaint();
        getrusage(RUSAGE_THREAD, &after);
        waits += after.ru_nvcsw - before.ru_nvcsw;
    }
    return int(waits);
}

// Child mode (QZ_APP_CHILD set): a program with a main form and, but for "early", a modal form
// over it; it says "ready" when the test may signal it and tells what its forms do.
//  modal: a signal closes the modal form, then the main form, and Run returns 0;
//  early: a signal handled before Run (in a start-up box's loop) closes the main form at once;
//  twice: a second signal while the forms close ends the process at once;
//  wait: a wait under way in a handler (one that nothing else ends) returns at the signal, and
//        a wait begun after it returns at once;
//  message, input: a box open at the signal gives its cancel answer, and so does a box opened
//        after it, which shows nothing.
int runChild(int argc, char** argv)
{
    static const ProgramInfo probe {"probe", "A program that tells what its forms do.", nullptr};
    TApplication app(argc, argv, probe);
    const QByteArray mode = qgetenv("QZ_APP_CHILD");
    if (mode == "paint") {
        const QList<QByteArray> size = qgetenv("QZ_PAINT_SIZE").split('x');
        say("waits " + QByteArray::number(paintWaits(QSize(size.value(0).toInt(), size.value(1).toInt()))));
        return 7;
    }
    app.OnCloseRequest = [] { say("close requested"); };
    Probe main("main");
    TForm::setMainForm(&main);
    main.Show();
    if (mode == "early") {
        say("ready");
        waitUntil([] { return TApplication::closeRequested(); }, 20000);
    } else if (mode == "wait") {
        QTimer::singleShot(0, [] {
            say("ready");
            say("wait returned " + QByteArray::number(waitUntil([] { return false; })));
            say("late wait returned " + QByteArray::number(waitUntil([] { return false; }, 20000)));
        });
    } else if (mode == "message") {
        QTimer::singleShot(0, [] {
            sayReadyUnderBox();
            for (const char* which : {"box", "late box"}) {
                const int answer = MessageDlg("Vytisknout?", MsgType::Information, mbOK);
                say(QByteArray(which) + " returned " + QByteArray::number(answer));
            }
        });
    } else if (mode == "input") {
        QTimer::singleShot(0, [] {
            sayReadyUnderBox();
            QString value = "/media/cdrom";
            const bool ok = InputQuery("Umiestnenie", "Cesta:", value);
            say("input returned " + QByteArray::number(ok) + " " + value.toUtf8());
            say("late input returned " + InputBox("Umiestnenie", "Cesta:", "/opt/qz4").toUtf8());
        });
    } else {
        QTimer::singleShot(0, [&] {
            Probe modal("modal", mode == "twice");
            say("ready");
            say("modal returned " + QByteArray::number(modal.ShowModal()));
        });
    }
    say("run returned " + QByteArray::number(app.Run()));
    return 7;
}
}  // namespace

class TestApplication : public QObject {
    Q_OBJECT

    // Runs a child of the given mode; signal goes to it at "ready" and again after again.
    static QStringList signalledChild(const char* mode, int signal, const char* again, int& exitCode)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QZ_APP_CHILD", mode);
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        QString out;
        const auto waitLine = [&](const QString& line) {
            return waitUntil(
                [&] {
                    out += QString::fromLocal8Bit(p.readAllStandardOutput());
                    return out.split('\n').contains(line) || p.state() == QProcess::NotRunning;
                },
                20000);
        };
        const auto signalChild = [&] {
            if (p.state() == QProcess::Running && p.processId() > 0)
                ::kill(pid_t(p.processId()), signal);
        };
        if (waitLine("ready"))
            signalChild();
        if (again && waitLine(again))
            signalChild();
        p.waitForFinished(30000);
        out += QString::fromLocal8Bit(p.readAllStandardOutput());
        exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return out.split('\n', Qt::SkipEmptyParts);
    }

private slots:
    // SIGTERM, SIGINT and SIGHUP close a program as its child would: the modal form open at the
    // time is cancelled and closes first (its close handlers run), the main form closes after
    // it, and the program's normal end follows.
    void signalClosesTheFormsInTheirOrder_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalClosesTheFormsInTheirOrder()
    {
        QFETCH(int, signal);
        int code = 0;
        QCOMPARE(signalledChild("modal", signal, nullptr, code),
                 (QStringList{"ready", "close requested", "modal close query", "modal close", "modal returned 2",
                              "main close query", "main close", "run returned 0"}));
        QCOMPARE(code, 7);
    }

    void signalBeforeTheLoopClosesTheMainFormAtOnce()
    {
        int code = 0;
        QCOMPARE(signalledChild("early", SIGTERM, nullptr, code),
                 (QStringList{"ready", "close requested", "main close query", "main close", "run returned 0"}));
        QCOMPARE(code, 7);
    }

    // A signal ends the wait under way in a handler, and any wait begun after it, at once: the
    // handler goes on and the forms close.
    void signalEndsTheWaitsUnderWay()
    {
        int code = 0;
        QCOMPARE(signalledChild("wait", SIGTERM, nullptr, code),
                 (QStringList{"ready", "close requested", "wait returned 0", "late wait returned 0",
                              "main close query", "main close", "run returned 0"}));
        QCOMPARE(code, 7);
    }

    // A box open at a signal gives its cancel answer (an OK box too), and a box opened after it
    // gives that answer at once: the handler goes on as after Cancel, changing nothing.
    void boxOpenAtASignalIsCancelled_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("message box") << QByteArray("message")
                                     << QStringList{"box returned 2", "late box returned 2"};
        QTest::newRow("input box") << QByteArray("input")
                                   << QStringList{"input returned 0 /media/cdrom", "late input returned /opt/qz4"};
    }
    void boxOpenAtASignalIsCancelled()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QStringList, answers);
        int code = 0;
        const QStringList expected =
            QStringList{"ready", "close requested"} + answers + QStringList{"main close query", "main close", "run returned 0"};
        QCOMPARE(signalledChild(mode.constData(), SIGTERM, nullptr, code), expected);
        QCOMPARE(code, 7);
    }

    void secondSignalWhileClosingEndsAtOnce()
    {
        int code = 0;
        QCOMPARE(signalledChild("twice", SIGINT, "modal close", code),
                 (QStringList{"ready", "close requested", "modal close query", "modal close"}));
        QCOMPARE(code, 128 + SIGINT);
    }

    // An animation costs a wakeup per frame: painting a frame does not wait for the X server
    // (no round trip before painting over what was sent, no waiting to send a frame of the
    // animation tile's size where the system lets the socket hold it).
    void paintingDoesNotWaitForTheServer_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<long>("roomNeeded");  // socket buffer the system must allow, bytes
        QTest::newRow("small picture") << QSize(100, 50) << 0L;
        QTest::newRow("animation tile") << QSize(160, 200) << (1L << 20);
    }
    void paintingDoesNotWaitForTheServer()
    {
        QFETCH(QSize, size);
        QFETCH(long, roomNeeded);
        QZ_NEED(!QStandardPaths::findExecutable("Xvfb").isEmpty(), "Xvfb is not installed");
        QFile maxBuffer("/proc/sys/net/core/wmem_max");
        QZ_NEED(roomNeeded == 0 || (maxBuffer.open(QIODevice::ReadOnly) && maxBuffer.readAll().trimmed().toLong() >= roomNeeded),
                "the system keeps socket buffers too small for a frame");
        qztest::XServer x(QSize(640, 480));
        QVERIFY2(x.start(), qPrintable(x.why()));

        QProcess p;
        QProcessEnvironment env = x.environment();
        env.insert("QZ_APP_CHILD", "paint");
        env.insert("QZ_PAINT_SIZE", QString("%1x%2").arg(size.width()).arg(size.height()));
        env.remove("QT_XCB_NO_MITSHM");  // the program chooses
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(p.waitForFinished(30000));
        const QByteArray out = p.readAllStandardOutput().trimmed();
        x.stop();
        QVERIFY2(out.startsWith("waits ") && out.mid(6).toInt() >= 0, (out + p.readAllStandardError()).constData());
        // A stray wait (the scheduler, a page of the picture) is no round trip per frame.
        QVERIFY2(out.mid(6).toInt() <= 3, out.constData());
    }

    void title()
    {
        auto* app = static_cast<TApplication*>(qApp);
        QCOMPARE(app->title(), QString("platform_test_application"));  // the executable's name
        app->setTitle("Pimbala");
        QCOMPARE(app->title(), QString("Pimbala"));
        QCOMPARE(ApplicationTitle(), QString("Pimbala"));
    }

    void exceptionInAnEventHandlerIsShownAndTheProgramGoesOn()
    {
        qztest::ScopedDialogRecorder rec;
        static_cast<TApplication*>(qApp)->setTitle("QZ4");
        Thrower w;
        QCoreApplication::postEvent(&w, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&w, new QEvent(QEvent::Type(QEvent::User + 1)));
        QCoreApplication::postEvent(&w, new QEvent(QEvent::User));
        QVERIFY(waitUntil([&] { return w.handled == 3; }, 5000));
        QTest::keyClick(&w, Qt::Key_A);  // sent directly, through notify

        // A timer whose handler throws keeps running.
        int ticks = 0;
        TTimer t(nullptr, 10);
        t.OnTimer = [&] {
            if (++ticks <= 2)
                throw std::runtime_error("tick " + std::to_string(ticks));
        };
        QVERIFY(waitUntil([&] { return ticks >= 4; }, 5000));

        QCOMPARE(rec->messageTexts(), (QStringList{"Chyba v obsluze.", "Unknown exception.", "Chyba v obsluze.",
                                                   "Index mimo rozsah.", "tick 1.", "tick 2."}));
        for (const qztest::DialogCall& c : rec->calls) {
            QCOMPARE(c.caption, QString("QZ4"));
            QCOMPARE(c.type, MsgType::Error);
            QCOMPARE(c.buttons, int(mbOK));
        }
    }

    // A timer whose handler fails at every tick: the failure's box holds the timer like any
    // other box, so no second box piles onto the first while it is up, however long.
    void exceptionBoxHoldsTheTimerWhoseTickFailed()
    {
        qztest::ScopedDialogRecorder rec;
        rec->runModal(-1);
        TTimer failing(nullptr, 10), other(nullptr, 10);
        int failed = 0, otherUnderBox = 0, mostBoxes = 0;
        failing.OnTimer = [&] {
            ++failed;
            throw std::runtime_error("Soubor nenalezen");
        };
        other.OnTimer = [&] {
            if (!rec->calls.isEmpty())
                ++otherUnderBox;
        };
        rec->onCall = [&](const qztest::DialogCall&) {
            mostBoxes = std::max(mostBoxes, qztest::openMessageBoxes());
            if (rec->calls.size() > 1) {
                // Boxes piled on the first: the pile ends, every box is answered.
                failing.setEnabled(false);
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                        box->button(QMessageBox::Ok)->click();
                return;
            }
            waitUntil([&] { return otherUnderBox >= 10 || rec->calls.size() > 1; }, 5000);
            failing.setEnabled(false);
            if (QWidget* box = QApplication::activeModalWidget())
                QTest::keyClick(box, Qt::Key_Return);
        };
        QZ_TRY_VERIFY(!rec->calls.isEmpty() && !failing.enabled());
        QCOMPARE(rec->messageTexts(), QStringList{"Soubor nenalezen."});
        QCOMPARE(failed, 1);
        QCOMPARE(mostBoxes, 1);
        QVERIFY2(otherUnderBox >= 10, qPrintable(QString::number(otherUnderBox)));
    }
};

// Qt's widget library is built without exception support: an exception leaving a key
// handler skips the release of the guard pointer that QApplication::notify holds (16 bytes
// per exception). Known and accepted; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("QZ_APP_CHILD"))
        return runChild(argc, argv);
    qztest::HeadlessEnv env;
    TApplication app(argc, argv);
    TestApplication tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_application.moc"
