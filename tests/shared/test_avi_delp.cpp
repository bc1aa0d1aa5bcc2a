// The animation tile: enter/exit events, clicks, the shared hover timer and tile lifetimes.
#define QTEST_QPA_MOUSE_HANDLING  // presses go through the window, as real ones do (grab included)
#include "aviwriter/AviWriter.h"
#include "platform/Dialogs.h"
#include "platform/Timer.h"
#include "shared/AVI_delp.h"
#include "support/DialogRecorder.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QMouseEvent>

#include <QTemporaryDir>
#include <memory>

namespace {

QString g_clip;  // 5 frames of 20 ms

// A window with a tile at (10, 10) 100 x 100 and a neighbouring plain widget at (150, 10).
struct Screen {
    QWidget window;
    TAVI_torq1* tile;
    QWidget* neighbour;
    QStringList log;

    Screen()
    {
        window.resize(300, 200);
        tile = new TAVI_torq1(&window);
        tile->move(10, 10);
        neighbour = new QWidget(&window);
        neighbour->setGeometry(150, 10, 100, 100);
        neighbour->setEnabled(false);  // disabled controls still count as under the mouse
        tile->OnMouseMove = [this](QObject*, Qt::KeyboardModifiers, int, int) { log << "move"; };
        tile->OnMouseEnter = [this](QObject* s) { QCOMPARE(s, tile); log << "enter"; };
        tile->OnMouseExit = [this](QObject* s) { QCOMPARE(s, tile); log << "exit"; };
        tile->OnClick = [this](QObject*) { log << "click"; };
        tile->OnDblClick = [this](QObject*) { log << "dblclick"; };
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
    }
    ~Screen() { QTest::mouseMove(&window, QPoint(290, 190)); }
};

// A left release delivered to the control itself.
void releaseOn(QWidget* w, QPoint local)
{
    QMouseEvent e(QEvent::MouseButtonRelease, local, w->mapToGlobal(local), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

class TestAviDelp : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QPoint cursor_;

private slots:
    void initTestCase()
    {
        aviwriter::Clip c;
        c.rate = 50;
        for (int i = 0; i < 5; ++i) {
            c.palette.append(qRgb(i * 50, 100, 200));
            QImage img(16, 16, QImage::Format_RGB32);
            img.fill(c.palette.last());
            c.frames.append(img);
        }
        g_clip = dir_.filePath("tile.avi");
        QVERIFY(aviwriter::write(g_clip, c));
        // The offscreen platform's cursor does not follow test moves: the tick reads ours.
        TAVI_torq1::SetCursorProbe([this] { return cursor_; });
    }

    void constructionAndTheOneTimer()
    {
        TAVI_torq1 a;
        QCOMPARE(a.size(), QSize(100, 100));
        platform::TTimer* timer = TAVI_torq1::HoverTimerObject();
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 125);
        QVERIFY(!timer->enabled());
        auto b = std::make_unique<TAVI_torq1>();
        QCOMPARE(TAVI_torq1::HoverTimerObject(), timer);  // never replaced
    }

    void enterAtEveryMoveExitOnLeaving()
    {
        Screen s;
        for (int i = 0; i < 4; ++i)
            QTest::mouseMove(&s.window, QPoint(20 + 10 * i, 50));
        QCOMPARE(s.log, QStringList({"move", "enter", "move", "enter", "move", "enter", "move", "enter"}));
        QCOMPARE(TAVI_torq1::HoverTimerTile(), s.tile);
        QVERIFY(TAVI_torq1::HoverTimerObject()->enabled());

        s.log.clear();
        QTest::mouseMove(&s.window, QPoint(160, 50));  // onto the neighbour
        QCOMPARE(s.log, QStringList({"exit"}));

        // The tick unbinds the timer once the cursor is off the tile, and fires nothing.
        cursor_ = s.window.mapToGlobal(QPoint(160, 50));
        QZ_TRY_VERIFY_WITH_TIMEOUT(!TAVI_torq1::HoverTimerObject()->enabled(), 1000);
        QCOMPARE(TAVI_torq1::HoverTimerTile(), nullptr);
        QCOMPARE(s.log, QStringList({"exit"}));
    }

    void tickKeepsTimerWhileCursorRests()
    {
        Screen s;
        QTest::mouseMove(&s.window, QPoint(50, 50));
        cursor_ = s.window.mapToGlobal(QPoint(50, 50));
        QTest::qWait(300);  // two ticks
        QVERIFY(TAVI_torq1::HoverTimerObject()->enabled());
        QCOMPARE(TAVI_torq1::HoverTimerTile(), s.tile);
        QCOMPARE(s.log.count("exit"), 0);
    }

    void dragOutFiresExitAtEveryMove()
    {
        Screen s;
        QTest::mouseMove(&s.window, QPoint(50, 50));
        QTest::mousePress(&s.window, Qt::LeftButton, {}, QPoint(50, 50));
        s.log.clear();
        for (int i = 0; i < 3; ++i)
            QTest::mouseMove(&s.window, QPoint(160 + 10 * i, 50));
        QCOMPARE(s.log, QStringList({"move", "exit", "move", "exit", "move", "exit"}));
        s.log.clear();
        QTest::mouseRelease(&s.window, Qt::LeftButton, {}, QPoint(180, 50));
        QVERIFY(!s.log.contains("click"));  // released outside
    }

    void hidingUnderTheMouseExits()
    {
        Screen s;
        QTest::mouseMove(&s.window, QPoint(50, 50));
        s.log.clear();
        s.tile->hide();
        QCOMPARE(s.log, QStringList({"exit"}));
    }

    void clicksWithoutDoubleClicks()
    {
        Screen s;
        QTest::mouseClick(&s.window, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(s.log.count("click"), 1);
        s.log.clear();
        QTest::mouseDClick(&s.window, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(s.log.count("click"), 2);  // press, release, second press, release
        QCOMPARE(s.log.count("dblclick"), 0);
        s.log.clear();
        QTest::mouseClick(&s.window, Qt::RightButton, {}, QPoint(50, 50));
        QCOMPARE(s.log.count("click"), 0);
    }

    // A box that opens while the button is held on a tile (a missing spoken name) takes the
    // mouse: the release after the box, answered with Return, clicks nothing, also where it still
    // reaches the tile (a platform that keeps the press's grab through the box); the next click
    // clicks.
    void boxDuringAPressCancelsTheClick()
    {
        qztest::ScopedDialogRecorder rec;
        rec->runModal(-1);
        rec->onCall = [](const qztest::DialogCall&) { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); };
        Screen s;
        s.tile->OnMouseDown = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
            if (rec->calls.isEmpty())
                platform::ShowMessage(QStringLiteral("Nenalezen zvuk: hm_iko1.WAV"));
        };
        const QPoint at(50, 50);
        QTest::mouseMove(&s.window, at);
        QTest::mousePress(&s.window, Qt::LeftButton, {}, at);
        QCOMPARE(rec->calls.size(), 1);
        QTest::mouseRelease(&s.window, Qt::LeftButton, {}, at);
        releaseOn(s.tile, at - s.tile->pos());
        QCOMPARE(s.log.count("click"), 0);
        QTest::mouseClick(&s.window, Qt::LeftButton, {}, at);
        QCOMPARE(s.log.count("click"), 1);
    }

    void destroyingTilesInAnyOrder_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<int>("bound");
        QTest::newRow("bound first") << QList<int>{2, 0, 4, 1, 3} << 2;
        QTest::newRow("bound last") << QList<int>{0, 1, 3, 4, 2} << 2;
        QTest::newRow("reverse") << QList<int>{4, 3, 2, 1, 0} << 0;
    }
    void destroyingTilesInAnyOrder()
    {
        QFETCH(QList<int>, order);
        QFETCH(int, bound);
        QWidget window;
        window.resize(600, 150);
        TAVI_torq1* tiles[5];
        int enters = 0;
        for (int i = 0; i < 5; ++i) {
            tiles[i] = new TAVI_torq1(&window);
            tiles[i]->setGeometry(10 + 110 * i, 10, 100, 100);
            tiles[i]->setTransparent(false);
            tiles[i]->setAutoSize(false);
            tiles[i]->setFileName(g_clip);
            tiles[i]->setRepetitions(0);
            tiles[i]->setActive(true);  // frame timers running too
            tiles[i]->OnMouseEnter = [&](QObject*) { ++enters; };
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint over(50 + 110 * bound, 50);
        QTest::mouseMove(&window, over);
        cursor_ = window.mapToGlobal(over);
        QCOMPARE(TAVI_torq1::HoverTimerTile(), tiles[bound]);

        for (int i : order) {
            delete tiles[i];
            tiles[i] = nullptr;
            QTest::qWait(140);  // a tick in between each
        }
        QCOMPARE(TAVI_torq1::HoverTimerTile(), nullptr);
        QVERIFY(!TAVI_torq1::HoverTimerObject()->enabled());

        // A new tile still gets its events and the same timer.
        auto fresh = new TAVI_torq1(&window);
        fresh->setGeometry(10, 10, 100, 100);
        fresh->show();
        int freshEnters = 0;
        fresh->OnMouseEnter = [&](QObject*) { ++freshEnters; };
        QTest::mouseMove(&window, QPoint(30, 40));
        QTest::mouseMove(&window, QPoint(40, 40));
        QCOMPARE(freshEnters, 2);
        QCOMPARE(TAVI_torq1::HoverTimerTile(), fresh);
        delete fresh;
        QCOMPARE(TAVI_torq1::HoverTimerTile(), nullptr);
        QTest::qWait(300);
    }

    // The menus' loop: a 10 ms timer re-activates the hovered tile whenever its run has ended.
    void hoverLoopRestartsAndStopsAfterLeaving()
    {
        Screen s;
        s.tile->setTransparent(false);
        s.tile->setAutoSize(false);
        s.tile->setRepetitions(1);
        int opens = 0;
        s.tile->OnOpen = [&](QObject*) { ++opens; };
        s.tile->setFileName(g_clip);
        QCOMPARE(opens, 1);
        bool hovered = false;
        int runs = 0;
        s.tile->OnStart = [&](QObject*) { ++runs; };
        s.tile->OnMouseEnter = [&](QObject*) { hovered = true; };
        s.tile->OnMouseExit = [&](QObject*) { hovered = false; };
        platform::TTimer loop(nullptr, 10, true);
        loop.OnTimer = [&] {
            if (hovered && !s.tile->Active())
                s.tile->setActive(true);
        };
        QTest::mouseMove(&s.window, QPoint(20, 20));
        QZ_TRY_VERIFY_WITH_TIMEOUT(runs >= 3, 3000);
        QTest::mouseMove(&s.window, QPoint(200, 150));
        QZ_TRY_VERIFY_WITH_TIMEOUT(!s.tile->Active(), 1000);
        const int after = runs;
        QTest::qWait(200);
        QCOMPARE(runs, after);
        QCOMPARE(s.tile->CurrentFrame(), 5);
    }
};

QZ_TEST_MAIN(TestAviDelp)
#include "test_avi_delp.moc"
