// The suite walked as a child walks it: the built programs of the demo tree on a private X server,
// started as scripts/run.sh starts them (the desktop locked), driven by mouse clicks at screen
// points only. dovra's menu opens each of its seven parts (kelvo and tumbel from their folders,
// vrenko through the launch overrides of the other five) and comes back; kelvo's menu opens each
// of its five games, one move of each changes its screen (two cards turned, the right die picked,
// an area filled, a difference found, the right piece chosen), each game ends by its own end
// button and the games menu comes back; tumbel's picture choice leads to the shuffled board;
// vrenko's page list to a preview. Each screen is recognised by its window (title and size) and
// by what it shows.
#include "platform/Registry.h"  // before Xlib, whose None it uses as a name
#include "menu/helpers/SuiteScreens.h"
#include "menu/helpers/XSession.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <functional>

namespace {

using namespace suitescreens;

const char* const kGeneral = "Software\\Torq Team\\QZ4\\Nastaveni - obecne";
const char* const kOverrides = "Software\\Torq Team\\QZ4\\Odklon";
const QSize kFormSize(640, 480);

const char* const kDovraMenu = "QZ 4 - Hlavné menu";
const char* const kKelvoMenu = "Kelvo - Pimbala ";
const char* const kTumbel = "Básničky s tatinkom - QZ 4";
const char* const kVrenko = "Reruzurovura - tlač obrysov obrázkov - QZ4";
const QSize kVrenkoSize(634, 444);

// The share of the pixels of a picture that differ from a colour.
double shareOtherThan(const QImage& img, QRgb colour)
{
    if (img.isNull())
        return 0;
    qint64 other = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            other += (img.pixel(x, y) & 0xFFFFFF) != colour;
    return double(other) / (qint64(img.width()) * img.height());
}

// The colours of a picture, row by row.
QByteArray pixels(const QImage& img)
{
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    QByteArray out;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y) & 0xFFFFFF;
            out.append(reinterpret_cast<const char*>(&p), sizeof p);
        }
    return out;
}

// The mean difference per channel (0..255) of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return double(sum) / (3.0 * a.width() * a.height());
}

// The share of the pixels that differ clearly between two pictures of one size.
double shareDiffering(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 1;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            differing += d > 48;
        }
    return double(differing) / (qint64(a.width()) * a.height());
}

}  // namespace

class WalkTest : public QObject {
    Q_OBJECT

    xsession::XServer x_;
    QString demo_;
    QProcess dovra_;
    QByteArray stoppedAt_;  // the step where the walk stopped: the steps after it cannot start
    QElapsedTimer lastClick_;

    // Where a window with this title is mapped, with this size; empty while there is none.
    QRect screen(const char* title, QSize size = kFormSize)
    {
        const QRect g = x_.shownGeometry(QString::fromUtf8(title));
        return g.size() == size ? g : QRect();
    }
    QString seen() { return QStringLiteral(" (shown: \"%1\")").arg(x_.shownTitles().join("\", \"")); }
    // Waits until the screen of this title is shown: its window's rectangle on the screen.
    void waitScreen(const char* title, QRect* at, QSize size = kFormSize, int ms = 20000)
    {
        QZ_TRY_VERIFY2_WITH_TIMEOUT(!(*at = screen(title, size)).isEmpty(),
                                    QStringLiteral("the screen \"%1\"").arg(QString::fromUtf8(title)) + seen(), ms);
    }
    void waitGone(const char* title, int ms = 20000)
    {
        QZ_TRY_VERIFY2_WITH_TIMEOUT(!x_.shown(QString::fromUtf8(title)),
                                    QStringLiteral("the end of \"%1\"").arg(QString::fromUtf8(title)) + seen(), ms);
    }
    // What the screen shows in r of the window at `at`.
    QImage look(QRect at, QRect r) { return x_.grab(r.translated(at.topLeft())); }
    // Whether r of the window shows a picture (not the bare form colour).
    bool drawn(QRect at, QRect r, QRgb background = QRgb(kFormColor)) { return shareOtherThan(look(at, r), background) > 0.1; }
    void waitDrawn(QRect at, QRect r, const QString& what, int ms = 20000)
    {
        QZ_TRY_VERIFY2_WITH_TIMEOUT(drawn(at, r), what + seen(), ms);
    }
    void moveTo(QRect at, QPoint p)
    {
        const QPoint s = at.topLeft() + p;
        QVERIFY(x_.xdotool({"mousemove", QString::number(s.x()), QString::number(s.y())}));
    }
    void click(QRect at, QPoint p)
    {
        const QPoint s = at.topLeft() + p;
        QVERIFY(x_.xdotool({"mousemove", QString::number(s.x()), QString::number(s.y()), "click", "1"}));
    }

