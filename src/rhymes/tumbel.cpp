// tumbel: the rhymes puzzle program.
#include "rhymes/vq_main.h"

#include "artwork/Artwork.h"
#include "platform/Application.h"
#include "shared/Technic2.h"
#include "shared/pozadi.h"

namespace {
const platform::ProgramInfo kTumbel {
    "tumbel",
    "The rhymes puzzle of QZ4. The control program dovra starts it from the folder _tumbel beside it.",
    nullptr};
}  // namespace

int main(int argc, char** argv)
{
    platform::TApplication app(argc, argv, kTumbel);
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
    app.OnDisplayLost = [] { SaveSettings(); };
    // A signal ends the speech, the loading and the shuffle under way at their next check, as
    // the end button does; the form then closes.
    app.OnCloseRequest = [] {
        if (form_tata)
            form_tata->BTN_KonecClick();
    };

    int rc = 0;
    {
        form_tata = new Tform_tata();
        platform::TForm::setMainForm(form_tata);
        form_tata->Show();
        rc = app.Run();
        delete form_tata;
    }
    SaveSettings();
    return rc;
}
