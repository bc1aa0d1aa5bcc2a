// dovra's environment: the switches, the start counter and the launch overrides read at start
// and written at exit, the lock applied as the switches ask, and the sound-card test.
#include "menu/environment/Techni32.h"
#include "platform/Audio.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "support/DialogRecorder.h"
#include "support/Fixtures.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>

using platform::TRegistry;

namespace {

const QString General = QString::fromUtf8(GeneralSettingsKey);
const QString Overrides = QString::fromUtf8(techni32::LaunchOverridesKey);
using Values = QList<QPair<QString, QVariant>>;
using Stored = QList<QPair<QString, qint32>>;

void seed(const QString& key, const Values& values)
{
    QVERIFY(qztest::seedSettings(key, values));
}

std::optional<qint32> storedInt(const QString& name)
{
    return qztest::storedInt(General, name);
}

// A desktop lock that records what is asked of it, on a 1024 x 768 screen.
class RecordingLock : public platform::KioskLock {
public:
    explicit RecordingLock(QStringList& calls) : calls_(calls) {}
    bool isNull() const override { return false; }
    QRect screenGeometry() const override { return QRect(0, 0, 1024, 768); }
    int hideDocks() override
    {
        calls_ << "hideDocks";
        return 1;
    }
    void showDocks() override { calls_ << "showDocks"; }
    bool confinePointer(const platform::MouseRect& a, QPoint at, bool) override
    {
        calls_ << QString("confine %1,%2,%3,%4 at %5,%6").arg(a.left).arg(a.top).arg(a.right).arg(a.bottom).arg(at.x()).arg(at.y());
        return true;
    }
    void releasePointer() override { calls_ << "releasePointer"; }
    int blockKeys() override
    {
        calls_ << "blockKeys";
        return 9;
    }
    void unblockKeys() override { calls_ << "unblockKeys"; }

private:
    QStringList& calls_;
};

const QString Confine = QStringLiteral("confine 192,144,832,624 at 512,240");

}  // namespace

class Techni32Test : public QObject {
    Q_OBJECT

    QTemporaryDir tree;
    QString exeDir;
    QStringList calls;
    QString origCwd = QDir::currentPath();

    // Each call hands PrepareEnvironment a new RecordingLock that appends to this object's calls
    // list, so that list must outlive the lock PrepareEnvironment keeps.
    void prepare() { techni32::PrepareEnvironment(exeDir, std::make_unique<RecordingLock>(calls)); }

private slots:
    void init()
    {
        // Whatever folder the tested code switches to, each test starts from the folder the binary
        // began in, and cleanup goes back there as well.
        QDir::setCurrent(origCwd);
        exeDir = tree.path() + QStringLiteral("/prog");
        QVERIFY(qztest::makeTree(exeDir, {QStringLiteral("zvuky/")}));
        // Clearing the path cache and the settings store makes every test and every data row start
        // with no stored settings.
        platform::clearPathCache();
        qztest::removeSettingsStore();
        calls.clear();
    }
    void cleanup() { QDir::setCurrent(origCwd); }

