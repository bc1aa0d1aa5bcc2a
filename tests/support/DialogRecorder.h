// Dialog service for tests: records every box and answers from a script.
#pragma once
#include "platform/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace qztest {

struct DialogCall {
    enum Kind { Message, InputBox, InputQuery } kind = Message;
    QString text;     // message text, or the input prompt
    platform::MsgType type = platform::MsgType::Custom;
    int buttons = 0;  // mb* flags of a message
    QString caption;  // the box's caption
    QString defaultText;  // input boxes: the text offered
    int result = 0;       // message: the modal result answered
    QString answer;       // input boxes: the text returned
    bool accepted = false;  // input boxes: OK rather than Cancel
};

// Install it with ScopedDialogRecorder (or platform::setDialogService) before the code
// under test runs. Messages are answered from the queued results, input boxes from the
// queued texts (std::nullopt = Cancel). When a queue is empty, a message gets OK
// (or Yes, or the first of its buttons) and an input box is cancelled.
class DialogRecorder : public platform::DialogService {
public:
    int messageDlg(const QString& text, platform::MsgType type, int buttons) override;
    int messageBox(const QString& text, const QString& caption, platform::MsgType type, int buttons) override;
    QString inputBox(const QString& caption, const QString& prompt, const QString& defaultText) override;
    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override;

    void answerMessage(int modalResult) { messageAnswers.push_back(modalResult); }
    void answerInput(std::optional<QString> text) { inputAnswers.push_back(std::move(text)); }

    QList<DialogCall> calls;
    // Called during each box, after it was recorded and before it returns (a box is modal:
    // a test can look at the program's state here).
    std::function<void(const DialogCall&)> onCall;

    // Boxes run a real nested modal loop: the real box is shown (it takes the mouse from the
    // control that held it and the activation), timers tick under it, and after holdMs of its
    // loop the recorder answers it from the script with its own button. With holdMs < 0 the box
    // stays until the test answers it (a key or a click at its button). onCall then runs inside
    // the box's loop, while the box is up. The call records the answer the box gave.
    void runModal(int holdMs = 0)
    {
        modal_ = true;
        holdMs_ = holdMs;
    }

    QStringList texts() const;        // the texts (or prompts) of all calls, in order
    QStringList messageTexts() const; // the texts of message boxes only
    void clear() { calls.clear(); }

private:
    // Records an input box offering offered and answers it from the script.
    DialogCall answerInputCall(DialogCall::Kind kind, const QString& caption, const QString& prompt,
                               const QString& offered);
    // Shows the real box through show() with the answer armed; returns show()'s result.
    template <typename Show>
    auto runReal(const DialogCall& c, Show show);
    void answerBox(const DialogCall& c);
    bool modal_ = false;
    int holdMs_ = 0;
    std::deque<int> messageAnswers;
    std::deque<std::optional<QString>> inputAnswers;
};

// The message boxes on screen now (boxes stacked on one another each count).
int openMessageBoxes();

// Installs a recorder for its lifetime and restores the previous service afterwards.
class ScopedDialogRecorder {
public:
    ScopedDialogRecorder();
    ~ScopedDialogRecorder();
    ScopedDialogRecorder(const ScopedDialogRecorder&) = delete;
    ScopedDialogRecorder& operator=(const ScopedDialogRecorder&) = delete;
    DialogRecorder* operator->() const { return recorder_; }
    DialogRecorder& operator*() const { return *recorder_; }
    DialogRecorder* get() const { return recorder_; }

private:
    DialogRecorder* recorder_;
    std::unique_ptr<platform::DialogService> previous_;
};

}  // namespace qztest
