// The application object: an exception escaping an event handler is shown and the program goes on;
// a program's command line, display, end by signal and lost display are handled here for all four.
#include "platform/Application.h"

#include "platform/Dialogs.h"
#include "platform/Form.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace platform {

namespace {
QString& titleStore()
{
    static QString title;
    return title;
}
bool titleSet = false;

TApplication* program_ = nullptr;  // the application of a program (not of a test)
std::atomic<bool> closeRequested_ {false};
int signalPipe[2] = {-1, -1};

void onSignal(int sig)
{
    const int saved = errno;  // the interrupted code may be about to read it
    const auto b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &b, 1);
    errno = saved;
}

void printUsage(std::FILE* to, const ProgramInfo& program)
{
    std::fprintf(to, "Usage: %s [--help] [--version]%s\n", program.name, program.arguments ? " [WORD...]" : "");
    std::fprintf(to, "%s\n", program.summary);
    if (program.arguments)
        std::fprintf(to, "%s\n", program.arguments);
    std::fprintf(to,
                 "Its data lie in the folders beside it. The suite keeps its settings in\n"
                 "$XDG_CONFIG_HOME/qz4/registry.reg (~/.config/qz4/registry.reg by default).\n"
                 "It needs an X display; without one, scripts/run.sh of the source folder runs\n"
                 "the suite under Xvfb. SIGTERM, SIGINT or SIGHUP ends it as closing it does.\n");
}

// Options come before any window: --help and --version answer, any other option is refused.
// Words that are no options are left to the program.
void handleOptions(int argc, char** argv, const ProgramInfo& program)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0)
            return;
        if (a[0] != '-' || a[1] == '\0')
            continue;
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            printUsage(stdout, program);
            std::exit(0);
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("%s (QZ4 for Linux) 1.0\n", program.name);
            std::exit(0);
        }
        std::fprintf(stderr, "%s: unknown option %s\n", program.name, a);
        printUsage(stderr, program);
        std::exit(2);
    }
}

// The X display the program is to run on must answer before the toolkit is asked for it
// (it aborts when there is none).
void requireDisplay(const ProgramInfo& program)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return;
    const QByteArray display = qgetenv("DISPLAY");
    QByteArray why;
    if (display.isEmpty()) {
        if (platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return;  // the toolkit chooses
        why = "DISPLAY is not set";
    } else {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        xcb_disconnect(c);
        why = "DISPLAY=" + display + " cannot be opened";
    }
    std::fprintf(stderr,
                 "%s: no X display was found (%s); to run the suite without a display, start it with "
                 "scripts/run.sh of its source folder, which runs it under Xvfb\n",
                 program.name, why.constData());
    std::exit(1);
}

// The display is gone: nothing can be drawn or closed any more. What the program can write
// without one is written, and the process ends before any static object is destroyed (the
// threads of the audio service and the toolkit still run).
[[noreturn]] void displayLost()
{
    static std::atomic<bool> once {false};
    if (!once.exchange(true)) {
        std::fprintf(stderr, "%s: the X display was lost; ending\n", ProgramName().toLocal8Bit().constData());
        if (program_ && program_->OnDisplayLost) {
            try {
                program_->OnDisplayLost();
            } catch (...) {
            }
        }
    }
    std::fflush(nullptr);
    ::_exit(1);
}

int onXIOError(Display*) { displayLost(); }

xcb_connection_t* connection_ = nullptr;  // the toolkit's X connection, once the program runs on X
std::atomic<bool> running_ {false};       // inside the program's event loop

bool displayBroken() { return connection_ && xcb_connection_has_error(connection_); }

// The server has closed the connection (also with events still unread before its end), or the
// toolkit saw it break.
bool connectionLost()
{
    if (!connection_)
        return false;
    pollfd p {xcb_get_file_descriptor(connection_), POLLRDHUP, 0};
    return (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) || displayBroken();
}

void exitWhileRunning()
{
    if (running_ && displayBroken())
        displayLost();
}
}  // namespace

