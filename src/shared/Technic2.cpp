// Technic2: start-up environment of the programs: data folder, settings, sound switches, wave sounds.
#include "Technic2.h"

#include "platform/Application.h"
#include "platform/Audio.h"
#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <limits>
#include <stdexcept>

// Data folder of the program, set by LocateDataFolder without a trailing separator except for
// paths of two characters or fewer. The forms build their resource paths by appending to it.
QString DataPath;
bool SoundAvailable = true;
bool MusicEnabled = true;
bool EffectsEnabled = true;
// Number of starts including the current one, read and written under the running program's own
// value name.
std::int32_t StartCounter = 0;
std::int32_t DiceSeries = 1;
std::int32_t WaveVolume = 0;
std::int32_t MidiVolume = 0;

namespace {
// Text of the second box, shown when the folder typed at the prompt is also missing; each check
// row takes one of the two texts.
const char* const SecondMessageSk =
    "Znovu nenájdené. Program sa teraz pokúsi pokračovať, ale pravdepodobne nebude fungovať správne.";
const char* const SecondMessageCz =
    "Znovu nenalezeno. Program se nyní pokusí pokračovat, ale pravděpodobně nebude fungovat správně...";

// Set by PrepareEnvironment so that SaveSettings writes the value names that the start read.
StartupProgram currentProgram = StartupProgram::Games;

bool isSeparator(QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); }

