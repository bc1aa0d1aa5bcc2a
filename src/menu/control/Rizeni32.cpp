// Rizeni32: TFORMRizeni, dovra's control form whose one timer tick runs the intro, the menu and the parts.
#include "menu/control/Rizeni32.h"
#include "platform/Errors.h"

#include "menu/launcher/Appexec.h"
#include "menu/environment/PartTable.h"
#include "menu/environment/Techni32.h"
#include "menu/main_menu/hldovra.h"
#include "menu/intro/intro32.h"
#include "platform/Application.h"
#include "platform/Audio.h"
#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/Pictures.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "platform/WindowRole.h"
#include "shared/Technic2.h"
#include "shared/pozadi.h"

#include <memory>

namespace {
constexpr quint32 FormColor = 14721088;  // RGB 64, 160, 224
}

TFORMRizeni::TFORMRizeni(QWidget* owner) : platform::TForm(owner, 640, 480)
{
    setWindowTitle(QString::fromUtf8(dovra::ControlTitle));
    // Only the menu and the part are for the child: this form stays behind them, out of the
    // task list and the window switcher.
    platform::keepInBackground(this);
    setColor(platform::colorFromValue(FormColor));
    platform::setWidgetCursor(this, platform::crHourGlass);

    wait_image = new platform::TImage(this);
    wait_image->move(270, 190);
    wait_image->resize(100, 100);
    wait_image->setAutoSize(true);
    wait_image->setPicture(platform::resourcePicture(QStringLiteral("dovra/FORMRizeni/wait_image")));
    wait_image->hide();
    addCorners(platform::resourcePicture(QStringLiteral("roh_LH")), platform::resourcePicture(QStringLiteral("roh_PH")),
               platform::resourcePicture(QStringLiteral("roh_LD")), platform::resourcePicture(QStringLiteral("roh_PD")),
               0xF);

    Hlavni_Timer = new platform::TTimer(this, 500, false);
    Hlavni_Timer->OnTimer = [this] { Hlavni_TimerTimer(); };
    AppExec1 = new TAppExec(this);
    AppExec1->SetRedirectOutput(false);
    AppExec1->SetWait(true);
    AppExec1->SetWindowState(wsNormal);

    IntroFactory = [] { return new TForm_video(); };
    MenuFactory = [] { return new hldovra::TFORM_Menu(); };

    stackControls(this);
    FormCreate();
}

TFORMRizeni::~TFORMRizeni() = default;

void TFORMRizeni::FormCreate()
{
    platform::setScreenCursor(platform::crHourGlass);
    FirstPass = true;
    Hlavni_Timer->setEnabled(true);
    dovra::RegisterCursorSlots(true);
    platform::setScreenCursor(platform::crDefault);
}

void TFORMRizeni::TakeFocus()
{
    // After a part (another program) has ended: without a window manager nobody else gives
    // the focus back.
    if (isVisible())
        activateWindow();
}

void TFORMRizeni::Hlavni_TimerTimer()
{
    Hlavni_Timer->setEnabled(false);
    if (FirstPass) {
        FirstPass = false;
        platform::processMessages();
        if (techni32::ShowIntro) {
            std::unique_ptr<platform::TForm> intro;
            platform::IgnoreErrors([&] {
                intro.reset(IntroFactory());
            });
            if (intro) {
                intro->ShowModal();
                intro.reset();  // at once: this slot runs for the whole program
            }
        }
        repaint();
    }
    platform::setScreenCursor(platform::crHourGlass);

    int c = 0;
    do {
        platform::setScreenCursor(platform::crHourGlass);
        std::unique_ptr<platform::TForm> menu;
        try {
            menu.reset(MenuFactory());
        } catch (...) {
            menu.reset();
        }
        if (!menu) {
            platform::ShowMessage(QStringLiteral("Nepodařilo se vytvořit hlavní menu"));
            c = 0;
        } else {
            menu->ShowModal();
            c = hldovra::MenuChoice;
        }
        wait_image->hide();
        if (c >= 1 && c <= 7)
            RunPart(c);
        hldovra::MenuChoice = 0;
        menu.reset();
        for (int i = 0; i < 3; ++i)
            platform::processMessages();
    } while (c != 0);

    Close();
    if (OnProgramEnd)
        OnProgramEnd();
}

void TFORMRizeni::RunPart(int n)
{
    platform::SetApplicationTitle(dovra::WaitTitle(n));
    for (int i = 0; i < 3; ++i)
        platform::processMessages();
    AppExec1->Reset();
    AppExec1->SetExePath(dovra::PartFolder(n));
    const QString over = techni32::LaunchOverride[n];
    AppExec1->SetExeName(over.isEmpty() ? dovra::PartProgram(n) : over);
    platform::IgnoreErrors([&] {
        StopSound();
    });
    // The part gets the sound device to itself while it runs.
    platform::audio::close();
    bool failed = false;
    // Focus that a window manager gives one of this program's windows while the part runs (the
    // control form, activated by another client) goes back to the part.
    platform::KioskLock* lock = techni32::Lock();
    if (lock)
        lock->keepFocusOnChildren(true);
    try {
        AppExec1->Execute();
    } catch (...) {
        failed = true;
    }
    if (lock)
        lock->keepFocusOnChildren(false);
    if (SoundAvailable)
        platform::audio::open();
    if (failed)
        platform::ShowMessage(QStringLiteral("Nastala chyba pri spúštaní externého programu z hlavného menu. "));
    platform::SetApplicationTitle(QString::fromUtf8(dovra::TitleAfterPart));
    TakeFocus();
}

void TFORMRizeni::FormClose()
{
    platform::setScreenCursor(platform::crHourGlass);
    if (FORMPozadi)
        ReleaseBackdrop(QStringLiteral("Hlavní část QZ4: Nelze uvolnit pozadi aplikace..."));
}