    // The switches and the counter as read, the lock they ask for, and what is stored at exit.
    void settings_data()
    {
        QTest::addColumn<Values>("seeded");
        QTest::addColumn<QList<bool>>("switches");  // intro, mouse, taskbar, keys
        QTest::addColumn<qint32>("counter");
        QTest::addColumn<QStringList>("lockCalls");  // at start, then at exit
        QTest::addColumn<Stored>("stored");

        // The "|" entry is the marker settings() appends between PrepareEnvironment and
        // RestoreEnvironment, so entries before it come from start and entries after it from exit.
        const QStringList all = {"hideDocks", Confine, "blockKeys", "|", "showDocks", "releasePointer", "unblockKeys"};
        const Stored allOn = {{"SPUSTIT INTRO", 1}, {"OMEZIT MYS", 1}, {"SCHOVAT LISTU", 1}, {"BLOK SYS KEYS", 1}};
        // With nothing stored, every switch reads on and the counter reads 2, which is what an
        // absent count of 1 plus this start gives.
        QTest::newRow("fresh store") << Values {} << QList<bool> {true, true, true, true} << 2 << all
                                     << (allOn + Stored {{"POCET SPUSTENI", 2}});
        // A switch stored as the string "0" is not read as off: the mouse switch stays on and is
        // written back as the integer 1. The counter goes 9 → 10.
        QTest::newRow("switch stored as a string")
            << Values {{"OMEZIT MYS", QString("0")}, {"POCET SPUSTENI", 9}} << QList<bool> {true, true, true, true} << 10
            << all << (allOn + Stored {{"POCET SPUSTENI", 10}});
        // With the taskbar switch off, neither hideDocks nor showDocks is called; the intro switch
        // being off changes no lock call.
        QTest::newRow("taskbar left alone")
            << Values {{"SCHOVAT LISTU", 0}, {"SPUSTIT INTRO", 0}, {"POCET SPUSTENI", 4}}
            << QList<bool> {false, true, false, true} << 5
            << QStringList {Confine, "blockKeys", "|", "releasePointer", "unblockKeys"}
            << Stored {{"SPUSTIT INTRO", 0}, {"OMEZIT MYS", 1}, {"SCHOVAT LISTU", 0}, {"BLOK SYS KEYS", 1},
                       {"POCET SPUSTENI", 5}};
        // With all three lock switches off, the lock is never called, so only the marker appears.
        QTest::newRow("nothing locked")
            << Values {{"OMEZIT MYS", 0}, {"SCHOVAT LISTU", 0}, {"BLOK SYS KEYS", 0}, {"POCET SPUSTENI", 1}}
            << QList<bool> {true, false, false, false} << 2 << QStringList {"|"}
            << Stored {{"SPUSTIT INTRO", 1}, {"OMEZIT MYS", 0}, {"SCHOVAT LISTU", 0}, {"BLOK SYS KEYS", 0},
                       {"POCET SPUSTENI", 2}};
        // At 2147483647 the counter is kept as it is and does not wrap to a negative number.
        QTest::newRow("counter at its limit")
            << Values {{"POCET SPUSTENI", 2147483647}} << QList<bool> {true, true, true, true} << 2147483647 << all
            << (allOn + Stored {{"POCET SPUSTENI", 2147483647}});
    }
    void settings()
    {
        QFETCH(Values, seeded);
        QFETCH(QList<bool>, switches);
        QFETCH(qint32, counter);
        QFETCH(QStringList, lockCalls);
        QFETCH(Stored, stored);
        seed(General, seeded);
        qztest::ScopedDialogRecorder dialogs;
        prepare();
        // The extra parentheses keep the braced list's commas from splitting the QCOMPARE macro's
        // arguments.
        QCOMPARE((QList<bool> {techni32::ShowIntro, techni32::ConfineMouse, techni32::HideTaskbar, techni32::BlockKeys}),
                 switches);
        QCOMPARE(StartCounter, counter);
        calls << "|";
        techni32::RestoreEnvironment();
        QCOMPARE(calls, lockCalls);
        for (const auto& [name, value] : stored)
            QCOMPARE(storedInt(name), std::optional<qint32>(value));
        // No row may raise a dialog, either at start or at exit.
        QCOMPARE(dialogs->calls.size(), 0);
    }

