// tumbel: the rhymes puzzle program.
#include "rhymes/vq_main.h"

#include "artwork/Artwork.h"
#include "platform/Application.h"
#include "shared/Technic2.h"
#include "shared/pozadi.h"

int main(int argc, char** argv)
{
    platform::TApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    qzInitArtwork();

    CreateBackdrop(QString::fromUtf8(BackdropCaptionParts));
    try {
        PrepareEnvironment(StartupProgram::Rhymes);
    } catch (const std::exception& e) {
        platform::ShowException(e);
        return 1;  // the start-up cannot go on without its folder
    }
    app.setTitle(QString::fromUtf8(RhymesAppTitle));

    int rc = 0;
    {
        form_tata = new Tform_tata();
        platform::TForm::setMainForm(form_tata);
        form_tata->Show();
        rc = app.exec();
        delete form_tata;
    }
    SaveSettings();
    return rc;
}