void checkDisplayLost(bool askServer)
{
    if (askServer && connection_ && !displayBroken()) {
        // An answer comes only from a server that still serves; a server on its way out closes
        // this connection instead.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    if (connectionLost())
        displayLost();
}

QString ProgramName()
{
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QString::fromLocal8Bit(program_invocation_short_name);
}

QString ApplicationTitle()
{
    if (titleSet)
        return titleStore();
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return QString();
}

void SetApplicationTitle(const QString& title)
{
    titleStore() = title;
    titleSet = true;
    // X11 has no application window of its own: the main form's window carries the title.
    if (TForm* main = TForm::mainForm())
        main->setWindowTitle(title);
}

int& TApplication::prepareDisplay(int& argc)
{
    // The forms are drawn in device pixels at 640 by 480, placed at absolute positions and
    // the desktop lock speaks X11: no high-DPI scaling, 96 dots per inch for the fonts, and
    // the X11 platform where an X display exists. Variables set by the caller win.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (qEnvironmentVariableIsEmpty("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Through shared memory the toolkit waits for a round trip to the X server before it paints
    // over what it sent last, so that every frame of an animation wakes the program twice more
    // (the X queue's thread with the answer, then the painting thread). Pictures go through the
    // connection instead (see watchDisplay).
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    return argc;
}

int& TApplication::prepareProgram(int& argc, char** argv, const ProgramInfo& program)
{
    handleOptions(argc, argv, program);
    prepareDisplay(argc);
    requireDisplay(program);
    return argc;
}

TApplication::TApplication(int& argc, char** argv) : QApplication(prepareDisplay(argc), argv)
{
    title_ = ApplicationTitle();
}

TApplication::TApplication(int& argc, char** argv, const ProgramInfo& program)
    : QApplication(prepareProgram(argc, argv, program), argv)
{
    title_ = ApplicationTitle();
    program_ = this;
    watchSignals();
    watchDisplay();
}

TApplication::~TApplication()
{
    if (program_ == this)
        program_ = nullptr;
}

void TApplication::watchSignals()
{
    // A dead X connection must fail a write, not end the process by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char b = 0;
        while (::read(signalPipe[0], &b, 1) == 1)
            requestClose(b);
    });
}

void TApplication::requestClose(int signal)
{
    if (closeRequested_.exchange(true)) {
        std::fflush(nullptr);
        std::_Exit(128 + signal);
    }
    // The signal may come inside any nested loop (a modal form, a box, a wait): every modal
    // form is cancelled (its close handlers run as its loop ends) and every loop ends; the
    // handlers after them run on, and the main form closes in Run.
    if (OnCloseRequest)
        OnCloseRequest();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TForm*>(w); form && form->isModal())
            form->setModalResult(mrCancel);
    QCoreApplication::exit(0);  // at once (quit would ask the windows first, and they refuse)
}

bool TApplication::closeRequested() { return closeRequested_; }

int TApplication::signalFd() { return signalPipe[0]; }

int TApplication::Run()
{
    // Registered after the start-up: it runs before the destructors of what the start-up made.
    static const bool registered = std::atexit(exitWhileRunning) == 0;
    Q_UNUSED(registered);
    running_ = true;
    int rc = closeRequested_ ? 0 : exec();
    running_ = false;
    if (closeRequested_) {
        if (TForm* main = TForm::mainForm(); main && main->isVisible())
            main->Close();
        rc = 0;
    }
    return rc;
}

void TApplication::watchDisplay()
{
    auto* x11 = nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    // When the X server goes, the toolkit ends the process by exit(), which runs the static
    // destructors while other threads still use them, and which writes nothing. The lost
    // connection is seen here first: its socket is watched by the event loop, which handles
    // it before the toolkit looks at the connection; Xlib connections report it through
    // their I/O error handler; and an exit() from inside the event loop with the connection
    // broken still ends here.
    connection_ = x11->connection();
    XSetIOErrorHandler(onXIOError);
    const int fd = xcb_get_file_descriptor(connection_);
    // Room for a few frames of an animation in the socket, so that sending a frame does not
    // wait for the server to take the one before (as far as the system allows).
    const int sendBuffer = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [] {
        if (connectionLost())
            displayLost();
    });
    connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this,
        [] {
            if (displayBroken())
                displayLost();
        },
        Qt::DirectConnection);
}

void TApplication::setTitle(const QString& title)
{
    title_ = title;
    SetApplicationTitle(title);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
    }
    return false;
}

void ShowCurrentException()
{
    try {
        throw;
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(std::runtime_error("Unknown exception"));
    }
}

void ShowException(const std::exception& e)
{
    QString text = QString::fromUtf8(e.what()).trimmed();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    MessageBox(text, ApplicationTitle(), MsgType::Error, mbOK);
}

}  // namespace platform
