// Picture loading: BMP of every depth, JPEG through libjpeg-turbo, failures, colour values.
#include "platform/Pictures.h"
#include "support/Fixtures.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <array>

using namespace platform;

namespace {
// 6 by 3 picture: a few distinct colours, so that bit packing and row order both show
// (channels in steps of 8, which 16-bit pictures keep exactly).
const QList<QRgb> kPalette = {qRgb(0, 0, 0), qRgb(248, 248, 248), qRgb(248, 0, 0), qRgb(0, 248, 0),
                              qRgb(0, 0, 248), qRgb(248, 248, 0), qRgb(0, 248, 248), qRgb(128, 128, 128)};
QImage indexed(int colours)
{
    QImage img(6, 3, QImage::Format_Indexed8);
    img.setColorTable(kPalette.mid(0, colours));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            img.setPixel(x, y, uint((x + 2 * y) % colours));
    return img;
}
// Colour i of the run-length pictures' sixteen-colour table.
QRgb rleColour(int i)
{
    return qRgb(i * 8, 255 - i * 16, i * 16);
}

// A 6 by 3 run-length coded picture (bpp 4 or 8) around the given stream. Without the stream
// length in the header only the stream itself tells where the picture ends.
QByteArray rleBmp(int bpp, const QByteArray& stream, bool lengthInHeader = true)
{
    const int offset = 14 + 40 + 16 * 4;
    QByteArray b(offset, '\0');
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, quint32(offset + stream.size()));
    put32(10, offset);
    put32(14, 40);
    put32(18, 6);
    put32(22, 3);
    b[26] = 1;
    b[28] = char(bpp);
    put32(30, bpp == 4 ? 2 : 1);  // four- or eight-bit run-length coding
    put32(34, lengthInHeader ? quint32(stream.size()) : 0);
    put32(46, 16);
    for (int i = 0; i < 16; ++i) {
        b[54 + 4 * i] = char(qBlue(rleColour(i)));
        b[55 + 4 * i] = char(qGreen(rleColour(i)));
        b[56 + 4 * i] = char(qRed(rleColour(i)));
    }
    return b + stream;
}

// Literal runs between coded runs; the literals of an odd number of bytes are padded to a word.
// Rows bottom-up; each stream comes with the picture it codes, top row first. The streams with
// odd literals end their last row with the end-of-picture code, so that every cut of them is short.
struct RleCase {
    int bpp;
    QByteArray stream;
    int rows[3][6];
};
const RleCase kRle4 = {4,
                       QByteArray::fromHex("0006123456000000"          // literal 1..6 (3 bytes), padded, end of line
                                           "06780000"                  // coded 7 8 7 8 7 8, end of line
                                           "0211" "00039ab0" "01c0" "0000"  // coded, literal of 2 bytes, coded
                                           "0001"),                    // end of picture
                       {{1, 1, 9, 10, 11, 12}, {7, 8, 7, 8, 7, 8}, {1, 2, 3, 4, 5, 6}}};
const RleCase kRle4Odd = {4,
                          QByteArray::fromHex("0005abcd0000" "01f0" "0000"  // literal of 5 (3 bytes), padded, coded
                                              "00031230" "0345" "0000"      // literal of 3 (2 bytes), coded
                                              "000665432100" "0001"         // literal of 6 (3 bytes), padded
                                              ),
                          {{6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 4}, {10, 11, 12, 13, 0, 15}}};
const RleCase kRle8Odd = {8,
                          QByteArray::fromHex("0003010203000304" "0000"      // literal of 3, padded, coded 3 x 4
                                              "0005050607080900" "010a" "0000"  // literal of 5, padded, coded
                                              "000601020304050f" "0001"      // literal of 6
                                              ),
                          {{1, 2, 3, 4, 5, 15}, {5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 4, 4}}};

}  // namespace