// Beside the data-folder boxes (their texts are the program's own), what was looked for.
void tellMissingData(const QString& looked, bool beside)
{
    // Backslashes become slashes before the path is made absolute and cleaned, so the printed
    // folder reads the same whatever separators the check row used.
    const QString folder = QDir::cleanPath(QFileInfo(QString(looked).replace(QLatin1Char('\\'), QLatin1Char('/'))).absoluteFilePath());
    const QString text =
        beside ? QStringLiteral("no data beside the program: looked for the folder %1 (its name in any case); a data "
                                "folder holds the program's pictures, sounds and clips in such folders, as build/demo "
                                "of a build does")
                     .arg(folder)
               : QStringLiteral("still no data: looked for %1 (the folder given at the prompt); going on without it")
                     .arg(folder);
    std::fprintf(stderr, "%s: %s\n", platform::ProgramName().toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

// Reads one integer; the default when it is missing or of another type.
std::int32_t readOr(platform::TRegistry& reg, const char* name, std::int32_t fallback)
{
    // Only registry errors fall back; any other exception leaves this function.
    try {
        return reg.ReadInteger(QString::fromUtf8(name));
    } catch (const platform::ERegistryException&) {
        return fallback;
    }
}
}  // namespace

// Each row holds the folder whose presence proves the data folder, the first box's text and the
// second box's text.
const DataFolderCheck CheckKelvo{
    "\\OBRAZKY",
    "Chyba umiestnenia programu (v miestnom programe nebol nájdený adresár OBRAZKY) kelvo.EXE.",
    SecondMessageSk};
const DataFolderCheck CheckTumbel{
    "\\OBRAZKY",
    "Chyba umiestnenia programu (v miestnom programe nebol nájdený adresár OBRAZKY) tumbel.EXE.",
    SecondMessageSk};
const DataFolderCheck CheckDovra{
    "\\zvuky",
    "Chyba umiestnenia programu (v miestnom programe nebol nájdený adresár QZ4) dovra.EXE.",
    SecondMessageSk};
const DataFolderCheck CheckVrenko{
    "\\ZVUKY",
    "Chyba umiestnenia programu (v miestnom programe nebol nájdený adresár ZVUKY) vrenko.EXE.",
    SecondMessageCz};

// The general key lies under the base key; CreateSettingsBaseKey makes the base before the general
// key is opened.
const char* const SettingsBaseKey = "Software\\Torq Team\\QZ4";
const char* const GeneralSettingsKey = "Software\\Torq Team\\QZ4\\Nastaveni - obecne";

QString TrimDataPath(QString path)
{
    if (path.length() > 2 && isSeparator(path.back()))
        path.chop(1);
    return path;
}

void LocateDataFolder(const DataFolderCheck& row, const QString& exeFolder)
{
    QString folder = exeFolder.isEmpty() ? platform::executableFolder() : exeFolder;
    if (!folder.isEmpty() && !isSeparator(folder.back()))
        folder += QLatin1Char('/');
    DataPath = TrimDataPath(folder);

    QString current = DataPath;
    // A bare drive such as C: gets a separator back and becomes C:/ before the change; longer
    // paths are used as trimmed.
    if (current.length() < 3 && !current.isEmpty() && !isSeparator(current.back()))
        current += QLatin1Char('/');
    // The working folder becomes the data folder. Failing to enter it stops the start with an
    // exception before any box is shown.
    if (!QDir::setCurrent(platform::resolvePath(current)))
        throw std::runtime_error("I/O error: cannot change to the folder " + current.toStdString());

    const QString check = QString::fromUtf8(row.checkFolder);
    // When the check folder exists nothing is shown. Otherwise the first box appears, then a
    // prompt seeded with the current path. The typed path is kept even when the second check
    // fails, and the start goes on after the second box.
    if (platform::directoryExists(DataPath + check))
        return;
    tellMissingData(DataPath + check, true);
    platform::setScreenCursor(platform::crDefault);
    platform::MessageDlg(QString::fromUtf8(row.firstMessage), platform::MsgType::Error, platform::mbOK);
    DataPath = platform::InputBox(QString::fromUtf8("Umiestnenie dát programu"),
                                  QString::fromUtf8("Prosím zadaj plnú cestu ku zdroju (CD-ROM):"), DataPath);
    DataPath = TrimDataPath(DataPath);
    if (!platform::directoryExists(DataPath + check)) {
        tellMissingData(DataPath + check, false);
        platform::MessageDlg(QString::fromUtf8(row.secondMessage), platform::MsgType::Error, platform::mbOK);
    }
}

void CreateSettingsBaseKey(platform::TRegistry& reg)
{
    // A store that cannot be written must not keep a child's program from starting.
    try {
        reg.CreateKey(QString::fromUtf8(SettingsBaseKey));
    } catch (const platform::ERegistryException&) {
    }
}

std::int32_t NextStartCounter(std::int32_t value)
{
    // Counts up but stays at the largest int32 instead of overflowing: 41 gives 42, and 2147483647
    // stays 2147483647.
    return value == std::numeric_limits<std::int32_t>::max() ? value : value + 1;
}

bool WaveDeviceAvailable()
{
    return platform::audio::open();
}

void PrepareEnvironment(StartupProgram program, const QString& exeFolder)
{
    // Resets the globals first, so a second call carries nothing over from the first;
    // LocateDataFolder may throw before any setting is read. DiceSeries is reset only for the
    // games program.
    currentProgram = program;
    StartCounter = 0;
    WaveVolume = 0;
    MidiVolume = 0;
    SoundAvailable = true;
    LocateDataFolder(program == StartupProgram::Games ? CheckKelvo : CheckTumbel, exeFolder);
    MusicEnabled = true;
    EffectsEnabled = true;
    if (program == StartupProgram::Games)
        DiceSeries = 1;

    {
        platform::TRegistry reg;
        CreateSettingsBaseKey(reg);
        // When the key cannot be opened, the volumes stay 0 and StartCounter stays 0, becoming 1
        // below. When it opens, a missing volume reads as 255 for waves and 60 for MIDI.
        if (reg.OpenKey(QString::fromUtf8(GeneralSettingsKey), true)) {
            // Each value in its own guard: the volumes are written by nobody, so a shared
            // guard would throw away the dice series at every start. The series is taken as
            // stored; the duel brings a value out of its range back to 1 when it advances it.
            WaveVolume = readOr(reg, "WAV HLASITOST", 255);
            MidiVolume = readOr(reg, "MIDI HLASITOST", 60);
            if (program == StartupProgram::Games) {
                DiceSeries = readOr(reg, "FIDLA SERIE", 1);
                StartCounter = readOr(reg, "Kelvo_starty", 0);
            } else {
                StartCounter = readOr(reg, "VQ_starty", 0);
            }
            reg.CloseKey();
        }
    }

    StartCounter = NextStartCounter(StartCounter);

    // Without a wave device all three switches go off, which makes PlaySoundFile and StopSound do
    // nothing for the rest of the run.
    if (!WaveDeviceAvailable()) {
        EffectsEnabled = false;
        MusicEnabled = false;
        SoundAvailable = false;
        platform::setScreenCursor(platform::crDefault);
    }
}

// Writes only the start counter, plus the dice series for the games program. A failed write is
// ignored, and the key is closed whenever it was opened.
void SaveSettings()
{
    platform::TRegistry reg;
    if (!reg.OpenKey(QString::fromUtf8(GeneralSettingsKey), true))
        return;
    try {
        if (currentProgram == StartupProgram::Games) {
            reg.WriteInteger(QStringLiteral("Kelvo_starty"), StartCounter);
            reg.WriteInteger(QStringLiteral("FIDLA SERIE"), DiceSeries);
        } else {
            reg.WriteInteger(QStringLiteral("VQ_starty"), StartCounter);
        }
    } catch (const platform::ERegistryException&) {
    }
    reg.CloseKey();
}

void PlaySoundFile(const QString& path, int flags)
{
    // Silent when sound is off. A missing file shows an error box instead of playing, and flags go
    // to the audio layer unchanged.
    if (!SoundAvailable || !EffectsEnabled)
        return;
    if (platform::fileExists(path))
        platform::audio::playSound(path, flags);
    else
        platform::MessageDlg(QStringLiteral("Nenalezen zvuk: ") + platform::displayPath(path),
                             platform::MsgType::Error, platform::mbOK);
}

void StopSound()
{
    // An empty path with no flags is the request this code uses to stop the sound; skipped when no
    // wave device was found.
    if (SoundAvailable)
        platform::audio::playSound(QString(), 0);
}
