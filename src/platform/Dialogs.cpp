// Message boxes and the input box, behind one replaceable service.
#include "platform/Dialogs.h"

#include "platform/Application.h"
#include "platform/Form.h"
#include "platform/Timer.h"
#include "platform/WindowRole.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace platform {

namespace {

// Rows are read both ways: from flags to the buttons shown, and from the clicked Qt button back to
// a modal result.
struct ButtonMap {
    int flag;
    QMessageBox::StandardButton button;
    int result;
};
const ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
};

class QtDialogService : public DialogService {
public:
    int messageDlg(const QString& text, MsgType type, int buttons) override
    {
        // The caption is the one messageCaption gives for the type, which is the application
        // title.
        return messageBox(text, messageCaption(type), type, buttons);
    }

    int messageBox(const QString& text, const QString& caption, MsgType type, int buttons) override
    {
        QMessageBox box(QApplication::activeWindow());
        keepOnScreen(&box);
        box.setWindowTitle(caption);
        box.setText(text);
        switch (type) {
        case MsgType::Warning: box.setIcon(QMessageBox::Warning); break;
        case MsgType::Error: box.setIcon(QMessageBox::Critical); break;
        case MsgType::Information: box.setIcon(QMessageBox::Information); break;
        case MsgType::Confirmation: box.setIcon(QMessageBox::Question); break;
        case MsgType::Custom: box.setIcon(QMessageBox::NoIcon); break;
        }
        if (buttons == 0)
            buttons = mbOK;
        QMessageBox::StandardButtons std;
        // Flags with no row, such as 128, add no button.
        for (const ButtonMap& b : kButtons)
            if (buttons & b.flag)
                std |= b.button;
        box.setStandardButtons(std);
        // The window active before the box is remembered, so activateAfterModal can bring it back
        // after exec returns.
        QPointer<QWidget> before = QApplication::activeWindow();
        const int chosen = box.exec();
        activateAfterModal(before);
        // exec returns the clicked standard button. Any other return falls to the last line:
        // mrCancel if Cancel was offered, else mrOk if OK was, else mrCancel. For example, Yes|No
        // closed without a choice gives mrCancel.
        for (const ButtonMap& b : kButtons)
            if (chosen == b.button)
                return b.result;
        return (buttons & mbCancel) ? mrCancel : (buttons & mbOK) ? mrOk : mrCancel;
    }

    QString inputBox(const QString& caption, const QString& prompt, const QString& defaultText) override
    {
        QString value = defaultText;
        // On Cancel the untouched defaultText is returned, whatever the dialog held.
        return inputQuery(caption, prompt, value) ? value : defaultText;
    }

    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override
    {
        QInputDialog dlg(QApplication::activeWindow());
        keepOnScreen(&dlg);
        dlg.setWindowTitle(caption);
        dlg.setLabelText(prompt);
        dlg.setTextValue(value);
        QPointer<QWidget> before = QApplication::activeWindow();
        const int answer = dlg.exec();
        activateAfterModal(before);
        // On Cancel, value keeps what the caller passed in.
        if (answer != QDialog::Accepted)
            return false;
        value = dlg.textValue();
        return true;
    }
};

std::unique_ptr<DialogService>& current()
{
    // Created at first use. setDialogService swaps the pointer in place, so every later dialogs()
    // call reaches the new service.
    static std::unique_ptr<DialogService> service = std::make_unique<QtDialogService>();
    return service;
}

}  // namespace

QString messageCaption(MsgType) { return ApplicationTitle(); }

DialogService& dialogs() { return *current(); }

DialogService& systemDialogs()
{
    // A separate instance that setDialogService never replaces.
    static QtDialogService service;
    return service;
}

std::unique_ptr<DialogService> setDialogService(std::unique_ptr<DialogService> service)
{
    // A null argument becomes a new real service before the swap, so current() never holds null.
    // After the swap the argument holds the old service, which goes back to the caller.
    if (!service)
        service = std::make_unique<QtDialogService>();
    std::swap(current(), service);
    return service;
}

namespace {

// Every box holds the timers whose handler opened it (see TTimer). A program asked to close
// answers no box: one open at the request (its loop ended by it) or opened after it gives its
// cancel answer, and its caller goes on as after Cancel.
template <typename Answer, typename Show>
Answer boxAnswer(const Answer& cancelled, Show show)
{
    // Checked before and after the box. A close request made while the box was open overrides
    // whatever was answered. The timers stay held only while show runs.
    if (TApplication::closeRequested())
        return cancelled;
    BoxTimerHold hold;
    Answer answer = show();
    return TApplication::closeRequested() ? cancelled : answer;
}

}  // namespace

int MessageDlg(const QString& text, MsgType type, int buttons)
{
    return boxAnswer(int(mrCancel), [&] { return dialogs().messageDlg(text, type, buttons); });
}

void ShowMessage(const QString& text) { MessageDlg(text, MsgType::Custom, mbOK); }

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText)
{
    return boxAnswer(defaultText, [&] { return dialogs().inputBox(caption, prompt, defaultText); });
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value)
{
    // The service edits a copy. A cancelled answer, or one overridden by a close request, leaves
    // value unchanged even if the service wrote into it.
    QString entered = value;
    if (!boxAnswer(false, [&] { return dialogs().inputQuery(caption, prompt, entered); }))
        return false;
    value = entered;
    return true;
}

int MessageBox(const QString& text, const QString& caption, MsgType type, int buttons)
{
    return boxAnswer(int(mrCancel), [&] { return dialogs().messageBox(text, caption, type, buttons); });
}

}  // namespace platform
