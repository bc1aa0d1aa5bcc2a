// Techni32: the control program's environment: data folder, switches, launch overrides, kiosk lock.
#include "menu/environment/Techni32.h"

#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"

namespace techni32 {

// All four switches start off; PrepareEnvironment sets them to false again before it reads the
// stored values.
bool ShowIntro = false;
bool ConfineMouse = false;
bool HideTaskbar = false;
bool BlockKeys = false;
std::array<QString, 8> LaunchOverride;
platform::MouseRect MouseArea;

const char* const LaunchOverridesKey = "Software\\Torq Team\\QZ4\\Odklon";
const char* const NoSoundCardMessage = "Nenašla sa zvuková karta. Pimbala nebude fungovať správne!!!!";

namespace {
// Owned here: created in PrepareEnvironment and destroyed in RestoreEnvironment, so the pointer
// from Lock() is valid only between the two.
std::unique_ptr<platform::KioskLock> lock_;
// The switches and the counter are written back only when they were read (or defaulted)
// at start: a store that could not be opened then must not turn the lock off for good.
bool settingsRead = false;

// When the read throws ERegistryException, the fallback is returned instead; every caller passes
// true, so a switch that cannot be read is turned on.
bool readBool(platform::TRegistry& reg, const char* name, bool fallback)
{
    try {
        return reg.ReadBool(QString::fromUtf8(name));
    } catch (const platform::ERegistryException&) {
        return fallback;
    }
}
}  // namespace

platform::KioskLock* Lock() { return lock_.get(); }

// Does nothing before PrepareEnvironment has created a lock, and after RestoreEnvironment has
// released it.
void BlockSystemKeys()
{
    if (lock_)
        lock_->blockKeys();
}

void UnblockSystemKeys()
{
    if (lock_)
        lock_->unblockKeys();
}

void PrepareEnvironment(const QString& exeFolder, std::unique_ptr<platform::KioskLock> lock)
{
    // Every global is reset first, so a second call starts from the same defaults as the first.
    SoundAvailable = true;
    LocateDataFolder(CheckDovra, exeFolder);
    for (QString& o : LaunchOverride)
        o.clear();
    EffectsEnabled = true;
    MusicEnabled = true;

    ShowIntro = ConfineMouse = HideTaskbar = BlockKeys = false;
    StartCounter = 0;
    settingsRead = false;
    {
        platform::TRegistry reg;
        CreateSettingsBaseKey(reg);
        // Only when this key opens do the switches get read and settingsRead become true;
        // otherwise the switches stay off, StartCounter stays 0 and SaveSettings writes nothing.
        if (reg.OpenKey(QString::fromUtf8(GeneralSettingsKey), true)) {
            settingsRead = true;
            ShowIntro = readBool(reg, "SPUSTIT INTRO", true);
            ConfineMouse = readBool(reg, "OMEZIT MYS", true);
            HideTaskbar = readBool(reg, "SCHOVAT LISTU", true);
            BlockKeys = readBool(reg, "BLOK SYS KEYS", true);
            try {
                StartCounter = reg.ReadInteger(QStringLiteral("POCET SPUSTENI"));
            } catch (const platform::ERegistryException&) {
                // A counter that cannot be read becomes 1, which differs from the 0 kept when the
                // key did not open; both then go through NextStartCounter.
                StartCounter = 1;
            }
            reg.CloseKey();
        }
    }
    {
        platform::TRegistry reg;
        CreateSettingsBaseKey(reg);
        // If this key does not open, every override stays empty, as cleared above, and each part
        // runs its own program.
        if (reg.OpenKey(QString::fromUtf8(LaunchOverridesKey), false)) {
            for (int n = 1; n <= 7; ++n) {
                try {
                    LaunchOverride[n] = reg.ReadString(QStringLiteral("ODKLON_%1").arg(n));
                } catch (const platform::ERegistryException&) {
                    // A failed read clears only that part's override; the other parts keep theirs.
                    LaunchOverride[n].clear();
                }
            }
            reg.CloseKey();
        }
    }
    StartCounter = NextStartCounter(StartCounter);

    // A lock passed in by the caller is used as it is; without one, KioskLock::create picks the
    // lock.
    lock_ = lock ? std::move(lock) : platform::KioskLock::create();
    if (HideTaskbar)
        lock_->hideDocks();
    if (ConfineMouse) {
        const QRect screen = lock_->screenGeometry();
        const int w = screen.width();
        const int h = screen.height();
        // The area comes from the lock's screen size, not from the application; it is kept in
        // MouseArea.
        MouseArea = platform::computeMouseArea(w, h);
        lock_->confinePointer(MouseArea, platform::computeCursorPoint(w, h), true);
    }
    if (BlockKeys)
        BlockSystemKeys();

    // Without a wave device, both sound switches and SoundAvailable are turned off; RunPart checks
    // SoundAvailable before it reopens the audio after a part.
    if (!WaveDeviceAvailable()) {
        platform::MessageDlg(QString::fromUtf8(NoSoundCardMessage), platform::MsgType::Custom, platform::mbOK);
        EffectsEnabled = false;
        MusicEnabled = false;
        SoundAvailable = false;
        platform::setScreenCursor(platform::crDefault);
    }
}

void RestoreEnvironment()
{
    // Each step undoes one switch that was on. Resetting lock_ makes Lock() return null and makes
    // a second call skip this block.
    if (lock_) {
        if (HideTaskbar)
            lock_->showDocks();
        if (ConfineMouse)
            lock_->releasePointer();
        if (BlockKeys)
            UnblockSystemKeys();
        lock_.reset();
    }
    // Sound is stopped and settings are saved even when there was never a lock.
    StopSound();
    SaveSettings();
}

void SaveSettings()
{
    if (!settingsRead)
        return;
    platform::TRegistry reg;
    CreateSettingsBaseKey(reg);
    if (!reg.OpenKey(QString::fromUtf8(GeneralSettingsKey), true))
        return;
    // Each write has its own catch, so one failed value does not stop the values after it from
    // being written.
    const auto write = [&](auto&& f) {
        try {
            f();
        } catch (const platform::ERegistryException&) {
        }
    };
    write([&] { reg.WriteBool(QStringLiteral("SPUSTIT INTRO"), ShowIntro); });
    write([&] { reg.WriteBool(QStringLiteral("OMEZIT MYS"), ConfineMouse); });
    write([&] { reg.WriteBool(QStringLiteral("SCHOVAT LISTU"), HideTaskbar); });
    write([&] { reg.WriteBool(QStringLiteral("BLOK SYS KEYS"), BlockKeys); });
    write([&] { reg.WriteInteger(QStringLiteral("POCET SPUSTENI"), StartCounter); });
    reg.CloseKey();
}

}  // namespace techni32
