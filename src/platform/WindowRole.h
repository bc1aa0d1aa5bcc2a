// How a window of the suite stands on the desktop: windows the child must not switch to, and
// windows that must not leave the screen.
#pragma once

class QWidget;

namespace platform {

// Keeps a top-level window out of the window manager's task list, pager and window switcher
// (EWMH skip-taskbar and skip-pager) and below ordinary windows, so that a backdrop or an
// empty control form can never be listed or raised over the program the child is using.
// The state is written again before every showing (a window manager drops it when the
// window is hidden). Takes effect on X11; elsewhere only the stacking hint is set.
// Such a window is kept on the screen as well (keepOnScreen), without taking the keyboard.
void keepInBackground(QWidget* window);

// Keeps a top-level window on the screen for as long as the program shows it (every form and
// every box of the suite):
// - before every showing the window manager is asked to offer neither minimise nor maximise
//   (the functions and buttons of _MOTIF_WM_HINTS, over what the toolkit wrote); a manager
//   that offers them anyway (openbox does) is answered by the next point;
// - a window hidden from outside while the program shows it (iconified, unmapped by another
//   client, hidden by "show desktop" or left on another desktop) is shown again at once:
//   "show desktop" is ended, the window moved to the desktop shown and mapped again, a
//   bounded number of times after each hiding; the program's top modal window, or this one
//   when none is open and it is no background window, is made the active window again.
// Takes effect on X11; calling it again does nothing.
void keepOnScreen(QWidget* window);

}  // namespace platform
