// The application object: exceptions escaping event handlers are shown and the program goes on.
#include "platform/Application.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "support/DialogRecorder.h"
#include "support/TestEnv.h"

#include <QWidget>
#include <stdexcept>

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
}  // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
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
    qztest::HeadlessEnv env;
    TApplication app(argc, argv);
    TestApplication tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_application.moc"