    void overrides()
    {
        // No overrides key: all empty, and the key is not made.
        seed(Overrides, {});
        {
            // Seeding and then deleting the key makes sure it is absent, whatever state the store
            // was in before.
            TRegistry reg;
            QVERIFY(reg.DeleteKey(Overrides));
        }
        // A value left from earlier shows that PrepareEnvironment empties every override (1..7),
        // not just those it finds stored.
        techni32::LaunchOverride[2] = "left over";
        prepare();
        techni32::RestoreEnvironment();
        for (int n = 1; n <= 7; ++n)
            QVERIFY(techni32::LaunchOverride[n].isEmpty());
        // Reading at start and writing at exit must not create the overrides key.
        QVERIFY(!TRegistry().KeyExists(Overrides));

        // A number where a command line belongs leaves that override empty, and only that one.
        seed(Overrides, {{"ODKLON_1", QString("/opt/lisnar/run")}, {"ODKLON_3", 5}, {"ODKLON_5", QString("\"x y\" z")}});
        prepare();
        techni32::RestoreEnvironment();
        QCOMPARE(techni32::LaunchOverride[1], QString("/opt/lisnar/run"));
        QCOMPARE(techni32::LaunchOverride[3], QString());
        QCOMPARE(techni32::LaunchOverride[5], QString("\"x y\" z"));
        TRegistry reg;
        QVERIFY(reg.OpenKey(Overrides, false));
        // ODKLON_3 is still a DWord after RestoreEnvironment, which shows that the override left
        // empty was not written back as a string.
        QCOMPARE(reg.GetDataType("ODKLON_3"), platform::RegType::DWord);  // never written
    }

    // A settings key that cannot be opened at start: nothing is read, nothing locked, and the
    // switches are not written back as off when the key opens again at exit.
    void unreadableSettingsAreNotOverwritten()
    {
        // A folder at the store file's path makes the settings key impossible to open during
        // prepare(). With nothing read, every switch is off and the counter is 1.
        QVERIFY(QDir().mkpath(TRegistry::storeFilePath()));  // a folder where the store should be
        qztest::ScopedDialogRecorder dialogs;
        prepare();
        QVERIFY(!techni32::ShowIntro);
        QVERIFY(!techni32::ConfineMouse);
        QVERIFY(!techni32::HideTaskbar);
        QVERIFY(!techni32::BlockKeys);
        QCOMPARE(StartCounter, 1);
        QVERIFY(calls.isEmpty());

        // Removing the folder and seeding values lets the key open at exit. The checks below show
        // that the 30 and the stored 1 stay as they are and that OMEZIT MYS is never created.
        QDir(TRegistry::storeFilePath()).removeRecursively();
        seed(General, {{"SPUSTIT INTRO", 1}, {"POCET SPUSTENI", 30}});
        techni32::RestoreEnvironment();
        QVERIFY(calls.isEmpty());
        QCOMPARE(storedInt("SPUSTIT INTRO"), std::optional<qint32>(1));
        QCOMPARE(storedInt("POCET SPUSTENI"), std::optional<qint32>(30));
        QCOMPARE(storedInt("OMEZIT MYS"), std::nullopt);
        QCOMPARE(dialogs->calls.size(), 0);
    }

    // Last: it leaves the audio device closed.
    void noSoundCard()
    {
        platform::audio::close();
        // An unknown SDL audio driver makes opening sound fail during prepare(). The variable is
        // then set to "dummy" so that later audio use in the process can open a device.
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        qztest::ScopedDialogRecorder dialogs;
        prepare();
        qputenv("SDL_AUDIODRIVER", "dummy");
        QCOMPARE(dialogs->messageTexts(),
                 QStringList {QString::fromUtf8("Nenašla sa zvuková karta. Pimbala nebude fungovať správne!!!!")});
        QCOMPARE(dialogs->calls[0].type, platform::MsgType::Custom);
        QVERIFY(!SoundAvailable);
        QVERIFY(!EffectsEnabled);
        QVERIFY(!MusicEnabled);
        techni32::RestoreEnvironment();
        // The exit write still happens without sound: the store was cleared in init, so the
        // counter is the fresh 2.
        QCOMPARE(storedInt("POCET SPUSTENI"), std::optional<qint32>(2));
    }
};

QZ_TEST_MAIN(Techni32Test)
#include "test_techni32.moc"
