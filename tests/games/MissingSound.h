// A game played by mouse with one of its sounds missing: short waves for every sound the game
// names, the missing one left out, and every box answered by a click at its OK button.
#pragma once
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

// Writes a short quiet wave (50 ms) under folder for each name but the missing one; the files
// go again with the object.
struct ShortSounds {
    QStringList paths;
    ShortSounds(const QString& folder, const QStringList& names, const QString& missing)
    {
        const QByteArray wave = qztest::waveBytes(8000, 1, 8, QByteArray(400, char(0x80)));
        for (const QString& name : names) {
            QFile::remove(folder + QLatin1Char('/') + name);
            if (name == missing)
                continue;
            paths << folder + QLatin1Char('/') + name;
            if (!qztest::writeFile(paths.last(), wave))
                qWarning("cannot write %s", qPrintable(paths.last()));
        }
    }
    ~ShortSounds()
    {
        for (const QString& p : paths)
            QFile::remove(p);
    }
    ShortSounds(const ShortSounds&) = delete;
    ShortSounds& operator=(const ShortSounds&) = delete;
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