    // dovra's menu, with tile n (or the exit tile when n is 0) revealed.
    void waitDovraMenu(QRect* at, int n)
    {
        waitScreen(kDovraMenu, at);
        if (QTest::currentTestFailed())
            return;
        waitDrawn(*at, n ? dovraTile(n) : kDovraExit, QStringLiteral("tile %1 of dovra's menu").arg(n));
    }
    // kelvo's games menu after its first showing or back from a game: every tile shown.
    void waitKelvoMenu(QRect* at)
    {
        waitScreen(kKelvoMenu, at);
        if (QTest::currentTestFailed())
            return;
        for (const Game& g : kGames) {
            waitDrawn(*at, g.tile, QStringLiteral("the %1 tile of kelvo's menu").arg(g.name));
            if (QTest::currentTestFailed())
                return;
        }
    }
    // From dovra's menu, tile n: the part's first window.
    void openPart(int n, const char* title, QRect* at, QSize size = kFormSize)
    {
        QRect menu;
        waitDovraMenu(&menu, n);
        if (QTest::currentTestFailed())
            return;
        click(menu, dovraTile(n).center());
        waitScreen(title, at, size);
    }

    // A picture of kelvo's data folder.
    QImage kelvoPicture(const QString& name) const
    {
        return QImage(demo_ + "/_kelvo/" + name).convertToFormat(QImage::Format_RGB32);
    }
    // Whether the window at `at` shows picture pic with its top left at p (pictures that differ
    // in a few strokes only, such as the faces of dice, told apart).
    bool shows(QRect at, QPoint p, const QImage& pic)
    {
        return !pic.isNull() && shareDiffering(look(at, QRect(p, pic.size())), pic) < 0.005;
    }
    // A click as a child repeats it while nothing happens: at most one each 300 ms.
    bool clickUntil(QRect at, QPoint p, const std::function<bool()>& done)
    {
        if (done())
            return true;
        if (!lastClick_.isValid() || lastClick_.elapsed() > 300) {
            const QPoint s = at.topLeft() + p;
            x_.xdotool({"mousemove", QString::number(s.x()), QString::number(s.y()), "click", "1"});
            lastClick_.start();
        }
        return false;
    }
    // Skips a game's intro speech by a click on the shield over the screen, where nothing
    // answers the click once the intro has ended.
    void skipIntro(QRect game) { click(game, QPoint(620, 395)); }

    // One move in the game open at `game`, checked by what it changes on the screen. The waits
    // for a move's answer allow 10 s (generous: the machine may be busy; an answer takes less
    // than a second).
    void playOneMove(const Game& g, QRect game)
    {
        const QByteArray name = g.name;
        if (name == "memory")
            turnTwoCards(game);
        else if (name == "dice duel")
            pickTheRightDie(game);
        else if (name == "colouring")
            fillAnArea(game);
        else if (name == "differences")
            findADifference(game);
        else if (name == "missing piece")
            chooseTheRightPiece(game);
        else
            QFAIL(name + " has no move");
    }

    // Memory: level 1 dealt (every card shows its back), then two cards turned face up.
    void turnTwoCards(QRect game)
    {
        skipIntro(game);
        const QRect level1(28, 421, 80, 56);
        waitDrawn(game, level1, "the level buttons of the memory game");
        click(game, level1.center());
        const QImage back = kelvoPicture("obrazky/pex_rub1.bmp");
        const QPoint first(18, 10), second(132, 10);  // column 1 and 2 of row 1
        QZ_TRY_VERIFY2_WITH_TIMEOUT(shows(game, first, back) && shows(game, second, back),
                                    "the cards dealt face down" + seen(), 10000);
        const auto faceUp = [&](QPoint card) {
            const QImage now = look(game, QRect(card, back.size()));
            return meanDifference(now, back) > 20 && shareOtherThan(now, QRgb(kFormColor)) > 0.5;
        };
        click(game, first + QPoint(47, 47));
        QZ_TRY_VERIFY2_WITH_TIMEOUT(faceUp(first), "the first card turned" + seen(), 10000);
        // The second card answers once the first card's sound has had its time.
        lastClick_.invalidate();
        QZ_TRY_VERIFY2_WITH_TIMEOUT(clickUntil(game, second + QPoint(47, 47), [&] { return faceUp(second); }),
                                    "the second card turned" + seen(), 15000);
        QVERIFY2(faceUp(first), "the first card still face up beside the second");
    }

