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
};

DialogService& dialogs();
// Replaces the service (tests install a recorder); returns the previous one.
std::unique_ptr<DialogService> setDialogService(std::unique_ptr<DialogService> service);

// Short forms used throughout the programs.
int MessageDlg(const QString& text, MsgType type, int buttons);
void ShowMessage(const QString& text);  // information box with one OK button
QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText);

}  // namespace platform
