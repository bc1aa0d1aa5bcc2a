// Form base: frameless centred window, modal showing, keys to the form's handlers, closing,
// stacking of controls, corners; and the image control.
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "support/ScreenMouse.h"
#include "support/TestEnv.h"

#include <QPushButton>

using namespace platform;

namespace {

class Probe : public TForm {
public:
    using TForm::TForm;
    QList<int> downs, ups;
    QList<int> presses;
    int swallowDown = -1;    // key code set to 0 in FormKeyDown
    bool refuseClose = false;
    int closeQueries = 0, closes = 0, shows = 0;
    std::function<void()> onShow;
    void FormKeyDown(int& key, Qt::KeyboardModifiers) override
    {
        downs << key;
        if (key == swallowDown)
            key = 0;
    }
    void FormKeyUp(int& key, Qt::KeyboardModifiers) override { ups << key; }
    void FormKeyPress(QChar& key) override { presses << key.unicode(); }
    void FormCloseQuery(bool& canClose) override
    {
        ++closeQueries;
        canClose = !refuseClose;
    }
    void FormClose() override { ++closes; }
    void FormShow() override
    {
        ++shows;
        if (onShow)
            onShow();
    }
};

class KeyButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QList<int> keys;
    void keyPressEvent(QKeyEvent* e) override
    {
        keys << e->key();
        e->ignore();  // travels on to the form
    }
};

// Runs f once, soon, from inside whatever loop is running then.
void soon(std::function<void()> f, int ms = 10)
{
    auto* t = new TTimer(nullptr, ms);
    t->OnTimer = [t, f] {
        t->setEnabled(false);
        t->deleteLater();
        f();
    };
}

QImage filled(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

}  // namespace