    // Dice duel: the die that shows the right answer of the first task (its "_c" picture, of
    // whichever series this opening plays) picked: it shows its solved picture and Zaduvove
    // has one life less.
    void pickTheRightDie(QRect game)
    {
        int die = 0;
        QString solved;
        const auto findRight = [&] {
            for (int series = 1; series <= 5; ++series) {
                const QImage right = kelvoPicture(QStringLiteral("obrazky/s%1_01_c.bmp").arg(series));
                for (int i = 1; i <= 3; ++i)
                    if (shows(game, QPoint(150 + 120 * (i - 1), 250), right)) {
                        die = i;
                        solved = QStringLiteral("obrazky/s%1_01_cx.bmp").arg(series);
                        return true;
                    }
            }
            return false;
        };
        QZ_TRY_VERIFY2_WITH_TIMEOUT(findRight(), "the dice of the first task" + seen(), 20000);
        const QPoint at(150 + 120 * (die - 1), 250);
        click(game, at + QPoint(55, 55));
        QZ_TRY_VERIFY2_WITH_TIMEOUT(shows(game, at, kelvoPicture(solved)), "the right die solved" + seen(), 10000);
        QVERIFY2(shows(game, QPoint(496, 18), kelvoPicture("obrazky/ziv_f_09.bmp")), "Zaduvove with nine lives");
    }

    // Colouring: a click in a white area of the first outline fills it with the crayon's colour.
    void fillAnArea(QRect game)
    {
        const QImage outline = kelvoPicture("SERIE1/om_o1_01.BMP");
        QVERIFY(!outline.isNull());
        // The white square of 15 x 15 nearest the picture's middle, above the palette's place.
        QRect area;
        for (int d = 0; d < 320 && area.isEmpty(); d += 4)
            for (int y = std::max(0, 170 - d); y <= std::min(320, 170 + d) && area.isEmpty(); y += 4)
                for (int x = std::max(0, 312 - d); x <= std::min(610, 312 + d) && area.isEmpty(); x += 4)
                    if (shareOtherThan(outline.copy(x, y, 15, 15), QRgb(0xFFFFFF)) == 0)
                        area = QRect(x, y, 15, 15);
        QVERIFY2(!area.isEmpty(), "no white area in the outline");
        QZ_TRY_VERIFY2_WITH_TIMEOUT(shows(game, area.topLeft(), outline.copy(area)), "the outline shown" + seen(),
                                    10000);
        click(game, area.center());
        QZ_TRY_VERIFY2_WITH_TIMEOUT(shareOtherThan(look(game, area), QRgb(0xFFFFFF)) == 1,
                                    "the area filled" + seen(), 10000);
    }

    // Spot the differences: picture 1 chosen; a click inside its first difference shows the
    // difference's marker on the right picture.
    void findADifference(QRect game)
    {
        skipIntro(game);
        const QRect choice1(20, 418, 60, 60);
        waitDrawn(game, choice1, "the choice buttons of spot the differences");
        click(game, choice1.center());
        const QPoint right(284, 6);
        QZ_TRY_VERIFY2_WITH_TIMEOUT(shows(game, right, kelvoPicture("obrazky/roz_1_b1.bmp")),
                                    "picture 1 shown" + seen(), 10000);
        const QImage marker = kelvoPicture("obrazky/roz_1_1.bmp");
        QVERIFY(!shows(game, right + QPoint(3, 70), marker));
        click(game, right + QPoint(10, 80));
        QZ_TRY_VERIFY2_WITH_TIMEOUT(shows(game, right + QPoint(3, 70), marker), "the first difference marked" + seen(),
                                    10000);
    }

