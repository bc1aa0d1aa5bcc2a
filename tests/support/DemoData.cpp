// Demo data for tests, written by the generator program of the build.
#include "DemoData.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace qztest {

// Yields the generator only when QZ_TEST_BIN is set and the file there is executable; checking bin
// first keeps an unset variable from probing "/tools/demodata/demodata" at the filesystem root.
QString demoDataProgram()
{
    const QString bin = qEnvironmentVariable("QZ_TEST_BIN");
    const QString program = bin + QStringLiteral("/tools/demodata/demodata");
    return !bin.isEmpty() && QFileInfo(program).isExecutable() ? program : QString();
}

bool writeDemoData(const QString& dir, const QStringList& prefixes, QString* error)
{
    const QString program = demoDataProgram();
    if (program.isEmpty()) {
        if (error)
            *error = QStringLiteral("the demodata program was not found (QZ_TEST_BIN)");
        return false;
    }
    // Each prefix becomes its own "--only" pair, so {"a", "b"} gives "--tree dir --only a --only
    // b"; with no prefixes only "--tree dir" is passed.
    QStringList args{QStringLiteral("--tree"), dir};
    for (const QString& p : prefixes)
        args << QStringLiteral("--only") << p;
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the generator run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    proc.setProcessEnvironment(env);
    proc.start(program, args);
    const int kMs = 60000;  // the whole tree takes a few seconds, under the sanitizers some more
    if (!proc.waitForFinished(kMs)) {
        if (error)
            *error = QStringLiteral("the demodata program did not finish within %1 ms").arg(kMs);
        return false;
    }
    // A crash or a nonzero exit both fail, and the generator's standard error becomes the error
    // text.
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(proc.readAllStandardError());
        return false;
    }
    return true;
}

}  // namespace qztest
