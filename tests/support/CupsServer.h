// A private CUPS print server for tests: its own configuration folder, socket, spool and logs,
// and queues that write what they print into files. start() points this process's CUPS clients
// (libcups, the lp tools) at it through CUPS_SERVER, so no printer of the machine is reached.
#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace qztest {

class CupsServer {
public:
    CupsServer();
    ~CupsServer();  // ends the server
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // Starts cupsd in the foreground and waits until it takes connections. False, with why(),
    // when it cannot run here (no cupsd, or it ends or does not answer).
    bool start();
    // Ends the server; its queues stay configured, and start() runs it again.
    void stop();
    bool isRunning() const;
    QString why() const { return why_; }
    QString socketPath() const;

    // A queue that writes each job into outputFile(name), as a printer that takes PDF gets it:
    // the job's pages fitted to A4 paper (portrait, a landscape page turned onto it).
    bool addPdfQueue(const QString& name);
    QString outputFile(const QString& name) const;

    // One of the CUPS programs (lpadmin, cupsreject, cupsdisable, lpstat ...) against this
    // server; false with why() when it fails. Its standard output is kept in output().
    bool run(const QString& program, const QStringList& args);
    QString output() const { return output_; }

    // Jobs of the queue that CUPS no longer works on (printed, aborted or cancelled); -1 when
    // the server cannot say.
    int finishedJobs(const QString& queue);
    // Waits (bounded) until the queue has `count` finished jobs and none waiting.
    bool waitForFinishedJobs(const QString& queue, int count, int ms = 20000);

    // The end of the server's error log, for failure messages.
    QString logTail() const;

private:
    bool writeConfiguration();

    QTemporaryDir dir_;
    QProcess cupsd_;
    QString why_, output_;
    bool configured_ = false;
};

}  // namespace qztest
