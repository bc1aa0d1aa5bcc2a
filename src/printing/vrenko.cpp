// vrenko: the colouring-page printing program.
#include "Tech3_32.h"
#include "pr1_32.h"
#include "pr2_32.h"

#include "artwork/Artwork.h"
#include "platform/Application.h"

int main(int argc, char** argv)
{
    platform::TApplication app(argc, argv);
    qzInitArtwork();
    Tech3_32::Initialize();
    app.setTitle(QStringLiteral("Reruzurovura - tlač obrysov obrázkov - QZ4"));

    FormPrinter = new TFormPrinter();
    form_about = new Tform_about();
    platform::TForm::setMainForm(FormPrinter);
    FormPrinter->Show();
    const int rc = app.exec();
    delete form_about;
    delete FormPrinter;
    return rc;
}
