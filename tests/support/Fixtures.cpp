// Small fixtures for tests: folder trees, BMP and JPEG files, scripted random numbers, CPU time.
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstdio>
#include <jpeglib.h>
#include <memory>
#include <sys/resource.h>

#include <QtEndian>

#include "platform/Registry.h"

#include <QDir>
#include <QFile>

namespace qztest {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders first; succeeds only when every byte is written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

bool makeTree(const QString& root, const QStringList& entries)
{
    // Stops at the first failure, leaving earlier entries in place; a file's content is the entry
    // as given, for example "a/b.txt".
    for (const QString& e : entries) {
        const QString path = root + QLatin1Char('/') + e;
        if (e.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return false;
        } else if (!writeFile(path, e.toUtf8())) {
            return false;
        }
    }
    return true;
}

namespace {

void put16(QByteArray& b, int at, quint16 v) { qToLittleEndian<quint16>(v, b.data() + at); }
void put32(QByteArray& b, int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); }

// Encodes a row as (count, index) pairs of at most 255 equal pixels, so indices 5,5,5,7 give
// 3,5,1,7, then the 0,0 end-of-line marker.
QByteArray rle8Row(const uchar* idx, int w)
{
    // Encoded runs only (count, index): simple and valid.
    QByteArray out;
    int x = 0;
    while (x < w) {
        int n = 1;
        while (x + n < w && n < 255 && idx[x + n] == idx[x])
            ++n;
        out.append(char(n));
        out.append(char(idx[x]));
        x += n;
    }
    out.append(char(0));
    out.append(char(0));  // end of line
    return out;
}

}  // namespace

