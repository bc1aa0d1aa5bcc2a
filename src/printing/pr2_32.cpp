// pr2_32: the help form of the printing program.
#include "pr2_32.h"

#include "platform/Cursors.h"
#include "platform/Pictures.h"
#include "shared/picture_button/PicBtnCtls.h"

#include <QPlainTextEdit>
#include <QStringList>

Tform_about* form_about = nullptr;

// Builds a fixed 522×370 tool window with a black background, holding one read-only text area and
// one picture button; stackControls runs last, after both controls exist.
Tform_about::Tform_about() : platform::TForm(nullptr, 522, 370)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Zoreroviri - program pro tisk obrázků - Informace..."));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    // The text area takes no focus and has no scroll bars, so the help text must fit in 392×221
    // pixels at the 11-pixel bold font. Any overflow stays hidden.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(64, 16, 392, 221);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    {
        // "MS Sans Serif", a narrow bitmap face, is not installed here; Arial's metrics come closest.
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(11);
        f.setBold(true);
        Memo1->setFont(f);
        QPalette mp = Memo1->palette();
        mp.setColor(QPalette::Base, Qt::black);
        mp.setColor(QPalette::Text, Qt::white);
        Memo1->setPalette(mp);
    }
    // HelpText is static, so the text is fixed at construction and never changes afterwards.
    Memo1->setPlainText(HelpText());
    platform::TForm::setWindowed(Memo1);

    btn_konec = new PicBtn::TPictureButton(this);
    btn_konec->setGeometry(392, 266, 125, 99);
    btn_konec->setGlyph(platform::resourcePicture(QStringLiteral("vrenko/form_about/btn_konec")));
    btn_konec->setNumGlyphs(5);
    btn_konec->setButtonLayout(PicBtn::blGlyphTop);
    btn_konec->setCaption(QStringLiteral("&Zavřít nápovědu"));
    btn_konec->setCancel(true);
    btn_konec->setDefault(true);
    {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(13);
        f.setBold(true);
        btn_konec->setFont(f);
        btn_konec->setFontColor(0xFFFF00);  // aqua
    }
    platform::setWidgetCursor(btn_konec, platform::crHandPoint);
    // A click only closes the form. The object stays alive until main deletes it after the event
    // loop ends.
    btn_konec->OnClick = [this](PicBtn::TPictureButton*) { btn_konecClick(); };
    btn_konec->Loaded();

    platform::TForm::stackControls(this);
}

Tform_about::~Tform_about()
{
    // The global is cleared only when it points at this instance, so deleting some other instance
    // leaves it unchanged.
    if (form_about == this)
        form_about = nullptr;
}

void Tform_about::btn_konecClick()
{
    Close();
}

QString Tform_about::HelpText()
{
    // Each entry becomes one line. The empty QString entries give blank lines between paragraphs,
    // the leading spaces indent the text, and the last line starts with a tab.
    const QStringList lines{
        QStringLiteral(" Tento program umožňuje tisk obrázků z části Pimbala"),
        QStringLiteral(" nazvaného Zoreroviri. Jeho ovládání je jednoduché."),
        QString(),
        QStringLiteral(" V levém seznamu si vyberte pohádku a klikněte na ni. Otevře"),
        QStringLiteral(" se Vám seznam jednotlivých obrázků náležících k dané"),
        QStringLiteral(" pohádce. Po kliknutí myší na jednotlivé obrázky se"),
        QStringLiteral(" v pravé části objeví náhled na obrázek."),
        QString(),
        QStringLiteral(" Nyní si můžete buď vybrat jiný obrázek nebo již zvolený obrázek"),
        QStringLiteral(" vytisknout stisknutím tlačítka \"Vytisknout obrázek\"."),
        QStringLiteral(" Program ukončíte kliknutím na ikonu se symbolem vrátek."),
        QString(),
        QStringLiteral("\tHodně zábavy a ostrých pastelek přeje tým Torq Team."),
    };
    // Joining the 13 entries puts 12 newlines between them, with none after the last line.
    return lines.join(QLatin1Char('\n'));
}
