// A private CUPS print server for tests.
#include "CupsServer.h"

#include "Waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qztest {

namespace {

// A printer that takes PDF on A4 paper: CUPS fits each page to the paper (turning a landscape
// page onto it) and hands the PDF on as it is.
const char* const kPdfPrinterPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "QZPDF.PPD"
*Manufacturer: "QZ"
*Product: "(QZ PDF)"
*ModelName: "QZ PDF"
*ShortNickName: "QZ PDF"
*NickName: "QZ PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 18 577 824"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)ppd";

// True only when the file opened and every byte was written; an existing file is truncated first.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Whether something takes connections on the unix socket.
bool answers(const QString& path)
{
    // The name must leave room for the terminating zero in sun_path, so a name exactly as long as
    // the field is refused. The zeroed address supplies that zero.
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    if (size_t(name.size()) >= sizeof addr.sun_path)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    // SOCK_CLOEXEC keeps this descriptor out of child processes such as cupsd. The probe only
    // connects and closes; true means something accepted the connection.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

CupsServer::CupsServer()
{
    // Merged channels let start read cupsd's stdout and stderr together when reporting a failure.
    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
}

CupsServer::~CupsServer()
{
    stop();
}

QString CupsServer::socketPath() const
{
    return dir_.filePath(QStringLiteral("cups.sock"));
}

QString CupsServer::outputFile(const QString& name) const
{
    return dir_.filePath(QStringLiteral("out/") + name + QStringLiteral(".pdf"));
}

// Creates the server's folders under the temporary folder. cups-files.conf points every root,
// directory and log there and allows file: devices, which addPdfQueue uses. cupsd.conf listens
// only on the private socket, with browsing and the web interface off. Failures are reported
// through why_.
bool CupsServer::writeConfiguration()
{
    if (!dir_.isValid()) {
        why_ = QStringLiteral("no temporary folder");
        return false;
    }
    // The filters run as the server's own user: they must reach the spool through this folder.
    ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    const QDir d(dir_.path());
    for (const char* sub : {"conf", "spool", "spool/tmp", "cache", "state", "log", "out"})
        d.mkpath(QLatin1String(sub));
    const QByteArray root = QFile::encodeName(dir_.path());
    const QByteArray files = "ServerRoot " + root + "/conf\n"
                             "RequestRoot " + root + "/spool\n"
                             "TempDir " + root + "/spool/tmp\n"
                             "CacheDir " + root + "/cache\n"
                             "StateDir " + root + "/state\n"
                             "AccessLog " + root + "/log/access_log\n"
                             "ErrorLog " + root + "/log/error_log\n"
                             "PageLog " + root + "/log/page_log\n"
                             "FileDevice Yes\n";
    const QByteArray server = "Listen " + QFile::encodeName(socketPath()) + "\n"
                              "Browsing No\n"
                              "BrowseLocalProtocols none\n"
                              "WebInterface No\n"
                              "LogLevel info\n"
                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    if (!writeText(d.filePath(QStringLiteral("cups-files.conf")), files)
        || !writeText(d.filePath(QStringLiteral("cupsd.conf")), server)
        || !writeText(d.filePath(QStringLiteral("pdf-printer.ppd")), kPdfPrinterPpd)) {
        why_ = QStringLiteral("cannot write the server's configuration");
        return false;
    }
    return true;
}

// Does nothing when cupsd already runs. The configuration is written once, since configured_ stays
// true after the first success. cupsd is looked for in /usr/sbin and /sbin.
bool CupsServer::start()
{
    if (isRunning())
        return true;
    if (!configured_ && !(configured_ = writeConfiguration()))
        return false;
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"),
                                                                                   QStringLiteral("/sbin")});
    if (cupsd.isEmpty()) {
        why_ = QStringLiteral("cupsd is not installed");
        return false;
    }
    // Setting CUPS_SERVER in this process points the client calls made here at the private server.
    qputenv("CUPS_SERVER", QFile::encodeName(socketPath()));
    QFile::remove(socketPath());
    // -f keeps cupsd in the foreground, so this QProcess tracks the server itself; -c and -s name
    // the two configuration files.
    cupsd_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), dir_.filePath(QStringLiteral("cupsd.conf")),
                         QStringLiteral("-s"), dir_.filePath(QStringLiteral("cups-files.conf"))});
    if (!cupsd_.waitForStarted(5000)) {
        why_ = QStringLiteral("cupsd does not start: ") + cupsd_.errorString();
        return false;
    }
    // Polls until the socket answers or cupsd exits; an exit counts as failure. why_ then carries
    // cupsd's output and the end of its error log.
    if (!waitFor([this] { return !isRunning() || answers(socketPath()); }, 20000,
                 [] { return QStringLiteral("cupsd to take connections"); })
        || !isRunning()) {
        why_ = QStringLiteral("cupsd does not answer: ") + QString::fromLocal8Bit(cupsd_.readAll()) + logTail();
        stop();
        return false;
    }
    return true;
}

// Asks the server to end, waits 10 s, and kills it only if it is still running.
void CupsServer::stop()
{
    if (cupsd_.state() == QProcess::NotRunning)
        return;
    cupsd_.terminate();
    if (!cupsd_.waitForFinished(10000)) {
        cupsd_.kill();
        cupsd_.waitForFinished(5000);
    }
}

bool CupsServer::isRunning() const
{
    return cupsd_.state() == QProcess::Running;
}

// Runs a CUPS client against the private server with a 20 s limit. Standard output goes to output_
// even on failure. On failure why_ reads "program args: stderr".
bool CupsServer::run(const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), socketPath());
    p.setProcessEnvironment(env);
    p.start(program, args);
    const bool ended = p.waitForFinished(20000);
    output_ = QString::fromLocal8Bit(p.readAllStandardOutput());
    if (ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    why_ = QStringLiteral("%1 %2: %3").arg(program, args.join(QLatin1Char(' ')),
                                          QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    return false;
}

// -E enables the queue and lets it accept jobs; each job is written to out/<name>.pdf through the
// PDF printer's PPD.
bool CupsServer::addPdfQueue(const QString& name)
{
    return run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                                          QStringLiteral("file:") + outputFile(name), QStringLiteral("-P"),
                                          dir_.filePath(QStringLiteral("pdf-printer.ppd"))});
}

// lpstat prints one line per completed job, so three lines give 3; a failed run gives -1.
int CupsServer::finishedJobs(const QString& queue)
{
    if (!run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), queue}))
        return -1;
    return int(output_.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

// Succeeds once the completed count equals count and lpstat -o lists no job still pending on the
// queue.
bool CupsServer::waitForFinishedJobs(const QString& queue, int count, int ms)
{
    // Asked at most every 50 ms: each question is a program run.
    QElapsedTimer asked;
    return waitFor(
        [&] {
            if (asked.isValid() && asked.elapsed() < 50)
                return false;
            asked.start();
            return finishedJobs(queue) == count && run(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue})
                   && output_.trimmed().isEmpty();
        },
        ms, [&] { return QStringLiteral("%1 finished jobs on %2").arg(count).arg(queue); });
}

// The last 2000 bytes of the error log, or an empty string when the log cannot be opened.
QString CupsServer::logTail() const
{
    QFile log(dir_.filePath(QStringLiteral("log/error_log")));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray all = log.readAll();
    return QString::fromLocal8Bit(all.right(2000));
}

}  // namespace qztest
