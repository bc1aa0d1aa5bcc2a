// Dialog service for tests: records every box and answers from a script.
#include "DialogRecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

namespace qztest {

using namespace platform;

template <typename Show>
auto DialogRecorder::runReal(const DialogCall& c, Show show)
{
    QTimer look, answer;
    look.setSingleShot(true);
    answer.setSingleShot(true);
    // The test looks once the box is up and has the activation (or after a second).
    int looks = 0;
    // Polls every 5 ms until a modal widget is up and active, giving up after 200 tries (about a
    // second), then calls onCall once from inside the box's loop.
    QObject::connect(&look, &QTimer::timeout, [this, c, &look, &looks] {
        QWidget* box = QApplication::activeModalWidget();
        if ((!box || !box->isActiveWindow()) && ++looks < 200) {
            look.start(5);
            return;
        }
        if (onCall)
            onCall(c);
    });
    QObject::connect(&answer, &QTimer::timeout, [this, c] { answerBox(c); });
    // A zero timeout fires only once show() has entered the box's nested event loop, so the first
    // look happens with the box already created.
    look.start(0);
    // With a negative hold no answer is armed, and the box waits for the test's own key or click.
    if (holdMs_ >= 0)
        answer.start(holdMs_);
    // The local timers stay alive for the whole box because show() blocks in its modal loop until
    // the box closes.
    return show();
}

int DialogRecorder::messageDlg(const QString& text, MsgType type, int buttons)
{
    return messageBox(text, messageCaption(type), type, buttons);
}

int DialogRecorder::messageBox(const QString& text, const QString& caption, MsgType type, int buttons)
{
    DialogCall c;
    c.kind = DialogCall::Message;
    c.text = text;
    c.type = type;
    c.buttons = buttons;
    c.caption = caption;
    // A scripted answer wins; otherwise the default follows the buttons: none or OK gives OK, then
    // Yes, then the first present of No, Cancel, Abort, Retry, Ignore (mbNo|mbCancel gives mrNo).
    if (!messageAnswers.empty()) {
        c.result = messageAnswers.front();
        messageAnswers.pop_front();
    } else if (buttons == 0 || (buttons & mbOK)) {
        c.result = mrOk;
    } else if (buttons & mbYes) {
        c.result = mrYes;
    } else {
        static const std::pair<int, int> order[] = {{mbNo, mrNo},       {mbCancel, mrCancel}, {mbAbort, mrAbort},
                                                    {mbRetry, mrRetry}, {mbIgnore, mrIgnore}};
        for (const auto& [flag, result] : order)
            if (buttons & flag) {
                c.result = result;
                break;
            }
    }
    calls.append(c);
    if (modal_) {
        // An index rather than a reference keeps addressing this entry even if calls grows while
        // the nested loop runs.
        const qsizetype at = calls.size() - 1;
        const int r = runReal(c, [&] { return systemDialogs().messageBox(text, caption, type, buttons); });
        // The recorded result is replaced by what the real box returned.
        calls[at].result = r;
        return r;
    }
    if (onCall)
        onCall(c);
    return c.result;
}

void DialogRecorder::answerBox(const DialogCall& c)
{
    static const std::pair<int, QMessageBox::StandardButton> buttons[] = {
        {mrOk, QMessageBox::Ok},       {mrCancel, QMessageBox::Cancel}, {mrYes, QMessageBox::Yes},
        {mrNo, QMessageBox::No},       {mrAbort, QMessageBox::Abort},   {mrRetry, QMessageBox::Retry},
        {mrIgnore, QMessageBox::Ignore}};
    // Finds the visible box whose text matches the call and presses the button for the scripted
    // result; when the box lacks that button the search goes on and nothing is clicked.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(w); box && c.kind == DialogCall::Message && box->text() == c.text) {
            for (const auto& [result, button] : buttons)
                if (result == c.result && box->button(button)) {
                    box->button(button)->click();
                    return;
                }
        }
        // Input dialogs are matched by their label against the prompt; an accepted answer is typed
        // in before accepting, otherwise the dialog is rejected.
        if (auto* dlg = qobject_cast<QInputDialog*>(w); dlg && c.kind != DialogCall::Message && dlg->labelText() == c.text) {
            if (c.accepted) {
                dlg->setTextValue(c.answer);
                dlg->accept();
            } else {
                dlg->reject();
            }
            return;
        }
    }
}

DialogCall DialogRecorder::answerInputCall(DialogCall::Kind kind, const QString& caption, const QString& prompt,
                                           const QString& offered)
{
    DialogCall c;
    c.kind = kind;
    c.text = prompt;
    c.caption = caption;
    c.defaultText = offered;
    // The answer starts as the offered text, so a cancelled box (scripted nullopt or an empty
    // queue) returns what was offered.
    c.answer = offered;
    if (!inputAnswers.empty()) {
        if (inputAnswers.front()) {
            c.accepted = true;
            c.answer = *inputAnswers.front();
        }
        inputAnswers.pop_front();
    }
    calls.append(c);
    if (modal_) {
        const qsizetype at = calls.size() - 1;
        QString value = offered;
        const bool ok = runReal(c, [&] { return systemDialogs().inputQuery(caption, prompt, value); });
        calls[at].accepted = ok;
        // A cancelled real dialog records the offered text, not whatever was typed.
        calls[at].answer = ok ? value : offered;
        return calls[at];
    }
    if (onCall)
        onCall(c);
    return c;
}

QString DialogRecorder::inputBox(const QString& caption, const QString& prompt, const QString& defaultText)
{
    return answerInputCall(DialogCall::InputBox, caption, prompt, defaultText).answer;
}

bool DialogRecorder::inputQuery(const QString& caption, const QString& prompt, QString& value)
{
    const DialogCall c = answerInputCall(DialogCall::InputQuery, caption, prompt, value);
    // The caller's value is overwritten only on OK.
    if (c.accepted)
        value = c.answer;
    return c.accepted;
}

QStringList DialogRecorder::texts() const
{
    QStringList out;
    for (const DialogCall& c : calls)
        out << c.text;
    return out;
}

QStringList DialogRecorder::messageTexts() const
{
    QStringList out;
    for (const DialogCall& c : calls)
        if (c.kind == DialogCall::Message)
            out << c.text;
    return out;
}

int openMessageBoxes()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<QMessageBox*>(w) && w->isVisible();
    return n;
}

ScopedDialogRecorder::ScopedDialogRecorder()
{
    // The raw pointer is taken before ownership moves into the service; setDialogService hands
    // back the previous service, which the destructor reinstalls.
    auto r = std::make_unique<DialogRecorder>();
    recorder_ = r.get();
    previous_ = setDialogService(std::move(r));
}

ScopedDialogRecorder::~ScopedDialogRecorder() { setDialogService(std::move(previous_)); }

}  // namespace qztest
