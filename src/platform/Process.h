// Process start over posix_spawn (explicit argument vector, never a shell), exit status and wait.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace platform {

enum class Priority { Idle, Normal, High, Realtime };

struct SpawnOptions {
    QString program;         // file to run: absolute, or relative to workingDir (or to the current folder)
    QString argv0;           // argv[0] handed to the child; empty means program
    QStringList arguments;   // argv[1..], each item one argument
    QString workingDir;      // folder the child starts in; empty keeps the current one
    Priority priority = Priority::Normal;
    QString stdoutFile;      // when set, the child's standard output goes to this file (truncated)
    QString stderrFile;      // when set, the child's standard error goes to this file (truncated)
};

// Why a start failed.
enum class StartStage { None, WorkingDir, Spawn };

// One child process. Standard input is /dev/null; descriptors above 2 are not inherited;
// the signal mask and dispositions are reset; the child leads a process group of its own
// (what it starts in turn can be ended with it). The parent's current folder is never changed.
// The child is reaped as soon as it ends while an event loop runs (pidfd watched by a
// QSocketNotifier); a Process destroyed while its child runs hands the child over to a reaper,
// so no zombie is left either way.
class Process {
public:
    Process();
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts the child. False on failure, with stage() and error() (an errno value) set.
    bool start(const SpawnOptions& options);
    StartStage stage() const { return stage_; }
    int error() const { return error_; }
    pid_t pid() const { return pid_; }

    // Reaps without blocking; true while the child has not ended.
    bool isRunning();
    // Handles events (timers, input, painting) until the child has ended, blocking on the
    // event queue in between (no spinning). timeoutMs < 0 waits without bound.
    // True when the child has ended (also when it had ended before the call).
    bool waitForFinished(int timeoutMs = -1);
    bool finished() const { return finished_; }
    // Exit status once finished: the exit code, or 128 + signal for a child ended by a signal.
    int exitCode() const { return exitCode_; }
    bool crashed() const { return signaled_; }
    // errno when the status could not be read (the child was reaped elsewhere); 0 otherwise.
    int waitError() const { return waitError_; }

    // Called once, from the event loop (or from isRunning / waitForFinished), when the child ended.
    std::function<void()> onFinished;

private:
    void reapIfEnded(bool block);
    void watch();
    void unwatch();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* pollTimer_ = nullptr;
    bool finished_ = false;
    bool signaled_ = false;
    int exitCode_ = 0;
    int waitError_ = 0;
    StartStage stage_ = StartStage::None;
    int error_ = 0;
};

// Makes this program the reaper of what its children leave behind: a process whose parent
// ends is handed to this program instead of to init (it stays a descendant, so endChildren
// finds it wherever it moved), and is reaped here as soon as it ends (with an event loop; at
// the latest at the next endChildren). For a program that starts its children only through
// Process: any other child of it that ends would be reaped here too.
void adoptOrphans();

// Ends every child started here that has not ended yet and everything it started: its process
// group, and every process that descends from this program through processes started no
// earlier than the oldest of these children (so also what a child started in a session of its
// own and then left, once adoptOrphans handed it back here); a child that has ended but is not
// reaped yet counts as one of them. What a child that ended by itself (and was reaped) left
// running (and what that starts) is left alone. Each process is asked once to end (SIGTERM: a
// child with its process group) and given graceMs to end by itself (a program writes what it
// writes at its end); SIGKILL then ends whatever is left. When stopFd (>= 0) becomes readable,
// the grace time ends at once (nothing is read from it). What ends is reaped before it returns.
// False when stopFd cut the grace time short. For a program that is about to end (the Process
// objects then see the status as lost).
bool endChildren(int graceMs, int stopFd = -1);

// The processes that descend from this program (its children, theirs, and the orphans that
// adoptOrphans handed back), as /proc shows them at the time of the call.
std::vector<pid_t> descendants();

// Splits a command line into words the way a shell splits words, without expanding anything:
// blanks separate words; '...' keeps its text literally; "..." keeps its text, where a backslash
// before " or another backslash escapes it; outside quotes a backslash before a blank, quote or backslash escapes it and
// any other backslash is kept (so C:\Games\x stays one word). An unterminated quote runs to the end.
QStringList splitCommandLine(const QString& commandLine);

// Finds the file to run for a program token:
//  - with a separator ('/' or '\'): absolute as given, else relative to baseDir;
//  - a bare name: baseDir first, then the absolute entries of PATH (never empty or "." entries).
// A name ending in ".exe" (any case) that does not exist is tried without the extension.
// Returns the path found, or an empty string (notFoundPath then tells where it was looked for first).
QString resolveExecutable(const QString& program, const QString& baseDir, QString* notFoundPath = nullptr);

// Maps an errno of a failed start onto the launcher's error table (codes 2, 3, 5, 8, 11, 14, 20);
// program is the path that was tried (to tell a missing file from a missing folder or interpreter).
// An errno that the table has no row for gives -errno, which the launcher reports as unknown.
int launcherErrorCode(int err, const QString& program);

}  // namespace platform
