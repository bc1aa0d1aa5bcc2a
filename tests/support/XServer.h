// A private X server (Xvfb) for a test or a benchmark: handed out only once a client has
// connected to it and found that the server answering is this one.
#pragma once
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

namespace qztest {

class XServer {
public:
    // Time start() allows for all its tries: generous, the machine may be busy.
    static constexpr int kStartMs = 60000;

    explicit XServer(QSize screen = QSize(1024, 768));
    ~XServer();  // ends the server
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts the server on a display number it picks, connects to it and checks that the
    // process listening there is the one started; starts another when one does not come up.
    // False, with why() saying so, when none did within the bound.
    bool start();
    // Ends the server (start() may be called again).
    void stop();

    QString display() const { return display_; }  // ":N"
    qint64 pid() const;
    QString why() const { return why_; }
    // The environment of a program that runs on this server (Qt on X, no Wayland).
    QProcessEnvironment environment() const;

    // For the helper's own test: another server program, a shorter bound.
    void setProgram(const QString& program) { program_ = program; }
    void setStartBound(int ms) { boundMs_ = ms; }

private:
    bool tryOnce(int ms, QString& why);

    QSize screen_;
    QString program_ = QStringLiteral("Xvfb");
    int boundMs_ = kStartMs;
    std::unique_ptr<QProcess> proc_;
    QString display_;
    QString why_;
};

// The process that listens at the other end of the connection to display; 0 when no client
// can connect there. Sets why when it fails.
qint64 serverAt(const QString& display, QString* why = nullptr);

}  // namespace qztest
