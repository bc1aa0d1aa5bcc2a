// Installing into a folder of one's own data: the four programs laid out where they find their
// data, and the suite brought up from there (the menu shows, Esc leaves).
#include "platform/Registry.h"  // before Xlib, whose None it uses as a name
#include "menu/helpers/XSession.h"
#include "support/Skip.h"
#include "support/TestEnv.h"

#include <QDirIterator>
#include <QSet>
#include <QTemporaryDir>

class InstallTest : public QObject {
    Q_OBJECT

private slots:
    void programsLaidOutInTheDataFolder()
    {
        const QString missing = xsession::missingForDovra({"Xvfb", "xdotool", "cmake"});
        if (!missing.isEmpty())
            QZ_CANNOT_RUN(qPrintable(missing));
        const QString build = qEnvironmentVariable("QZ_TEST_BIN");
        const QString demo = QFileInfo(qEnvironmentVariable("QZ_DEMO_ROOT")).absoluteFilePath();

        // The user's data: the control program's media at the root (here the demo's).
        QTemporaryDir data;
        const QDir root(data.path());
        for (const char* d : {"zvuky", "animace", "obrazky", "hudba"})
            QVERIFY(QFile::link(demo + "/" + d, root.filePath(d)));

        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start("cmake", {"--install", build, "--prefix", data.path()});
        QVERIFY(install.waitForFinished(60000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());

        const QStringList programs = {"dovra", "_kelvo/kelvo", "_tumbel/tumbel", "_vrenko/vrenko"};
        for (const QString& p : programs) {
            const QFileInfo fi(root.filePath(p));
            QVERIFY2(fi.isFile() && fi.isExecutable(), qPrintable(p));
        }
        // Nothing but the programs goes into the user's folder.
        QSet<QString> added;
        QDirIterator it(data.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = root.relativeFilePath(it.next());
            if (!QFileInfo(root.filePath(f.section('/', 0, 0))).isSymLink())
                added << f;
        }
        QCOMPARE(added, QSet<QString>(programs.begin(), programs.end()));

        // The suite runs from there: the menu comes up, Esc leaves it.
        {
            platform::TRegistry reg;
            QVERIFY(reg.OpenKey(QString::fromUtf8("Software\\Torq Team\\QZ4\\Nastaveni - obecne"), true));
            reg.WriteBool("SPUSTIT INTRO", false);
            reg.CloseKey();
        }
        xsession::XServer x;
        QVERIFY(x.start());
        QProcess dovra;
        dovra.setProcessEnvironment(x.environment());
        dovra.setProcessChannelMode(QProcess::ForwardedChannels);
        dovra.start(root.filePath("dovra"), {});
        QVERIFY(dovra.waitForStarted(10000));
        QZ_TRY_VERIFY_WITH_TIMEOUT(x.shown(QString::fromUtf8("QZ 4 - Hlavné menu")), 15000);
        const auto focused = [&x] {
            QString out;
            return x.xdotool({"getwindowfocus", "getwindowname"}, &out) ? out.trimmed() : QString();
        };
        QZ_TRY_COMPARE_WITH_TIMEOUT(focused(), QString::fromUtf8("QZ 4 - Hlavné menu"), 10000);
        QVERIFY(x.xdotool({"key", "Escape"}));
        QVERIFY(dovra.waitForFinished(15000));
        QCOMPARE(dovra.exitCode(), 0);
    }
};

QZ_TEST_MAIN(InstallTest)
#include "test_install.moc"
