// The time from a click on a tile to what it opens, with the programs of the demo tree on a
// private Xvfb: in kelvo's games menu from the click on each game tile to the game's first
// painted screen (its window mapped, and its first paint over the menu's waiting picture); in
// dovra's main menu from the click on a part tile to the part's first window (kelvo, tumbel, and
// vrenko through a launch override). The clicks come through XTest, the pointer already on the
// tile, and the clock starts as the press is sent; the screen is read every half millisecond.
// (A click made with the xdotool program takes it about 100 ms until it returns.)
//   bench_open [demo-root] [repeats]   (defaults: $QZ_DEMO_ROOT or ../demo next to this binary; 5)
#include "IdleKit.h"
#include "menu/helpers/SuiteScreens.h"

#include <X11/extensions/XTest.h>

#include <csignal>
#include <functional>

namespace {

using namespace idlekit;
using namespace suitescreens;

const QPoint kOrigin(192, 144);  // a 640 x 480 form centred on the 1024 x 768 screen

struct Part {
    int n;
    const char* program;
};
const Part kParts[3] = {{5, "kelvo"}, {2, "tumbel"}, {6, "vrenko"}};

// The pointer, driven through XTest: moved to a point of the form first, so that a click is
// the press and release alone, and the clock starts as they are sent.
class Pointer {
public:
    explicit Pointer(const QString& display) : dpy_(XOpenDisplay(display.toLocal8Bit().constData())) {}
    ~Pointer()
    {
        if (dpy_)
            XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    void moveTo(QPoint formPoint)
    {
        const QPoint p = kOrigin + formPoint;
        XTestFakeMotionEvent(dpy_, -1, p.x(), p.y(), CurrentTime);
        XSync(dpy_, False);
    }
    void click()
    {
        XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
        XFlush(dpy_);
    }
    void clickAt(QPoint formPoint)
    {
        moveTo(formPoint);
        click();
    }

private:
    Display* dpy_;
};

// Whether a rectangle of the form shows a picture (a tenth of it other than the form colour).
bool drawn(XWatch& x, QRect r)
{
    const std::vector<unsigned long> px = x.grab(r.translated(kOrigin));
    const auto other = std::count_if(px.begin(), px.end(), [](unsigned long c) { return c != kFormColor; });
    return !px.empty() && other * 10 > qint64(px.size());
}

// Whether a point of the form shows the bare form colour (the menu has painted there).
bool bare(XWatch& x, QPoint p)
{
    const std::vector<unsigned long> px = x.grab(QRect(kOrigin + p, QSize(1, 1)));
    return px.size() == 1 && px[0] == kFormColor;
}

bool waitUntil(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(5);
    }
    return true;
}

void print(const char* what, const char* name, std::vector<qint64> v)
{
    if (v.empty()) {
        std::printf("  %-14s %-13s  failed\n", name, what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("  %-14s %-13s %5lld ms  [%lld-%lld]\n", name, what, static_cast<long long>(v[v.size() / 2]),
                static_cast<long long>(v.front()), static_cast<long long>(v.back()));
}

// One opening of a game from kelvo's menu: the time of its window's map and of its first paint
// (-1 when the game was up before the first look at the screen); then the game is closed by its
// end button. Says what did not come and returns false then.
bool openGame(Pointer& pointer, XWatch& x, const Game& g, qint64* mapAt, qint64* paintAt)
{
    const auto fail = [&](const char* what) {
        std::fprintf(stderr, "%s: %s\n", g.name, what);
        return false;
    };
    const QRect wait = kKelvoExit.translated(kOrigin);
    // The menu painted (not the backdrop), its tiles shown.
    if (!waitUntil([&] { return bare(x, {100, 30}); }, 10000))
        return fail("the games menu did not come");
    for (const Game& each : kGames)
        if (!waitUntil([&] { return drawn(x, each.tile); }, 10000))
            return fail("the games menu's tiles did not come");
    pointer.moveTo(g.tile.center());
    x.drain();
    QElapsedTimer clock;
    clock.start();
    pointer.click();
    // The menu hides its tiles and shows its waiting picture where the exit tile was (from the
    // same connection, so before the game's window maps); the game's first paint covers it.
    // The screen is read first and the map looked for after: the reply to the read comes after
    // every event before it, so a read made while no map has come shows the screen before the
    // map. A read made after the map may show the first paint already.
    Window w = 0;
    std::vector<unsigned long> beforeMap;
    *mapAt = *paintAt = -1;
    while (clock.elapsed() < 20000 && *paintAt < 0) {
        const std::vector<unsigned long> now = x.grab(wait);
        qint64 at = 0;
        if (!w && (w = x.waitMapIf([&](Window m) { return x.title(m) == QString::fromUtf8(g.title); }, clock,
                                   clock.elapsed(), &at)))
            *mapAt = at;
        if (!w)
            beforeMap = now;
        else if (beforeMap.empty())
            break;  // up before the first look: its first paint cannot be told
        else if (now != beforeMap)
            *paintAt = clock.elapsed();
        usleep(500);
    }
    if (!w)
        return fail("its window did not map");
    if (*paintAt < 0 && !beforeMap.empty())
        return fail("its window was not painted");
    if (g.introHidesEnd) {
        if (!waitUntil([&] { return drawn(x, kIntroStage); }, 10000))
            return fail("its intro did not come");
        pointer.clickAt(kShieldBelowStage);
    }
    if (!waitUntil([&] { return drawn(x, g.endButton); }, 20000))
        return fail("its end button did not come");
    pointer.clickAt(g.endButton.center());
    return x.waitGone(w, clock, clock.elapsed() + 20000) || fail("it did not close at its end button");
}

int games(const QString& display, const QString& demo, const QTemporaryDir& work, int repeats)
{
    XWatch x(display);
    Pointer pointer(display);
    freshSettings(work.filePath("config"));
    QProcess kelvo;
    QElapsedTimer clock;
    if (!x.ok() || !pointer.ok() || !startProgram(kelvo, display, demo + "/_kelvo/kelvo", clock))
        return 1;
    qint64 at = 0;
    if (!x.waitMap("Kelvo - Pimbala", clock, 20000, &at)) {
        endProgram(kelvo);
        return 1;
    }
    std::printf("kelvo: from the click on a game tile (median [min-max] of %d)\n", repeats);
    int failures = 0;
    for (const Game& g : kGames) {
        std::vector<qint64> maps, paints;
        for (int i = 0; i < repeats; ++i) {
            qint64 m = 0, p = 0;
            if (!openGame(pointer, x, g, &m, &p)) {
                ++failures;
                break;
            }
            maps.push_back(m);
            if (p >= 0)
                paints.push_back(p);
        }
        print("window", g.name, maps);
        print("first paint", g.name, paints);
        // A game left open takes the menu's place: the games after it could not be opened.
        if (failures)
            break;
    }
    endProgram(kelvo);
    return failures;
}

int parts(const QString& display, const QString& demo, const QTemporaryDir& work, int repeats)
{
    XWatch x(display);
    Pointer pointer(display);
    freshSettings(work.filePath("config"));
    {
        platform::TRegistry reg;
        reg.OpenKey("Software\\Torq Team\\QZ4\\Odklon", true);
        reg.WriteString("ODKLON_6", demo + "/_vrenko/vrenko");
    }
    QProcess dovra;
    QElapsedTimer start;
    if (!x.ok() || !pointer.ok() || !startProgram(dovra, display, demo + "/dovra", start))
        return 1;
    const qint64 dovraPid = dovra.processId();
    std::printf("dovra: from the click on a part tile to the part's first window (median [min-max] of %d)\n", repeats);
    int failures = 0;
    for (const Part& p : kParts) {
        std::vector<qint64> firsts;
        for (int i = 0; i < repeats; ++i) {
            // The menu painted, the tile revealed.
            if (!waitUntil([&] { return bare(x, {600, 450}) && drawn(x, dovraTile(p.n)); }, 20000)) {
                ++failures;
                break;
            }
            pointer.moveTo(dovraTile(p.n).center());
            x.drain();
            QElapsedTimer clock;
            clock.start();
            pointer.click();
            qint64 at = 0, pid = 0;
            const Window w = x.waitMapIf(
                [&](Window m) {
                    pid = x.pidOf(m);
                    return pid > 0 && pid != dovraPid;
                },
                clock, 10000, &at);
            if (!w) {
                ++failures;
                break;
            }
            firsts.push_back(at);
            // The part ends as when the child closes it; dovra's menu comes again.
            ::kill(pid_t(pid), SIGTERM);
            if (!x.waitMap("QZ 4 - Hlavné menu", clock, 20000, &at)) {
                ++failures;
                break;
            }
        }
        print("first window", p.program, firsts);
    }
    endProgram(dovra);
    return failures;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString demo = demoTree(argc, argv);
    if (demo.isEmpty())
        return 1;
    const int repeats = argc > 2 ? std::max(1, QString(argv[2]).toInt()) : 5;
    QTemporaryDir work;
    qztest::XServer xvfb;
    QString display;
    if (!startPrivateDisplay(work, xvfb, display))
        return 1;
    qputenv("SDL_AUDIODRIVER", "dummy");
    const int failures = games(display, demo, work, repeats) + parts(display, demo, work, repeats);
    xvfb.stop();
    return failures ? 1 : 0;
}
