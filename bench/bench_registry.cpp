// Settings store: time and peak memory of one read and one commit of a large store (50 MB by
// default; the first argument gives the size in MB), in the shapes a store takes: many keys of
// colouring records, one key of many values, long binary values, and an 8-bit (cp1250) export.
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

// Reads the peak resident size in kB from the VmHWM line, or -1 when the status file cannot be
// read or has no such line; for "VmHWM:   52340 kB" it cuts the label, trims to "52340 kB" and
// takes the first word, 52340.
qint64 peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resets the peak to the current resident size.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

const char* const kGeneral = "Software\\Torq Team\\QZ4\\Nastaveni - obecne";

QByteArray storeText(const QByteArray& shape, qint64 bytes)
{
    QByteArray text = "Windows Registry Editor Version 5.00\r\n";
    // The loop stops only after passing the target, so it can overshoot by up to one key's text
    // (the binary shape's 300000 hex pairs are about 900 KB); the extra megabyte keeps the buffer
    // from growing again.
    text.reserve(bytes + (1 << 20));
    int key = 0;
    while (text.size() < bytes) {
        text += "\r\n[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Omaluj\\1\\" + QByteArray::number(key++) + "]\r\n";
        if (shape == "records") {
            for (int i = 1; i <= 1000; ++i)
                text += "\"" + QByteArray::number(i) + "\"=\"" + QByteArray::number(i * 7 % 640) + ","
                        + QByteArray::number(i % 424) + "," + QByteArray::number(i * 4099 % 16777215) + "\"\r\n";
        } else if (shape == "one-key") {
            // This shape fills the whole target inside the first key, so the outer loop runs once.
            for (int i = 1; text.size() < bytes; ++i)
                text += "\"" + QByteArray::number(i) + "\"=\"" + QByteArray::number(i % 640) + ",1,255\"\r\n";
        } else if (shape == "binary") {
            text += "\"Data\"=hex:";
            for (int i = 0; i < 300000; ++i)
                text += (i ? "," : "") + QByteArray::number(i % 256, 16).rightJustified(2, '0');
            text += "\r\n";
        } else {  // cp1250
            for (int i = 1; i <= 1000; ++i)
                text += "\"\x8elu\x9dou\xe8k\xfd k\xf9\xf2 " + QByteArray::number(i) + "\"=\"\xe8\xe1p\"\r\n";
        }
    }
    // The only key the benchmark opens is appended after all the filler and holds the dword 1 that
    // each run reads and increments.
    text += "\r\n[HKEY_CURRENT_USER\\Software\\Torq Team\\QZ4\\Nastaveni - obecne]\r\n\"Kelvo_starty\"=dword:00000001\r\n";
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument gives 0 MB, which leaves only the header and the key that is read.
    const qint64 mb = argc > 1 ? std::atoll(argv[1]) : 50;
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("registry.reg"));
    platform::TRegistry::setStoreFile(store);
    for (const char* shape : {"records", "one-key", "binary", "cp1250"}) {
        {
            // The text lives in this block only, so its buffer is freed before the peak is reset
            // and does not count toward the figure.
            QByteArray text = storeText(shape, mb << 20);
            QFile f(store);
            if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
                return 1;
        }
        resetPeak();
        const qint64 before = peakKb();
        QElapsedTimer t;
        t.start();
        qint32 value = 0;
        {
            platform::TRegistry r;
            // Exit code 2 when the key is not found; exit code 1 above when the store file cannot
            // be written in full.
            if (!r.OpenKey(QString::fromLatin1(kGeneral), false))
                return 2;
            value = r.ReadInteger(QStringLiteral("Kelvo_starty"));
            // The read time is taken before the write, so the second figure adds the commit and
            // CloseKey on top of it.
            const double read = double(t.nsecsElapsed()) / 1e6;
            r.WriteInteger(QStringLiteral("Kelvo_starty"), value + 1);
            r.CloseKey();
            std::printf("%-8s %4lld MB: read %7.1f ms, read and commit %7.1f ms, peak %5lld MB above the start\n",
                        shape, mb, read, double(t.nsecsElapsed()) / 1e6, (peakKb() - before) >> 10);
        }
        platform::TRegistry::setStoreFile(dir.filePath(QStringLiteral("other.reg")));  // drops the cached store
        {
            platform::TRegistry r;
            // Uses the store once under the other path, so the switch that drops the cached large
            // store takes effect before the path is set back for the next shape.
            r.KeyExists(QStringLiteral("x"));
        }
        platform::TRegistry::setStoreFile(store);
    }
    return 0;
}
