// Control loop: intro on and off, menu passes, a part started from its folder or its override,
// the launch error, a menu that cannot be made.
#include "menu/environment/PartTable.h"
#include "menu/control/Rizeni32.h"
#include "menu/environment/Techni32.h"
#include "menu/main_menu/hldovra.h"
#include "menu/helpers/ChildMode.h"
#include "platform/Application.h"
#include "platform/Audio.h"
#include "platform/Timer.h"
#include "shared/Technic2.h"
#include "support/DialogRecorder.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <stdexcept>

namespace {

QString self() { return QCoreApplication::applicationFilePath(); }

// A menu that makes the next choice of the script as soon as it shows.
class ScriptMenu : public platform::TForm {
public:
    explicit ScriptMenu(int choice) : choice_(choice) {}
    void FormShow() override
    {
        QTimer::singleShot(20, this, [this] {
            if (choice_ > 0)
                hldovra::MenuChoice = std::uint8_t(choice_);
            Close();
        });
    }

private:
    int choice_;
};

// A data folder with _kelvo/kelvo (this test binary, which then acts as the part) and _lisnar
// without its program; with allParts, every part folder holds its program.
struct Tree {
    QTemporaryDir root;
    QString report;
    explicit Tree(bool allParts = false)
    {
        QDir(root.path()).mkpath("_kelvo");
        QDir(root.path()).mkpath("_lisnar");
        QFile::link(self(), root.filePath("_kelvo/kelvo"));
        for (int n = 1; allParts && n <= 7; ++n) {
            const QString name = QString::fromUtf8(dovra::Part(n)->name);
            QDir(root.path()).mkpath("_" + name);
            QFile::link(self(), root.filePath("_" + name + "/" + name));
        }
        report = root.filePath("report");
        DataPath = root.path();
    }
};

struct Run {
    QList<int> script;
    int menusMade = 0;
    int introsMade = 0;
    bool ended = false;
    qint64 firstMenuAt = -1;
    QElapsedTimer clock;

    void attach(TFORMRizeni& f)
    {
        clock.start();
        f.MenuFactory = [this]() -> platform::TForm* {
            if (firstMenuAt < 0)
                firstMenuAt = clock.elapsed();
            const int c = menusMade < script.size() ? script[menusMade] : 0;
            ++menusMade;
            return new ScriptMenu(c);
        };
        f.IntroFactory = [this]() -> platform::TForm* {
            ++introsMade;
            return new ScriptMenu(0);
        };
        f.OnProgramEnd = [this] { ended = true; };
        f.Show();
    }
};

}  // namespace

class RizeniTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        techni32::ShowIntro = false;
        for (QString& o : techni32::LaunchOverride)
            o.clear();
        hldovra::MenuChoice = 0;
        SoundAvailable = false;
        platform::SetApplicationTitle(QString::fromUtf8(dovra::ControlTitle));
    }

    void introOnAndOff_data()
    {
        QTest::addColumn<bool>("intro");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void introOnAndOff()
    {
        QFETCH(bool, intro);
        Tree tree;
        techni32::ShowIntro = intro;
        Run run;
        TFORMRizeni f;
        QCOMPARE(f.windowTitle(), QString::fromUtf8("QZ 4 - riadiaci program"));
        // The intro and the first menu come from the control timer's first tick, one after the
        // other, without waiting for a further tick or anything else.
        int ticks = 0;
        bool inTick = false;
        const auto tick = f.Hlavni_Timer->OnTimer;
        f.Hlavni_Timer->OnTimer = [&] {
            ++ticks;
            inTick = true;
            tick();
            inTick = false;
        };
        QStringList made;
        run.attach(f);
        const auto menu = f.MenuFactory;
        const auto introForm = f.IntroFactory;
        f.MenuFactory = [&] {
            made << QString("menu in tick %1").arg(inTick ? ticks : 0);
            return menu();
        };
        f.IntroFactory = [&] {
            made << QString("intro in tick %1").arg(inTick ? ticks : 0);
            return introForm();
        };
        QZ_TRY_VERIFY_WITH_TIMEOUT(run.ended, 5000);
        QCOMPARE(run.introsMade, intro ? 1 : 0);
        QCOMPARE(run.menusMade, 1);
        QCOMPARE(made, intro ? QStringList({"intro in tick 1", "menu in tick 1"}) : QStringList({"menu in tick 1"}));
        QCOMPARE(f.Hlavni_Timer->interval(), 500);
        QVERIFY2(run.firstMenuAt >= 450, qPrintable(QString::number(run.firstMenuAt)));  // not before the tick
        QVERIFY(f.isHidden());
        QCOMPARE(platform::ApplicationTitle(), QString::fromUtf8("QZ 4 - riadiaci program"));
    }

    // Part 5 starts in its folder while the loop waits; the title tells what it waits for,
    // the sound device is free meanwhile; then the menu comes back.
    void partFromItsFolder()
    {
        Tree tree;
        // The child's variables are set before the sound device's threads run, and the device is
        // closed again before they are cleared: the environment is not changed beside a thread
        // that reads it.
        childmode::Env env(tree.report, 0, 400);
        struct Sound {
            bool was = SoundAvailable;
            ~Sound()
            {
                platform::audio::close();
                SoundAvailable = was;
            }
        } sound;
        SoundAvailable = platform::audio::open();
        QVERIFY(SoundAvailable);  // the dummy driver
        Run run;
        run.script = {5, 0};
        QStringList titles;
        bool audioDuringPart = false;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            if (QFile::exists(tree.report) && platform::ApplicationTitle() == dovra::WaitTitle(5)) {
                titles << platform::ApplicationTitle();
                audioDuringPart = audioDuringPart || platform::audio::available();
            }
        });
        probe.start(20);
        TFORMRizeni f;
        run.attach(f);
        QZ_TRY_VERIFY_WITH_TIMEOUT(run.ended, 10000);
        const childmode::Report r = childmode::readReport(tree.report);
        QVERIFY(r.present);
        QCOMPARE(QDir(r.cwd).canonicalPath(), QDir(tree.root.filePath("_kelvo")).canonicalPath());
        QCOMPARE(r.args, QStringList({"kelvo"}));
        QCOMPARE(run.menusMade, 2);
        QVERIFY(titles.contains(dovra::WaitTitle(5)));
        QCOMPARE(platform::ApplicationTitle(), QString::fromUtf8("QZ 4 - riadiaci "));
        QVERIFY(!audioDuringPart);
        QVERIFY(platform::audio::available());
    }

    // Every part of the menu starts from its own folder under its own name while the control
    // form's window carries the wait title, and the menu comes back afterwards.
    void everyPartStarts_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("genitive");
        QTest::newRow("1") << 1 << "_lisnar" << QString::fromUtf8("Líšky Líšnar");
        QTest::newRow("2") << 2 << "_tumbel" << QString::fromUtf8("Básničiek s tatinkom");
        QTest::newRow("3") << 3 << "_ombuk" << QString::fromUtf8("Škriatka Ombuka");
        QTest::newRow("4") << 4 << "_teska" << QString::fromUtf8("Teskiných rozprávok");
        QTest::newRow("5") << 5 << "_kelvo" << QString::fromUtf8("Hier s Kelvom");
        QTest::newRow("6") << 6 << "_marvi" << QString::fromUtf8("Farieb Marvi");
        QTest::newRow("7") << 7 << "_grell" << QString::fromUtf8("Pesničiek Grell");
    }
    void everyPartStarts()
    {
        QFETCH(int, n);
        QFETCH(QString, folder);
        QFETCH(QString, genitive);
        Tree tree(true);
        qztest::ScopedDialogRecorder dialogs;
        childmode::Env env(tree.report, 0, 300);
        Run run;
        run.script = {n, 0};
        TFORMRizeni f;
        platform::TForm::setMainForm(&f);
        const QString waitTitle = QString::fromUtf8("Čakám na ukončenie časti ") + genitive + "...";
        QStringList titlesDuringPart;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            if (QFile::exists(tree.report) && !titlesDuringPart.contains(f.windowTitle()))
                titlesDuringPart << f.windowTitle();
        });
        probe.start(20);
        run.attach(f);
        QZ_TRY_VERIFY_WITH_TIMEOUT(run.ended, 10000);
        platform::TForm::setMainForm(nullptr);
        QCOMPARE(dialogs->messageTexts(), QStringList());
        const childmode::Report r = childmode::readReport(tree.report);
        QVERIFY2(r.present, "the part was not started");
        QCOMPARE(QDir(r.cwd).canonicalPath(), QDir(tree.root.filePath(folder)).canonicalPath());
        QCOMPARE(r.args, QStringList({folder.mid(1)}));
        QCOMPARE(run.menusMade, 2);
        QCOMPARE(titlesDuringPart.value(0), waitTitle);
        QCOMPARE(f.windowTitle(), QString::fromUtf8("QZ 4 - riadiaci "));
        QCOMPARE(platform::ApplicationTitle(), QString::fromUtf8("QZ 4 - riadiaci "));
    }

    // The override is a command line split into words, never given to a shell; the part
    // folder stays the current folder.
    void overrideCommandLine()
    {
        Tree tree;
        QDir(tree.root.path()).mkpath("dir with space");
        QFile::link(self(), tree.root.filePath("dir with space/other"));
        const QString marker = tree.root.filePath("X");
        techni32::LaunchOverride[5] =
            QString("\"%1\" a \"b c\" ; touch %2").arg(tree.root.filePath("dir with space/other"), marker);
        childmode::Env env(tree.report);
        Run run;
        run.script = {5, 0};
        TFORMRizeni f;
        run.attach(f);
        QZ_TRY_VERIFY_WITH_TIMEOUT(run.ended, 10000);
        const childmode::Report r = childmode::readReport(tree.report);
        QVERIFY(r.present);
        QCOMPARE(QDir(r.cwd).canonicalPath(), QDir(tree.root.filePath("_kelvo")).canonicalPath());
        QCOMPARE(r.args.mid(1), QStringList({"a", "b c", ";", "touch", marker}));
        QVERIFY(!QFile::exists(marker));
    }

    // A part without its program, and one without its folder: the launch message, then the menu.
    void launchErrors()
    {
        Tree tree;
        qztest::ScopedDialogRecorder dialogs;
        Run run;
        run.script = {1, 3, 0};
        TFORMRizeni f;
        run.attach(f);
        QZ_TRY_VERIFY_WITH_TIMEOUT(run.ended, 10000);
        const QString msg = QString::fromUtf8("Nastala chyba pri spúštaní externého programu z hlavného menu. ");
        QCOMPARE(dialogs->messageTexts(), QStringList({msg, msg}));
        QCOMPARE(run.menusMade, 3);
        QCOMPARE(platform::ApplicationTitle(), QString::fromUtf8("QZ 4 - riadiaci "));
    }

    void menuCannotBeMade()
    {
        Tree tree;
        qztest::ScopedDialogRecorder dialogs;
        bool ended = false;
        TFORMRizeni f;
        f.MenuFactory = []() -> platform::TForm* { throw std::runtime_error("no menu"); };
        f.OnProgramEnd = [&] { ended = true; };
        f.Show();
        QZ_TRY_VERIFY_WITH_TIMEOUT(ended, 5000);
        QCOMPARE(dialogs->messageTexts(), QStringList({QString::fromUtf8("Nepodařilo se vytvořit hlavní menu")}));
        QVERIFY(f.isHidden());
    }

    void cornersFollowTheScreenWidth()
    {
        for (int width : {640, 641}) {
            platform::overrideScreenSize(QSize(width, 480));
            TFORMRizeni f;
            f.Hlavni_Timer->setEnabled(false);
            for (const char* name : {"roh_LH", "roh_PH", "roh_LD", "roh_PD"})
                QCOMPARE(!f.findChild<QWidget*>(name)->isHidden(), width > 640);
        }
        platform::overrideScreenSize(QSize());
    }
};

QZ_TEST_MAIN_WITH_CHILD(RizeniTest)
#include "test_rizeni.moc"
