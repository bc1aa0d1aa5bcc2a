// pr2_32: the help form of the printing program.
#pragma once
#include "platform/Form.h"

class QPlainTextEdit;
namespace PicBtn {
class TPictureButton;
}

class Tform_about : public platform::TForm {
    Q_OBJECT
public:
    Tform_about();
    ~Tform_about() override;

    QPlainTextEdit* Memo1 = nullptr;
    PicBtn::TPictureButton* btn_konec = nullptr;

    void btn_konecClick();

    static QString HelpText();
};

extern Tform_about* form_about;
