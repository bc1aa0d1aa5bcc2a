// Cursor slots registered by number, the per-widget slot and the screen cursor.
#pragma once
#include <QCursor>
#include <QString>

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

}  // namespace platform
