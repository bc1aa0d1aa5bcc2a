// Dialogs service: the recorder tests use, and the real boxes' buttons, captions and results.
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "platform/Form.h"
#include "support/DialogRecorder.h"
#include "support/ScreenMouse.h"
#include "support/TestEnv.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>

#include <csignal>
#include <cstdio>

using namespace platform;
using qztest::DialogCall;

namespace {
// Acts on the first modal box that appears, from a timer (the box runs its own loop).
struct BoxDriver {
    TTimer timer{nullptr, 10};
    QString title, text;
    int icon = -1;
    QStringList buttons;
    explicit BoxDriver(std::function<void(QWidget*)> act)
    {
        timer.OnTimer = [this, act] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                return;
            timer.setEnabled(false);
            title = w->windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                text = box->text();
                icon = box->icon();
                for (QAbstractButton* b : box->buttons())
                    buttons << b->text();
            }
            act(w);
        };
    }
};
}  // namespace

namespace {
void say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Child mode (QZ_DIALOGS_CHILD set): a program whose main form asks a question as it closes.
// Asked to close by a signal, the main form closes after the program's loop has ended, where
// a box would run a loop of its own and wait: a watch answers any box shown and says so.
int runClosingChild(int argc, char** argv)
{
    static const ProgramInfo probe {"probe", "A program whose main form asks a question as it closes.", nullptr};
    TApplication app(argc, argv, probe);
    struct Main : TForm {
        void FormClose() override
        {
            const int answer = MessageDlg(QString::fromUtf8("Uložiť zmeny?"), MsgType::Confirmation, mbYes | mbNo);
            say("close box returned " + QByteArray::number(answer));
        }
    } main;
    TForm::setMainForm(&main);
    main.Show();
    QTimer watch;
    watch.callOnTimeout([] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            say("box shown");
            box->button(QMessageBox::Yes)->click();
        }
    });
    watch.start(20);
    QTimer::singleShot(0, [] { say("ready"); });
    say("run returned " + QByteArray::number(app.Run()));
    return 0;
}

