// What the tests of the printing form share: a data folder with its pages and sounds, the page
// items of the list, and the texts of the messages about printing.
#pragma once
#include "printing/pr1_32.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace printfixture {

inline const QRgb Red = qRgb(255, 0, 0), Green = qRgb(0, 255, 0), Blue = qRgb(0, 0, 255),
                  Yellow = qRgb(255, 255, 0);

inline void writeWave(const QString& path)
{
    QVERIFY(qztest::writeFile(path, qztest::waveBytes(8000, 1, 8, QByteArray(400, char(128)))));
}

// Page n: (100 + n) x 70, four coloured quadrants; page 3 is a 1-bit page with a black border.
inline QImage makePage(int n)
{
    if (n == 3) {
        QImage mono(120, 80, QImage::Format_Mono);
        mono.setColor(0, qRgb(255, 255, 255));
        mono.setColor(1, qRgb(0, 0, 0));
        mono.fill(0);
        for (int y = 0; y < mono.height(); ++y)
            for (int x = 0; x < mono.width(); ++x)
                if (x < 4 || y < 4 || x >= mono.width() - 4 || y >= mono.height() - 4)
                    mono.setPixel(x, y, 1);
        return mono;
    }
    QImage img(100 + n, 70, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const bool right = x >= img.width() / 2, bottom = y >= img.height() / 2;
            img.setPixel(x, y, !right && !bottom ? Red : right && !bottom ? Green : !right && bottom ? Blue : Yellow);
        }
    return img;
}

// A data folder: zvuky with the four sounds, listy with the pages.
struct DataFolder {
    QTemporaryDir dir;
    explicit DataFolder(QSet<int> missingPages = {}, QStringList missingSounds = {})
    {
        QDir(dir.path()).mkpath(QStringLiteral("zvuky"));
        QDir(dir.path()).mkpath(QStringLiteral("listy"));
        for (const char* s : {"pr_uvod.wav", "pr_iko1.wav", "pr_iko2.wav", "pr_kon.wav"})
            if (!missingSounds.contains(QLatin1String(s)))
                writeWave(dir.path() + QStringLiteral("/zvuky/") + QLatin1String(s));
        for (int n = 1; n <= 18; ++n)
            if (!missingPages.contains(n))
                makePage(n).save(dir.path() + QStringLiteral("/listy/list_%1.bmp").arg(n, 2, 10, QLatin1Char('0')),
                                 "BMP");
    }
    QString path() const { return dir.path(); }
};

inline QTreeWidgetItem* pageItem(TFormPrinter& form, int page)
{
    QTreeWidgetItem* top = form.Seznam_teskaek->topLevelItem(0);
    return page == 0 ? top : top->child(page - 1);
}

// Runs a program to its end; its standard output.
inline QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline const char* const PrintError =
    "Pri tlači prišlo ku neznámej chybe. Skontrolujte, či máte tlačiareň pripravenú k tlači a že žiaden program "
    "nebráni v prístupe k tlačovému portu. Tlačiareň musí mať podporu tlače A4 na šírku. Skúste tlač po chvíľke "
    "obnoviť znovu...";

inline const char* const OrientationText =
    "Orientácia programu je nastavená na výšku. Teraz program automaticky nastaví orientáciu na šírku, aby bola "
    "dosiahnutá vätšia plocha tlače.";

}  // namespace printfixture
