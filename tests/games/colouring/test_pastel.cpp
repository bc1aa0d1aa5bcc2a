// Tpastelky: drawing of the 40 crayons, mouse pick, keyboard selection and its events.
#include "games/colouring/Pastel.h"
#include "platform/Timer.h"
#include "support/TestEnv.h"

#include <QCursor>
#include <QMouseEvent>

namespace {

constexpr QRgb kBackground = 0x40A0E0, kWood = 0xCC9966, kOutline = 0x800000;

// Packs a palette entry into 0xRRGGBB with no alpha byte, so it compares directly with at(); for
// example r=0x12, g=0x34, b=0x56 gives 0x123456.
QRgb crayonRgb(int i)
{
    const auto& c = Tpastelky::Palette[std::size_t(i)];
    return (QRgb(c.r) << 16) | (QRgb(c.g) << 8) | c.b;
}

// Masks off the alpha byte so grabbed pixels compare with the 24-bit constants; for example
// 0xFF40A0E0 becomes 0x40A0E0.
QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

// Builds the move event by hand so that held buttons can be given with it, as a drag needs.
void moveWithButtons(QWidget* w, QPoint p, Qt::MouseButtons buttons)
{
    QMouseEvent e(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

class TestPastel : public QObject {
    Q_OBJECT
private slots:
    void drawsFortyCrayonsWithTheForegroundLower();
    void keepsItsSize();
    void leftPressPicksAndReportsChanges();
    void dragPicksEveryCrayonPassedAndClampsOutside();
    void keyboardMovesTheSelection_data();
    void keyboardMovesTheSelection();
    void fKeyMakesTheSelectionTheForeground();
    void mouseEnterAndExit();
};

// Each crayon owns a 16 px wide cell starting at L = 16 * i, and the foreground crayon (index 6
// here) is drawn D = 10 px lower.
void TestPastel::drawsFortyCrayonsWithTheForegroundLower()
{
    Tpastelky p;
    p.SetForegroundIndex(6);
    QCOMPARE(p.ForegroundColor(), 0x0095B7F7u);
    p.show();
    const QImage img = p.grab().toImage();
    // The width is 40 cells of 16 px each, which is 640.
    QCOMPARE(img.size(), QSize(640, 77));
    int lowered = 0;
    for (int i = 0; i < 40; ++i) {
        const int L = 16 * i;
        const int D = i == 6 ? 10 : 0;
        // Wood at y 13 is expected in every cell. For an upright crayon, y 13 lies in the cone.
        // For the lowered one it is the apex (3 + 10). So the count reaches 40.
        lowered += at(img, L + 8, 13) == kWood ? 1 : 0;
        QCOMPARE(at(img, L + 8, 3 + D), kWood);              // apex of the tip
        QCOMPARE(at(img, L + 8, 11 + D), kWood);             // wooden cone
        QCOMPARE(at(img, L + 8, 7 + D), crayonRgb(i));       // the lead
        QCOMPARE(at(img, L + 3, 40), crayonRgb(i));          // the body
        QCOMPARE(at(img, L + 1, 40), kOutline);              // body outline
        QCOMPARE(at(img, L + 5, 17 + D), kOutline);          // line under the tip
        QCOMPARE(at(img, L + 8, 75), kBackground);           // the body ends at B - 2
        QCOMPARE(at(img, L + 0, 5), kBackground);            // cell background, no fill leaked
        QCOMPARE(at(img, L + 15, 8 + D), kBackground);
        QCOMPARE(at(img, L + 1, 15 + D), 0x008000u);         // corner marks
        QCOMPARE(at(img, L + 15, 16 + D), 0x008000u);
        if (i != 6)
            QCOMPARE(at(img, L + 8, 13), kWood);  // an upright crayon has wood there too
    }
    // With the tip moved down, the upright apex row of cell 6 shows background.
    QCOMPARE(at(img, 6 * 16 + 8, 3), kBackground);  // the foreground tip starts 10 px lower
    QCOMPARE(lowered, 40);
}

void TestPastel::keepsItsSize()
{
    Tpastelky p;
    p.show();
    // The resize request is ignored and the strip keeps its fixed size.
    p.resize(700, 50);
    QCOMPARE(p.size(), QSize(640, 77));
    QCOMPARE(p.CellWidth, 16);
    QCOMPARE(p.CellHeight, 77);
}

void TestPastel::leftPressPicksAndReportsChanges()
{
    Tpastelky p;
    p.show();
    int changes = 0;
    p.OnChange = [&](QObject* s) {
        QCOMPARE(s, &p);
        ++changes;
    };
    // x = 53 falls in cell 53 / 16 = 3, so crayon 3 becomes both foreground and selection, and
    // OnChange fires once.
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(3 * 16 + 5, 40));
    QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(3 * 16 + 5, 40));
    QCOMPARE(p.ForegroundIndex(), 3);
    QCOMPARE(p.Selection(), 3);
    QCOMPARE(changes, 1);
    // The crayon that already is the foreground: no change.
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(3 * 16 + 9, 60));
    QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(3 * 16 + 9, 60));
    QCOMPARE(changes, 1);
    // The right button moves only the selection.
    QTest::mousePress(&p, Qt::RightButton, {}, QPoint(10 * 16 + 2, 30));
    QTest::mouseRelease(&p, Qt::RightButton, {}, QPoint(10 * 16 + 2, 30));
    QCOMPARE(p.Selection(), 10);
    QCOMPARE(p.ForegroundIndex(), 3);
    QCOMPARE(changes, 1);
    // The painted strip shows exactly the new foreground lowered.
    const QImage img = p.grab().toImage();
    // Crayon 3 is now drawn lowered and crayon 6 is upright again.
    QCOMPARE(at(img, 3 * 16 + 8, 3), kBackground);
    QCOMPARE(at(img, 6 * 16 + 8, 3), kWood);
}

