// Rizeni32: TFORMRizeni, dovra's control form whose one timer tick runs the intro, the menu and the parts.
#pragma once
#include "platform/Form.h"

#include <functional>

class TAppExec;
namespace platform {
class TTimer;
}

class TFORMRizeni : public platform::TForm {
    Q_OBJECT
public:
    explicit TFORMRizeni(QWidget* owner = nullptr);
    ~TFORMRizeni() override;

    platform::TImage* wait_image = nullptr;
    platform::TTimer* Hlavni_Timer = nullptr;
    TAppExec* AppExec1 = nullptr;
    bool FirstPass = false;

    // Makers of the intro and of each menu (the real forms by default). A maker may throw.
    std::function<platform::TForm*()> IntroFactory;
    std::function<platform::TForm*()> MenuFactory;
    // Called when the control form has closed at the end of the loop (the program ends).
    std::function<void()> OnProgramEnd;

    void Hlavni_TimerTimer();
    void FormClose() override;

private:
    void FormCreate();
    void RunPart(int n);
    void TakeFocus();
};
