// kelvo: the games program: backdrop, environment, then the games menu as the main form.
#include "artwork/Artwork.h"
#include "games/shell/GameShell.h"
#include "games/games_menu/hlm_kelvo.h"
#include "platform/Application.h"
#include "shared/Technic2.h"
#include "shared/pozadi.h"

namespace {
const platform::ProgramInfo kKelvo {
    "kelvo",
    "The games of QZ4: memory cards, dice duel, spot the differences, missing piece, colouring book.\n"
    "The control program dovra starts it from the folder _kelvo beside it.",
    nullptr};
}  // namespace

int main(int argc, char** argv)
{
    platform::TApplication app(argc, argv, kKelvo);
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
    app.OnDisplayLost = [] { SaveSettings(); };

    int rc = 0;
    {
        TFORM_Menu menu;
        platform::TForm::setMainForm(&menu);
        menu.Show();
        rc = app.Run();
        platform::TForm::setMainForm(nullptr);
    }
    SaveSettings();
    return rc;
}
