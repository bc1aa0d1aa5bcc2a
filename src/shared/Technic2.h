// Technic2: start-up environment of the programs: data folder, settings, sound switches, wave sounds.
#pragma once
#include <QString>
#include <cstdint>

// Program-wide state.
extern QString DataPath;        // data folder, no trailing separator
extern bool SoundAvailable;     // a wave output device exists
extern bool MusicEnabled;
extern bool EffectsEnabled;
extern std::int32_t StartCounter;
extern std::int32_t DiceSeries;  // games program: series of the dice duel, 1..5
extern std::int32_t WaveVolume;  // read and kept
extern std::int32_t MidiVolume;  // read and kept

// One row of the check-folder table of the data-folder discovery.
struct DataFolderCheck {
    const char* checkFolder;
    const char* firstMessage;
    const char* secondMessage;
};
extern const DataFolderCheck CheckKelvo;
extern const DataFolderCheck CheckTumbel;
extern const DataFolderCheck CheckDovra;
extern const DataFolderCheck CheckVrenko;

// Removes one trailing separator when the path is longer than 2 characters ("C:\" -> "C:").
QString TrimDataPath(QString path);

// Sets DataPath to the executable's folder (or exeFolder when given), makes it the current
// folder and, when the check folder is missing, asks for the data folder. The typed path
// only changes DataPath, never the current folder. Throws std::runtime_error when the
// current folder cannot be changed.
void LocateDataFolder(const DataFolderCheck& row, const QString& exeFolder = QString());

// The settings key and its general settings subkey.
extern const char* const SettingsBaseKey;
extern const char* const GeneralSettingsKey;

namespace platform { class TRegistry; }
// Creates the base key; a store that cannot be written is passed over (the subkey then does
// not open, and the program carries on with its defaults).
void CreateSettingsBaseKey(platform::TRegistry& reg);

enum class StartupProgram { Games, Rhymes };

// Once at start, after the backdrop is shown and before the main form exists.
void PrepareEnvironment(StartupProgram program, const QString& exeFolder = QString());
// Once at the end, after the last form has gone.
void SaveSettings();

// Plays a wave file asynchronously: flags 1 (stop the current sound) or 17 (leave a playing
// sound alone and drop the new one). A missing file is reported as "Nenalezen zvuk: <path>".
void PlaySoundFile(const QString& path, int flags);
// Stops the wave sound started by PlaySoundFile (not the media players).
void StopSound();

// Tests for a wave output device (opens the process's audio device).
bool WaveDeviceAvailable();

// Adds one to a start counter without overflowing.
std::int32_t NextStartCounter(std::int32_t value);
