// Cursor slots registered by number, the per-widget slot and the screen cursor.
#pragma once
#include <QCursor>
#include <QString>
#include <functional>

class QWidget;

namespace platform {

// The class library's built-in cursor numbers.
enum : int { crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crHourGlass = -11,
             crDrag = -12, crHandPoint = -21 };

// Loads a bound-in cursor by its resource name ("sipka1", "ruka1", ...).
// Returns false (and registers nothing) when the program has no such resource.
bool loadResourceCursor(const QString& name, QCursor& out);

void registerCursor(int slot, const QCursor& cursor);
bool hasCursor(int slot);
QCursor cursorFor(int slot);  // the registered cursor, or the standard shape for built-in numbers

// A widget remembers its slot number so that handlers can test "cursor is 7".
void setWidgetCursor(QWidget* w, int slot);
int widgetCursor(const QWidget* w);

// The screen cursor (Screen.Cursor): set, never stacked. crDefault lets widgets show their own.
void setScreenCursor(int slot);
int screenCursor();

// Plays a hover sound or a spoken name: runs play under the hourglass, then puts the screen cursor
// back; an error of play is ignored (the screen goes on without the sound).
void speakUnderHourglass(const std::function<void()>& play);

// Where the pointer is (global coordinates) and which control lies under a global point
// (disabled controls included, hidden ones not): what the hover timers of the controls ask.
// The offscreen platform does not move the pointer, so tests may replace either answer;
// an empty function restores the real one.
QPoint cursorPos();
QWidget* controlAt(const QPoint& global);
void setCursorProbe(std::function<QPoint()> probe);
void setControlAtProbe(std::function<QWidget*(const QPoint&)> probe);

// When the window under a still pointer changes (a form or a windowed control shown, hidden or
// closed, a modal form ended), the control under the pointer gets a mouse move, as the platform
// sent one, so hover tiles and buttons see what now lies under the mouse. A pointer that has not
// moved (nor pressed) over the program since it started is nobody's rest: it gets no such move,
// so nothing under it starts hovering. Started once, by the first form.
void watchPointer();

}  // namespace platform
