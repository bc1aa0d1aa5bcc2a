// Tech3_32: sound switches, wave sounds and data folder of the printing program.
#include "Tech3_32.h"

#include "platform/Audio.h"
#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "shared/Technic2.h"

namespace Tech3_32 {

QString DataPath;
bool SoundAvailable = true;
bool EffectsEnabled = true;

// Both switches are set on again at each call, so a later call turns sound back on once the wave
// device opens; a failed open turns both off together.
void Initialize()
{
    SoundAvailable = true;
    EffectsEnabled = true;
    if (!platform::audio::open()) {
        SoundAvailable = false;
        EffectsEnabled = false;
        platform::setScreenCursor(platform::crDefault);
    }
}

void LocateDataFolder(const QString& exeFolder)
{
    // DataPath takes whatever ::DataPath holds even when the search fails, so a caller that
    // catches the rethrown error still has the program folder.
    try {
        ::LocateDataFolder(CheckVrenko, exeFolder);
    } catch (...) {
        DataPath = ::DataPath;  // the program folder, as far as it was found
        throw;
    }
    DataPath = ::DataPath;
}

void StopSound()
{
    // An empty path with flags 0 stops the sound that is playing.
    if (SoundAvailable)
        platform::audio::playSound(QString(), 0);
}

void PlaySoundFile(const QString& path, std::uint32_t flags)
{
    if (!SoundAvailable || !EffectsEnabled)
        return;
    // A missing file is reported in an error box only when sound is available and effects are on;
    // otherwise the call returns silently.
    if (platform::fileExists(path))
        platform::audio::playSound(path, int(flags));
    else
        platform::MessageDlg(QStringLiteral("Nenalezen zvuk: ") + platform::displayPath(path), platform::MsgType::Error,
                             platform::mbOK);
}

}  // namespace Tech3_32
