// Techni32: the control program's environment: data folder, switches, launch overrides, kiosk lock.
#pragma once
#include "platform/KioskLock.h"
#include "shared/Technic2.h"  // DataPath, sound switches, StartCounter, PlaySoundFile, StopSound

#include <QString>
#include <array>

namespace techni32 {

extern bool ShowIntro;
extern bool ConfineMouse;
extern bool HideTaskbar;
extern bool BlockKeys;
// Launch overrides of parts 1..7 (index 0 unused); empty = none.
extern std::array<QString, 8> LaunchOverride;
extern platform::MouseRect MouseArea;

extern const char* const LaunchOverridesKey;
extern const char* const NoSoundCardMessage;

// Start of the control program, before any of its forms. exeFolder replaces the
// executable's folder (tests); lock replaces the desktop lock (tests; by default the X11
// lock, or the null lock where there is no X11 display).
void PrepareEnvironment(const QString& exeFolder = QString(),
                        std::unique_ptr<platform::KioskLock> lock = nullptr);
// End of the control program: undoes the lock as the switches asked, stops the sound and
// writes the switches and the counter back.
void RestoreEnvironment();
// The settings part of RestoreEnvironment alone (no lock or sound work): for an end without
// a display.
void SaveSettings();

void BlockSystemKeys();
void UnblockSystemKeys();

// The lock in use (null before PrepareEnvironment).
platform::KioskLock* Lock();

}  // namespace techni32