class TestForm : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { overrideScreenSize(QSize()); }

    void framelessCentredAndSized()
    {
        Probe f;
        QVERIFY(f.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(f.isWindow());
        QCOMPARE(f.size(), QSize(640, 480));
        overrideScreenSize(QSize(1024, 768));
        QCOMPARE(screenSize(), QSize(1024, 768));
        f.Show();
        QCOMPARE(f.pos(), QPoint(192, 144));
        QCOMPARE(f.shows, 1);
        // Centred at its first showing only: a moved form stays where it was put.
        f.hide();
        f.move(5, 6);
        f.Show();
        QCOMPARE(f.pos(), QPoint(5, 6));
        overrideScreenSize(QSize(640, 480));
        Probe g;
        g.Show();
        QCOMPARE(g.pos(), QPoint(0, 0));
    }

    void showModalReturnsTheModalResult()
    {
        Probe f;
        bool visibleInside = false, modalInside = false;
        soon([&] {
            visibleInside = f.isVisible();
            modalInside = f.isModal() && QApplication::activeModalWidget() == &f;
            f.setModalResult(mrOk);
        });
        QCOMPARE(f.ShowModal(), int(mrOk));
        QVERIFY(visibleInside);
        QVERIFY(modalInside);
        QVERIFY(!f.isVisible());  // hidden once the loop has returned
        QVERIFY(!f.isModal());
        QCOMPARE(f.closeQueries, 1);
        QCOMPARE(f.closes, 1);

        // A result set while the form is being shown ends the showing at once.
        Probe g;
        g.onShow = [&] { g.setModalResult(mrYes); };
        QCOMPARE(g.ShowModal(), int(mrYes));
        // The same form can be shown again.
        soon([&] { f.setModalResult(mrNo); });
        QCOMPARE(f.ShowModal(), int(mrNo));
    }

    void closeAsksTheFormAndIsIdempotent()
    {
        Probe f;
        int ticks = 0;
        TTimer closer(nullptr, 10);
        closer.OnTimer = [&] {
            ++ticks;
            if (ticks == 3)
                f.refuseClose = false;
            f.Close();  // called on every tick, as a closing request is
        };
        f.refuseClose = true;
        QCOMPARE(f.ShowModal(), int(mrCancel));
        closer.setEnabled(false);
        QCOMPARE(f.closeQueries, 3);  // refused twice, then closed
        QCOMPARE(f.closes, 1);

        // Not modal: Close asks, runs FormClose and hides; the window system's close does the same.
        Probe g;
        g.Show();
        g.refuseClose = true;
        g.close();
        QVERIFY(g.isVisible());
        g.refuseClose = false;
        g.close();
        QVERIFY(!g.isVisible());
        QCOMPARE(g.closes, 1);
        QCOMPARE(g.closeQueries, 2);
    }

    void closingTheMainFormEndsTheProgram()
    {
        Probe other, main;
        other.Show();
        main.Show();
        TForm::setMainForm(&main);
        soon([&] { other.Close(); });  // another form closing does not end it
        soon([&] { main.Close(); });
        QCoreApplication::exec();
        QCOMPARE(main.closes, 1);
        QVERIFY(!main.isVisible());
        TForm::setMainForm(nullptr);
    }

    void nestedModalForms()
    {
        Probe outer, inner;
        int innerResult = 0;
        soon([&] {
            soon([&] { inner.setModalResult(mrAbort); });
            innerResult = inner.ShowModal();
            QVERIFY(outer.isVisible());
            outer.setModalResult(mrRetry);
        });
        QCOMPARE(outer.ShowModal(), int(mrRetry));
        QCOMPARE(innerResult, int(mrAbort));
    }

    void escapeAndEnterGoToTheFormsHandlers()
    {
        Probe f;
        soon([&] {
            QTest::keyClick(&f, Qt::Key_Escape);
            QTest::keyClick(&f, Qt::Key_Return);
            QTest::keyClick(&f, Qt::Key_F12);
            QTest::keyClick(&f, Qt::Key_A);
            QVERIFY(f.isVisible());  // Escape closed nothing
            f.setModalResult(mrOk);
        });
        QCOMPARE(f.ShowModal(), int(mrOk));
        QCOMPARE(f.downs, (QList<int>{VK_ESCAPE, VK_RETURN, VK_F12, 'A'}));
        QCOMPARE(f.ups, (QList<int>{VK_ESCAPE, VK_RETURN, VK_F12, 'A'}));
        QCOMPARE(f.presses, (QList<int>{27, 13, 'a'}));
        QCOMPARE(f.closeQueries, 1);
    }

    void formSeesKeysOfItsControlsFirst()
    {
        Probe f;
        auto* b = new KeyButton("x", &f);
        f.Show();
        QTest::keyClick(b, Qt::Key_Left);  // the button ignores it: it travels on, handled once
        QCOMPARE(f.downs, QList<int>{VK_LEFT});
        QCOMPARE(b->keys, QList<int>{Qt::Key_Left});
        f.swallowDown = VK_SPACE;  // the form takes the key: the control never sees it
        QTest::keyClick(b, Qt::Key_Space);
        QCOMPARE(f.downs, (QList<int>{VK_LEFT, VK_SPACE}));
        QCOMPARE(b->keys, QList<int>{Qt::Key_Left});
        QVERIFY(f.presses.isEmpty());
        // A form's keys stop when it is hidden.
        f.hide();
        QTest::keyClick(b, Qt::Key_Up);
        QCOMPARE(f.downs.size(), 2);
    }

    void virtualKeys_data()
    {
        QTest::addColumn<int>("qt");
        QTest::addColumn<int>("vk");
        QTest::newRow("escape") << int(Qt::Key_Escape) << 27;
        QTest::newRow("enter") << int(Qt::Key_Enter) << 13;
        QTest::newRow("return") << int(Qt::Key_Return) << 13;
        QTest::newRow("F1") << int(Qt::Key_F1) << 112;
        QTest::newRow("F12") << int(Qt::Key_F12) << 123;
        QTest::newRow("letter") << int(Qt::Key_Q) << int('Q');
        QTest::newRow("digit") << int(Qt::Key_7) << int('7');
        QTest::newRow("left") << int(Qt::Key_Left) << 37;
        QTest::newRow("down") << int(Qt::Key_Down) << 40;
        QTest::newRow("unknown") << int(Qt::Key_Launch0) << 0;
    }
    void virtualKeys()
    {
        QFETCH(int, qt);
        QFETCH(int, vk);
        QCOMPARE(virtualKeyFromQt(qt), vk);
    }

    // Graphic controls in declaration order, windowed ones above them all.
    void stacking()
    {
        TForm f;
        auto* a = new TImage(&f);
        auto* panel = new QWidget(&f);
        TForm::setWindowed(panel);
        auto* b = new TImage(&f);
        auto* inPanel1 = new TImage(panel);
        auto* inPanel2 = new TImage(panel);
        for (QWidget* w : {static_cast<QWidget*>(a), panel, static_cast<QWidget*>(b)})
            w->setGeometry(0, 0, 100, 100);
        inPanel1->setGeometry(0, 0, 50, 50);
        inPanel2->setGeometry(0, 0, 50, 50);
        TForm::stackControls(&f);
        QCOMPARE(f.childAt(10, 10), static_cast<QWidget*>(inPanel2));
        QVERIFY(TForm::isWindowed(panel));
        QVERIFY(!TForm::isWindowed(a));
        panel->hide();
        QCOMPARE(f.childAt(10, 10), static_cast<QWidget*>(b));
        a->raise();  // out of order for a moment (a shield shown)
        QCOMPARE(f.childAt(10, 10), static_cast<QWidget*>(a));
        TForm::stackControls(&f);
        QCOMPARE(f.childAt(10, 10), static_cast<QWidget*>(b));
        auto* c = new TImage(&f);  // declared later: above the earlier graphic ones
        c->setGeometry(0, 0, 100, 100);
        panel->show();
        TForm::stackControls(&f);
        QCOMPARE(f.childAt(70, 70), static_cast<QWidget*>(panel));
        panel->hide();
        QCOMPARE(f.childAt(70, 70), static_cast<QWidget*>(c));
    }

    void cornersHiddenOnNarrowScreens_data()
    {
        QTest::addColumn<int>("screenWidth");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QList<bool>>("visible");
        QTest::newRow("640, all four") << 640 << 15 << QList<bool>{false, false, false, false};
        QTest::newRow("640, bottom two") << 640 << 12 << QList<bool>{true, true, false, false};
        QTest::newRow("641, all four") << 641 << 15 << QList<bool>{true, true, true, true};
        QTest::newRow("1024, bottom two") << 1024 << 12 << QList<bool>{true, true, true, true};
    }
    void cornersHiddenOnNarrowScreens()
    {
        QFETCH(int, screenWidth);
        QFETCH(int, mask);
        QFETCH(QList<bool>, visible);
        overrideScreenSize(QSize(screenWidth, 768));
        TForm f;
        f.setColor(QColor(64, 160, 224));
        QImage ld = filled(20, 10, QColor(0, 0, 128));
        ld.setPixel(19, 0, qRgb(255, 0, 0));
        QImage lh = filled(10, 10, QColor(0, 0, 128));  // keyed by its own bottom-left pixel
        lh.setPixel(0, 0, qRgb(255, 0, 0));
        f.addCorners(lh, filled(12, 10, Qt::green), ld, filled(16, 8, Qt::yellow), mask);
        const QStringList names{"roh_LH", "roh_PH", "roh_LD", "roh_PD"};
        const QList<QPoint> pos{{0, 0}, {628, 0}, {0, 470}, {624, 472}};
        for (int i = 0; i < 4; ++i) {
            auto* img = f.findChild<TImage*>(names[i]);
            QVERIFY(img);
            QCOMPARE(img->pos(), pos[i]);
            QCOMPARE(img->isVisibleTo(&f), visible[i]);
        }
        if (visible[2]) {
            // The bottom-left corner's navy is transparent: the form's colour shows.
            const QImage grab = f.grab().toImage();
            QCOMPARE(QColor(grab.pixel(2, 475)), QColor(64, 160, 224));
            QCOMPARE(QColor(grab.pixel(19, 470)), QColor(255, 0, 0));
            QCOMPARE(QColor(grab.pixel(0, 0)), QColor(Qt::red));
            QCOMPARE(QColor(grab.pixel(2, 2)), QColor(64, 160, 224));
        }
    }

    // A double click at a screen point goes by the style of the control under it: an image or a
    // label (they take double clicks) get a click and then a double click, no second click. The
    // second press lands on what lies on top by then: a shield that the first click showed takes
    // it as its double click, not as a click of its own.
    void doubleClicksByControlStyle()
    {
        qztest::ScreenMouse mouse;
        TForm form(nullptr, 300, 200);
        QStringList log;
        auto* picture = new TImage(&form);
        picture->setGeometry(10, 10, 100, 100);
        auto* label = new TLabel(&form, QStringLiteral("label"));
        label->setGeometry(150, 10, 100, 20);
        auto* shield = new TImage(&form);
        shield->setGeometry(0, 0, 300, 200);
        shield->hide();
        auto logAll = [&log](auto* c, const QString& name) {
            c->OnClick = [&log, name] { log << "click " + name; };
            c->OnDblClick = [&log, name] { log << "dblclick " + name; };
        };
        logAll(picture, "picture");
        logAll(label, "label");
        logAll(shield, "shield");
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        mouse.doubleClick(qztest::ScreenMouse::centre(picture));
        QCOMPARE(log, (QStringList{"click picture", "dblclick picture"}));
        log.clear();
        mouse.doubleClick(qztest::ScreenMouse::centre(label));
        QCOMPARE(log, (QStringList{"click label", "dblclick label"}));

        log.clear();
        picture->OnClick = [&] {
            log << "click picture";
            shield->show();
            shield->raise();
        };
        mouse.doubleClick(qztest::ScreenMouse::centre(picture));
        QCOMPARE(log, (QStringList{"click picture", "dblclick shield"}));
    }

    void imageDrawsAndClicks()
    {
        QWidget host;
        host.resize(100, 100);
        QPalette p;
        p.setColor(QPalette::Window, Qt::white);
        host.setPalette(p);
        host.setAutoFillBackground(true);
        auto* img = new TImage(&host);
        img->setGeometry(0, 0, 40, 40);
        QImage pic = filled(10, 10, Qt::blue);
        pic.setPixel(0, 9, qRgb(0, 255, 0));  // bottom-left: the key colour of Transparent
        pic.setPixel(5, 5, qRgb(0, 255, 0));
        img->setPicture(pic);
        QImage g = host.grab().toImage();
        QCOMPARE(QColor(g.pixel(5, 5)), QColor(0, 255, 0));
        QCOMPARE(QColor(g.pixel(20, 20)), QColor(Qt::white));  // outside the picture
        img->setTransparent(true);
        g = host.grab().toImage();
        QCOMPARE(QColor(g.pixel(5, 5)), QColor(Qt::white));
        QCOMPARE(QColor(g.pixel(1, 1)), QColor(Qt::blue));
        img->setStretch(true);
        g = host.grab().toImage();
        QCOMPARE(QColor(g.pixel(38, 2)), QColor(Qt::blue));
        img->setStretch(false);
        img->setCenter(true);
        g = host.grab().toImage();
        QCOMPARE(QColor(g.pixel(16, 16)), QColor(Qt::blue));
        QCOMPARE(QColor(g.pixel(2, 2)), QColor(Qt::white));
        img->setAutoSize(true);
        QCOMPARE(img->size(), QSize(10, 10));

        int clicks = 0;
        QList<QPoint> downs;
        img->OnClick = [&] { ++clicks; };
        img->OnMouseDown = [&](Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { downs << QPoint(x, y); };
        QTest::mouseClick(img, Qt::LeftButton, {}, QPoint(3, 4));
        QCOMPARE(clicks, 1);
        QCOMPARE(downs, QList<QPoint>{QPoint(3, 4)});
        QTest::mousePress(img, Qt::LeftButton, {}, QPoint(3, 4));
        QTest::mouseRelease(img, Qt::LeftButton, {}, QPoint(60, 60));  // released outside: no click
        QCOMPARE(clicks, 1);
        // A picture-less image still takes clicks (a shield).
        auto* shield = new TImage(&host);
        shield->setGeometry(50, 50, 30, 30);
        int shieldClicks = 0;
        shield->OnClick = [&] { ++shieldClicks; };
        QTest::mouseClick(shield, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(shieldClicks, 1);
    }
};

QZ_TEST_MAIN(TestForm)
#include "test_form.moc"