    // Find the missing piece: set 1 chosen; the piece that completes the task's pattern
    // (which picture comes first is chance: the pattern on the screen tells) is clicked, and
    // the pattern shows itself completed.
    void chooseTheRightPiece(QRect game)
    {
        skipIntro(game);
        const QRect choice1(20, 418, 60, 60);
        waitDrawn(game, choice1, "the choice buttons of find the missing piece");
        click(game, choice1.center());
        const QPoint pattern(76, 200);
        const char letters[] = "abcde";
        const int rightPieces[] = {1, 5, 9, 2, 3};  // of set 1, by picture
        const auto patternPicture = [&](int i, const char* which) {
            return kelvoPicture(QStringLiteral("obrazky/jen_1_%1%2.bmp").arg(QChar(letters[i]), which));
        };
        int picture = -1;
        QZ_TRY_VERIFY2_WITH_TIMEOUT(([&] {
                                        for (int i = 0; i < 5; ++i)
                                            if (shows(game, pattern, patternPicture(i, "1")))
                                                picture = i;
                                        return picture >= 0;
                                    }()),
                                    "the pattern of the first task" + seen(), 10000);
        const QImage piece = kelvoPicture(QStringLiteral("obrazky/jen_1_%1.bmp").arg(rightPieces[picture]));
        const QPoint positions[10] = {{308, 40}, {301, 169}, {318, 300}, {417, 1},   {539, 21},
                                      {414, 206}, {441, 309}, {432, 104}, {537, 161}, {539, 277}};
        const QPoint* at = nullptr;
        QZ_TRY_VERIFY2_WITH_TIMEOUT(([&] {
                                        for (const QPoint& p : positions)
                                            if (shows(game, p, piece))
                                                at = &p;
                                        return at != nullptr;
                                    }()),
                                    "the right piece among the ten" + seen(), 10000);
        click(game, *at + QPoint(47, 50));
        QZ_TRY_VERIFY2_WITH_TIMEOUT(shows(game, pattern, patternPicture(picture, "2")), "the pattern completed" + seen(),
                                    10000);
    }

private slots:
    void init()
    {
        if (!stoppedAt_.isEmpty())
            QFAIL("the walk stopped at " + stoppedAt_);
    }
    void cleanup()
    {
        if (QTest::currentTestFailed() && stoppedAt_.isEmpty())
            stoppedAt_ = QTest::currentTestFunction();
    }

    void initTestCase()
    {
        const QString missing = xsession::missingForDovra({"Xvfb", "xdotool"});
        if (!missing.isEmpty())
            QZ_CANNOT_RUN(qPrintable(missing));
        demo_ = QFileInfo(qEnvironmentVariable("QZ_DEMO_ROOT")).absoluteFilePath();
        for (const char* program : {"dovra", "_kelvo/kelvo", "_tumbel/tumbel", "_vrenko/vrenko"})
            QVERIFY2(QFileInfo(demo_ + "/" + program).isExecutable(), program);
        QVERIFY(x_.start());

        // Fresh settings in the test's own config folder: the intro off (the lock holds, as in a
        // kiosk: the parts run under it), the five parts outside the suite started as vrenko
        // through their launch overrides.
        platform::TRegistry reg;
        QVERIFY(reg.OpenKey(QString::fromUtf8(kGeneral), true));
        reg.WriteBool(QStringLiteral("SPUSTIT INTRO"), false);
        reg.CloseKey();
        QVERIFY(reg.OpenKey(QString::fromUtf8(kOverrides), true));
        for (int n : {1, 3, 4, 6, 7})
            reg.WriteString(QStringLiteral("ODKLON_%1").arg(n), demo_ + "/_vrenko/vrenko");
        reg.CloseKey();

        dovra_.setProcessEnvironment(x_.environment());
        dovra_.setProcessChannelMode(QProcess::ForwardedChannels);
        dovra_.start(demo_ + "/dovra", {});
        QVERIFY(dovra_.waitForStarted(10000));
    }

    // Tile 5: kelvo's menu opens each game, where one move of the game changes the screen; the
    // game's end button closes it and the menu is back; the exit tile ends kelvo and dovra's
    // menu is back.
    void kelvoOpensEachGame()
    {
        QRect menu;
        openPart(5, kKelvoMenu, &menu);
        for (const Game& g : kGames) {
            waitKelvoMenu(&menu);
            if (QTest::currentTestFailed())
                return;
            // The mouse resting on the tile shows the game's name under it.
            moveTo(menu, g.tile.center());
            waitDrawn(menu, g.caption, QStringLiteral("the caption of the %1").arg(g.name), 5000);
            click(menu, g.tile.center());
            QRect game;
            waitScreen(g.title, &game);
            if (QTest::currentTestFailed())
                return;
            if (g.introHidesEnd) {
                // The intro's stage shown: a click on the shield below it skips the intro speech.
                waitDrawn(game, kIntroStage, QStringLiteral("the intro of the %1").arg(g.name));
                click(game, kShieldBelowStage);
            }
            // The end button, lit while the mouse rests on it.
            waitDrawn(game, g.endButton, QStringLiteral("the end button of the %1").arg(g.name));
            playOneMove(g, game);
            if (QTest::currentTestFailed())
                return;
            const QImage unlit = look(game, g.endButton);
            moveTo(game, g.endButton.center());
            QZ_TRY_VERIFY2_WITH_TIMEOUT(look(game, g.endButton) != unlit,
                                        QStringLiteral("the end button of the %1 lit").arg(g.name), 5000);
            click(game, g.endButton.center());
            waitGone(g.title);
        }
        waitKelvoMenu(&menu);
        click(menu, kKelvoExit.center());
        waitGone(kKelvoMenu);
        waitDovraMenu(&menu, 0);
    }