// A key as the keyboard gives it: to the focused control, else the active window, else nobody.
void pressKey(Qt::Key key)
{
    QWidget* w = QApplication::focusWidget();
    if (!w)
        w = QApplication::activeWindow();
    if (w)
        QTest::keyClick(w, key);
}
}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void recorderRecordsAndAnswers()
    {
        qztest::ScopedDialogRecorder rec;
        SetApplicationTitle("Pimbala");
        rec->answerMessage(mrNo);
        rec->answerInput(QString("/data/typed"));
        rec->answerInput(std::nullopt);

        QCOMPARE(MessageDlg("Otázka?", MsgType::Confirmation, mbYes | mbNo), int(mrNo));
        QCOMPARE(MessageDlg("Chyba.", MsgType::Error, mbOK), int(mrOk));        // script empty: OK
        QCOMPARE(MessageDlg("Ano?", MsgType::Confirmation, mbYes | mbNo), int(mrYes));
        QCOMPARE(MessageDlg("Zrušit?", MsgType::Warning, mbCancel | mbRetry), int(mrCancel));
        ShowMessage("Nenašla sa zvuková karta.");
        QCOMPARE(InputBox("Umiestnenie", "Cesta:", "/def"), QString("/data/typed"));
        QCOMPARE(InputBox("Umiestnenie", "Cesta:", "/def"), QString("/def"));  // Cancel gives the default
        QCOMPARE(InputBox("Umiestnenie", "Znovu:", "/def2"), QString("/def2"));  // script empty: Cancel
        QString v = "x";
        QVERIFY(!InputQuery("Q", "P", v));
        QCOMPARE(v, QString("x"));
        rec->answerInput(QString("y"));
        QVERIFY(InputQuery("Q", "P", v));
        QCOMPARE(v, QString("y"));
        QCOMPARE(MessageBox("Text", "Můj titulek", MsgType::Error, mbOK), int(mrOk));

        const QList<DialogCall>& c = rec->calls;
        QCOMPARE(c.size(), 11);
        QCOMPARE(c[0].text, QString("Otázka?"));
        QCOMPARE(c[0].caption, QString("Pimbala"));
        QCOMPARE(c[0].buttons, int(mbYes | mbNo));
        QCOMPARE(c[0].result, int(mrNo));
        QCOMPARE(c[1].type, MsgType::Error);
        QCOMPARE(c[1].caption, QString("Pimbala"));
        QCOMPARE(c[4].type, MsgType::Custom);  // ShowMessage: custom kind
        QCOMPARE(c[4].caption, QString("Pimbala"));
        QCOMPARE(c[4].buttons, int(mbOK));
        QCOMPARE(c[5].kind, DialogCall::InputBox);
        QCOMPARE(c[5].caption, QString("Umiestnenie"));
        QCOMPARE(c[5].text, QString("Cesta:"));
        QCOMPARE(c[5].defaultText, QString("/def"));
        QVERIFY(c[5].accepted);
        QVERIFY(!c[6].accepted);
        QCOMPARE(c[8].kind, DialogCall::InputQuery);
        QCOMPARE(c[10].caption, QString("Můj titulek"));
        QCOMPARE(rec->messageTexts().size(), 6);
    }

    void recorderIsScopedAndSeesTheStateDuringTheBox()
    {
        DialogService* before = &dialogs();
        int stateSeen = -1;
        int state = 1;
        {
            qztest::ScopedDialogRecorder rec;
            QVERIFY(&dialogs() == rec.get());
            rec->onCall = [&](const DialogCall&) { stateSeen = state; };
            state = 2;
            ShowMessage("x");
            state = 3;
        }
        QCOMPARE(stateSeen, 2);
        QVERIFY(&dialogs() == before);
    }

    // Every box of a program is titled alike, whatever its kind: with the program's title.
    void realMessageBoxMapsButtonsAndCaption()
    {
        SetApplicationTitle("Kelvo - Pimbala 4");
        struct Row { MsgType type; int buttons; QMessageBox::StandardButton click; int result; int icon; };
        const Row rows[] = {
            {MsgType::Confirmation, mbYes | mbNo, QMessageBox::No, mrNo, QMessageBox::Question},
            {MsgType::Error, mbOK, QMessageBox::Ok, mrOk, QMessageBox::Critical},
            {MsgType::Warning, mbAbort | mbRetry | mbIgnore, QMessageBox::Retry, mrRetry, QMessageBox::Warning},
            {MsgType::Information, mbOK, QMessageBox::Ok, mrOk, QMessageBox::Information},
            {MsgType::Custom, mbOK | mbCancel, QMessageBox::Cancel, mrCancel, QMessageBox::NoIcon},
        };
        for (const Row& r : rows) {
            BoxDriver drv([&](QWidget* w) { static_cast<QMessageBox*>(w)->button(r.click)->click(); });
            QCOMPARE(MessageDlg("Zpráva č. 1", r.type, r.buttons), r.result);
            QCOMPARE(drv.title, QString("Kelvo - Pimbala 4"));
            QCOMPARE(drv.text, QString("Zpráva č. 1"));
            QCOMPARE(drv.icon, r.icon);
            QCOMPARE(drv.buttons.size(), qPopulationCount(quint32(r.buttons)));
        }
        BoxDriver esc([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        QCOMPARE(MessageDlg("Jen OK", MsgType::Information, mbOK), int(mrOk));
        BoxDriver exception([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
        ShowException(std::runtime_error("Chyba pri čítaní"));
        QCOMPARE(exception.title, QString("Kelvo - Pimbala 4"));
        QCOMPARE(exception.text, QString::fromUtf8("Chyba pri čítaní."));
    }

    void realInputBoxReturnsTextOrDefault()
    {
        BoxDriver ok([](QWidget* w) {
            auto* d = qobject_cast<QInputDialog*>(w);
            d->setTextValue("/mnt/cdrom");
            d->accept();
        });
        QCOMPARE(InputBox("Umiestnenie dát programu", "Prosím zadaj:", "/opt"), QString("/mnt/cdrom"));
        QCOMPARE(ok.title, QString("Umiestnenie dát programu"));

        BoxDriver cancel([](QWidget* w) {
            qobject_cast<QInputDialog*>(w)->setTextValue("zahodit");
            qobject_cast<QInputDialog*>(w)->reject();
        });
        QCOMPARE(InputBox("C", "P", "/opt"), QString("/opt"));
    }
    // A box that opens while the button is held on an image takes the mouse: the press is
    // cancelled, its release clicks nothing and reaches no handler; the next press clicks.
    void boxDuringAPressCancelsIt()
    {
        qztest::ScopedDialogRecorder rec;
        rec->runModal(20);
        qztest::ScreenMouse mouse;
        TForm form(nullptr, 300, 200);
        auto* picture = new TImage(&form);
        picture->setGeometry(10, 10, 100, 100);
        QStringList log;
        bool capturedAfterBox = true;
        int presses = 0;
        picture->OnMouseDown = [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
            log << "down";
            if (++presses == 1) {
                ShowMessage(QStringLiteral("box"));
                capturedAfterBox = picture->MouseCapture();
            }
        };
        picture->OnMouseUp = [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { log << "up"; };
        picture->OnClick = [&] { log << "click"; };
        picture->OnCancelMode = [&] { log << "cancel"; };
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QPoint at = qztest::ScreenMouse::centre(picture);
        mouse.move(at);
        mouse.press(at);
        mouse.release(at);
        QCOMPARE(log, (QStringList{"down", "cancel"}));
        QVERIFY(!capturedAfterBox);
        log.clear();
        mouse.click(at);
        QCOMPARE(log, (QStringList{"down", "up", "click"}));
    }

    // Two boxes stacked: Return closes the upper one, and then the lower one has the keyboard
    // and takes Return too (nothing else gives the activation back without a window manager).
    void stackedBoxesTakeReturnInTurn()
    {
        qztest::ScopedDialogRecorder rec;
        rec->runModal(-1);
        TForm form(nullptr, 300, 200);
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QStringList log;
        rec->onCall = [&](const qztest::DialogCall& c) {
            if (c.text == "upper") {
                pressKey(Qt::Key_Return);
                return;
            }
            ShowMessage(QStringLiteral("upper"));
            log << "upper closed";
            pressKey(Qt::Key_Return);
        };
        // A box that nothing can answer is closed after 3 s, and the test fails.
        QTimer::singleShot(3000, &form, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                log << "stuck: " + box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        ShowMessage(QStringLiteral("lower"));
        QCOMPARE(log, (QStringList{"upper closed"}));
        QCOMPARE(rec->calls.size(), 2);
        QZ_TRY_VERIFY_WITH_TIMEOUT(form.isActiveWindow(), 2000);
    }

    // A box that a timer's tick opens holds that timer: no tick comes into its handler while the
    // box is up, however long, and the ticks it missed come as one at the next wakeup. Other timers
    // tick under the box.
    void aBoxHoldsTheTimerWhoseTickOpenedIt()
    {
        qztest::ScopedDialogRecorder rec;
        rec->runModal(-1);
        QElapsedTimer clock;
        clock.start();
        TTimer t(nullptr, 20), other(nullptr, 20);
        int depth = 0, deepest = 0, otherUnderBox = 0;
        bool boxUp = false, answered = false, looked = false, heldTickFirst = false;
        QList<qint64> after;  // ticks of t once the box has returned
        t.OnTimer = [&] {
            deepest = std::max(deepest, ++depth);
            if (rec->calls.isEmpty()) {
                boxUp = true;
                ShowMessage(QStringLiteral("Nenalezen zvuk: x.wav"));
                boxUp = false;
                answered = true;
            } else {
                after << clock.elapsed();
            }
            --depth;
        };
        other.OnTimer = [&] {
            if (boxUp)
                ++otherUnderBox;
            else if (answered && !looked) {
                looked = true;
                heldTickFirst = !after.isEmpty();  // t's missed tick came before this one
            }
        };
        rec->onCall = [&](const qztest::DialogCall&) {
            // Up while the other timer ticks ten times (ten of t's ticks missed).
            waitUntil([&] { return otherUnderBox >= 10; }, 5000);
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
        };
        QZ_TRY_VERIFY_WITH_TIMEOUT(after.size() >= 3, 8000);
        t.setEnabled(false);
        QCOMPARE(rec->calls.size(), 1);
        QVERIFY2(otherUnderBox >= 10, qPrintable(QString::number(otherUnderBox)));
        QCOMPARE(deepest, 1);
        QVERIFY(heldTickFirst);
        QVERIFY2(after[1] - after[0] >= 15, qPrintable(QString("missed ticks came %1 ms apart").arg(after[1] - after[0])));
    }

    // A box opened after the program was asked to close is never shown: it gives its cancel
    // answer at once, also where no loop of the program runs any more (the main form's close).
    void boxAfterACloseRequestIsNotShown()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QZ_DIALOGS_CHILD", "1");
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        QString out;
        QVERIFY(waitUntil(
            [&] {
                out += QString::fromLocal8Bit(p.readAllStandardOutput());
                return out.split('\n').contains("ready") || p.state() == QProcess::NotRunning;
            },
            20000));
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        out += QString::fromLocal8Bit(p.readAllStandardOutput());
        QCOMPARE(out.split('\n', Qt::SkipEmptyParts), (QStringList {"ready", "close box returned 2", "run returned 0"}));
    }

    // After a modal form closes, the form below it has the keyboard again.
    void modalFormGivesTheKeyboardBack()
    {
        struct KeyForm : TForm {
            QList<int> keys;
            void FormKeyDown(int& key, Qt::KeyboardModifiers) override { keys << key; }
        } menu;
        menu.Show();
        QVERIFY(QTest::qWaitForWindowActive(&menu));
        TForm game(nullptr, 200, 100);
        QTimer::singleShot(20, &game, [&] { game.Close(); });
        game.ShowModal();
        pressKey(Qt::Key_Escape);
        QCOMPARE(menu.keys, (QList<int>{VK_ESCAPE}));
    }
};

QZ_TEST_MAIN_OR_CHILD(TestDialogs, "QZ_DIALOGS_CHILD", runClosingChild)

#include "test_dialogs.moc"
