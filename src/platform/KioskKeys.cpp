// The kiosk lock's system shortcuts: passive grabs on the root window, and what another client
// holds (keys on the root, mouse bindings on the window manager's frames), named once.
#include "platform/KioskKeys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace platform::kiosk {

namespace {

// The sets of Shift, Ctrl, Alt and Super, each as a modifier mask.
std::vector<unsigned> modifierSets(unsigned alt, unsigned super)
{
    const unsigned base[] = {ShiftMask, ControlMask, alt, super};
    std::vector<unsigned> out;
    for (unsigned set = 0; set < 16; ++set) {
        unsigned mods = 0;
        for (int b = 0; b < 4; ++b)
            if (set & (1u << b))
                mods |= base[b];
        out.push_back(mods);
    }
    return out;
}

QString managerSuffix(XConn& x)
{
    const QString wm = x.windowManagerName();
    return wm.isEmpty() ? QString() : QStringLiteral("; the window manager here is \"%1\"").arg(wm);
}

}  // namespace

// How a modifier set is named to whoever sets up the kiosk: "Ctrl+Alt".
QString KeyGrabs::modsName(unsigned mods) const
{
    QStringList parts;
    if (mods & ControlMask)
        parts << QStringLiteral("Ctrl");
    if (mods & alt_)
        parts << QStringLiteral("Alt");
    if (mods & ShiftMask)
        parts << QStringLiteral("Shift");
    if (mods & super_)
        parts << QStringLiteral("Super");
    return parts.join(QLatin1Char('+'));
}

// How a shortcut is named: "Ctrl+Alt+Left", "Alt+Esc", "Print".
QString KeyGrabs::comboName(KeySym sym, unsigned mods) const
{
    const char* raw = XKeysymToString(sym);
    QString key = raw ? QString::fromLatin1(raw) : QStringLiteral("0x%1").arg(sym, 0, 16);
    if (key == QLatin1String("Escape"))
        key = QStringLiteral("Esc");
    else if (key == QLatin1String("space"))
        key = QStringLiteral("Space");
    else if (key.size() == 1)
        key = key.toUpper();
    const QString prefix = mods == AnyModifier ? QString() : modsName(mods);
    return prefix.isEmpty() ? key : prefix + QLatin1Char('+') + key;
}

int KeyGrabs::take()
{
    if (!grabs_.empty())
        return int(grabs_.size());
    Display* d = x_.d;
    alt_ = x_.modifierMaskOf(XK_Alt_L, Mod1Mask);
    super_ = x_.modifierMaskOf(XK_Super_L, Mod4Mask);
    const unsigned alt = alt_;
    const unsigned num = x_.modifierMaskOf(XK_Num_Lock, 0);
    std::vector<unsigned> variants {0, LockMask};
    if (num)
        variants.insert(variants.end(), {num, num | LockMask});
    // Looked at before the lock's own grabs, which the probe would otherwise take away.
    const std::vector<std::pair<KeyCode, unsigned>> held = heldElsewhere(variants);

    struct Combo {
        KeySym sym;
        unsigned mods;
    };
    const Combo combos[] = {
        {XK_Tab, alt},           {XK_Tab, alt | ShiftMask}, {XK_Escape, alt}, {XK_Escape, ControlMask},
        {XK_Super_L, AnyModifier}, {XK_Super_R, AnyModifier}, {XK_F1, alt},  {XK_F2, alt},
        {XK_Delete, ControlMask | alt},
    };
    QStringList names;  // what stays with another client
    int superHeld = 0;
    for (const Combo& c : combos) {
        const KeyCode kc = XKeysymToKeycode(d, c.sym);
        if (!kc)
            continue;
        bool refused = false;
        for (unsigned v : variants) {
            if (c.mods == AnyModifier && v)
                break;
            const unsigned m = c.mods == AnyModifier ? AnyModifier : (c.mods | v);
            ErrorTrap trap(d);  // BadAccess: another client holds it already
            XGrabKey(d, kc, m, x_.root, True, GrabModeAsync, GrabModeAsync);
            if (trap.finish() == 0)
                grabs_.push_back({kc, m});
            else
                refused = true;
        }
        if (refused)
            names << comboName(c.sym, c.mods);
        else if (c.sym == XK_Super_L || c.sym == XK_Super_R)
            ++superHeld;
    }
    // While both Super keys are held here, a combination with Super reaches nobody else.
    std::map<KeyCode, std::vector<unsigned>> byKey;
    for (const auto& [kc, mods] : held)
        if (superHeld < 2 || !(mods & super_))
            byKey[kc].push_back(mods);
    const size_t allCombos = superHeld < 2 ? 16 : 8;
    for (const auto& [kc, list] : byKey) {
        const KeySym sym = XkbKeycodeToKeysym(d, kc, 0, 0);
        if (list.size() == allCombos) {
            names << comboName(sym, 0) + QStringLiteral(" with any modifiers");
            continue;
        }
        for (unsigned mods : list)
            names << comboName(sym, mods);
    }
    names.removeDuplicates();
    QStringList fresh;
    for (const QString& n : std::as_const(names))
        if (!told_.contains(n))
            fresh << n;
    told_ << fresh;
    // Whoever sets up the kiosk learns which shortcuts stay with another program (a window
    // manager, usually), once for each.
    if (!fresh.isEmpty())
        std::fprintf(stderr, "Kiosk lock: another client holds %s; the lock cannot take %s (X does not name the holder%s).\n",
                     qPrintable(fresh.join(QStringLiteral(", "))), fresh.size() == 1 ? "it" : "them",
                     qPrintable(managerSuffix(x_)));
    return int(grabs_.size());
}

