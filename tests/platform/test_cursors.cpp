// Cursor slots, the slot a widget remembers, and the screen cursor that is set, not stacked.
#include "platform/Cursors.h"
#include "platform/Form.h"
#include "support/ScreenMouse.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include <QBitmap>
#include <QLibraryInfo>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include "platform/Pictures.h"
#include "support/Fixtures.h"
#include <QGuiApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

using namespace platform;

namespace {
QCursor made(int size, int hx, int hy)
{
    QPixmap p(size, size);
    p.fill(Qt::red);
    return QCursor(p, hx, hy);
}
int overrideDepth()
{
    int n = 0;
    while (QGuiApplication::overrideCursor()) {
        QGuiApplication::restoreOverrideCursor();
        ++n;
    }
    return n;
}
}  // namespace

namespace {
// A windowed control that counts the mouse moves it gets.
class MoveCounter : public QWidget {
public:
    explicit MoveCounter(QWidget* parent) : QWidget(parent)
    {
        setMouseTracking(true);
        platform::TForm::setWindowed(this);
    }
    int moves = 0;

protected:
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};
}  // namespace

class TestCursors : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { setScreenCursor(crDefault); }

    void slotsAndBuiltInNumbers()
    {
        QVERIFY(!hasCursor(7));
        QCOMPARE(cursorFor(crHourGlass).shape(), Qt::WaitCursor);
        QCOMPARE(cursorFor(crArrow).shape(), Qt::ArrowCursor);
        QCOMPARE(cursorFor(crHandPoint).shape(), Qt::PointingHandCursor);
        QCOMPARE(cursorFor(crNone).shape(), Qt::BlankCursor);
        registerCursor(7, made(16, 3, 4));
        QVERIFY(hasCursor(7));
        QCOMPARE(cursorFor(7).shape(), Qt::BitmapCursor);
        QCOMPARE(cursorFor(7).hotSpot(), QPoint(3, 4));
        // A bound-in cursor may take the place of a built-in number ("hodiny1" as crHourGlass).
        registerCursor(crHourGlass, made(16, 8, 8));
        QCOMPARE(cursorFor(crHourGlass).shape(), Qt::BitmapCursor);
        QCursor none;
        QVERIFY(!loadResourceCursor("no-such-cursor", none));
    }

    // Bound-in artwork as the programs carry it: ":/art/cursors/<name>.png" with the hot spot
    // in the picture's texts or in "cursors.txt", and pictures under ":/art/".
    void boundInCursorsAndPictures()
    {
        QTemporaryDir dir;
        QImage a(32, 32, QImage::Format_ARGB32);
        a.fill(Qt::red);
        a.setText("HotspotX", "9");
        a.setText("HotspotY", "1");
        QVERIFY(QDir().mkpath(dir.path() + "/cursors"));
        QVERIFY(a.save(dir.path() + "/cursors/ruka1.png"));
        QImage b(32, 32, QImage::Format_ARGB32);
        b.fill(Qt::blue);
        QVERIFY(b.save(dir.path() + "/cursors/pastelka.png"));
        QVERIFY(qztest::writeFile(dir.path() + "/cursors/cursors.txt", "# name x y\npastelka 1 30\n"));
        QImage tile(35, 35, QImage::Format_Indexed8);
        tile.setColorTable({qRgb(64, 160, 224)});
        tile.fill(0);
        QVERIFY(qztest::writeFile(dir.path() + "/pozadi.bmp", qztest::bmpBytes(tile, 8)));
        QVERIFY(qztest::writeFile(dir.path() + "/art.qrc",
                                  "<RCC><qresource prefix=\"/art\"><file>cursors/ruka1.png</file>"
                                  "<file>cursors/pastelka.png</file><file>cursors/cursors.txt</file>"
                                  "<file>pozadi.bmp</file></qresource></RCC>"));
        const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + "/rcc";
        if (!QFileInfo(rcc).isExecutable())
            QZ_CANNOT_RUN("the resource compiler (rcc) is not installed");
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(rcc, {"--binary", "art.qrc", "-o", "art.rcc"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QResource::registerResource(dir.path() + "/art.rcc"));

        QCursor c;
        QVERIFY(loadResourceCursor("RUKA1", c));
        QCOMPARE(c.hotSpot(), QPoint(9, 1));
        QVERIFY(loadResourceCursor("pastelka", c));  // hot spot from the index
        QCOMPARE(c.hotSpot(), QPoint(1, 30));
        QVERIFY(!loadResourceCursor("mluveni", c));  // not bound into this program
        const QImage t = resourcePicture("POZADI");
        QCOMPARE(t.size(), QSize(35, 35));
        QCOMPARE(QColor(t.pixel(3, 3)), QColor(64, 160, 224));
        QVERIFY(QResource::unregisterResource(dir.path() + "/art.rcc"));
    }

    void widgetRemembersItsSlot()
    {
        QWidget parent;
        QWidget child(&parent);
        QCOMPARE(widgetCursor(&child), int(crDefault));
        registerCursor(5, made(16, 1, 1));
        setWidgetCursor(&child, 5);
        QCOMPARE(widgetCursor(&child), 5);
        QCOMPARE(child.cursor().hotSpot(), QPoint(1, 1));
        // Replacing the slot's cursor (the crayon of another colour) reaches the widgets showing it.
        registerCursor(5, made(32, 9, 2));
        QCOMPARE(widgetCursor(&child), 5);
        QCOMPARE(child.cursor().hotSpot(), QPoint(9, 2));
        setWidgetCursor(&child, crHandPoint);
        QCOMPARE(child.cursor().shape(), Qt::PointingHandCursor);
        setWidgetCursor(&child, crDefault);  // back to the parent's cursor
        QCOMPARE(widgetCursor(&child), int(crDefault));
        QVERIFY(!child.testAttribute(Qt::WA_SetCursor));
    }

    void screenCursorIsSetNotStacked()
    {
        QCOMPARE(screenCursor(), int(crDefault));
        setScreenCursor(crHourGlass);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BitmapCursor);  // registered above
        registerCursor(6, made(16, 5, 6));
        setScreenCursor(6);
        setScreenCursor(crArrow);
        setScreenCursor(6);
        QCOMPARE(screenCursor(), 6);
        QCOMPARE(QGuiApplication::overrideCursor()->hotSpot(), QPoint(5, 6));
        // The screen showing the slot takes its new shape too.
        registerCursor(6, made(16, 2, 2));
        QCOMPARE(QGuiApplication::overrideCursor()->hotSpot(), QPoint(2, 2));
        setScreenCursor(crDefault);
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QCOMPARE(screenCursor(), int(crDefault));

        setScreenCursor(crArrow);
        setScreenCursor(crHandPoint);
        QCOMPARE(overrideDepth(), 1);
        // crDefault also clears an override that someone else stacked.
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        setScreenCursor(crCross);
        setScreenCursor(crDefault);
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }
    // A control that appears under the still mouse, and one that a closing modal form uncovers,
    // get a mouse move without the mouse moving; but not before the mouse has moved over the
    // program at all: a pointer left where the program started rests on nothing (no hover to
    // keep the program awake).
    void windowUnderAStillPointerChanges()
    {
        qztest::ScreenMouse mouse;
        platform::TForm menu(nullptr, 300, 200);
        auto* tile = new MoveCounter(&menu);
        tile->setGeometry(100, 50, 100, 100);
        tile->hide();
        menu.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        const QPoint at = menu.mapToGlobal(QPoint(150, 100));
        mouse.place(at);
        tile->show();
        bool handled = false;  // posted after the show: the show's consequences come first
        QTimer::singleShot(0, &menu, [&handled] { handled = true; });
        QZ_TRY_VERIFY(handled);
        QCOMPARE(tile->moves, 0);

        tile->hide();
        mouse.move(menu.mapToGlobal(QPoint(20, 20)));
        mouse.place(at);
        tile->show();
        QZ_TRY_COMPARE_WITH_TIMEOUT(tile->moves, 1, 2000);
        mouse.move(at);  // a real move over the tile
        QCOMPARE(tile->moves, 2);

        platform::TForm game(nullptr, 300, 200);
        QTimer::singleShot(0, &game, [&] {
            mouse.move(at);  // the mouse rests on the game's form
            game.Close();
        });
        game.ShowModal();
        QZ_TRY_COMPARE_WITH_TIMEOUT(tile->moves, 3, 2000);
        QTest::qWait(50);
        QCOMPARE(tile->moves, 3);  // one move per change
    }
};

QZ_TEST_MAIN(TestCursors)
#include "test_cursors.moc"
