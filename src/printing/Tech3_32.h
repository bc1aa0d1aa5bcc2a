// Tech3_32: sound switches, wave sounds and data folder of the printing program.
#pragma once
#include <QString>
#include <cstdint>

namespace Tech3_32 {

extern QString DataPath;      // data folder, no trailing separator
extern bool SoundAvailable;   // a wave output device exists
extern bool EffectsEnabled;   // wave effects may play

// The unit's start, before the forms: both switches on, both off without a wave device
// (the screen cursor then goes back to the default arrow). Shows nothing.
void Initialize();

// Finds the data folder with the printing program's check folder and messages, makes the
// program folder current and sets DataPath. exeFolder replaces the executable's folder.
void LocateDataFolder(const QString& exeFolder = QString());

// Stops the wave sound that is playing. Nothing without a wave device.
void StopSound();
// Plays a wave file: flags 1 (asynchronous) or 17 (asynchronous, a playing sound is left
// alone). Nothing without a wave device or with effects off; a missing file is reported.
void PlaySoundFile(const QString& path, std::uint32_t flags);

}  // namespace Tech3_32