    // Tile 2: tumbel's intro (skipped by a click), the first picture, its rhyme and the board of
    // its sixteen pieces shuffled and handed over; the end button ends tumbel.
    void tumbelPictureAndBoard()
    {
        QRect form;
        openPart(2, kTumbel, &form);
        if (QTest::currentTestFailed())
            return;
        const QRect dad(84, 128, 160, 200), end(555, 419, 64, 60), hint(454, 418, 60, 60);
        waitDrawn(form, dad, "the intro's dad");
        click(form, QPoint(320, 60));
        waitDrawn(form, end, "tumbel's end button");
        click(form, QPoint(50, 448));  // the first picture

        // The pieces of picture 1 (some look alike), cell (column c, row r) at
        // ((c - 1) * 160, 7 + (r - 1) * 100): what the screen shows there, piece by piece.
        QList<QByteArray> pieces;
        for (int c = 1; c <= 4; ++c)
            for (int r = 1; r <= 4; ++r) {
                const QImage piece(demo_ + QStringLiteral("/_tumbel/obrazky/t1_%1%2.bmp").arg(r).arg(c));
                QVERIFY(piece.size() == QSize(160, 100));
                pieces << pixels(piece);
            }
        const auto board = [&] {
            const QImage shot = look(form, QRect(0, 7, 640, 400));
            QList<QByteArray> cells;
            for (int i = 0; i < 16; ++i)
                cells << pixels(shot.copy((i / 4) * 160, (i % 4) * 100, 160, 100));
            return cells;
        };
        const auto sorted = [](QList<QByteArray> l) {
            std::sort(l.begin(), l.end());
            return l;
        };
        // The rhyme is skipped by a click on the picture; then the pieces in order, the puzzle
        // prompt, the shuffle: every piece once, and the hint button comes alive.
        waitDrawn(form, QRect(0, 7, 640, 400), "the first picture");
        click(form, QPoint(320, 200));
        QZ_TRY_VERIFY2_WITH_TIMEOUT(board() == pieces, "the pieces in order" + seen(), 30000);
        const QImage hintBefore = look(form, hint);
        QZ_TRY_VERIFY2_WITH_TIMEOUT(sorted(board()) == sorted(pieces) && meanDifference(look(form, hint), hintBefore) > 1,
                                    "the shuffled board handed over" + seen(), 30000);
        click(form, end.center());
        waitGone(kTumbel);
    }

    // Tile 6 (vrenko by its launch override): the page list, a page, its preview; the exit button.
    void vrenkoPageAndPreview()
    {
        QRect form;
        openPart(6, kVrenko, &form, kVrenkoSize);
        if (QTest::currentTestFailed())
            return;
        const QRect preview(133, 99, 500, 343), exit(518, 6, 109, 86);
        QImage page(demo_ + "/_vrenko/listy/list_01.bmp");
        QVERIFY(!page.isNull());
        page = page.scaled(preview.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_RGB32);
        click(form, QPoint(70, 21));  // "Obrázok 1", under "Obrázky" in the list
        QZ_TRY_VERIFY2_WITH_TIMEOUT(meanDifference(look(form, preview), page) < 8, "the preview of page 1" + seen(),
                                    10000);
        click(form, exit.center());
        waitGone(kVrenko);
    }

    // The other parts outside the suite, started through their launch overrides.
    void otherPartsByTheirOverrides()
    {
        for (int n : {1, 3, 4, 7}) {
            QRect form;
            openPart(n, kVrenko, &form, kVrenkoSize);
            if (QTest::currentTestFailed())
                return;
            click(form, QRect(518, 6, 109, 86).center());
            waitGone(kVrenko);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The exit tile of dovra's menu ends the suite.
    void exitTileEndsTheSuite()
    {
        QRect menu;
        waitDovraMenu(&menu, 0);
        if (QTest::currentTestFailed())
            return;
        click(menu, kDovraExit.center());
        QVERIFY(dovra_.waitForFinished(15000));
        QCOMPARE(dovra_.exitStatus(), QProcess::NormalExit);
        QCOMPARE(dovra_.exitCode(), 0);
    }

    void cleanupTestCase()
    {
        if (dovra_.state() != QProcess::NotRunning) {
            dovra_.terminate();
            if (!dovra_.waitForFinished(10000))
                dovra_.kill();
        }
    }
};

QZ_TEST_MAIN(WalkTest)
#include "test_walk.moc"
