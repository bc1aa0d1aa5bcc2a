// Shared pieces of the rhymes form tests: the demo data folder, a recording form, waits and mouse.
#pragma once
#include "artwork/Artwork.h"
#include "aviplay/AviPlay.h"
#include "platform/Cursors.h"
#include "platform/MediaPlayer.h"
#include "platform/Pictures.h"
#include "platform/Random.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "rhymes/vq_main.h"
#include "shared/AVI_delp.h"
#include "shared/picture_button/PicBtnCmn.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "shared/Technic2.h"
#include "support/DemoData.h"
#include "support/Fixtures.h"
#include "support/TestEnv.h"
#include "support/Waits.h"

#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

namespace rhymestest {

// The rhymes data folder of the demo tree, written into a temporary folder.
struct TumbelData {
    QTemporaryDir dir;
    QString root;
    bool ok = false;
    TumbelData()
    {
        QString error;
        ok = qztest::writeDemoData(dir.path(), {QStringLiteral("_tumbel/")}, &error);
        if (!ok)
            qWarning("demo data: %s", qPrintable(error));
        root = dir.path() + QStringLiteral("/_tumbel");
    }
};

inline void useData(const QString& root)
{
    DataPath = root;
    SoundAvailable = true;
    EffectsEnabled = true;
    MusicEnabled = false;
}

// The form with its short effects recorded instead of played.
class RecForm : public Tform_tata {
public:
    struct Effect {
        QString name;  // file name
        int flags;
    };
    QList<Effect> effects;
    QStringList effectNames() const
    {
        QStringList l;
        for (const Effect& e : effects)
            l << e.name;
        return l;
    }
    QString speechName() const { return WavPlayer->FileName().section('/', -1); }
    bool playing() const { return WavPlayer->Mode() == platform::TMediaPlayer::mpPlaying; }
    bool speaking(const QString& name) const
    {
        return speechName() == name && WavPlayer->Mode() == platform::TMediaPlayer::mpPlaying;
    }
    QPoint cellCentre(int c, int r) const { return QPoint((c - 1) * 160 + 80, 7 + (r - 1) * 100 + 50); }
    bool anyPieceVisible() const
    {
        for (int c = 1; c <= 4; ++c)
            for (int r = 1; r <= 4; ++r)
                if (puzz[c][r]->isVisible())
                    return true;
        return false;
    }
    bool allPiecesVisible() const
    {
        for (int c = 1; c <= 4; ++c)
            for (int r = 1; r <= 4; ++r)
                if (!puzz[c][r]->isVisible())
                    return false;
        return true;
    }

protected:
    void PlayEffect(const QString& path, int flags) override { effects.append({path.section('/', -1), flags}); }
};

// The form does its work inside nested waits (the introduction inside a timer tick, the loading
// inside another, the final speech inside a mouse release), so a test acts from a timer of its
// own that fires in whatever loop runs: each step waits for its condition and for the previous
// step's action to have begun, then its action runs from the event loop (it may wait in turn).
class Script : public QObject {
public:
    Script()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }
    Script& then(const QString& name, std::function<bool()> when, std::function<void()> act = {})
    {
        steps_.append({name, std::move(when), std::move(act)});
        return *this;
    }
    bool finished() const { return !steps_.isEmpty() && steps_.last().started; }
    int started() const
    {
        int n = 0;
        for (const Step& s : steps_)
            n += s.started ? 1 : 0;
        return n;
    }
    // Name of the step that still waits (for failure messages).
    QString waiting() const
    {
        for (const Step& s : steps_)
            if (!s.started)
                return s.name;
        return QStringLiteral("(none)");
    }
    QString awaited() const { return QStringLiteral("the script's step \"%1\"").arg(waiting()); }
    // Handles events until the last step has begun; false when a step did not begin within
    // stepMs of the one before.
    bool run(int stepMs)
    {
        return qztest::waitFor([this] { return finished(); }, stepMs, [this] { return awaited(); },
                               [this] { return started(); });
    }

private:
    struct Step {
        QString name;
        std::function<bool()> when;
        std::function<void()> act;
        bool scheduled = false;
        bool started = false;
    };
    void poll()
    {
        for (int i = 0; i < steps_.size(); ++i) {
            Step& s = steps_[i];
            if (s.scheduled)
                continue;
            if (i > 0 && !steps_[i - 1].started)
                return;
            if (!s.when())
                return;
            s.scheduled = true;
            QTimer::singleShot(0, this, [this, i] {
                steps_[i].started = true;
                if (steps_[i].act)
                    steps_[i].act();
            });
            return;
        }
    }
    QList<Step> steps_;
    QTimer timer_;
};

