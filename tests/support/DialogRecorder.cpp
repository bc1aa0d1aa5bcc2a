// Dialog service for tests: records every box and answers from a script.
#include "DialogRecorder.h"

namespace qztest {

using namespace platform;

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
    if (onCall)
        onCall(c);
    return c.result;
}

DialogCall DialogRecorder::answerInputCall(DialogCall::Kind kind, const QString& caption, const QString& prompt,
                                           const QString& offered)
{
    DialogCall c;
    c.kind = kind;
    c.text = prompt;
    c.caption = caption;
    c.defaultText = offered;
    c.answer = offered;
    if (!inputAnswers.empty()) {
        if (inputAnswers.front()) {
            c.accepted = true;
            c.answer = *inputAnswers.front();
        }
        inputAnswers.pop_front();
    }
    calls.append(c);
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

ScopedDialogRecorder::ScopedDialogRecorder()
{
    auto r = std::make_unique<DialogRecorder>();
    recorder_ = r.get();
    previous_ = setDialogService(std::move(r));
}

ScopedDialogRecorder::~ScopedDialogRecorder() { setDialogService(std::move(previous_)); }

}  // namespace qztest
