// Appexec: launcher component that starts a program in a folder, waits for it and captures its output.
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace platform {
class Process;
}

enum TPriorClass { pcHigh, pcIdle, pcNormal, pcRealtime };
enum TLangType { ltFrench, ltEnglish, ltItalian };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

class EAppExec : public std::runtime_error {
public:
    explicit EAppExec(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    QString Message() const { return message_; }

private:
    QString message_;
};
class EAppExecChDir : public EAppExec {
public:
    using EAppExec::EAppExec;
};
class EAppExecWinExec : public EAppExec {
public:
    using EAppExec::EAppExec;
};

// The program is started over an explicit argument vector, never through a shell:
// ExeName is split into words like a shell splits them (nothing is expanded) and each
// item of ExeParams is one further argument. The first word names the program: with a
// separator it is taken from the start folder unless absolute; a bare name from the start
// folder, then from the absolute entries of PATH. A name ending in ".exe" that does not
// exist is tried without it. The caller's current folder is never changed: the child is
// started in ExePath (when ChangeDir) or in the caller's current folder.
class TAppExec : public QObject {
    Q_OBJECT
public:
    explicit TAppExec(QObject* owner = nullptr);
    ~TAppExec() override;

    bool ChangeDir() const { return changeDir_; }
    void SetChangeDir(bool v) { changeDir_ = v; }
    QString ExeName() const { return exeName_; }
    void SetExeName(const QString& v) { exeName_ = v; }
    const QStringList& ExeParams() const { return exeParams_; }
    QStringList& ExeParams() { return exeParams_; }
    void SetExeParams(const QStringList& v) { exeParams_ = v; }
    QString ExePath() const { return exePath_; }
    void SetExePath(const QString& v);
    bool Hide() const { return hide_; }
    void SetHide(bool v) { hide_ = v; }
    TLangType LangType() const { return langType_; }
    void SetLangType(TLangType v);
    TPriorClass PriorityClass() const { return priorityClass_; }
    void SetPriorityClass(TPriorClass v) { priorityClass_ = v; }
    bool RedirectOutput() const { return redirectOutput_; }
    void SetRedirectOutput(bool v) { redirectOutput_ = v; }
    bool Wait() const { return wait_; }
    void SetWait(bool v) { wait_ = v; }
    std::int16_t WaitCursor() const { return waitCursor_; }
    void SetWaitCursor(std::int16_t v) { waitCursor_ = v; }
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState v);

    std::int32_t ErrorCode() const { return errorCode_; }
    std::int16_t ShowCommand() const { return showCommand_; }
    // The show value handed to the child's start (0 when Hide); X11 gives it no effect.
    std::int16_t ShowValue() const { return hide_ ? 0 : showCommand_; }
    const QStringList& Output() const { return output_; }
    // ExeName and the ExeParams items joined by blanks: for display only.
    QString CommandLine() const;
    // Name of the file the output is captured in, inside ExePath: the running program's file
    // name with the extension ".out".
    static QString OutputFileName();

    void Reset();
    // Starts the program; throws EAppExecChDir when the start folder cannot be used (nothing is
    // started) and EAppExecWinExec when the program cannot be started or its end cannot be read.
    // A wait broken off by the program's close (a signal) returns with the child still running
    // and ErrorCode 32, as a start without waiting.
    void Execute();
    // The text of ErrorCode in the current language. After a completed wait ErrorCode is the
    // child's exit code, which is no error: the text is then the "no error" one.
    QString ErrorText() const;

    static QString WithTrailingBackslash(const QString& path);

    // A start that fails is also told on standard error: the program tried, the folder and the
    // system's reason, followed by what this function (when set) adds for the start.
    static std::function<QString(const TAppExec&)> FailureNote;

private:
    void startFailed(std::int32_t code);
    void tellFailure(const QString& what, int err) const;
    void collectOutput();

    bool changeDir_ = true;
    QString exeName_;
    QStringList exeParams_;
    QString exePath_;
    bool hide_ = false;
    TLangType langType_ = ltEnglish;
    TPriorClass priorityClass_ = pcNormal;
    bool redirectOutput_ = false;
    bool wait_ = false;
    std::int16_t waitCursor_ = -19;  // crAppStart
    TWindowState windowState_ = wsNormal;
    std::int32_t errorCode_ = 32;
    bool errorIsExitCode_ = false;
    std::int16_t showCommand_ = 1;
    QStringList output_;
    QString outputFile_;
    std::unique_ptr<platform::Process> child_;
};
