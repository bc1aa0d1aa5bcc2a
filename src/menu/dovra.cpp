// dovra: the control program: environment and lock, optional backdrop, then the control form's loop.
#include "menu/environment/PartTable.h"
#include "menu/control/Rizeni32.h"
#include "menu/environment/Techni32.h"
#include "menu/launcher/Appexec.h"
#include "artwork/Artwork.h"
#include "platform/Application.h"
#include "platform/AviClipLibs.h"
#include "platform/Audio.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "shared/pozadi.h"

#include <QDir>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
const platform::ProgramInfo kDovra {
    "dovra",
    "The control program of QZ4: the intro, the lock of the desktop for the child, the main menu; it\n"
    "starts each part from its folder beside it and waits for it.",
    "Any word shows a backdrop over the whole screen behind the forms."};
// How long a part asked to end is given to end by itself before it is ended by force.
constexpr int kPartEndMs = 5000;
// What a kiosk owner needs when a part cannot start: which part it is, and the override that
// would start another program for it (or that named the program that failed).
QString partNote(const TAppExec& launcher)
{
    for (int n = 1; n <= 7; ++n) {
        if (QDir::cleanPath(dovra::PartFolder(n)) != QDir::cleanPath(launcher.ExePath()))
            continue;
        const QString value = QStringLiteral("ODKLON_%1").arg(n);
        const QString where = QStringLiteral("[HKEY_CURRENT_USER\\%1] of %2")
                                  .arg(QString::fromUtf8(techni32::LaunchOverridesKey), platform::TRegistry::storeFilePath());
        if (!techni32::LaunchOverride[std::size_t(n)].isEmpty())
            return QStringLiteral(". The menu's part %1 runs the command line of the value \"%2\" in %3").arg(n).arg(value, where);
        return QStringLiteral(". The menu's part %1 runs the program \"%2\" of its folder; a command line in the value "
                              "\"%3\" in %4 would start another program instead")
            .arg(n)
            .arg(dovra::PartProgram(n), value, where);
    }
    return QString();
}
}  // namespace

int main(int argc, char** argv)
{
    // scripts/run.sh starts dovra as a background job, with SIGINT ignored, and passes its own
    // end on: the terminal's Ctrl+C, which reaches both, stays one request to end (a second one
    // would cut the part's end short).
    struct sigaction interrupt {};
    const bool interruptIgnored = ::sigaction(SIGINT, nullptr, &interrupt) == 0 && interrupt.sa_handler == SIG_IGN;
    // Message boxes and the screen size need the application before the environment.
    platform::TApplication app(argc, argv, kDovra);
    if (interruptIgnored)
        std::signal(SIGINT, SIG_IGN);
    app.setQuitOnLastWindowClosed(false);
    qzInitArtwork();
    // A signal may come inside any nested wait (a menu, a running part): a running part is
    // ended first, so that nothing is left running unlocked, then the desktop is given back
    // and the settings written, as at the control form's end, and the process ends. The part
    // is asked once and given time to end as the child ends it (what it writes at its end is
    // written); a second signal cuts that time short, ends what is left of the part at once and
    // then this program, as a second signal ends every program of the suite.
    app.OnCloseRequest = [] {
        if (!platform::endChildren(kPartEndMs, platform::TApplication::signalFd()))
            return;  // the second signal is handled next
        techni32::RestoreEnvironment();
        platform::audio::close();
        std::fflush(nullptr);
        std::_Exit(0);
    };
    // What a part starts and leaves comes back here, so that ending the part ends it too.
    platform::adoptOrphans();

    try {
        techni32::PrepareEnvironment();
    } catch (const std::exception& e) {
        // Without its data folder as the current folder the start-up goes no further.
        platform::ShowException(e);
        techni32::RestoreEnvironment();
        return 1;
    }
    if (argc > 1)
        CreateBackdrop(QString::fromUtf8(BackdropCaptionControl));
    app.setTitle(QString::fromUtf8(dovra::ControlTitle));
    TAppExec::FailureNote = partNote;
    // Without a display there is no desktop to give back: the part ends, the settings are written.
    app.OnDisplayLost = [] {
        platform::endChildren(kPartEndMs);
        techni32::SaveSettings();
    };

    int rc = 0;
    {
        TFORMRizeni form;
        platform::TForm::setMainForm(&form);
        form.OnProgramEnd = [] { QCoreApplication::quit(); };
        form.Show();
        // The menu's clips need the codec libraries: they load while the control form waits.
        QTimer::singleShot(0, [] { platform::preloadClipLibraries(); });
        rc = app.Run();
    }
    techni32::RestoreEnvironment();
    return rc;
}
