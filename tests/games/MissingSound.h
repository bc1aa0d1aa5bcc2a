// A game played by mouse with one of its sounds missing: short waves for the sounds the game
// names, the missing one moved away, and every box answered by a click at its OK button.
#pragma once
#include "shared/Technic2.h"
#include "support/DialogRecorder.h"
#include "support/Fixtures.h"
#include "support/ScreenMouse.h"
#include "support/Waits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QtTest>
#include <algorithm>

namespace gamestest {

// The sounds of a game for one run: a short quiet wave (50 ms) under folder for each name that
// has no file yet, and the missing one moved away. Everything is put back with the object.
struct ShortSounds {
    QStringList written;
    QString away;
    ShortSounds(const QString& folder, const QStringList& names, const QString& missing)
    {
        const QByteArray wave = qztest::waveBytes(8000, 1, 8, QByteArray(400, char(0x80)));
        const QString gone = folder + QLatin1Char('/') + missing;
        if (QFile::exists(gone) && QFile::rename(gone, gone + QStringLiteral(".away")))
            away = gone;
        for (const QString& name : names) {
            const QString path = folder + QLatin1Char('/') + name;
            if (name != missing && !QFile::exists(path)) {
                written << path;
                if (!qztest::writeFile(path, wave))
                    qWarning("cannot write %s", qPrintable(path));
            }
        }
    }
    ~ShortSounds()
    {
        for (const QString& p : written)
            QFile::remove(p);
        if (!away.isEmpty())
            QFile::rename(away + QStringLiteral(".away"), away);
    }
    ShortSounds(const ShortSounds&) = delete;
    ShortSounds& operator=(const ShortSounds&) = delete;
};

// The sound switches for one run, put back with the object: music on only where its file is
// the missing one (the fixtures hold no music).
struct SoundSwitches {
    bool sound = SoundAvailable, effects = EffectsEnabled, music = MusicEnabled;
    explicit SoundSwitches(const QString& missing) { MusicEnabled = missing.endsWith(QStringLiteral(".mid")); }
    ~SoundSwitches()
    {
        SoundAvailable = sound;
        EffectsEnabled = effects;
        MusicEnabled = music;
    }
    SoundSwitches(const SoundSwitches&) = delete;
    SoundSwitches& operator=(const SoundSwitches&) = delete;
};

// Shows every box for real (a modal loop) and answers it as a child does: a click at its OK
// button. Counts the most boxes on the screen at once.
struct BoxClicker {
    qztest::ScreenMouse& mouse;
    int most = 0;
    BoxClicker(qztest::DialogRecorder& rec, qztest::ScreenMouse& m) : mouse(m)
    {
        rec.runModal(-1);
        rec.onCall = [this](const qztest::DialogCall&) {
            most = std::max(most, qztest::openMessageBoxes());
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            mouse.click(qztest::ScreenMouse::centre(box->button(QMessageBox::Ok)));
        };
    }
};

// Moves the pointer onto a control and leaves it there until done holds (its hint was asked
// for), as a child who rests the mouse on a button; false when that took longer than ms.
inline bool restOn(qztest::ScreenMouse& mouse, QWidget* control, const std::function<bool()>& done, int ms = 5000)
{
    mouse.move(qztest::ScreenMouse::centre(control));
    return qztest::waitFor(done, ms, [control] { return QStringLiteral("a rest on ") + control->objectName(); });
}

}  // namespace gamestest
