// The application object: an exception escaping an event handler is shown and the program goes on;
// a program's command line, display, end by signal and lost display are handled here for all four.
#pragma once
#include <QApplication>
#include <exception>
#include <functional>

namespace platform {

// What a program says of itself on --help and --version.
struct ProgramInfo {
    const char* name;       // the executable's name
    const char* summary;    // one line: what the program is
    const char* arguments;  // what words that are no options do; nullptr when they do nothing
};

class TApplication : public QApplication {
public:
    // The application of a test: none of the program's start-up below.
    TApplication(int& argc, char** argv);
    // The application of a program. Before any window exists: --help and --version print to
    // standard output and end the process (0); an unknown option prints the usage to standard
    // error and ends it (2); without an X display to connect to, one line says so and how to
    // run the suite without one, and the process ends (1). Then SIGTERM, SIGINT and SIGHUP
    // close the program as its main form closes (see Run), and a lost display ends it at once.
    TApplication(int& argc, char** argv, const ProgramInfo& program);
    ~TApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;

    // Application.Title: the window-group title the system shows.
    void setTitle(const QString& title);
    QString title() const { return title_; }

    // The program's event loop. A signal ends every modal loop (each modal form closes as if
    // cancelled, its close handlers run), every wait and box (a box gives its cancel answer)
    // and this loop; the main form then closes as it does when the child closes it, and Run
    // returns 0 for the program's normal end. A signal that
    // came before Run closes the main form at once. A second signal while closing ends the
    // process at once.
    int Run();
    // Whether a signal asked the program to end.
    static bool closeRequested();
    // Readable while a signal waits to be handled (-1 in a program that watches none): a wait
    // outside the event loop during the close (OnCloseRequest) can end early on a second signal.
    static int signalFd();

    // Set by the program: the first step of a close asked for by a signal, before any form closes.
    std::function<void()> OnCloseRequest;
    // Set by the program: what it writes when its display is lost (no window work may be done
    // there); the process then ends with status 1.
    std::function<void()> OnDisplayLost;

private:
    static int& prepareDisplay(int& argc);
    static int& prepareProgram(int& argc, char** argv, const ProgramInfo& program);
    void watchSignals();
    void watchDisplay();
    void requestClose(int signal);
    QString title_;
};

// Ends the program as a lost display does when its X connection is already gone; nothing
// otherwise (also in a program without a display). With askServer the server is asked for an
// answer first (a round trip): a server that is going away has then closed the connection,
// also when it has not come to this program's connection yet at the call.
void checkDisplayLost(bool askServer = false);

// The running executable's file name (the program's name in messages on standard error).
QString ProgramName();

// Message of the class library's exceptions: "what()" of a std::exception, shown in an
// error box captioned with the application's title.
void ShowException(const std::exception& e);
// Inside a catch block: shows the exception being handled as ShowException does (one that is
// no std::exception as "Unknown exception").
void ShowCurrentException();

// Application.Title, also when the application object is a plain QApplication (tests).
// Until set, the executable's name. Setting it also titles the main form's window (what a
// window manager shows for the program).
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

}  // namespace platform