inline bool waitFor(const std::function<bool()>& cond, int ms = 15000)
{
    return qztest::waitFor(cond, ms, [] { return QStringLiteral("a condition of the rhymes test"); });
}

// Runs the script to its last step; each step has stepMs to begin after the one before.
#define RH_TRY_SCRIPT(script, stepMs) QVERIFY2((script).run(stepMs), qPrintable(qztest::timedOut(stepMs, (script).awaited())))

inline void escape(QWidget* form)
{
    QTest::keyClick(form, Qt::Key_Escape);
}

// Real mouse events through the form's window (the press grabs the mouse for its control).
// The offscreen platform has no pointer of its own: the buttons' hover check reads the point
// of the last event sent here.
inline QPoint& mousePoint()
{
    static QPoint p(-1000, -1000);
    return p;
}

inline void followMouse(QWidget* form)
{
    PicBtnCmn::SetCursorProbe([form] { return form->mapToGlobal(mousePoint()); });
}

inline void moveMouse(QWidget* form, QPoint to)
{
    mousePoint() = to;
    QTest::mouseMove(form->windowHandle(), to);
}

inline void drag(QWidget* form, QPoint from, QPoint to)
{
    QWindow* w = form->windowHandle();
    moveMouse(form, from);
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    moveMouse(form, (from + to) / 2);
    moveMouse(form, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

inline void click(QWidget* form, QWidget* control)
{
    const QPoint p = control->geometry().center();
    moveMouse(form, p);
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, p);
}

// The shuffle's draw for a value 1..4 (Random(3999) div 1000 + 1).
inline int drawFor(int v)
{
    return (v - 1) * 1000 + 500;
}

// Twenty passes: the listed swaps (column a, row c with column b, row d) first, then passes
// that swap a cell with itself.
inline QList<int> shuffleScript(const QList<QList<int>>& swaps)
{
    QList<int> values;
    for (int pass = 0; pass < 20; ++pass) {
        if (pass < swaps.size()) {
            const QList<int>& s = swaps[pass];  // c1, r1, c2, r2
            values << drawFor(s[0]) << drawFor(s[2]) << drawFor(s[1]) << drawFor(s[3]);
        } else {
            values << drawFor(1) << drawFor(1) << drawFor(1) << drawFor(1);
        }
    }
    return values;
}

// Identity of the home cell (c, r): row digit then column digit.
inline QString identity(int c, int r)
{
    return QString::number(r) + QString::number(c);
}

// The board of picture n as the loading hands it over, with the given swaps made
// (c1, r1, c2, r2), and the button row shown.
inline void readyBoard(RecForm& f, const QString& root, int n, const QList<QList<int>>& swaps)
{
    f.starter->setEnabled(false);
    f.Show();
    followMouse(&f);
    f.mluvici_mys->hide();
    f.CurrentPicture = std::uint8_t(n);
    f.podklad->setPicture(platform::LoadPicture(root + QString("/obrazky/tata_%1.bmp").arg(n)));
    f.podklad->show();
    f.animace_1->setFileName(root + QString("/animace/t%1_a1.avi").arg(n));
    f.animace_2->setFileName(root + QString("/animace/t%1_a2.avi").arg(n));
    for (int c = 1; c <= 4; ++c)
        for (int r = 1; r <= 4; ++r) {
            f.puzz[c][r]->setPicture(platform::LoadPicture(root + QString("/obrazky/t%1_%2%3.bmp").arg(n).arg(r).arg(c)));
            f.PieceTable[c][r] = identity(c, r);
            platform::setWidgetCursor(f.puzz[c][r], 12);
            f.puzz[c][r]->show();
        }
    for (const QList<int>& s : swaps)
        f.SwapCells(s[0], s[1], s[2], s[3]);
    f.PuzzleActive = true;
    for (int i = 1; i <= 6; ++i)
        f.btn_obraz[i]->show();
    f.BTN_Konec->show();
    f.btn_showokpuzzle->setGlyph(f.na_puzzle->glyph());
    f.btn_showokpuzzle->setNumGlyphs(5);
    f.btn_showokpuzzle->setEnabled(true);
    f.btn_showokpuzzle->show();
}

}  // namespace rhymestest
