// vrenko: the colouring-page printing program.
#include "Tech3_32.h"
#include "pr1_32.h"
#include "pr2_32.h"

#include "artwork/Artwork.h"
#include "platform/Application.h"

namespace {
// Describes the program to TApplication; the third field is left null here.
const platform::ProgramInfo kVrenko {
    "vrenko",
    "Lists, shows and prints the colouring pages of QZ4 (its folder listy beside it). It is started on its own.",
    nullptr};
}  // namespace

int main(int argc, char** argv)
{
    platform::TApplication app(argc, argv, kVrenko);
    qzInitArtwork();
    Tech3_32::Initialize();
    app.setTitle(QStringLiteral("Reruzurovura - tlač obrysov obrázkov - QZ4"));

    FormPrinter = new TFormPrinter();
    // Both forms exist before the event loop starts, but only FormPrinter is made the main form
    // and shown. The help form is deleted first, so its destructor clears form_about while
    // FormPrinter still exists.
    form_about = new Tform_about();
    platform::TForm::setMainForm(FormPrinter);
    FormPrinter->Show();
    const int rc = app.Run();
    delete form_about;
    delete FormPrinter;
    return rc;
}
