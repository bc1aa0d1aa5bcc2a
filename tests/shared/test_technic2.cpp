// Start-up helpers of the games and rhymes programs: data folder, settings, wave sounds.
#include "support/DialogRecorder.h"
#include "support/Fixtures.h"
#include "support/TestEnv.h"

#include "platform/Audio.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "shared/Technic2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using platform::TRegistry;

namespace {

// The general settings subkey, read from GeneralSettingsKey as UTF-8 text.
const QString General = QString::fromUtf8(GeneralSettingsKey);
using Values = QList<QPair<QString, QVariant>>;

// Seeds the general settings subkey.
void seed(const Values& values)
{
    // A QVERIFY inside a helper returns from the helper only; the failure is recorded and the
    // calling test carries on.
    QVERIFY(qztest::seedSettings(General, values));
}

// Reads a named value of the general subkey through the support helper, as an optional 32-bit
// integer.
std::optional<qint32> storedInt(const QString& name)
{
    return qztest::storedInt(General, name);
}

// The settings store's raw text, or an empty string when the file cannot be opened. It lets tests
// check how values are written, not just what they read back as.
QString storeText()
{
    QFile f(TRegistry::storeFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

// The temporary tree lives for the whole class; each test rebuilds its program folder inside it.
class TestTechnic2 : public QObject {
    Q_OBJECT

    QTemporaryDir tree;
    QString exeDir;
    // Captured once, at construction. LocateDataFolder changes the current directory, so every
    // test starts from this folder and returns to it.
    QString origCwd = QDir::currentPath();

private slots:
    // Builds a fresh program folder whose checked subfolders use lower and mixed case. It clears
    // the path cache so no lookup from an earlier test is reused, and removes the settings store
    // so each test starts from an empty one.
    void init()
    {
        QDir::setCurrent(origCwd);
        exeDir = tree.path() + QStringLiteral("/prog");
        QDir(exeDir).removeRecursively();
        QVERIFY(qztest::makeTree(exeDir, {QStringLiteral("obrazky/"), QStringLiteral("Zvuky/")}));
        platform::clearPathCache();
        qztest::removeSettingsStore();
    }
    void cleanup() { QDir::setCurrent(origCwd); }

    // A trailing separator is dropped, except from a lone "/". "C:\" becomes "C:", and a path
    // without one stays as it is.
    void trimDataPath_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("drive root") << "C:\\" << "C:";
        QTest::newRow("typed D root") << "D:\\" << "D:";
        QTest::newRow("bare drive") << "D:" << "D:";
        QTest::newRow("folder") << "C:\\x\\" << "C:\\x";
        QTest::newRow("posix folder") << "/data/q/" << "/data/q";
        QTest::newRow("posix root") << "/" << "/";
        QTest::newRow("no separator") << "/data/q" << "/data/q";
    }
    void trimDataPath()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(TrimDataPath(in), out);
    }

    // Every program's row: the check folder is found whatever its letter case.
    void folderFoundInAnyCase_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("kelvo") << 0;
        QTest::newRow("tumbel") << 1;
        QTest::newRow("dovra") << 2;
        QTest::newRow("vrenko") << 3;
    }
    // The folder is passed with a trailing "/". The result must come with no dialog: DataPath is
    // set without that slash, and the current directory becomes the canonical program folder.
    void folderFoundInAnyCase()
    {
        QFETCH(int, row);
        const DataFolderCheck* rows[] = {&CheckKelvo, &CheckTumbel, &CheckDovra, &CheckVrenko};
        qztest::ScopedDialogRecorder dialogs;
        LocateDataFolder(*rows[row], exeDir + QStringLiteral("/"));
        QCOMPARE(dialogs->calls.size(), 0);
        QCOMPARE(DataPath, exeDir);
        QCOMPARE(QDir::currentPath(), QDir(exeDir).canonicalPath());
    }

