// The kiosk lock's guard against what the window manager does to the suite's windows, for
// another client or through its own bindings and menus: the suite's windows keep their desktop,
// place, size, layer and state, stay mapped and above every other client's window.
#include <QCoreApplication>
#include <QTimer>

#include "platform/KioskGuard.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstdio>
namespace platform::kiosk {
namespace {
// The Motif hints' functions: all, resize, move, minimise, maximise, close.
constexpr unsigned long kMwmHintsFunctions = 1, kMwmFuncAll = 1, kMwmFuncResize = 2, kMwmFuncMove = 4,
                        kMwmFuncMaximize = 16, kMwmFuncEvery = 0x3E;
bool contains(const std::vector<Atom>& list, Atom a) { return std::find(list.begin(), list.end(), a) != list.end(); }
}  // namespace
WmGuard::WmGuard(XConn& x, SuiteWindows& suite, KeyGrabs& keys) : x_(x), suite_(suite), keys_(keys)
{
    clock_.start();
    if (QCoreApplication::instance()) {
        timer_ = new QTimer;
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { run(); });
        drag_ = new QTimer;
        QObject::connect(drag_, &QTimer::timeout, drag_, [this] { dragTick(); });
    }
}
WmGuard::~WmGuard()
{
    stop();
    delete timer_;
    delete drag_;
}
void WmGuard::start()
{
    on_ = true;
    keepOnAllDesktops(x_.clientList());
    schedule();
}
void WmGuard::stop()
{
    if (!on_)
        return;
    on_ = false;
    if (timer_)
        timer_->stop();
    if (drag_)
        drag_->stop();
    Display* d = x_.d;
    for (const auto& [w, k] : kept_) {
        if (!k.motifSet || k.motifWritten == k.motifOriginal
            || x_.itemsOf(w, x_.atoms.motifHints, x_.atoms.motifHints, 5) != k.motifWritten)
            continue;
        ErrorTrap trap(d);
        if (k.motifOriginal.empty())
            XDeleteProperty(d, w, x_.atoms.motifHints);
        else
            XChangeProperty(d, w, x_.atoms.motifHints, x_.atoms.motifHints, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(k.motifOriginal.data()), int(k.motifOriginal.size()));
    }
    for (const auto& [w, c] : changed_) {
        XWindowAttributes wa {};
        if (!x_.attributes(w, wa))
            continue;
        if (c.above)
            x_.changeState(w, true, x_.atoms.above);
        if (c.fullscreen)
            x_.changeState(w, true, x_.atoms.fullscreen);
        if (c.below)
            x_.changeState(w, false, x_.atoms.below);
    }
    kept_.clear();
    lowered_.clear();
    changed_.clear();
    keyboard_ = 0;
    XFlush(d);
}
void WmGuard::schedule()
{
    if (on_ && timer_ && !timer_->isActive())
        timer_->start(kGuardMs);
}
void WmGuard::keepOnAllDesktops(const std::vector<Window>& windows)
{
    suite_.track(windows);
    if (!on_)
        return;
    for (Window w : windows)
        if (suite_.inSuite(w) && suite_.isClient(w) && x_.cardinalOf(w, x_.atoms.wmDesktop) != 0xFFFFFFFFul)
            x_.sendToRoot(w, x_.atoms.wmDesktop, {0xFFFFFFFFl, 2, 0});
    XFlush(x_.d);
}
void WmGuard::activeChanged(Window w)
{
    if (on_ && suite_.inSuite(w))
        keyboard_ = w;
}
void WmGuard::unmapped(Window w)
{
    const auto it = kept_.find(w);
    if (!on_ || it == kept_.end())
        return;
    it->second.unmappedByOther = true;
    schedule();
}
void WmGuard::withdrawnByOwner(Window w)
{
    const auto it = kept_.find(w);
    if (it == kept_.end())
        return;
    it->second.withdrawn = true;
    it->second.unmappedByOther = false;
}
void WmGuard::mapped(Window w)
{
    const auto it = kept_.find(w);
    if (it == kept_.end() || !it->second.withdrawn)
        return;
    // Shown again by its own client: what it has once it settles is its own.
    it->second.withdrawn = false;
    it->second.learned = false;
}
void WmGuard::ownGeometry(Window w)
{
    const auto it = kept_.find(w);
    if (it != kept_.end())
        it->second.settleUntil = clock_.elapsed() + kSettleMs;
}
void WmGuard::forget(Window w)
{
    kept_.erase(w);
    lowered_.erase(w);
    changed_.erase(w);
    foreignTold_.erase(w);
    if (keyboard_ == w)
        keyboard_ = 0;
}
// Without a window manager: the windows of the root that are not popups, bottom to top.
std::vector<Window> WmGuard::topLevels()
{
    std::vector<Window> out;
    for (Window w : x_.childrenOf(x_.root)) {
        XWindowAttributes wa {};
        if (x_.attributes(w, wa) && !wa.override_redirect)
            out.push_back(w);
    }
    return out;
}
void WmGuard::prune()
{
    suite_.prune();
    std::erase_if(kept_, [&](const auto& e) { return !suite_.inSuite(e.first); });
    const std::vector<Window> there = x_.candidates();
    const std::set<Window> alive(there.begin(), there.end());
    std::erase_if(lowered_, [&](const auto& e) { return !alive.count(e.first); });
    std::erase_if(changed_, [&](const auto& e) { return !alive.count(e.first); });
    std::erase_if(foreignTold_, [&](Window w) { return !alive.count(w); });
}
// Of the states the guard keeps (maximised, full screen, shaded, the layer), those w has.
std::vector<Atom> WmGuard::keptStates(Window w)
{
    const Atom kept[] = {x_.atoms.maxVert, x_.atoms.maxHorz, x_.atoms.fullscreen, x_.atoms.shaded, x_.atoms.below,
                         x_.atoms.above};
    const std::vector<unsigned long> now = x_.itemsOf(w, x_.atoms.netState, XA_ATOM, 64);
    std::vector<Atom> out;
    for (Atom a : kept)
        if (std::find(now.begin(), now.end(), a) != now.end())
            out.push_back(a);
    return out;
}
// Undoes what the window manager did to the suite for another client: a window of the suite
// iconified, unmapped, moved, resized, maximised, shaded or put in another layer comes back, the
// desktop shown is hidden again, a window of another client above the suite goes below it, and
// the keyboard goes back to the suite's window that had it.
void WmGuard::run()
{
    if (!on_)
        return;
    const bool manager = x_.managerRuns();
    if (manager && x_.cardinalOf(x_.root, x_.atoms.showingDesktop) == 1)
        x_.sendToRoot(x_.root, x_.atoms.showingDesktop, {0});
    const std::vector<Window> stack = manager ? x_.stacking() : topLevels();  // bottom to top
    suite_.track(stack);
    prune();
    const bool held = x_.buttonsHeld() != 0;
    // The window manager acted some time before the look (it was scheduled by the first event).
    const qint64 now = clock_.elapsed() - kGuardMs;
    bool restore = false;
    for (Window w : suite_.windows())
        keepWindow(w, manager, held, now, restore);
    lowerOthers(stack, manager, restore);
    if (manager) {
        const Window active = x_.activeWindow();
        restore = restore || !suite_.inSuite(active);
        if (restore && suite_.inSuite(keyboard_) && suite_.isClient(keyboard_)
            && x_.stateOf(keyboard_) != WithdrawnState)
            x_.activate(keyboard_);
    }
    XFlush(x_.d);
    x_.takeQueued();
}
void WmGuard::keepWindow(Window w, bool manager, bool held, qint64 now, bool& restore)
{
    XWindowAttributes wa {};
    if (!x_.attributes(w, wa) || wa.override_redirect)
        return;
    Kept& k = kept_[w];
    if (manager && x_.stateOf(w) == IconicState) {
        x_.activate(w);
        restore = true;
        return;
    }
    if (wa.map_state == IsUnmapped) {
        // Unmapped by another client (its own client withdraws it with a notice to the root):
        // mapped again, through the window manager when one runs.
        if (k.unmappedByOther && !k.withdrawn && k.learned) {
            ErrorTrap trap(x_.d);
            XMapWindow(x_.d, w);
            restore = restore || keyboard_ == w;
            // Without a window manager the keyboard went to the root with it: it comes back.
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(x_.d, &focus, &revert);
            if (!manager && (focus == None || focus == PointerRoot || focus == x_.root))
                XSetInputFocus(x_.d, w, RevertToParent, CurrentTime);
        }
        k.unmappedByOther = false;
        return;
    }
    k.unmappedByOther = false;
    QRect place;
    if (wa.map_state != IsViewable || !x_.placeOf(w, place))
        return;
    if (manager && !suite_.isClient(w))
        return;  // not managed yet
    const std::vector<Atom> states = keptStates(w);
    if (!k.learned || now < k.settleUntil) {
        if (!k.learned) {
            // A window manager may still place a window that has just mapped.
            k.learned = true;
            k.settleUntil = manager ? now + kSettleMs : 0;
            const Window frame = x_.topOf(w);
            if (frame != w)
                keys_.nameHeldButtons(frame);
        }
        k.place = place;
        k.states = states;
        withhold(w, k);
        return;
    }
    withhold(w, k);
    if (manager) {
        for (Atom a : {x_.atoms.maxVert, x_.atoms.maxHorz, x_.atoms.fullscreen, x_.atoms.shaded, x_.atoms.below,
                       x_.atoms.above}) {
            const bool want = contains(k.states, a);
            if (want != contains(states, a))
                x_.changeState(w, want, a);
        }
    }
    if (place != k.place) {
        // A drag of the window manager's is undone once the buttons are up.
        if (held) {
            if (drag_ && !drag_->isActive())
                drag_->start(kDragPollMs);
        } else {
            x_.moveResize(w, k.place);
        }
    }
}
// Takes moving, resizing and maximising from the window manager's offer for w (the Motif
// hints' functions), keeping what else its client asked; given back at stop.
void WmGuard::withhold(Window w, Kept& k)
{
    const Atom motif = x_.atoms.motifHints;
    const std::vector<unsigned long> now = x_.itemsOf(w, motif, motif, 5);
    if (k.motifSet && now == k.motifWritten)
        return;
    unsigned long offered = kMwmFuncEvery;
    if (now.size() >= 2 && (now[0] & kMwmHintsFunctions))
        offered = (now[1] & kMwmFuncAll) ? (kMwmFuncEvery & ~now[1]) : (now[1] & kMwmFuncEvery);
    std::vector<unsigned long> hints = now;
    hints.resize(5, 0);
    hints[0] |= kMwmHintsFunctions;
    hints[1] = offered & ~(kMwmFuncResize | kMwmFuncMove | kMwmFuncMaximize);
    k.motifOriginal = now;
    k.motifWritten = hints;
    k.motifSet = true;
    if (hints == now)
        return;
    ErrorTrap trap(x_.d);
    XChangeProperty(x_.d, w, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints.data()), 5);
}
// Puts every other client's window that lies above the lowest shown window of the suite below
// it, in its layer (a window kept above or full screen comes down to the suite's layer).
void WmGuard::lowerOthers(const std::vector<Window>& stack, bool manager, bool& restore)
{
    const auto lowestIt = std::find_if(stack.begin(), stack.end(),
                                       [&](Window w) { return suite_.inSuite(w) && x_.viewable(w); });
    if (lowestIt == stack.end())
        return;
    const Window lowest = *lowestIt;
    for (auto it = stack.begin(); it != lowestIt; ++it)
        lowered_.erase(*it);  // below the suite: raised again later, it is put back again
    const bool lowestBelow = manager && x_.hasAtom(lowest, x_.atoms.netState, x_.atoms.below);
    for (auto it = lowestIt + 1; it != stack.end(); ++it) {
        const Window w = *it;
        if (suite_.inSuite(w) || !x_.viewable(w) || x_.hasAtom(w, x_.atoms.type, x_.atoms.dock)
            || x_.hasAtom(w, x_.atoms.type, x_.atoms.desktop))
            continue;
        // A window that the window manager keeps above all the same is asked again only after a
        // while: no fight at the pace of the events.
        Lowered& l = lowered_[w];
        const qint64 now = clock_.elapsed();
        if (!l.tries || now - l.since > kLowerSpellMs)
            l = Lowered {0, now};
        if (++l.tries > kLowerTries)
            continue;
        if (manager) {
            Changed& c = changed_[w];
            const std::vector<unsigned long> states = x_.itemsOf(w, x_.atoms.netState, XA_ATOM, 64);
            const auto has = [&](Atom a) { return std::find(states.begin(), states.end(), a) != states.end(); };
            if (has(x_.atoms.above)) {
                x_.changeState(w, false, x_.atoms.above);
                c.above = true;
            }
            if (has(x_.atoms.fullscreen)) {
                x_.changeState(w, false, x_.atoms.fullscreen);
                c.fullscreen = true;
            }
            if (lowestBelow && !has(x_.atoms.below)) {
                x_.changeState(w, true, x_.atoms.below);
                c.below = true;
            }
            x_.sendToRoot(w, x_.atoms.restack, {2, long(lowest), Below});
        } else {
            XWindowChanges wc {};
            wc.sibling = lowest;
            wc.stack_mode = Below;
            ErrorTrap trap(x_.d);
            XConfigureWindow(x_.d, w, CWSibling | CWStackMode, &wc);
        }
        restore = true;
        if (foreignTold_.insert(w).second)
            std::fprintf(stderr,
                         "Kiosk lock: a window of another client came up above the suite (\"%s\"); it is put below "
                         "the suite's windows.\n",
                         qPrintable(x_.titleOf(w)));
    }
}
// While a drag goes on, nothing is done; once the buttons are up, the suite's windows are put
// back, and once more a moment later (a window manager ends its drag with a last move).
void WmGuard::dragTick()
{
    if (x_.buttonsHeld())
        return;
    for (const auto& [w, k] : kept_) {
        QRect now;
        if (k.learned && x_.placeOf(w, now) && now != k.place)
            x_.moveResize(w, k.place);
    }
    XFlush(x_.d);
    if (++dragEnds_ >= 2) {
        dragEnds_ = 0;
        drag_->stop();
    }
}
}  // namespace platform::kiosk