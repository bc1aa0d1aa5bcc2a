// Message boxes and the input box, behind one replaceable service.
#pragma once
#include <QString>
#include <memory>

class QWidget;

namespace platform {

enum class MsgType { Warning, Error, Information, Confirmation, Custom };

// Buttons and results use the class library's modal-result numbers.
enum MsgButton { mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64 };
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

class DialogService {
public:
    virtual ~DialogService() = default;
    // Returns the modal result of the button chosen.
    virtual int messageDlg(const QString& text, MsgType type, int buttons) = 0;
    // Returns the text entered, or defaultText on Cancel.
    virtual QString inputBox(const QString& caption, const QString& prompt, const QString& defaultText) = 0;
    // Returns true and sets value on OK.
    virtual bool inputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
    // A box with an explicit caption (the exception box, Application.MessageBox).
    // The default shows it as messageDlg does.
    virtual int messageBox(const QString& text, const QString& /*caption*/, MsgType type, int buttons)
    {
        return messageDlg(text, type, buttons);
    }
};

// Caption of a message box of any kind: the application's title (what the program calls
// itself), so that every box of a program is titled alike.
QString messageCaption(MsgType type);

DialogService& dialogs();
// The real boxes, whatever service is installed (a test's recorder may show them).
DialogService& systemDialogs();
// Replaces the service (tests install a recorder); returns the previous one.
// A null service puts the real dialogs back.
std::unique_ptr<DialogService> setDialogService(std::unique_ptr<DialogService> service);

// Short forms used throughout the programs. A box open when the program is asked to close
// (TApplication), or opened after that, gives its cancel answer: mrCancel (whatever its buttons),
// the default text, false with the value unchanged.
int MessageDlg(const QString& text, MsgType type, int buttons);
void ShowMessage(const QString& text);  // box of the custom kind (no icon) with one OK button
QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText);
bool InputQuery(const QString& caption, const QString& prompt, QString& value);
int MessageBox(const QString& text, const QString& caption, MsgType type, int buttons);

}  // namespace platform