    // The rows differ in the folder and program the first message names, and in the language of
    // the second message.
    void missingFolderAskedFor_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        const QString sk = QString::fromUtf8(
            "Znovu nenájdené. Program sa teraz pokúsi pokračovať, ale pravdepodobne nebude fungovať správne.");
        QTest::newRow("kelvo") << 0
                               << QString::fromUtf8("Chyba umiestnenia programu (v miestnom programe nebol nájdený "
                                                    "adresár OBRAZKY) kelvo.EXE.")
                               << sk;
        QTest::newRow("tumbel") << 1
                                << QString::fromUtf8("Chyba umiestnenia programu (v miestnom programe nebol nájdený "
                                                     "adresár OBRAZKY) tumbel.EXE.")
                                << sk;
        QTest::newRow("dovra") << 2
                               << QString::fromUtf8("Chyba umiestnenia programu (v miestnom programe nebol nájdený "
                                                    "adresár QZ4) dovra.EXE.")
                               << sk;
        QTest::newRow("vrenko") << 3
                                << QString::fromUtf8("Chyba umiestnenia programu (v miestnom programe nebol nájdený "
                                                     "adresár ZVUKY) vrenko.EXE.")
                                << QString::fromUtf8("Znovu nenalezeno. Program se nyní pokusí pokračovat, ale "
                                                     "pravděpodobně nebude fungovat správně...");
    }
    // Two cases. An answer typed into the box becomes DataPath while the current directory stays
    // where the search failed. A cancelled box shows the second message and leaves DataPath at the
    // searched path.
    void missingFolderAskedFor()
    {
        QFETCH(int, row);
        QFETCH(QString, first);
        QFETCH(QString, second);
        const DataFolderCheck* rows[] = {&CheckKelvo, &CheckTumbel, &CheckDovra, &CheckVrenko};
        const QString empty = tree.path() + QStringLiteral("/empty");
        const QString other = tree.path() + QStringLiteral("/other");
        QVERIFY(qztest::makeTree(empty, {QStringLiteral("x/")}));
        // This tree holds both folders, in letter cases unlike the program folder's.
        QVERIFY(qztest::makeTree(other, {QStringLiteral("OBRAZKY/"), QStringLiteral("zvuky/")}));

        {  // a path typed with a trailing separator: taken without it, never made current
            qztest::ScopedDialogRecorder dialogs;
            dialogs->answerInput(other + QStringLiteral("/"));
            LocateDataFolder(*rows[row], empty);
            QCOMPARE(dialogs->calls.size(), 2);
            QCOMPARE(dialogs->calls[0].text, first);
            QCOMPARE(dialogs->calls[0].type, platform::MsgType::Error);
            QCOMPARE(dialogs->calls[1].kind, qztest::DialogCall::InputBox);
            QCOMPARE(dialogs->calls[1].caption, QString::fromUtf8("Umiestnenie dát programu"));
            QCOMPARE(dialogs->calls[1].text, QString::fromUtf8("Prosím zadaj plnú cestu ku zdroju (CD-ROM):"));
            // The box offers the searched path as its default text.
            QCOMPARE(dialogs->calls[1].defaultText, empty);
            QCOMPARE(DataPath, other);
            QCOMPARE(QDir::currentPath(), QDir(empty).canonicalPath());
        }
        {  // cancelled: the second message, DataPath unchanged
            qztest::ScopedDialogRecorder dialogs;
            dialogs->answerInput(std::nullopt);
            LocateDataFolder(*rows[row], empty);
            QCOMPARE(dialogs->messageTexts(), QStringList({first, second}));
            QCOMPARE(DataPath, empty);
        }
    }

    // A folder that does not exist ends the search with std::runtime_error. The recorder keeps any
    // dialog from blocking.
    void folderThatCannotBeEnteredEndsStartup()
    {
        qztest::ScopedDialogRecorder dialogs;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 LocateDataFolder(CheckKelvo, tree.path() + QStringLiteral("/no/such")));
    }

    // The counter read is stored plus one: 9 gives 10 and 2 gives 3, and a missing one gives 1. A
    // counter stored as a string also gives 1. A series outside its range is kept as stored. A
    // counter at 2147483647 stays 2147483647.
    void gamesSettings_data()
    {
        QTest::addColumn<Values>("stored");
        QTest::addColumn<int>("dice");
        QTest::addColumn<int>("counter");
        QTest::addColumn<int>("wave");
        QTest::addColumn<int>("midi");
        using V = Values;
        QTest::newRow("fresh store") << V{} << 1 << 1 << 255 << 60;
        QTest::newRow("all present")
            << V{{"WAV HLASITOST", 200}, {"MIDI HLASITOST", 50}, {"FIDLA SERIE", 4}, {"Kelvo_starty", 9}} << 4 << 10
            << 200 << 50;
        // The volumes are written by nobody; the series must still survive.
        QTest::newRow("volumes missing") << V{{"FIDLA SERIE", 3}, {"Kelvo_starty", 2}} << 3 << 3 << 255 << 60;
        QTest::newRow("counter stored as a string") << V{{"Kelvo_starty", QString("7")}} << 1 << 1 << 255 << 60;
        // Taken as stored, and written back so when the duel was not opened.
        QTest::newRow("series above range") << V{{"FIDLA SERIE", 9}} << 9 << 1 << 255 << 60;
        QTest::newRow("series below range") << V{{"FIDLA SERIE", -3}} << -3 << 1 << 255 << 60;
        QTest::newRow("counter at its maximum")
            << V{{"Kelvo_starty", 2147483647}} << 1 << 2147483647 << 255 << 60;
    }
    // SaveSettings writes the counter and the series back. The text form is dword with eight hex
    // digits, so a counter of 10 must appear as "dword:0000000a".
    void gamesSettings()
    {
        QFETCH(Values, stored);
        QFETCH(int, dice);
        QFETCH(int, counter);
        QFETCH(int, wave);
        QFETCH(int, midi);
        seed(stored);
        qztest::ScopedDialogRecorder dialogs;
        PrepareEnvironment(StartupProgram::Games, exeDir);
        QCOMPARE(dialogs->calls.size(), 0);
        QCOMPARE(DiceSeries, dice);
        QCOMPARE(StartCounter, counter);
        QCOMPARE(WaveVolume, wave);
        QCOMPARE(MidiVolume, midi);
        SaveSettings();
        QCOMPARE(storedInt(QStringLiteral("Kelvo_starty")), std::optional<qint32>(counter));
        QCOMPARE(storedInt(QStringLiteral("FIDLA SERIE")), std::optional<qint32>(dice));
        const QString text = storeText();
        QVERIFY2(text.contains(QStringLiteral("\"Kelvo_starty\"=dword:%1").arg(counter, 8, 16, QLatin1Char('0'))),
                 qPrintable(text));
        // The volumes are never written.
        if (stored.isEmpty())
            QVERIFY(!text.contains(QStringLiteral("HLASITOST")));
    }

    // A folder stands where the store file belongs, so it can be neither read nor written. Both
    // volumes then come out 0, not the 255 and 60 of an empty store.
    void unreadableStoreGivesDefaults()
    {
        QVERIFY(QDir().mkpath(TRegistry::storeFilePath()));  // a folder where the file should be
        qztest::ScopedDialogRecorder dialogs;
        PrepareEnvironment(StartupProgram::Games, exeDir);
        QCOMPARE(StartCounter, 1);
        QCOMPARE(DiceSeries, 1);
        QCOMPARE(WaveVolume, 0);
        QCOMPARE(MidiVolume, 0);
        // The folder is still there after saving, and no dialog appeared. It is removed at the
        // end, so later tests do not find it in place of the file.
        SaveSettings();  // writes nothing, complains about nothing
        QVERIFY(QFileInfo(TRegistry::storeFilePath()).isDir());
        QCOMPARE(dialogs->calls.size(), 0);
        QDir(TRegistry::storeFilePath()).removeRecursively();
    }

    // The rhymes program raises only its own counter, 41 to 42, and leaves the games' counter and
    // series in the store as they were.
    void rhymesSettingsLeaveGamesValues()
    {
        seed({{"VQ_starty", 41}, {"Kelvo_starty", 5}, {"FIDLA SERIE", 2}});
        qztest::ScopedDialogRecorder dialogs;
        PrepareEnvironment(StartupProgram::Rhymes, exeDir);
        QCOMPARE(StartCounter, 42);
        SaveSettings();
        QCOMPARE(storedInt(QStringLiteral("VQ_starty")), std::optional<qint32>(42));
        QCOMPARE(storedInt(QStringLiteral("Kelvo_starty")), std::optional<qint32>(5));
        QCOMPARE(storedInt(QStringLiteral("FIDLA SERIE")), std::optional<qint32>(2));
    }

    // Sounds work here, so a missing file is reported as an error. The path is given with
    // backslashes, while the message shows DataPath joined with forward slashes.
    void missingSoundIsReported()
    {
        qztest::ScopedDialogRecorder dialogs;
        PrepareEnvironment(StartupProgram::Games, exeDir);
        QVERIFY(SoundAvailable);
        const QString path = DataPath + QStringLiteral("\\zvuky\\nic.wav");
        PlaySoundFile(path, 1);
        // The path as this system writes it.
        QCOMPARE(dialogs->messageTexts(), QStringList{QStringLiteral("Nenalezen zvuk: ") + DataPath + "/zvuky/nic.wav"});
        QCOMPARE(dialogs->calls[0].type, platform::MsgType::Error);
    }

    // Last: it leaves the audio device closed.
    void noSoundDeviceSilencesEverything()
    {
        // Closes the device and names an SDL driver that does not exist, so opening the device
        // fails. After that, sound, effects and music are all off, and playing or stopping a sound
        // shows no message.
        platform::audio::close();
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        qztest::ScopedDialogRecorder dialogs;
        PrepareEnvironment(StartupProgram::Games, exeDir);
        QVERIFY(!SoundAvailable);
        QVERIFY(!EffectsEnabled);
        QVERIFY(!MusicEnabled);
        PlaySoundFile(DataPath + QStringLiteral("\\zvuky\\nic.wav"), 1);
        StopSound();
        QCOMPARE(dialogs->calls.size(), 0);
        // Puts the dummy driver back for later processes; the device itself stays closed, hence
        // this test runs last.
        qputenv("SDL_AUDIODRIVER", "dummy");
    }
};

QZ_TEST_MAIN(TestTechnic2)
#include "test_technic2.moc"
