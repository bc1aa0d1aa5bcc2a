// TFORMPozadi: the full-screen, disabled backdrop form tiled with one small bitmap.
#include "pozadi.h"

#include "TileImage.h"
#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/Pictures.h"
#include "platform/WindowRole.h"

#include <QGuiApplication>
#include <QScreen>

QPointer<TFORMPozadi> FORMPozadi;

const char* const BackdropCaptionParts = "Pimbala - pozadí aplikace";
const char* const BackdropCaptionControl = "QZ - menu - pozadí";

namespace {
constexpr quint32 FormColor = 14721088;  // RGB 64, 160, 224
}

TFORMPozadi::TFORMPozadi(const QString& caption, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                         | Qt::WindowStaysOnBottomHint)
{
    setWindowTitle(caption);
    platform::keepInBackground(this);  // never listed, never raised over the program
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, platform::colorFromValue(FormColor));
    setPalette(pal);
    setAutoFillBackground(true);
    platform::setWidgetCursor(this, platform::crHourGlass);

    TileImage1 = new TTileImage(this);
    TileImage1->SetTileImage(true);
    TileImage1->SetPicture(platform::resourcePicture(QStringLiteral("pozadi")));
    platform::setWidgetCursor(TileImage1, platform::crArrow);
    FormCreate();
}

void TFORMPozadi::FormCreate()
{
    // Opaque and double-buffered: Qt paints every widget through a back buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TFORMPozadi::resizeEvent(QResizeEvent*)
{
    TileImage1->setGeometry(rect());  // aligned to the client area
}

TFORMPozadi* CreateBackdrop(const QString& caption)
{
    FORMPozadi = new TFORMPozadi(caption);
    platform::setScreenCursor(platform::crHourGlass);
    FORMPozadi->show();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    FORMPozadi->setGeometry(0, 0, screen.width(), screen.height());
    FORMPozadi->setEnabled(false);
    return FORMPozadi;
}

bool ReleaseBackdrop(const QString& failureMessage)
{
    try {
        // The backdrop never runs a handler of its own, so it can go at once.
        delete FORMPozadi.data();
        return true;
    } catch (const std::exception&) {
        if (!failureMessage.isEmpty())
            platform::ShowMessage(failureMessage);
        return false;
    }
}
