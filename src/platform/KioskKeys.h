// The kiosk lock's system shortcuts: passive grabs on the root window, and what another client
// holds (keys on the root, mouse bindings on the window manager's frames), named once.
#pragma once
#include "platform/KioskX11.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace platform::kiosk {

class KeyGrabs {
public:
    explicit KeyGrabs(XConn& x) : x_(x) {}

    // Takes the grabs (Alt+Tab, Alt+Shift+Tab, Alt+Esc, Ctrl+Esc, Super, Alt+F1, Alt+F2,
    // Ctrl+Alt+Delete, with the Lock and NumLock variants) and names once on standard error every
    // combination of a key with Shift, Ctrl, Alt and Super that another client holds (one with
    // Super is left out while both Super keys are held here). Returns how many grabs are held.
    int take();
    void release();
    int count() const { return int(grabs_.size()); }

    // Names once on standard error the buttons (with Shift, Ctrl, Alt, Super) that another
    // client holds on frame, the window manager's frame around a window of the suite.
    void nameHeldButtons(Window frame);

private:
    std::vector<std::pair<KeyCode, unsigned>> heldElsewhere(const std::vector<unsigned>& variants);
    QString modsName(unsigned mods) const;
    QString comboName(KeySym sym, unsigned mods) const;

    XConn& x_;
    std::vector<std::pair<KeyCode, unsigned>> grabs_;
    QStringList told_;  // shortcuts already named as held by another client
    bool buttonsTold_ = false;
    unsigned alt_ = Mod1Mask, super_ = Mod4Mask;
};

}  // namespace platform::kiosk
