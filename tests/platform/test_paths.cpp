// Path resolver on mixed-case trees.
#include "platform/Paths.h"
#include "support/Fixtures.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace platform;

// Each test passes Windows-style paths, with backslashes and any letter case, and expects back the
// names actually on disk under the temporary tree.
class TestPaths : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Set once in initTestCase, which QtTest runs before any data function, so every row below can
    // build its paths on it.
    QString root;

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        root = tmp.path();
        // Twin/a.wav and Twin/A.WAV differ only in case, and OBRAZKY and Obrázky differ only by
        // the accent, so the rows below must tell such names apart.
        QVERIFY(qztest::makeTree(root, {"Data/OBRAZKY/Pic1.BMP", "Data/zvuky/kv_ok.WAV", "Data/Zvuky2/",
                                        "Data/Obrázky/Strom.bmp", "Twin/a.wav", "Twin/A.WAV"}));
    }

    void resolves_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString r = root;
        QTest::newRow("exact") << r + "/Data/OBRAZKY/Pic1.BMP" << r + "/Data/OBRAZKY/Pic1.BMP";
        QTest::newRow("backslashes and case") << r + "\\Data\\obrazky\\pic1.bmp" << r + "/Data/OBRAZKY/Pic1.BMP";
        QTest::newRow("extension case") << r + "\\data\\zvuky\\KV_OK.wav" << r + "/Data/zvuky/kv_ok.WAV";
        QTest::newRow("folder in other case") << r + "/DATA/ZVUKY" << r + "/Data/zvuky";
        // "zvuky2" must match the whole name Zvuky2 and must not stop at zvuky, which is its
        // prefix.
        QTest::newRow("prefix of another name") << r + "/data/zvuky2" << r + "/Data/Zvuky2";
        QTest::newRow("non-ascii case") << r + "\\DATA\\OBRÁZKY\\STROM.BMP" << r + "/Data/Obrázky/Strom.bmp";
        QTest::newRow("missing file keeps its name") << r + "\\data\\ZVUKY\\Missing.wav" << r + "/Data/zvuky/Missing.wav";
        // Once a folder is missing, that part and everything after it are kept exactly as written,
        // so OBRAZKY stays upper case here.
        QTest::newRow("missing folder keeps the rest as written")
            << r + "\\data\\Nic\\OBRAZKY\\x.bmp" << r + "/Data/Nic/OBRAZKY/x.bmp";
        QTest::newRow("doubled separators") << r + "\\\\Data\\\\zvuky\\\\kv_ok.wav" << r + "/Data/zvuky/kv_ok.WAV";
        QTest::newRow("trailing separator kept") << r + "\\data\\obrazky\\" << r + "/Data/OBRAZKY/";
        QTest::newRow("exact name wins over a twin") << r + "/Twin/a.wav" << r + "/Twin/a.wav";
        QTest::newRow("exact upper twin") << r + "/Twin/A.WAV" << r + "/Twin/A.WAV";
        // "A.wav" matches neither twin exactly but matches both regardless of case; A.WAV wins
        // because it sorts first ('A' is 0x41, 'a' is 0x61).
        QTest::newRow("twin chosen by sorted order") << r + "/Twin/A.wav" << r + "/Twin/A.WAV";
        // A drive letter is dropped, so "C:" alone becomes the root "/".
        QTest::newRow("drive root") << QString("C:") << QString("/");
        QTest::newRow("drive prefix is harmless") << QString("C:\\") << QString("/");
        QTest::newRow("drive and path") << QString("d:") + r + "\\data" << r + "/Data";
        // An empty path resolves to an empty path.
        QTest::newRow("empty") << QString() << QString();
    }
    void resolves()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(resolvePath(input), expected);
    }

    void relativePathsResolveFromTheCurrentFolder()
    {
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root + "/Data"));
        // A relative input gives a relative result, resolved against the current folder set above.
        QCOMPARE(resolvePath("OBRAZKY\\PIC1.bmp"), QString("OBRAZKY/Pic1.BMP"));
        // "." and ".." are kept as written, and only the names after them are matched.
        QCOMPARE(resolvePath(".\\obrazky\\pic1.bmp"), QString("./OBRAZKY/Pic1.BMP"));
        QCOMPARE(resolvePath("..\\data\\ZVUKY"), QString("../Data/zvuky"));
        QVERIFY(fileExists("zvuky\\KV_OK.WAV"));
        // Restoring the folder keeps the later tests, which use absolute paths, independent of
        // this one.
        QDir::setCurrent(old);
    }

    void existenceChecksGoThroughTheResolver()
    {
        QVERIFY(fileExists(root + "\\data\\obrazky\\PIC1.BMP"));
        QVERIFY(!fileExists(root + "\\data\\obrazky"));  // a folder is not a file
        QVERIFY(directoryExists(root + "\\DATA\\OBRAZKY"));
        // A trailing separator still counts as the folder.
        QVERIFY(directoryExists(root + "\\DATA\\OBRAZKY\\"));
        QVERIFY(!directoryExists(root + "\\data\\obrazky\\pic1.bmp"));
        QVERIFY(!fileExists(root + "\\data\\obrazky\\pic2.bmp"));
        QVERIFY(!fileExists(QString()));
        QVERIFY(!directoryExists(QString()));
    }

    // Listings are cached, but a folder changed on disk is listed again.
    void cacheFollowsChangesOnDisk()
    {
        const QString dir = root + "/Fresh";
        QVERIFY(QDir().mkpath(dir));
        // This first lookup lists Fresh while it is still empty, so the later checks show that a
        // changed folder is listed again.
        QVERIFY(!fileExists(root + "\\fresh\\NEW.WAV"));
        QVERIFY(qztest::writeFile(dir + "/new.wav", "x"));
        QVERIFY(fileExists(root + "\\fresh\\NEW.WAV"));
        QCOMPARE(resolvePath(root + "\\fresh\\NEW.WAV"), dir + "/new.wav");
        QVERIFY(QFile::rename(dir + "/new.wav", dir + "/Renamed.wav"));
        QVERIFY(!fileExists(root + "\\fresh\\NEW.WAV"));
        QCOMPARE(resolvePath(root + "\\fresh\\renamed.WAV"), dir + "/Renamed.wav");
        QVERIFY(QFile::remove(dir + "/Renamed.wav"));
        QVERIFY(!fileExists(root + "\\fresh\\renamed.WAV"));
        clearPathCache();
        // Clearing the cache gives the same answer, so the earlier results did not rest on stale
        // listings.
        QVERIFY(!fileExists(root + "\\fresh\\renamed.WAV"));
    }

    void executableFolderIsTheProgramsFolder()
    {
        const QString f = executableFolder();
        QCOMPARE(f, QCoreApplication::applicationDirPath());
        // No trailing slash, so callers append "/name" as the next line does.
        QVERIFY(!f.endsWith('/'));
        QVERIFY(QFileInfo(f + "/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName()).isFile());
    }
};

QZ_TEST_MAIN(TestPaths)
#include "test_paths.moc"
