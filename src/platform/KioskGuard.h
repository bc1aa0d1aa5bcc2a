// The kiosk lock's guard against what the window manager does to the suite's windows, for
// another client or through its own bindings and menus: the suite's windows keep their desktop,
// place, size, layer and state, stay mapped and above every other client's window.
#pragma once
#include "platform/KioskKeys.h"
#include "platform/KioskSuite.h"
#include "platform/KioskX11.h"

#include <QElapsedTimer>

#include <map>
#include <set>
#include <vector>

class QTimer;

namespace platform::kiosk {

class WmGuard {
public:
    WmGuard(XConn& x, SuiteWindows& suite, KeyGrabs& keys);
    ~WmGuard();
    WmGuard(const WmGuard&) = delete;
    WmGuard& operator=(const WmGuard&) = delete;

    void start();
    // Gives back what it changed on windows (the suite's withheld actions, other clients' layers).
    void stop();
    bool on() const { return on_; }

    // A look at the suite soon, once the window manager has done what it was asked.
    void schedule();
    // Puts the suite's windows among windows (the window manager's clients) on every desktop.
    void keepOnAllDesktops(const std::vector<Window>& windows);

    // What the lock's connection saw.
    void activeChanged(Window w);
    void unmapped(Window w);          // a window of the suite was unmapped, by whoever
    void withdrawnByOwner(Window w);  // its client withdrew it (the synthetic unmap of ICCCM)
    void mapped(Window w);
    void ownGeometry(Window w);       // its client asked for a place or size (WM_NORMAL_HINTS)
    void forget(Window w);

    // Windows it keeps records of (tests).
    std::size_t size() const { return kept_.size() + lowered_.size() + changed_.size(); }

private:
    // What the guard keeps of one window of the suite.
    struct Kept {
        bool learned = false;
        qint64 settleUntil = 0;  // until then the window's changes are its own
        QRect place;
        std::vector<Atom> states;  // of the states the guard keeps, those it has
        bool unmappedByOther = false;
        bool withdrawn = false;
        bool motifSet = false;
        std::vector<unsigned long> motifOriginal, motifWritten;
    };
    // What the guard changed on another client's window to put it below the suite.
    struct Changed {
        bool above = false, fullscreen = false, below = false;
    };

    void run();
    void dragTick();
    void keepWindow(Window w, bool manager, bool held, qint64 now, bool& restore);
    void withhold(Window w, Kept& k);
    void lowerOthers(const std::vector<Window>& stack, bool manager, bool& restore);
    std::vector<Atom> keptStates(Window w);
    std::vector<Window> topLevels();
    void prune();

    static constexpr int kGuardMs = 100;
    static constexpr int kDragPollMs = 50;
    static constexpr int kSettleMs = 500;
    static constexpr int kLowerTries = 8;      // within kLowerSpellMs
    static constexpr int kLowerSpellMs = 2000;

    XConn& x_;
    SuiteWindows& suite_;
    KeyGrabs& keys_;
    bool on_ = false;
    QTimer* timer_ = nullptr;  // a look at the suite after the window manager has acted
    QTimer* drag_ = nullptr;   // the wait for the end of a drag of a suite's window
    int dragEnds_ = 0;
    QElapsedTimer clock_;
    Window keyboard_ = 0;  // the suite's window that had the keyboard last
    std::map<Window, Kept> kept_;
    struct Lowered {
        int tries = 0;
        qint64 since = 0;
    };
    std::map<Window, Lowered> lowered_;  // other clients' windows above the suite: how often put below, since when
    std::map<Window, Changed> changed_;
    std::set<Window> foreignTold_;
};

}  // namespace platform::kiosk
