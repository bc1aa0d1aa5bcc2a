// dovra: the control program: environment and lock, optional backdrop, then the control form's loop.
#include "menu/environment/PartTable.h"
#include "menu/control/Rizeni32.h"
#include "menu/environment/Techni32.h"
#include "artwork/Artwork.h"
#include "platform/Application.h"
#include "platform/AviClipLibs.h"
#include "platform/Audio.h"
#include "platform/Process.h"
#include "shared/pozadi.h"

#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

// SIGTERM, SIGINT and SIGHUP end the program through RestoreEnvironment.
void installSignalPipe()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        unsigned char b = 0;
        while (::read(g_signalPipe[0], &b, 1) == 1) {
        }
        // The signal may come inside any nested wait (a menu, a running part): a running part
        // is ended first, so that nothing is left running unlocked, then the desktop is given
        // back and the settings written here, and the process ends.
        platform::endChildren(3000);
        techni32::RestoreEnvironment();
        platform::audio::close();
        std::fflush(nullptr);
        std::_Exit(0);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    // Message boxes and the screen size need the application before the environment.
    platform::TApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    qzInitArtwork();
    installSignalPipe();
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

    int rc = 0;
    {
        TFORMRizeni form;
        platform::TForm::setMainForm(&form);
        form.OnProgramEnd = [] { QCoreApplication::quit(); };
        form.Show();
        // The menu's clips need the codec libraries: they load while the control form waits.
        QTimer::singleShot(0, [] { platform::preloadClipLibraries(); });
        rc = app.exec();
    }
    techni32::RestoreEnvironment();
    return rc;
}
