// Typed settings store: types, failures, keys, the file's content, and concurrent writers.
#include "platform/Registry.h"
#include "support/Fixtures.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iconv.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {
const QString kBase = "Software\\Torq Team\\QZ4";
const QString kGeneral = "Software\\Torq Team\\QZ4\\Nastaveni - obecne";

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Child mode: QZ_REG_WRITER="name:count" writes name = 0 .. count-1 under the general key,
// one open-check-write-close round per value, into the store QZ_REG_STORE names.
int runWriter(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TRegistry::setStoreFile(qEnvironmentVariable("QZ_REG_STORE"));
    const QStringList job = qEnvironmentVariable("QZ_REG_WRITER").split(':');
    const int count = job.value(1).toInt();
    for (int i = 0; i < count; ++i) {
        TRegistry r;
        if (!r.OpenKey(kGeneral, true))
            return 2;
        // Nobody else writes this name: a value other than the last one written here means
        // another writer put back an old copy of the key.
        if (i > 0 && r.ReadInteger(job[0]) != i - 1)
            return 3;
        r.WriteInteger(job[0], i);
        r.CloseKey();
    }
    return 0;
}

// Child mode: QZ_REG_KILLED="name:first" writes name = first, first + 1, ... until it is killed,
// one commit per value, and prints each value once its commit has returned.
int runKilledWriter(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TRegistry::setStoreFile(qEnvironmentVariable("QZ_REG_STORE"));
    const QStringList job = qEnvironmentVariable("QZ_REG_KILLED").split(':');
    for (int i = job.value(1).toInt();; ++i) {
        TRegistry r;
        if (!r.OpenKey(kGeneral, true))
            return 2;
        r.WriteInteger(job[0], i);
        r.CloseKey();
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}

// The process's peak resident memory in bytes, from /proc.
qint64 peakResident()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Child mode: QZ_REG_PEAK set: one read of a value and one commit of another in the store
// QZ_REG_STORE names; prints the peak memory before and after.
int runPeakWriter(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TRegistry::setStoreFile(qEnvironmentVariable("QZ_REG_STORE"));
    const qint64 before = peakResident();
    {
        TRegistry r;
        if (!r.OpenKey(kGeneral, false))
            return 2;
        const qint32 v = r.ReadInteger("Kelvo_starty");
        r.WriteInteger("Kelvo_starty", v + 1);
    }
    std::printf("%lld %lld\n", (long long)before, (long long)peakResident());
    return 0;
}

// The device and inode of a file as /proc/locks names them.
QByteArray lockId(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev), (unsigned long)st.st_ino);
    return QByteArray(id);
}

// Whether a process or thread waits for a flock on the file lockId names.
bool flockAwaited(const QByteArray& id)
{
    QFile f("/proc/locks");
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.contains("-> FLOCK") && line.contains(" " + id + " "))
            return true;
    return false;
}

// Bytes converted by the C library; empty when one has no character in the other encoding.
QByteArray iconvConvert(const QByteArray& bytes, const char* from, const char* to)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return {};
    QByteArray out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.constData());
    std::size_t inLeft = std::size_t(bytes.size());
    char* o = out.data();
    std::size_t outLeft = std::size_t(out.size());
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == std::size_t(-1))
        return {};
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

// Bytes decoded as cp1250 by the C library; empty when a byte has no character there.
QString iconvCp1250(const QByteArray& bytes) { return QString::fromUtf8(iconvConvert(bytes, "CP1250", "UTF-8")); }

// One line of a settings file as the suite leaves it, with the value it holds (none for other lines).
struct FileLine {
    QString text;
    QString key = {};   // the key of a value line, or the key a section line opens
    QString name = {};  // of a value line
    QVariant value = {};
};

// A settings file after some play: the control program's and the parts' values, launch
// overrides with Czech letters, a note by hand, and the fills of two colouring pictures.
std::vector<FileLine> playedSettings()
{
    std::vector<FileLine> lines {{"Windows Registry Editor Version 5.00"}};
    QString key;
    const auto section = [&](const QString& k) {
        key = "Software\\Torq Team\\QZ4\\" + k;
        lines.push_back({});
        lines.push_back({"[HKEY_CURRENT_USER\\" + key + "]", key});
    };
    const auto dword = [&](const QString& name, int v) {
        lines.push_back({QString("\"%1\"=dword:%2").arg(name).arg(v, 8, 16, QChar('0')), key, name, v});
    };
    const auto text = [&](const QString& name, const QString& v) {
        lines.push_back({QString("\"%1\"=\"%2\"").arg(name, v), key, name, v});
    };
    section("Nastaveni - obecne");
    dword("BLOK SYS KEYS", 1);
    dword("FIDLA SERIE", 3);
    dword("Kelvo_starty", 7);
    dword("OMEZIT MYS", 1);
    dword("POCET SPUSTENI", 12);
    dword("SCHOVAT LISTU", 0);
    dword("SPUSTIT INTRO", 0);
    dword("VQ_starty", 2);
    section("Odklon");
    lines.push_back({"; hry pro Jiříka a Šárku"});
    text("ODKLON_1", "/home/jiří/hry/čtení --okno");
    text("ODKLON_5", "/opt/hry/kelvo");
    section("Vyplne - Omalovanky\\Serie1\\Obr_03");
    dword("_Pocet_Vyplni", 3);
    text("Vyp0001", "120,45,255");
    text("Vyp0002", "300,200,65280");
    text("Vyp0003", "17,400,16711680");
    section("Vyplne - Omalovanky\\Serie2\\Obr_11");
    dword("_Pocet_Vyplni", 2);
    text("Vyp0001", "5,5,33023");
    text("Vyp0002", "600,50,8421504");
    return lines;
}

QByteArray encoded(const QString& text, const QString& encoding)
{
    if (encoding == "utf16le")
        return QStringEncoder(QStringConverter::Utf16LE).encode(text);
    if (encoding == "cp1250")
        return iconvConvert(text.toUtf8(), "UTF-8", "CP1250");
    return text.toUtf8();
}

