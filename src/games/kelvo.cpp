// kelvo: the games program: backdrop, environment, then the games menu as the main form.
#include "artwork/Artwork.h"
#include "games/shell/GameShell.h"
#include "games/games_menu/hlm_kelvo.h"
#include "platform/Application.h"
#include "shared/Technic2.h"
#include "shared/pozadi.h"

int main(int argc, char** argv)
{
    platform::TApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    qzInitArtwork();
    app.setTitle(QStringLiteral("Kelvo - Pimbala 4"));

    // Start-up work before the first form: the backdrop first, then data folder, settings, sound.
    CreateBackdrop(QString::fromUtf8(BackdropCaptionParts));
    try {
        PrepareEnvironment(StartupProgram::Games);
    } catch (const std::exception& e) {
        platform::ShowException(e);
        return 1;
    }
    TGameShell::RegisterCursorSlots();

    int rc = 0;
    {
        TFORM_Menu menu;
        platform::TForm::setMainForm(&menu);
        menu.Show();
        rc = app.exec();
        platform::TForm::setMainForm(nullptr);
    }
    SaveSettings();
    return rc;
}