class TestPictures : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    void bmpOfEveryDepth_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("rle");
        QTest::addColumn<bool>("topDown");
        QTest::newRow("1 bit") << 1 << false << false;
        QTest::newRow("4 bits") << 4 << false << false;
        QTest::newRow("8 bits") << 8 << false << false;
        QTest::newRow("8 bits RLE") << 8 << true << false;
        QTest::newRow("16 bits") << 16 << false << false;
        QTest::newRow("24 bits") << 24 << false << false;
        QTest::newRow("24 bits top-down") << 24 << false << true;
        QTest::newRow("32 bits") << 32 << false << false;
    }
    void bmpOfEveryDepth()
    {
        QFETCH(int, bpp);
        QFETCH(bool, rle);
        QFETCH(bool, topDown);
        const QImage src = indexed(bpp == 1 ? 2 : 8);
        const QString name = QString("/Obr/pic_%1%2%3.BMP").arg(bpp).arg(rle ? "r" : "").arg(topDown ? "t" : "");
        QVERIFY(qztest::writeFile(tmp.path() + name, qztest::bmpBytes(src, bpp, rle, topDown)));
        const QImage img = LoadPicture(tmp.path() + name.toLower().replace('/', '\\'));  // through the resolver
        QCOMPARE(img.size(), QSize(6, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                QCOMPARE(QColor(img.pixel(x, y)), QColor(src.pixel(x, y)));
    }

    void jpegThroughLibjpeg()
    {
        QImage src(40, 24, QImage::Format_RGB32);
        src.fill(qRgb(200, 40, 30));
        for (int y = 12; y < 24; ++y)
            for (int x = 0; x < 40; ++x)
                src.setPixel(x, y, qRgb(20, 60, 220));
        QVERIFY(qztest::writeFile(tmp.path() + "/Foto.JPG", qztest::jpegBytes(src)));
        const QImage img = LoadPicture(tmp.path() + "\\foto.jpg");
        QCOMPARE(img.size(), QSize(40, 24));
        auto near = [](QRgb a, QRgb b) {
            return qAbs(qRed(a) - qRed(b)) < 12 && qAbs(qGreen(a) - qGreen(b)) < 12 && qAbs(qBlue(a) - qBlue(b)) < 12;
        };
        QVERIFY(near(img.pixel(5, 3), qRgb(200, 40, 30)));
        QVERIFY(near(img.pixel(30, 20), qRgb(20, 60, 220)));

        QImage grey(16, 16, QImage::Format_Grayscale8);
        grey.fill(100);
        QVERIFY(qztest::writeFile(tmp.path() + "/sede.jpeg", qztest::jpegBytes(grey)));
        const QImage g = LoadPicture(tmp.path() + "/sede.jpeg");
        QVERIFY(near(g.pixel(8, 8), qRgb(100, 100, 100)));
    }

    void failuresThrowOrReturnNull_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("missing") << "none.bmp" << QByteArray();
        QTest::newRow("bmp that is not one") << "bad.bmp" << QByteArray("BMnonsense");
        QTest::newRow("jpeg that is not one") << "bad.jpg" << QByteArray("\xff\xd8\xff\xe0garbage", 12);
        QTest::newRow("truncated jpeg") << "cut.jpg" << qztest::jpegBytes(QImage(8, 8, QImage::Format_RGB32)).left(40);
        QTest::newRow("empty file") << "empty.bmp" << QByteArray("");
    }
    void failuresThrowOrReturnNull()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        const QString path = tmp.path() + "/fail/" + file;
        if (file != "none.bmp")
            QVERIFY(qztest::writeFile(path, bytes));
        QString why;
        QVERIFY(tryLoadPicture(path, &why).isNull());
        QVERIFY(!why.isEmpty());
        QVERIFY_THROWS_EXCEPTION(EPictureError, LoadPicture(path));
    }

    // Cut after every byte: a picture shorter than its header says is refused, never shown part black.
    void truncatedBmpRefused_data()
    {
        QTest::addColumn<QByteArray>("whole");
        QTest::newRow("8 bits") << qztest::bmpBytes(indexed(8), 8, false, false);
        QTest::newRow("8 bits RLE") << qztest::bmpBytes(indexed(8), 8, true, false);
        QTest::newRow("4 bits RLE") << rleBmp(4, kRle4.stream);
        // Without the stream length the stream alone says where the picture ends: literals of an
        // odd number of bytes are followed by a pad byte.
        QTest::newRow("4 bits RLE, odd literals, no length") << rleBmp(4, kRle4Odd.stream, false);
        QTest::newRow("8 bits RLE, odd literals") << rleBmp(8, kRle8Odd.stream);
        QTest::newRow("8 bits RLE, odd literals, no length") << rleBmp(8, kRle8Odd.stream, false);
        QTest::newRow("24 bits") << qztest::bmpBytes(indexed(8), 24, false, false);
    }
    void truncatedBmpRefused()
    {
        QFETCH(QByteArray, whole);
        const QString path = tmp.path() + QString("/cut/%1.bmp").arg(QTest::currentDataTag());
        QStringList accepted;
        for (int n = 1; n < whole.size(); ++n) {
            QVERIFY(qztest::writeFile(path, whole.left(n)));
            QString why;
            if (!tryLoadPicture(path, &why).isNull())
                accepted << QString::number(n);
            else if (n == whole.size() - 1)
                QVERIFY2(why.contains("truncated"), qPrintable(why));
        }
        QVERIFY2(accepted.isEmpty(), qPrintable(QString("%1 of %2 cuts load, at bytes %3")
                                                   .arg(accepted.size()).arg(whole.size() - 1)
                                                   .arg(accepted.join(' '))));
        QVERIFY_THROWS_EXCEPTION(EPictureError, LoadPicture(path));

        // Whole, or with bytes to spare after the picture, it loads.
        for (const QByteArray& bytes : {whole, whole + QByteArray(7, '\x55')}) {
            QVERIFY(qztest::writeFile(path, bytes));
            QCOMPARE(tryLoadPicture(path).size(), QSize(6, 3));
        }
    }

    void rleLiteralRuns_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("4 bits") << 0;
        QTest::newRow("4 bits, odd literals") << 1;
        QTest::newRow("8 bits, odd literals") << 2;
    }
    void rleLiteralRuns()
    {
        QFETCH(int, which);
        const RleCase& c = *std::array{&kRle4, &kRle4Odd, &kRle8Odd}[size_t(which)];
        const QString path = tmp.path() + QString("/rle%1.bmp").arg(which);
        for (bool lengthInHeader : {true, false}) {
            QVERIFY(qztest::writeFile(path, rleBmp(c.bpp, c.stream, lengthInHeader)));
            const QImage img = LoadPicture(path);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 6; ++x)
                    QCOMPARE(img.pixel(x, y), rleColour(c.rows[y][x]));
        }
    }

    // Run-length data that ends the last row without the end-of-picture code is whole.
    void rleWithoutEndCode()
    {
        QByteArray b = qztest::bmpBytes(indexed(8), 8, true, false);
        QVERIFY(b.endsWith(QByteArray("\0\1", 2)));
        b.chop(2);
        const int offset = uchar(b[10]) | uchar(b[11]) << 8;
        const int stream = b.size() - offset;  // the header's stream length, without the end code
        b[34] = char(stream & 0xff);
        b[35] = char(stream >> 8);
        const QString path = tmp.path() + "/rle-no-end.bmp";
        QVERIFY(qztest::writeFile(path, b));
        QCOMPARE(tryLoadPicture(path).size(), QSize(6, 3));
    }

    void colourValues()
    {
        QCOMPARE(colorFromValue(14721088), QColor(64, 160, 224));
        QCOMPARE(colorFromValue(8388608), QColor(0, 0, 128));  // navy
        QCOMPARE(colorToValue(QColor(64, 160, 224)), quint32(14721088));
        QCOMPARE(colorFromValue(0x8000000F), QColor(212, 208, 200));  // button face
        QVERIFY(resourcePicture("no-such-art").isNull());
    }
};

QZ_TEST_MAIN(TestPictures)
#include "test_pictures.moc"