QProcess* startChild(const char* var, const QString& value, const QString& store)
{
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(var, value);
    env.insert("QZ_REG_STORE", store);
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(), {});
    return p;
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QProcess* startWriter(const QString& name, int count)
{
    auto* p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QZ_REG_WRITER", QString("%1:%2").arg(name).arg(count));
    env.insert("QZ_REG_STORE", TRegistry::storeFilePath());
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(QCoreApplication::applicationFilePath(), {});
    return p;
}
}  // namespace

class TestRegistry : public QObject {
    Q_OBJECT
    int storeNo = 0;
    QString store;

private slots:
    // Every case starts from a store of its own.
    void init()
    {
        store = qEnvironmentVariable("XDG_CONFIG_HOME") + QString("/case%1/qz4/registry.reg").arg(++storeNo);
        TRegistry::setStoreFile(store);
    }

    void storeLivesUnderTheConfigFolder()
    {
        TRegistry::setStoreFile(QString());
        QCOMPARE(TRegistry::storeFilePath(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/qz4/registry.reg");
    }

    void freshStoreWritesTypedValues()
    {
        {
            TRegistry r;
            QVERIFY(!r.KeyExists(kBase));
            QVERIFY(r.CreateKey(kBase));
            QVERIFY(r.KeyExists(kBase));
            QVERIFY(!r.OpenKey(kGeneral, false));  // missing and not created
            QVERIFY(r.OpenKey(kGeneral, true));
            QCOMPARE(r.CurrentPath(), kGeneral);
            r.WriteInteger("Kelvo_starty", 5);
            r.WriteInteger("FIDLA SERIE", -1);
            r.WriteString("ODKLON_1", "C:\\Hry\\\"x\".exe žluť");
            r.WriteBinary("Data", QByteArray("\x01\x02\xff", 3));
            r.WriteBool("Zapnuto", true);
            QCOMPARE(r.ReadInteger("Kelvo_starty"), 5);  // visible before the commit
            r.CloseKey();
        }
        QCOMPARE(readAll(store),
                 QString("Windows Registry Editor Version 5.00\n"
                         "\n[HKEY_CURRENT_USER\\Software]\n"
                         "\n[HKEY_CURRENT_USER\\Software\\Torq Team]\n"
                         "\n[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4]\n"
                         "\n[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\n"
                         "\"Data\"=hex:01,02,ff\n"
                         "\"FIDLA SERIE\"=dword:ffffffff\n"
                         "\"Kelvo_starty\"=dword:00000005\n"
                         "\"ODKLON_1\"=\"C:\\\\Hry\\\\\\\"x\\\".exe žluť\"\n"
                         "\"Zapnuto\"=dword:00000001\n"));

        TRegistry r;
        QVERIFY(r.OpenKey(kGeneral, false));
        QCOMPARE(r.ReadInteger("kelvo_STARTY"), 5);  // names compare without case
        QCOMPARE(r.ReadInteger("FIDLA SERIE"), -1);
        QCOMPARE(r.ReadString("ODKLON_1"), QString("C:\\Hry\\\"x\".exe žluť"));
        QCOMPARE(r.ReadBinary("Data"), QByteArray("\x01\x02\xff", 3));
        QVERIFY(r.ReadBool("Zapnuto"));
        QCOMPARE(r.GetDataType("Kelvo_starty"), RegType::DWord);
        QCOMPARE(r.GetDataType("ODKLON_1"), RegType::String);
        QCOMPARE(r.GetDataType("Data"), RegType::Binary);
        QCOMPARE(r.GetDataType("nic"), RegType::None);
        QCOMPARE(r.GetValueNames(), (QStringList{"Data", "FIDLA SERIE", "Kelvo_starty", "ODKLON_1", "Zapnuto"}));
    }

    void readsFailOnMissingOrOtherType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("throws");
        QTest::newRow("integer missing") << "nic" << "int" << true;
        QTest::newRow("integer stored as string") << "Kelvo_starty" << "int" << true;
        QTest::newRow("integer stored as binary") << "Bin" << "int" << true;
        QTest::newRow("bool stored as string") << "Kelvo_starty" << "bool" << true;
        QTest::newRow("string missing is empty") << "nic" << "string" << false;
        QTest::newRow("string stored as integer") << "Cislo" << "string" << true;
        QTest::newRow("binary missing") << "nic" << "binary" << true;
        QTest::newRow("binary stored as integer") << "Cislo" << "binary" << true;
    }
    void readsFailOnMissingOrOtherType()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, throws);
        QVERIFY(qztest::writeFile(store, "Windows Registry Editor Version 5.00\r\n\r\n"
                                         "[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\r\n"
                                         "\"Kelvo_starty\"=\"7\"\r\n\"Cislo\"=dword:0000000a\r\n\"Bin\"=hex:00,\\\r\n  01\r\n"));
        TRegistry r;
        QVERIFY(r.OpenKey(kGeneral, false));
        QCOMPARE(r.ReadBinary("Bin"), QByteArray("\x00\x01", 2));
        bool thrown = false;
        try {
            if (kind == "int")
                r.ReadInteger(name);
            else if (kind == "bool")
                r.ReadBool(name);
            else if (kind == "string")
                QCOMPARE(r.ReadString(name), QString());
            else
                r.ReadBinary(name);
        } catch (const ERegistryException&) {
            thrown = true;
        }
        QCOMPARE(thrown, throws);
    }

    // A value read as a string fails, then is written back as an integer.
    void valueOfAnotherTypeIsReplaced()
    {
        QVERIFY(qztest::writeFile(store, "[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\n"
                                         "\"Kelvo_starty\"=\"abc\"\n\"Jine\"=\"zustane\"\n"));
        TRegistry r;
        QVERIFY(r.OpenKey(kGeneral, true));
        QVERIFY_THROWS_EXCEPTION(ERegistryException, r.ReadInteger("Kelvo_starty"));
        r.WriteInteger("Kelvo_starty", 1);
        r.CloseKey();
        const QString text = readAll(store);
        QVERIFY(text.contains("\"Kelvo_starty\"=dword:00000001\n"));
        QVERIFY(text.contains("\"Jine\"=\"zustane\"\n"));
    }

    void keysAndPaths()
    {
        TRegistry r;
        QVERIFY(r.OpenKey("\\" + kBase + "\\Odklon", true));
        r.WriteString("a", "1");
        QVERIFY(r.OpenKey("Sub\\Deeper", true));  // relative to the open key
        QCOMPARE(r.CurrentPath(), kBase + "\\Odklon\\Sub\\Deeper");
        r.WriteInteger("n", 3);
        r.CloseKey();
        QVERIFY(r.OpenKey("SOFTWARE\\torq team\\qz4", false));  // the stored case is kept
        QCOMPARE(r.CurrentPath(), kBase);
        QCOMPARE(r.GetKeyNames(), QStringList{"Odklon"});
        QVERIFY(r.KeyExists("Odklon\\sub"));
        QVERIFY(r.DeleteKey("odklon"));  // with its values and subkeys
        QVERIFY(!r.KeyExists("Odklon\\Sub\\Deeper"));
        QVERIFY(!r.DeleteKey("Odklon"));
        QVERIFY(r.KeyExists("\\" + kBase));
        r.WriteString("x/y%z", "slash");  // names may hold any character
        r.WriteString("", "default");
        QVERIFY(r.ValueExists("X/Y%Z"));
        QVERIFY(r.DeleteValue("x/y%z"));
        QVERIFY(!r.DeleteValue("x/y%z"));
        r.CloseKey();
        QVERIFY(!readAll(store).contains("Odklon"));
        QVERIFY(readAll(store).contains("@=\"default\"\n"));
        QVERIFY(r.OpenKey(kBase, false));
        QCOMPARE(r.ReadString(""), QString("default"));
        QCOMPARE(r.GetValueNames(), QStringList{""});
    }

    void unreadableStoreFailsToOpen()
    {
        QVERIFY(QDir().mkpath(store));  // a folder where the file should be
        TRegistry r;
        QVERIFY(!r.OpenKey(kGeneral, true));
        QVERIFY(!r.OpenKey(kGeneral, false));
        QVERIFY(!r.KeyExists(kBase));
        QVERIFY_THROWS_EXCEPTION(ERegistryException, r.CreateKey(kBase));
        QVERIFY_THROWS_EXCEPTION(ERegistryException, r.WriteInteger("x", 1));
    }

    void damagedLinesAreSkipped()
    {
        QVERIFY(qztest::writeFile(store, "garbage\n[HKEY_CURRENT_USER\\K]\n\"ok\"=dword:00000002\n"
                                         "\"bad\"=dword:zz\n\"open=\"x\nnoise\n\"s\"=\"v\"\n"));
        TRegistry r;
        QVERIFY(r.OpenKey("K", false));
        QCOMPARE(r.ReadInteger("ok"), 2);
        QCOMPARE(r.ReadString("s"), QString("v"));
        QCOMPARE(r.GetValueNames(), (QStringList{"ok", "s"}));
    }

    void keyWithTenThousandValues()
    {
        {
            TRegistry r;
            QVERIFY(r.OpenKey(kBase + "\\Vyplne", true));
            for (int i = 0; i < 10000; ++i)
                r.WriteString(QString::number(i), QString("fill %1").arg(i));
        }
        TRegistry r;
        QVERIFY(r.OpenKey(kBase + "\\Vyplne", false));
        QCOMPARE(r.GetValueNames().size(), 10000);
        QCOMPARE(r.ReadString("9999"), QString("fill 9999"));
        QCOMPARE(r.ReadString("0"), QString("fill 0"));
    }

    // A value written by another program while this one holds the key open survives this
    // one's commit: only the values changed here are written.
    void onlyChangedValuesAreWritten()
    {
        TRegistry r;
        QVERIFY(r.OpenKey(kGeneral, true));
        r.WriteInteger("Kelvo_starty", 9);
        r.CloseKey();
        QVERIFY(r.OpenKey(kGeneral, false));
        QCOMPARE(r.ReadInteger("Kelvo_starty"), 9);
        r.WriteInteger("FIDLA SERIE", 3);

        std::unique_ptr<QProcess> other(startWriter("Dovra_starty", 3));
        QVERIFY(other->waitForFinished(60000));
        QCOMPARE(other->exitCode(), 0);
        std::unique_ptr<QProcess> again(startWriter("Kelvo_starty", 1));  // sets it to 0
        QVERIFY(again->waitForFinished(60000));

        r.CloseKey();
        QVERIFY(r.OpenKey(kGeneral, false));
        QCOMPARE(r.ReadInteger("Dovra_starty"), 2);
        QCOMPARE(r.ReadInteger("FIDLA SERIE"), 3);
        QCOMPARE(r.ReadInteger("Kelvo_starty"), 0);  // not touched here after the read
    }

    void twoProcessesWritingOneKey()
    {
        const int rounds = 60;
        std::unique_ptr<QProcess> a(startWriter("Kelvo_starty", rounds));
        std::unique_ptr<QProcess> b(startWriter("VQ_starty", rounds));
        QVERIFY(a->waitForFinished(120000));
        QVERIFY(b->waitForFinished(120000));
        QCOMPARE(a->exitCode(), 0);
        QCOMPARE(b->exitCode(), 0);
        TRegistry r;
        QVERIFY(r.OpenKey(kGeneral, false));
        QCOMPARE(r.ReadInteger("Kelvo_starty"), rounds - 1);
        QCOMPARE(r.ReadInteger("VQ_starty"), rounds - 1);
        QVERIFY(!QFile::exists(store + ".lock"));
    }

    // Two commits that provably overlap: the second starts while the first holds the store
    // read and not yet written. The second must wait on the store's lock (seen in /proc/locks)
    // and then start from the first one's result, so that neither value is lost.
    void overlappingCommitsWaitForEachOther()
    {
        {
            TRegistry r;
            QVERIFY(r.OpenKey(kGeneral, true));
            r.WriteInteger("Dovra_starty", 1);
        }
        const QByteArray folder = lockId(QFileInfo(store).absolutePath());
        QVERIFY(!folder.isEmpty());
        std::mutex m;
        std::condition_variable changed;
        bool firstRead = false, secondRead = false;
        enum { Unknown, Waited, ReadInside } overlap = Unknown;
        thread_local int role = 0;  // 1 the first writer, 2 the second
        TRegistry::setCommitHook([&](TRegistry::CommitPoint point) {
            if (point != TRegistry::CommitPoint::Read || role == 0)
                return;
            std::unique_lock lock(m);
            if (role == 2) {
                secondRead = true;
                changed.notify_all();
                return;
            }
            firstRead = true;
            changed.notify_all();
            // Hold the store read until the second writer waits for the lock or reads it too.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (overlap == Unknown && std::chrono::steady_clock::now() < deadline) {
                if (secondRead)
                    overlap = ReadInside;
                else if (flockAwaited(folder))
                    overlap = Waited;
                else
                    changed.wait_for(lock, std::chrono::milliseconds(2));
            }
        });
        const auto writer = [&](int who, const char* name) {
            role = who;
            TRegistry r;
            if (r.OpenKey(kGeneral, true)) {
                r.WriteInteger(QString::fromLatin1(name), who);
                r.CloseKey();
            }
        };
        std::thread first(writer, 1, "Kelvo_starty");
        {
            std::unique_lock lock(m);
            QVERIFY(changed.wait_for(lock, std::chrono::seconds(20), [&] { return firstRead; }));
        }
        std::thread second(writer, 2, "VQ_starty");
        first.join();
        second.join();
        TRegistry::setCommitHook({});
        QVERIFY2(overlap != Unknown, "the second commit neither waited nor read within 20 s");
        QVERIFY2(overlap == Waited, "the second commit read the store while the first one held it");
        TRegistry r;
        QVERIFY(r.OpenKey(kGeneral, false));
        QCOMPARE(r.ReadInteger("Dovra_starty"), 1);
        QCOMPARE(r.ReadInteger("Kelvo_starty"), 1);
        QCOMPARE(r.ReadInteger("VQ_starty"), 2);
    }

    // Stores written by other tools: UTF-16 with a byte order mark or UTF-8, CRLF or LF. They are
    // read, and a write keeps their other values, their encoding and their line ends.
    void foreignEncodingsAreReadAndKept_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("newline");
        QTest::newRow("UTF-16LE, CRLF") << "utf16le" << "\r\n";
        QTest::newRow("UTF-16LE, LF") << "utf16le" << "\n";
        QTest::newRow("UTF-16BE, CRLF") << "utf16be" << "\r\n";
        QTest::newRow("UTF-8 with BOM, CRLF") << "utf8bom" << "\r\n";
        QTest::newRow("UTF-8, CRLF") << "utf8" << "\r\n";
    }
    void foreignEncodingsAreReadAndKept()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, newline);
        auto encode = [&](const QString& text) -> QByteArray {
            QString t = text;
            t.replace("\n", newline);
            if (encoding.startsWith("utf16")) {
                QStringEncoder enc(encoding == "utf16le" ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                                   QStringConverter::Flag::WriteBom);
                return enc.encode(t);
            }
            return (encoding == "utf8bom" ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + t.toUtf8();
        };
        const QString before = "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\n"
                               "\"POCET SPUSTENI\"=dword:00000007\n\"Jméno\"=\"žluťoučký\"\n"
                               "\"Kelvo_starty\"=dword:00000002\n";
        QVERIFY(qztest::writeFile(store, encode(before)));
        {
            TRegistry r;
            QVERIFY(r.OpenKey(kGeneral, false));
            QCOMPARE(r.ReadInteger("POCET SPUSTENI"), 7);
            QCOMPARE(r.ReadString("Jméno"), QString("žluťoučký"));
            r.WriteInteger("Kelvo_starty", 3);
        }
        QString after = before;
        after.replace("dword:00000002", "dword:00000003");
        QCOMPARE(readBytes(store), encode(after));
    }

    // A file that is no settings file (neither a header nor a section line in its encoding) is
    // kept beside the store under a new name, a new store is started (the program's values are
    // saved again), and this is said once on stderr.
    void foreignFileIsSetAsideAndANewStoreStarted_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\x00\x00\xff\xfe\xfd", 13);
        QTest::newRow("UTF-16 of odd length") << QByteArray("\xff\xfeW\x00i\x00n", 7);
        QTest::newRow("UTF-16 text that is no store")
            << QByteArray("\xff\xfe") + QStringEncoder(QStringConverter::Utf16LE).encode(u"poznámky\r\n[viz níže\r\n");
        QTest::newRow("text that is no store") << QByteArray("just some notes\nof another program\n");
        QTest::newRow("text with a broken section line") << QByteArray("notes\n[see below\n");
        QTest::newRow("a damaged header and nothing else") << QByteArray("Windows Registry Editor\0 Version 5.00\n", 38);
    }
    void foreignFileIsSetAsideAndANewStoreStarted()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(qztest::writeFile(store, bytes));
        QVERIFY(qztest::writeFile(store + ".damaged", "an earlier one"));
        for (int run = 0; run < 2; ++run) {
            std::unique_ptr<QProcess> w(startChild("QZ_REG_WRITER", QString("Kelvo_starty:%1").arg(run + 1), store));
            QVERIFY(w->waitForFinished(60000));
            QCOMPARE(w->exitCode(), 0);
            const QString err = QString::fromLocal8Bit(w->readAllStandardError());
            if (run == 0)
                QCOMPARE(err, QString("platform_test_registry: %1 is not a settings file: it is kept as %1.damaged-2, "
                                      "and a new settings file is started\n").arg(store));
            else
                QCOMPARE(err, QString());
        }
        QCOMPARE(readBytes(store + ".damaged-2"), bytes);
        QCOMPARE(readBytes(store + ".damaged"), QByteArray("an earlier one"));
        TRegistry r;
        QVERIFY(r.OpenKey(kGeneral, false));
        QCOMPARE(r.ReadInteger("Kelvo_starty"), 1);
    }

    // Every line of a played settings file damaged in turn, one way at a time, in each encoding
    // the file may have: the file is read, every good line's value reads under its key (and no
    // value of a damaged key reads under another), and a write of one value keeps the damaged
    // line byte for byte and every other line as it was.
    void damagedLineLeavesTheRestReadAndKept_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("newline");
        QTest::addColumn<QString>("damage");
        const QStringList damages {"NUL byte", "NUL character", "stray byte ff", "stray bytes c3 28", "byte lost",
                                   "control character 1a", "truncated", "CR-only line end", "line end lost"};
        for (const auto& [encoding, newline] : {std::pair<QString, QString>("utf8", "\n"), {"utf16le", "\r\n"},
                                                {"cp1250", "\r\n"}})
            for (const QString& damage : damages)
                QTest::newRow(qPrintable(encoding + ", " + damage)) << encoding << newline << damage;
    }
    void damagedLineLeavesTheRestReadAndKept()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, newline);
        QFETCH(QString, damage);
        const std::vector<FileLine> model = playedSettings();
        const int n = int(model.size());
        const int unit = encoding == "utf16le" ? 2 : 1;
        const QByteArray bom = encoding == "utf16le" ? QByteArray("\xff\xfe") : QByteArray();
        const QByteArray end = encoded(newline, encoding);
        const auto damaged = [&](const QByteArray& line) -> QByteArray {
            QByteArray c = line;
            const qsizetype mid = c.size() / 2, aligned = c.size() / unit / 2 * unit;
            if (damage == "NUL byte")
                return c.insert(mid, '\0') + end;
            if (damage == "NUL character")
                return c.insert(aligned, encoded(QString(QChar(0)), encoding)) + end;
            if (damage == "stray byte ff")
                return c.insert(mid, '\xff') + end;
            if (damage == "stray bytes c3 28")
                return c.insert(mid, "\xc3\x28") + end;
            if (damage == "byte lost")
                return c.remove(mid, c.isEmpty() ? 0 : 1) + end;
            if (damage == "control character 1a")
                return c.insert(aligned, encoded("\x1a", encoding)) + end;
            if (damage == "truncated")
                return c.left(mid) + end;
            if (damage == "CR-only line end")
                return c + encoded("\r", encoding);
            return c;  // line end lost: the line runs into the next one
        };
        // The line whose section line opens the key of line j, or -1.
        const auto opening = [&](int j) {
            for (int k = j; k >= 0; --k)
                if (!model[std::size_t(k)].key.isEmpty() && model[std::size_t(k)].name.isEmpty())
                    return k;
            return -1;
        };
        for (int i = 0; i < n; ++i) {
            QList<QByteArray> chunks;
            for (const FileLine& l : model)
                chunks << encoded(l.text, encoding) + end;
            chunks[i] = damaged(encoded(model[std::size_t(i)].text, encoding));
            QSet<int> unread;  // lines that need not read: the damaged one, and one it runs into
            if (damage != "CR-only line end")
                unread << i;
            if (damage == "line end lost" && i + 1 < n)
                unread << i + 1;
            const QString file = QFileInfo(store).absolutePath() + QString("/line%1.reg").arg(i);
            QVERIFY(qztest::writeFile(file, bom + chunks.join()));
            TRegistry::setStoreFile(file);
            const QString where = QString("line %1 (%2)").arg(i + 1).arg(model[std::size_t(i)].text);

            int written = -1;
            {
                TRegistry r;
                for (int j = 0; j < n; ++j) {
                    const FileLine& l = model[std::size_t(j)];
                    if (l.name.isEmpty() || unread.contains(j) || unread.contains(opening(j)))
                        continue;
                    QVERIFY2(r.OpenKey("\\" + l.key, false), qPrintable(where + ": no key " + l.key));
                    const QVariant got = l.value.typeId() == QMetaType::Int ? QVariant(r.ReadInteger(l.name))
                                                                            : QVariant(r.ReadString(l.name));
                    QVERIFY2(got == l.value, qPrintable(QString("%1: %2 of %3 reads %4").arg(where, l.name, l.key,
                                                                                             got.toString())));
                    // What reads under a key is one of its own lines, or the damaged line when it is
                    // in this key: in cp1250 every byte is a letter, so a stray one makes another name.
                    for (const QString& name : r.GetValueNames()) {
                        bool own = model[std::size_t(i)].key == l.key && !model[std::size_t(i)].name.isEmpty();
                        for (int k = 0; k < n; ++k)
                            own = own || (model[std::size_t(k)].key == l.key && model[std::size_t(k)].name == name);
                        QVERIFY2(own, qPrintable(QString("%1: %2 reads under %3").arg(where, name, l.key)));
                    }
                    if (written < 0 && l.value.typeId() == QMetaType::Int
                        && (l.name == "POCET SPUSTENI" || l.name == "_Pocet_Vyplni"))
                        written = j;
                }
                QVERIFY2(written >= 0, qPrintable(where));
                const FileLine& w = model[std::size_t(written)];
                QVERIFY(r.OpenKey("\\" + w.key, false));
                r.WriteInteger(w.name, w.value.toInt() + 1);
            }
            QVERIFY2(!QFile::exists(file + ".damaged"), qPrintable(where + ": set aside"));
            const FileLine& w = model[std::size_t(written)];
            chunks[written] = encoded(QString("\"%1\"=dword:%2").arg(w.name).arg(w.value.toInt() + 1, 8, 16, QChar('0')),
                                      encoding) + end;
            const QByteArray expected = bom + chunks.join();
            const QByteArray got = readBytes(file);
            QVERIFY2(got == expected, qPrintable(where + ": written back as\n" + got.toHex(' ') + "\ninstead of\n"
                                                 + expected.toHex(' ')));
        }
    }

    // A settings file with damaged lines is read and written back, not set aside: its damaged
    // lines (with broken section lines and lines of a key that are no values) are named once on
    // stderr, its other lines read, and new lines take the file's line ends.
    void damagedLinesAreNamedOnce_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QByteArray>("written");  // the line the writer adds, as it stands in the file
        const QString text = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\r\n"
                             "\"Kelvo_starty\"=dword:00000005\r\n";
        const auto utf16 = [](const QString& t) { return QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(t)); };
        QTest::newRow("NUL in a value, a value that is none, a broken section line")
            << QByteArray("Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\n"
                          "\"Kelvo_starty\"=dword:00000005\n\"ODKLON_1\"=\"a")
                   + '\0' + QByteArray("b\"\n\"x\"=dword:zz\n\n[HKEY_CURRENT_USER\\Software\\Jiny\n\"y\"=dword:00000001\n")
            << "lines 5-6, 8" << QByteArray("\"VQ_starty\"=dword:00000001\n");
        QTest::newRow("UTF-16 store with one stray last byte")
            << QByteArray("\xff\xfe") + utf16(text) + QByteArray("\n") << "line 5" << utf16("\"VQ_starty\"=dword:00000001\r\n");
        QTest::newRow("UTF-8 mark before bytes that are not UTF-8")
            << QByteArray("\xef\xbb\xbf[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\n\xe9\n"
                          "\"Kelvo_starty\"=dword:00000005\n")
            << "line 2" << QByteArray("\"VQ_starty\"=dword:00000001\n");
        QTest::newRow("CR-only line ends") << QString(text).replace("\r\n", "\r").toUtf8() << QString()
                                           << QByteArray("\"VQ_starty\"=dword:00000001\r");
        QTest::newRow("UTF-16 that lost its byte order mark") << utf16(text) << QString()
                                                              << utf16("\"VQ_starty\"=dword:00000001\r\n");
    }
    void damagedLinesAreNamedOnce()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, named);
        QFETCH(QByteArray, written);
        QVERIFY(qztest::writeFile(store, bytes));
        std::unique_ptr<QProcess> w(startChild("QZ_REG_WRITER", "VQ_starty:2", store));
        QVERIFY(w->waitForFinished(60000));
        QCOMPARE(w->exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(w->readAllStandardError()),
                 named.isEmpty() ? QString()
                                 : QString("platform_test_registry: the settings file %1 has damaged lines, which are "
                                           "not read (they stay in the file as they are): %2\n").arg(store, named));
        QVERIFY(!QFile::exists(store + ".damaged"));
        const QByteArray after = readBytes(store);
        QVERIFY2(after.startsWith(bytes.left(3)) && after.contains(written), after.toHex(' ').constData());
        TRegistry r;
        QVERIFY(r.OpenKey(kGeneral, false));
        QCOMPARE(r.ReadInteger("Kelvo_starty"), 5);
        QCOMPARE(r.ReadInteger("VQ_starty"), 1);
    }

    // A settings file marked read-only is read and never written, as one in a read-only
    // folder: the key opens, writes seem to succeed, and nothing changes on disk.
    void readOnlyStoreIsReadAndLeftAlone()
    {
        const QByteArray text = "Windows Registry Editor Version 5.00\n\n"
                                "[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\n"
                                "\"Kelvo_starty\"=dword:00000004\n";
        QVERIFY(qztest::writeFile(store, text));
        QVERIFY(QFile::setPermissions(store, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        {
            TRegistry r;
            QVERIFY(r.OpenKey(kGeneral, true));
            QCOMPARE(r.ReadInteger("Kelvo_starty"), 4);
            r.WriteInteger("Kelvo_starty", 5);
            r.WriteInteger("VQ_starty", 1);
            r.CloseKey();
            QVERIFY_THROWS_EXCEPTION(ERegistryException, r.CreateKey(kBase + "\\Nove"));
            QVERIFY(!r.DeleteKey(kGeneral));
        }
        QCOMPARE(readBytes(store), text);
        QCOMPARE(QFileInfo(store).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(QDir(QFileInfo(store).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(store).fileName()});

        // A read-only file that is no settings file is neither moved nor replaced.
        QVERIFY(QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(qztest::writeFile(store, "notes\n"));
        QVERIFY(QFile::setPermissions(store, QFile::ReadOwner));
        TRegistry r;
        QVERIFY(!r.OpenKey(kGeneral, true));
        QCOMPARE(readBytes(store), QByteArray("notes\n"));
        QVERIFY(!QFile::exists(store + ".damaged"));
    }

    // An export written in the 8-bit code page of Czech and Slovak (cp1250) is read in it, and
    // a write changes only the lines it writes: every other byte stays as it was.
    void eightBitStoreIsReadAsCp1250AndKept()
    {
        const QByteArray before = "REGEDIT4\r\n\r\n; pozn\xe1mka \x81\x83\x88\x90\x98\r\n"
                                  "\r\n[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\r\n"
                                  "\"Jm\xe9no\"=\"\x8elu\x9dou\xe8k\xfd k\xf9\xf2\"\r\n"
                                  "\"Kelvo_starty\"=dword:00000002\r\n"
                                  "\"Cesta\"=hex(2):25,00,\\\r\n  00,00\r\n";
        QVERIFY(qztest::writeFile(store, before));
        {
            TRegistry r;
            QVERIFY(r.OpenKey(kGeneral, false));
            QCOMPARE(r.ReadString("Jméno"), QString("Žluťoučký kůň"));
            r.WriteInteger("Kelvo_starty", 3);
        }
        QByteArray after = before;
        after.replace("dword:00000002", "dword:00000003");
        QCOMPARE(readBytes(store), after);

        {  // a new text that cp1250 holds is written in it
            TRegistry r;
            QVERIFY(r.OpenKey(kGeneral, false));
            r.WriteString("ODKLON_1", "čáp Šárka");
        }
        after += "\"ODKLON_1\"=\"\xe8\xe1p \x8a\xe1rka\"\r\n";  // last: a kept line is not passed
        QCOMPARE(readBytes(store), after);

        {  // one that it does not hold turns the file into UTF-16, with all it held
            TRegistry r;
            QVERIFY(r.OpenKey(kGeneral, false));
            r.WriteString("ODKLON_2", "→ 日本");
        }
        const QByteArray bytes = readBytes(store);
        QVERIFY(bytes.startsWith("\xff\xfe"));
        const QString expected = QString("REGEDIT4\r\n\r\n; poznámka \u0081\u0083\u0088\u0090\u0098\r\n\r\n"
                                         "[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\r\n"
                                         "\"Jméno\"=\"Žluťoučký kůň\"\r\n\"Kelvo_starty\"=dword:00000003\r\n"
                                         "\"Cesta\"=hex(2):25,00,\\\r\n  00,00\r\n"
                                         "\"ODKLON_1\"=\"čáp Šárka\"\r\n\"ODKLON_2\"=\"→ 日本\"\r\n");
        QCOMPARE(QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2)), expected);
        TRegistry r;
        QVERIFY(r.OpenKey(kGeneral, false));
        QCOMPARE(r.ReadString("Jméno"), QString("Žluťoučký kůň"));
        QCOMPARE(r.ReadString("ODKLON_2"), QString("→ 日本"));
    }

    // Every byte of cp1250 reads as the character the C library's converter gives it (the five
    // bytes it leaves unused read as the C1 control of the same number) and is written back.
    void everyCp1250ByteRoundTrips()
    {
        QByteArray all;
        for (int b = 0x20; b < 0x100; ++b)
            if (b != '"' && b != '\\')
                all += char(b);
        const QByteArray text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"v\"=\"" + all + "\"\n\"n\"=dword:00000001\n";
        QVERIFY(qztest::writeFile(store, text));
        QString fromLibrary;
        for (char c : all) {
            const QString one = iconvCp1250(QByteArray(1, c));
            fromLibrary += one.isEmpty() ? QString(QChar(char16_t(uchar(c)))) : one;
        }
        QVERIFY(!iconvCp1250("\x8a").isEmpty());  // the C library knows cp1250
        {
            TRegistry r;
            QVERIFY(r.OpenKey("K", false));
            QCOMPARE(r.ReadString("v"), fromLibrary);
            r.WriteInteger("n", 2);
            r.WriteString("w", r.ReadString("v"));
        }
        QCOMPARE(readBytes(store), QByteArray(text).replace("dword:00000001", "dword:00000002") + "\"w\"=\"" + all + "\"\n");
    }

    // Reading a large store and committing one value costs memory near the file's size: the
    // file is held once and the lines refer to it.
    void largeStoreStaysNearItsSizeInMemory()
    {
        QByteArray text = "Windows Registry Editor Version 5.00\n";
        const int pictures = 400, records = 1200;
        text.reserve(qsizetype(pictures) * records * 40);
        for (int p = 0; p < pictures; ++p) {
            text += "\n[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Omaluj\\1\\" + QByteArray::number(p) + "]\n";
            for (int i = 1; i <= records; ++i)
                text += "\"" + QByteArray::number(i) + "\"=\"" + QByteArray::number(i * 7 % 640) + ","
                        + QByteArray::number(i % 480) + ",16777215\"\n";
        }
        text += "\n[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\n\"Kelvo_starty\"=dword:00000009\n";
        QVERIFY(qztest::writeFile(store, text));
        // Under AddressSanitizer freed memory is held back to catch its use: not held here, so
        // that the figure is the store's own.
        const QByteArray asan = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "quarantine_size_mb=0");
        std::unique_ptr<QProcess> w(startChild("QZ_REG_PEAK", "1", store));
        qputenv("ASAN_OPTIONS", asan);
        QVERIFY(w->waitForFinished(120000));
        QCOMPARE(w->exitCode(), 0);
        const QList<QByteArray> peak = w->readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(peak.size(), 2);
        const qint64 grown = peak[1].toLongLong() - peak[0].toLongLong();
        qInfo("a read and a commit of a %lld MB store took %lld MB", qint64(text.size() >> 20), grown >> 20);
        QVERIFY2(grown < 3 * text.size(), qPrintable(QString("a read and a commit of a %1 MB store took %2 MB")
                                                         .arg(text.size() >> 20).arg(grown >> 20)));
        QCOMPARE(readBytes(store), text.replace("dword:00000009", "dword:0000000a"));
    }

    // A symbolic link in place of the store is written through: the link stays, its target
    // holds the values. A link that leads nowhere is a store that cannot be read.
    void symlinkedStoreIsWrittenThrough()
    {
        const QString target = store + ".target";
        QVERIFY(QDir().mkpath(QFileInfo(store).absolutePath()));
        QVERIFY(qztest::writeFile(target, "[HKEY_CURRENT_USER\\Software\\Jiny]\n\"a\"=\"b\"\n"));
        QVERIFY(QFile::link(target, store));
        {
            TRegistry r;
            QVERIFY(r.OpenKey(kGeneral, true));
            r.WriteInteger("Kelvo_starty", 4);
        }
        QVERIFY(QFileInfo(store).isSymLink());
        const QString text = readAll(target);
        QVERIFY2(text.contains("\"Kelvo_starty\"=dword:00000004") && text.contains("\"a\"=\"b\""), qPrintable(text));

        QVERIFY(QFile::remove(target));
        TRegistry r;
        QVERIFY(!r.OpenKey(kGeneral, true));
        QVERIFY(!QFile::exists(target));
    }

    // Lines this store does not understand stay where they were through a write.
    void linesNotUnderstoodAreKept()
    {
        const QByteArray text = "Windows Registry Editor Version 5.00\n"
                                "; written by hand\n"
                                "\n[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\n"
                                "\"Cesta\"=hex(2):25,00,54,00,\\\n  45,00,00,00\n"
                                "; a note\n"
                                "\"Kelvo_starty\"=dword:00000001\n"
                                "\n[unterminated\n"
                                "\"lost\"=dword:00000009\n"
                                "\n[HKEY_LOCAL_MACHINE\\Software\\Jiny]\n"
                                "\"Stroj\"=\"hodnota\"\n"
                                "\n[HKEY_CURRENT_USER\\Software\\Dalsi]\n"
                                "\"z\"=dword:00000001\n"
                                "\"a\"=dword:00000002\n"
                                "\n[-HKEY_CURRENT_USER\\Software\\Smazat]\n";
        QVERIFY(qztest::writeFile(store, text));
        {
            TRegistry r;
            QVERIFY(r.OpenKey(kGeneral, false));
            QCOMPARE(r.GetValueNames(), QStringList{"Kelvo_starty"});
            QVERIFY(!r.ValueExists("lost"));
            r.WriteInteger("Kelvo_starty", 2);
            r.WriteInteger("FIDLA SERIE", 3);
        }
        QByteArray expected = text;
        expected.replace("\"Kelvo_starty\"=dword:00000001\n",
                         "\"FIDLA SERIE\"=dword:00000003\n\"Kelvo_starty\"=dword:00000002\n");
        QCOMPARE(QString::fromUtf8(readBytes(store)), QString::fromUtf8(expected));
    }

    // Lines before the first section belong to no key: they are not read, stay in the file
    // through writes, and are named once on stderr (the header, blank lines and comments are
    // not).
    void linesBeforeTheFirstSectionAreNamed_data()
    {
        QTest::addColumn<QByteArray>("preamble");
        QTest::addColumn<QString>("named");
        QTest::newRow("a value") << QByteArray("Windows Registry Editor Version 5.00\n\n"
                                               "\"SPUSTIT INTRO\"=dword:00000000\n")
                                 << "line 3";
        QTest::newRow("runs of lines, a comment, a value over lines")
            << QByteArray("Windows Registry Editor Version 5.00\r\n; by hand\r\n\"a\"=dword:00000000\r\nnotes\r\n\r\n"
                          "\"b\"=hex:01,\\\r\n  02\r\n\"c\"=\"x\"\r\n\r\nend\r\n")
            << "lines 3-4, 6-8, 10";
        QTest::newRow("none") << QByteArray("Windows Registry Editor Version 5.00\n; by hand\n\n") << QString();
    }
    void linesBeforeTheFirstSectionAreNamed()
    {
        QFETCH(QByteArray, preamble);
        QFETCH(QString, named);
        const QByteArray text = preamble + "[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\n";
        QVERIFY(qztest::writeFile(store, text));
        std::unique_ptr<QProcess> w(startChild("QZ_REG_WRITER", "Kelvo_starty:2", store));
        QVERIFY(w->waitForFinished(60000));
        QCOMPARE(w->exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(w->readAllStandardError()),
                 named.isEmpty() ? QString()
                                 : QString("platform_test_registry: the settings file %1 has lines before its first "
                                           "section, which belong to no key and are not read (they stay in the file): "
                                           "%2\n").arg(store, named));
        QVERIFY(readBytes(store).startsWith(preamble));
        TRegistry r;
        QVERIFY(r.OpenKey(kGeneral, false));
        QCOMPARE(r.GetValueNames(), QStringList{"Kelvo_starty"});
    }

    // The store compares key and value names without case: spellings that differ only in
    // case are one value (the later line wins), and a write leaves one line.
    void namesDifferingInCaseMerge()
    {
        QVERIFY(qztest::writeFile(store, "[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\n"
                                         "\"Kelvo_starty\"=dword:00000001\n\"FIDLA SERIE\"=dword:00000002\n"
                                         "[HKEY_CURRENT_USER\\SOFTWARE\\torq team\\qz4\\NASTAVENI - OBECNE]\n"
                                         "\"KELVO_STARTY\"=dword:00000005\n"));
        {
            TRegistry r;
            QVERIFY(r.OpenKey(kGeneral, false));
            QCOMPARE(r.GetValueNames(), (QStringList{"Kelvo_starty", "FIDLA SERIE"}));
            QCOMPARE(r.ReadInteger("kelvo_starty"), 5);
            r.WriteInteger("fidla serie", 6);
        }
        const QString text = readAll(store);
        QCOMPARE(text.count("Kelvo_starty", Qt::CaseInsensitive), 1);
        QCOMPARE(text.count("Nastaveni - obecne]", Qt::CaseInsensitive), 1);
        QVERIFY2(text.contains("\"Kelvo_starty\"=dword:00000005\n\"FIDLA SERIE\"=dword:00000006\n"), qPrintable(text));
    }

    // Writers killed at random moments: every value a writer saw committed is still stored,
    // and what they leave behind blocks nobody and is gone after the next commit.
    void killedWritersKeepEveryCommittedValue()
    {
        QRandomGenerator random(20261212);  // a fixed script of kill moments
        const QStringList names{"Kelvo_starty", "VQ_starty", "POCET SPUSTENI"};
        QMap<QString, int> committed;
        int checks = 0;
        for (int round = 0; round < 70; ++round) {
            std::vector<std::unique_ptr<QProcess>> writers;
            QList<QByteArray> output(names.size());
            for (const QString& name : names) {
                auto* p = new QProcess;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert("QZ_REG_KILLED", QString("%1:%2").arg(name).arg(committed.value(name, -1) + 1));
                env.insert("QZ_REG_STORE", store);
                p->setProcessEnvironment(env);
                p->start(QCoreApplication::applicationFilePath(), {});
                writers.emplace_back(p);
            }
            // Each writer is killed after a scripted number of its own commits (0 to 5), which
            // puts the kill anywhere in its next commit.
            for (std::size_t w = 0; w < writers.size(); ++w) {
                QProcess& p = *writers[w];
                const int want = int(random.bounded(6));
                QElapsedTimer waited;
                waited.start();
                while (output[qsizetype(w)].count('\n') < want) {
                    QVERIFY2(waited.elapsed() < 20000, "a writer did not commit within 20 s");
                    p.waitForReadyRead(1000);
                    output[qsizetype(w)] += p.readAllStandardOutput();
                }
                if (random.bounded(2))
                    ::usleep(random.bounded(3000u));
                p.kill();
            }
            for (std::size_t w = 0; w < writers.size(); ++w) {
                QProcess& p = *writers[w];
                QVERIFY(p.waitForFinished(60000));
                output[qsizetype(w)] += p.readAllStandardOutput();
                for (const QByteArray& line : output[qsizetype(w)].split('\n'))
                    if (!line.isEmpty())
                        committed[names[qsizetype(w)]] = std::max(committed.value(names[qsizetype(w)], -1), line.toInt());
            }
            TRegistry r;
            if (!r.OpenKey(kGeneral, false))
                continue;  // nothing committed yet
            for (const QString& name : names) {
                if (!committed.contains(name))
                    continue;
                ++checks;
                QVERIFY2(r.ReadInteger(name) >= committed[name],
                         qPrintable(QString("round %1: %2 went back from %3 to %4")
                                        .arg(round).arg(name).arg(committed[name]).arg(r.ReadInteger(name))));
            }
        }
        QVERIFY(checks >= 150);
        {  // the next writer is not blocked and tidies up
            std::unique_ptr<QProcess> last(startWriter("Posledni", 1));
            QVERIFY(last->waitForFinished(60000));
            QCOMPARE(last->exitCode(), 0);
        }
        const QStringList left = QDir(QFileInfo(store).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{QFileInfo(store).fileName()});
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("QZ_REG_WRITER"))
        return runWriter(argc, argv);
    if (qEnvironmentVariableIsSet("QZ_REG_KILLED"))
        return runKilledWriter(argc, argv);
    if (qEnvironmentVariableIsSet("QZ_REG_PEAK"))
        return runPeakWriter(argc, argv);
    qztest::HeadlessEnv env;
    QApplication app(argc, argv);
    TestRegistry tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_registry.moc"