QByteArray bmpBytes(const QImage& image, int bpp, bool rle8, bool topDown)
{
    const int w = image.width(), h = image.height();
    QImage img = bpp <= 8 ? image : image.convertToFormat(QImage::Format_RGB32);
    const QList<QRgb> table = bpp <= 8 ? img.colorTable() : QList<QRgb>();
    const int paletteSize = bpp <= 8 ? (1 << bpp) : 0;
    // Rows are padded to a multiple of 4 bytes: 10 pixels at 1 bit give 4 bytes, 3 pixels at 24
    // bits give 12.
    const int stride = ((w * bpp + 31) / 32) * 4;

    QByteArray pixels;
    for (int r = 0; r < h; ++r) {
        // Without topDown the bottom row is written first, as BMP stores rows bottom-up.
        const int y = topDown ? r : h - 1 - r;
        if (bpp == 8 && rle8) {
            pixels += rle8Row(img.constScanLine(y), w);
            continue;
        }
        QByteArray row(stride, 0);
        uchar* o = reinterpret_cast<uchar*>(row.data());
        for (int x = 0; x < w; ++x) {
            if (bpp <= 8) {
                const int i = img.constScanLine(y)[x];
                const int bit = x * bpp;
                // Packs indices from the high bits down: at 4 bits, pixel 0 shifts by 4 into the
                // high nibble and pixel 1 by 0 into the low one.
                o[bit / 8] |= uchar(i << (8 - bpp - bit % 8));
            } else {
                const QRgb c = img.pixel(x, y);
                if (bpp == 16) {
                    // Keeps the top 5 bits of each channel as 0RRRRRGGGGGBBBBB, stored
                    // little-endian.
                    const quint16 v = quint16(((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3));
                    o[x * 2] = uchar(v & 0xff);
                    o[x * 2 + 1] = uchar(v >> 8);
                } else {
                    const int n = bpp / 8;
                    // Channels are written blue, green, red; at 32 bits the fourth byte stays
                    // zero.
                    o[x * n] = uchar(qBlue(c));
                    o[x * n + 1] = uchar(qGreen(c));
                    o[x * n + 2] = uchar(qRed(c));
                }
            }
        }
        pixels += row;
    }
    if (bpp == 8 && rle8) {
        pixels.append(char(0));
        pixels.append(char(1));  // end of bitmap
    }

    // A 14-byte file header, a 40-byte info header, then 4 bytes per palette entry.
    const int headerSize = 14 + 40 + paletteSize * 4;
    QByteArray out(headerSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, quint32(headerSize + pixels.size()));
    put32(out, 10, quint32(headerSize));
    put32(out, 14, 40);
    put32(out, 18, quint32(w));
    // A negative height marks a top-down bitmap.
    put32(out, 22, quint32(topDown ? -h : h));
    put16(out, 26, 1);
    put16(out, 28, quint16(bpp));
    // Compression 1 is RLE8, 0 uncompressed.
    put32(out, 30, rle8 ? 1 : 0);
    put32(out, 34, quint32(pixels.size()));
    // Resolution of 2835 pixels per metre horizontally and vertically.
    put32(out, 38, 2835);
    put32(out, 42, 2835);
    put32(out, 46, quint32(paletteSize));
    for (int i = 0; i < paletteSize; ++i) {
        // Palette slots beyond the colour table are written black.
        const QRgb c = i < table.size() ? table[i] : 0;
        out[54 + i * 4] = char(qBlue(c));
        out[54 + i * 4 + 1] = char(qGreen(c));
        out[54 + i * 4 + 2] = char(qRed(c));
    }
    return out + pixels;
}

bool seedSettings(const QString& key, const QList<QPair<QString, QVariant>>& values)
{
    platform::TRegistry reg;
    if (!reg.OpenKey(key, true))
        return false;
    for (const auto& [name, value] : values) {
        // Only QString values are written as strings; every other variant goes through toInt().
        if (value.typeId() == QMetaType::QString)
            reg.WriteString(name, value.toString());
        else
            reg.WriteInteger(name, value.toInt());
    }
    reg.CloseKey();
    return true;
}

std::optional<qint32> storedInt(const QString& key, const QString& name)
{
    platform::TRegistry reg;
    if (!reg.OpenKey(key, false))
        return std::nullopt;
    try {
        // A read that throws is reported as nullopt, the same as a missing key.
        return reg.ReadInteger(name);
    } catch (const platform::ERegistryException&) {
        return std::nullopt;
    }
}

void removeSettingsStore()
{
    // The store may be a folder or a single file at that path, so both are removed.
    QDir(platform::TRegistry::storeFilePath()).removeRecursively();
    QFile::remove(platform::TRegistry::storeFilePath());
}

QByteArray waveBytes(int rate, int channels, int bits, const QByteArray& pcm)
{
    QByteArray h;
    auto u32 = [&h](quint32 v) { char b[4]; qToLittleEndian(v, b); h.append(b, 4); };
    auto u16 = [&h](quint16 v) { char b[2]; qToLittleEndian(v, b); h.append(b, 2); };
    h.append("RIFF");
    // The RIFF size counts what follows it: 36 header bytes (WAVE, the fmt chunk and the data
    // chunk header) plus the samples.
    u32(quint32(36 + pcm.size()));
    h.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    // Byte rate and block alignment: 8000 Hz, 2 channels, 16 bits give 32000 bytes per second and
    // 4 bytes per frame.
    u32(quint32(rate * channels * bits / 8));
    u16(quint16(channels * bits / 8));
    u16(quint16(bits));
    h.append("data");
    u32(quint32(pcm.size()));
    return h + pcm;
}

QByteArray jpegBytes(const QImage& image, int quality)
{
    // Grayscale8 images go in one byte per pixel; everything else is converted to packed RGB888 to
    // match JCS_RGB.
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage img = grey ? image : image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer itself and sets mem and size; it is copied out and
    // released with free().
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = JDIMENSION(img.width());
    cinfo.image_height = JDIMENSION(img.height());
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray out(reinterpret_cast<const char*>(mem), int(size));
    free(mem);
    return out;
}

std::function<int(int)> scriptedRandom(QList<int> values, QList<int>* askedN)
{
    // The position is shared so every copy of the returned function continues the same sequence.
    auto pos = std::make_shared<int>(0);
    return [values, pos, askedN](int n) {
        if (askedN)
            askedN->append(n);
        if (values.isEmpty() || n <= 0)
            return 0;
        const int v = values[*pos % values.size()];
        ++*pos;
        // The double modulo keeps results in [0, n) for negative values: -3 with n=5 gives -3,
        // then 2, then 2.
        return ((v % n) + n) % n;
    };
}

double processCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // User and system times are summed separately for seconds and microseconds.
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace qztest