void KeyGrabs::release()
{
    for (const auto& g : grabs_) {
        ErrorTrap trap(x_.d);
        XUngrabKey(x_.d, g.first, g.second, x_.root);
    }
    grabs_.clear();
}

// The combinations of a key with Shift, Ctrl, Alt and Super (in any Lock and NumLock variant)
// that another client holds on the root window: each is tried as a grab of this connection
// (refused when held), and the key's grabs are given back at once (the server compares each
// new grab with all it holds).
std::vector<std::pair<KeyCode, unsigned>> KeyGrabs::heldElsewhere(const std::vector<unsigned>& variants)
{
    Display* d = x_.d;
    int minCode = 8, maxCode = 255;
    XDisplayKeycodes(d, &minCode, &maxCode);
    const std::vector<unsigned> sets = modifierSets(alt_, super_);
    struct Try {
        unsigned long serial;
        KeyCode kc;
        unsigned mods;  // without the variant
    };
    std::vector<Try> tries;
    std::vector<unsigned long> failed;
    ErrorTrap trap(d, &failed);
    for (int kc = minCode; kc <= maxCode; ++kc) {
        if (XkbKeycodeToKeysym(d, KeyCode(kc), 0, 0) == NoSymbol)
            continue;
        for (unsigned mods : sets) {
            for (unsigned v : variants) {
                tries.push_back({NextRequest(d), KeyCode(kc), mods});
                XGrabKey(d, kc, mods | v, x_.root, False, GrabModeAsync, GrabModeAsync);
            }
        }
        XUngrabKey(d, kc, AnyModifier, x_.root);
        // The refusals are read as they come: a server that cannot send them stops reading requests.
        if (kc % 16 == 0)
            XSync(d, False);
    }
    trap.finish();
    std::sort(failed.begin(), failed.end());
    std::vector<std::pair<KeyCode, unsigned>> held;
    for (const Try& t : tries)
        if (std::binary_search(failed.begin(), failed.end(), t.serial)
            && (held.empty() || held.back() != std::pair {t.kc, t.mods}))
            held.push_back({t.kc, t.mods});
    return held;
}

void KeyGrabs::nameHeldButtons(Window frame)
{
    if (buttonsTold_ || !frame)
        return;
    buttonsTold_ = true;
    Display* d = x_.d;
    const std::vector<unsigned> sets = modifierSets(alt_, super_);
    const char* const buttons[] = {"left button", "middle button", "right button", "wheel up", "wheel down"};
    struct Try {
        unsigned long serial;
        unsigned button, mods;
    };
    std::vector<Try> tries;
    std::vector<unsigned long> failed;
    {
        ErrorTrap trap(d, &failed);
        for (unsigned b = 1; b <= 5; ++b) {
            for (unsigned mods : sets) {
                tries.push_back({NextRequest(d), b, mods});
                XGrabButton(d, b, mods, frame, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None);
            }
            XUngrabButton(d, b, AnyModifier, frame);
        }
    }
    std::sort(failed.begin(), failed.end());
    QStringList names;
    for (const Try& t : tries) {
        if (!std::binary_search(failed.begin(), failed.end(), t.serial))
            continue;
        const QString mods = modsName(t.mods);
        const QString button = QString::fromLatin1(buttons[t.button - 1]);
        names << (mods.isEmpty() ? button : mods + QLatin1Char('+') + button);
    }
    if (names.isEmpty())
        return;
    std::fprintf(stderr,
                 "Kiosk lock: on the frames of the suite's windows another client holds the mouse bindings %s; "
                 "the lock cannot take them and puts back a window they move or resize (X does not name the "
                 "holder%s).\n",
                 qPrintable(names.join(QStringLiteral(", "))), qPrintable(managerSuffix(x_)));
}

}  // namespace platform::kiosk
