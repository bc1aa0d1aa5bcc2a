// How a window of the suite stands on the desktop: windows the child must not switch to.
#pragma once

class QWidget;

namespace platform {

// Keeps a top-level window out of the window manager's task list, pager and window switcher
// (EWMH skip-taskbar and skip-pager) and below ordinary windows, so that a backdrop or an
// empty control form can never be listed or raised over the program the child is using.
// The state is written again before every showing (a window manager drops it when the
// window is hidden). Takes effect on X11; elsewhere only the stacking hint is set.
void keepInBackground(QWidget* window);

}  // namespace platform