void TestPastel::dragPicksEveryCrayonPassedAndClampsOutside()
{
    Tpastelky p;
    p.show();
    QList<int> picked;
    p.OnChange = [&](QObject*) { picked << p.ForegroundIndex(); };
    // The press at x 52 picks 3. The moves to 65 and 81 pick 4 and 5. x 700 clamps to 39 and x -5
    // clamps to 0. Each change of foreground adds one entry to picked.
    QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(3 * 16 + 4, 40));
    for (int x : {4 * 16 + 1, 5 * 16 + 1, 700})
        moveWithButtons(&p, QPoint(x, 40), Qt::LeftButton);
    QCOMPARE(p.ForegroundIndex(), 39);
    moveWithButtons(&p, QPoint(-5, 40), Qt::LeftButton);
    QCOMPARE(p.ForegroundIndex(), 0);
    QTest::mouseRelease(&p, Qt::LeftButton, {}, QPoint(-5, 40));
    QCOMPARE(picked, (QList<int>{3, 4, 5, 39, 0}));
    // After the release a move picks nothing.
    moveWithButtons(&p, QPoint(20 * 16, 40), Qt::NoButton);
    QCOMPARE(p.ForegroundIndex(), 0);
}

void TestPastel::keyboardMovesTheSelection_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    // The key column holds the codes that the row names name. Moves wrap around 0..39, up behaves
    // like left, down behaves like right, and home and end jump to 0 and 39.
    QTest::newRow("right wraps") << 39 << 39 << 0;
    QTest::newRow("space") << 6 << 32 << 7;
    QTest::newRow("left wraps") << 0 << 37 << 39;
    QTest::newRow("up on 0") << 0 << 38 << 39;
    QTest::newRow("up on 5") << 5 << 38 << 4;
    QTest::newRow("down on 39") << 39 << 40 << 0;
    QTest::newRow("down on 5") << 5 << 40 << 6;
    QTest::newRow("home") << 17 << 36 << 0;
    QTest::newRow("end") << 17 << 35 << 39;
}

void TestPastel::keyboardMovesTheSelection()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    Tpastelky p;
    p.SetSelection(start);
    int changes = 0;
    p.OnChange = [&](QObject*) { ++changes; };
    int k = key;
    // KeyDown takes the key by reference and sets it to 0 when it uses the key.
    p.KeyDown(k, Qt::NoModifier);
    QCOMPARE(k, 0);  // consumed
    QCOMPARE(p.Selection(), expected);
    // Keys move only the selection. The foreground stays at 0 and OnChange does not fire.
    QCOMPARE(p.ForegroundIndex(), 0);
    QCOMPARE(changes, 0);
    int other = 65;  // a key it does not use stays
    p.KeyDown(other, Qt::NoModifier);
    QCOMPARE(other, 65);
}

void TestPastel::fKeyMakesTheSelectionTheForeground()
{
    Tpastelky p;
    p.show();
    p.SetSelection(12);
    QStringList events;
    p.OnChange = [&](QObject*) { events << QStringLiteral("change"); };
    p.OnClick = [&](QObject*) { events << QStringLiteral("click"); };
    // F copies the selection into the foreground, then fires OnChange before OnClick.
    QTest::keyClick(&p, Qt::Key_F);
    QCOMPARE(p.ForegroundIndex(), 12);
    QCOMPARE(events, (QStringList{QStringLiteral("change"), QStringLiteral("click")}));
    // Through the widget's own key handling as well: Right, then numeric keypad 6.
    QTest::keyClick(&p, Qt::Key_Right);
    QCOMPARE(p.Selection(), 13);
    // Keypad 6 makes the current selection the foreground, as F does.
    QTest::keyClick(&p, Qt::Key_6, Qt::KeypadModifier);
    QCOMPARE(p.ForegroundIndex(), 13);
}

void TestPastel::mouseEnterAndExit()
{
    QWidget host;
    host.resize(640, 480);
    auto* p = new Tpastelky(&host);
    // The strip sits low in a larger host so that the cursor can be placed off it, at (300, 100),
    // for the poll.
    p->setGeometry(0, 347, 640, 77);
    host.show();
    int enters = 0, exits = 0;
    p->OnMouseEnter = [&](QObject* s) {
        QCOMPARE(s, p);
        ++enters;
    };
    p->OnMouseExit = [&](QObject*) { ++exits; };
    moveWithButtons(p, QPoint(100, 30), Qt::NoButton);
    moveWithButtons(p, QPoint(120, 30), Qt::NoButton);
    // OnMouseEnter fires on every move over the strip, not only on the first one.
    QCOMPARE(enters, 2);  // at every move over the palette
    // A move over the strip starts the hover timer.
    QVERIFY(p->hoverTimer()->enabled());
    // The hover poll finds the cursor elsewhere: exit, and the poll stops.
    QCursor::setPos(host.mapToGlobal(QPoint(300, 100)));
    // The poll is called directly instead of waiting for the timer. It fires OnMouseExit and
    // disables the timer.
    p->HoverPoll();
    QCOMPARE(exits, 1);
    QVERIFY(!p->hoverTimer()->enabled());
    // The toolkit's leave notification.
    QEvent leave(QEvent::Leave);
    // A Leave event fires OnMouseExit again, even though the poll has already stopped.
    QApplication::sendEvent(p, &leave);
    QCOMPARE(exits, 2);
}

QZ_TEST_MAIN(TestPastel)
#include "test_pastel.moc"
