// A test binary that doubles as the child it starts: run with QZ_CHILD_REPORT set, it writes
// what it sees (folder, arguments, niceness, open descriptors, standard input) to that file,
// prints QZ_CHILD_STDOUT, sleeps QZ_CHILD_SLEEP ms and ends with QZ_CHILD_EXIT.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>
#include <string>
#include <unistd.h>

namespace childmode {

// Returns -1 when this process is not a child run, else the exit code to end with.
inline int runIfChild(int argc, char** argv)
{
    const char* report = std::getenv("QZ_CHILD_REPORT");
    if (!report || !*report)
        return -1;
    // Descriptors first, before anything opens one.
    std::string fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == own)
                continue;
            if (!fds.empty())
                fds += ',';
            fds += e->d_name;
        }
        closedir(d);
    }
    char cwd[4096] = {0};
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = 0;
    char in[4096] = {0};
    if (readlink("/proc/self/fd/0", in, sizeof in - 1) < 0)
        in[0] = 0;
    if (FILE* f = std::fopen(report, "w")) {
        std::fprintf(f, "cwd=%s\n", cwd);
        for (int i = 0; i < argc; ++i)
            std::fprintf(f, "arg=%s\n", argv[i]);
        std::fprintf(f, "fds=%s\n", fds.c_str());
        std::fprintf(f, "stdin=%s\n", in);
        std::fclose(f);
    }
    if (const char* out = std::getenv("QZ_CHILD_STDOUT")) {
        std::fputs(out, stdout);
        std::fflush(stdout);
    }
    if (const char* ms = std::getenv("QZ_CHILD_SLEEP"))
        usleep(useconds_t(std::atoi(ms)) * 1000);
    const char* code = std::getenv("QZ_CHILD_EXIT");
    std::_Exit(code ? std::atoi(code) : 0);
}

// What a child wrote.
struct Report {
    bool present = false;
    QString cwd;
    QStringList args;
    QStringList fds;
    QString stdinTarget;
};

inline Report readReport(const QString& file)
{
    Report r;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    r.present = true;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromLocal8Bit(raw);
        if (line.startsWith(QLatin1String("cwd=")))
            r.cwd = line.mid(4);
        else if (line.startsWith(QLatin1String("arg=")))
            r.args << line.mid(4);
        else if (line.startsWith(QLatin1String("fds=")))
            r.fds = line.mid(4).split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (line.startsWith(QLatin1String("stdin=")))
            r.stdinTarget = line.mid(6);
    }
    return r;
}

// Sets the child's variables for one start and clears them again.
class Env {
public:
    explicit Env(const QString& report, int exitCode = 0, int sleepMs = 0, const QByteArray& out = QByteArray())
    {
        qputenv("QZ_CHILD_REPORT", QFile::encodeName(report));
        qputenv("QZ_CHILD_EXIT", QByteArray::number(exitCode));
        qputenv("QZ_CHILD_SLEEP", QByteArray::number(sleepMs));
        if (!out.isEmpty())
            qputenv("QZ_CHILD_STDOUT", out);
    }
    ~Env()
    {
        qunsetenv("QZ_CHILD_REPORT");
        qunsetenv("QZ_CHILD_EXIT");
        qunsetenv("QZ_CHILD_SLEEP");
        qunsetenv("QZ_CHILD_STDOUT");
    }
};

// Main of a test executable that is also its own child.
#define QZ_TEST_MAIN_WITH_CHILD(TestObject)                    \
    namespace childmode_main {                                 \
    QZ_TEST_MAIN(TestObject)                                   \
    }                                                          \
    int main(int argc, char** argv)                            \
    {                                                          \
        const int code = childmode::runIfChild(argc, argv);    \
        if (code >= 0)                                         \
            return code;                                       \
        return childmode_main::main(argc, argv);               \
    }

}  // namespace childmode
