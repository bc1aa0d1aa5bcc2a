// Picture loading: BMP of every depth through Qt, JPEG through libjpeg-turbo.
#include "platform/Pictures.h"

#include "platform/Paths.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace platform {

namespace {

// The library gets &mgr as its error pointer, and jpegErrorExit casts it back to this struct.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The library expects its error routine not to return. This one stores the message and jumps back
// to decodeJpeg's setjmp.
void jpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

// Warnings are dropped instead of being printed.
void jpegNoOutput(j_common_ptr) {}

// Decodes in a function of its own: nothing with a destructor lives across setjmp.
bool decodeJpeg(const QByteArray& data, QImage& out, QString& error)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.output_message = jpegNoOutput;
    err.message[0] = 0;
    // The error branch writes through this pointer, which is set before setjmp.
    QImage* img = &out;
    // Returns 0 on the first pass; after a longjmp the decoder is destroyed and the failure
    // reported.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = QString::fromLocal8Bit(err.message);
        *img = QImage();
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // CMYK and YCCK files are both decoded to CMYK; every other colour space is asked for as RGB.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height);
    *img = QImage(w, h, cmyk ? QImage::Format_RGB32 : QImage::Format_RGB888);
    // A null image means Qt could not allocate it, for dimensions too large.
    if (img->isNull()) {
        jpeg_destroy_decompress(&cinfo);
        error = QStringLiteral("picture too large");
        return false;
    }
    // Row buffer from the decoder's own pool: freed with it, also after an error.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                JDIMENSION(w * cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = int(cinfo.output_scanline);
        // One row per call: into the image for RGB, into the scratch row for CMYK.
        JSAMPROW rows[1] = {cmyk ? row[0] : img->scanLine(y)};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (cmyk) {
            // Adobe writes CMYK inverted: the stored values are the ink's complements.
            auto* o = reinterpret_cast<QRgb*>(img->scanLine(y));
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = row[0] + x * 4;
                const int k = p[3];
                // Each stored channel is scaled by the stored K: (200, 100, 255, 255) gives RGB
                // (200, 100, 255), and K = 128 roughly halves each channel.
                o[x] = qRgb(p[0] * k / 255, p[1] * k / 255, p[2] * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// BMP header fields are little-endian.
quint32 le32(const QByteArray& b, int at)
{
    const uchar* u = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

int le16(const QByteArray& b, int at)
{
    const uchar* u = reinterpret_cast<const uchar*>(b.constData() + at);
    return u[0] | u[1] << 8;
}

// Whether a run-length stream from `at` reaches its end-of-picture code, or ends the last row,
// within the data.
bool rleComplete(const QByteArray& b, qint64 at, qint64 rows, bool fourBit)
{
    // Walks the run-length codes without decoding pixels, only to see whether the stream ends
    // inside the data.
    const qint64 size = b.size();
    qint64 row = 0;
    while (row < rows) {
        if (at + 2 > size)
            return false;
        const int count = uchar(b[int(at)]), code = uchar(b[int(at + 1)]);
        at += 2;
        // An encoded run is always two bytes, count and value.
        if (count > 0)
            continue;  // a run of one value
        // Escape codes: 0 ends a row, 1 ends the picture, and 2 is a jump whose second byte skips
        // that many rows. Any other value is a literal of that many pixels.
        if (code == 0) {
            ++row;
        } else if (code == 1) {
            return true;
        } else if (code == 2) {
            if (at + 2 > size)
                return false;
            row += uchar(b[int(at + 1)]);
            at += 2;
        } else {
            // A 4-bit literal of 5 pixels takes (5 + 1) / 2 = 3 bytes, padded to 4.
            qint64 bytes = fourBit ? (code + 1) / 2 : code;
            at += bytes + (bytes & 1);  // literal pixels, padded to a word
            if (at > size)
                return false;
        }
    }
    // Counting down every row without an end-of-picture code still counts as complete.
    return true;
}

// False when a BMP's data ends before its header says it does: cut in the headers or the colour
// table, fewer rows than its height, or a run-length stream that stops short. Qt would show the
// missing part black. Kinds this check does not know are left to the decoder.
bool bmpComplete(const QByteArray& b)
{
    // Data that is not a BMP passes here; the decoder judges it.
    if (b.size() < 18 || !b.startsWith("BM"))
        return true;
    const qint64 offset = le32(b, 10);
    const qint64 header = le32(b, 14);
    // The header must fit in the data, and the pixel offset may not lie past the end.
    if (b.size() < 14 + header || offset > b.size())
        return false;
    qint64 width, height, imageSize = 0;
    int bpp, compression = 0;
    // A 12-byte header has 16-bit fields. A header of 40 bytes or more has 32-bit fields and a
    // signed height, whose absolute value is used.
    if (header == 12) {
        width = le16(b, 18);
        height = le16(b, 20);
        bpp = le16(b, 24);
    } else if (header >= 40) {
        width = qint32(le32(b, 18));
        height = std::abs(qint64(qint32(le32(b, 22))));
        bpp = le16(b, 28);
        compression = int(le32(b, 30));
        imageSize = le32(b, 34);
    } else {
        return true;
    }
    // Implausible values are left to the decoder rather than called truncated.
    if (offset < 14 + header || width <= 0 || width > 0xffffff || height > 0xffffff)
        return true;
    switch (compression) {
    case 0:  // plain rows
    case 3:  // plain rows with colour masks
    case 6:
        // Rows are padded to 4 bytes: width 10 at 24 bpp gives (240 + 31) / 32 * 4 = 32 bytes per
        // row, times the height.
        return b.size() >= offset + (width * bpp + 31) / 32 * 4 * height;
    case 1:  // run-length coded: the header gives the length of the stream
    case 2:
        // Compression 2 is the 4-bit form, whose literals are counted in nibbles.
        return b.size() >= offset + imageSize && rleComplete(b, offset, height, compression == 2);
    default:
        return true;
    }
}

}  // namespace

QImage loadJpeg(const QString& path, QString* error)
{
    // Also reached from tryLoadPicture with a path it has already resolved.
    QFile f(resolvePath(path));
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1").arg(path);
        return {};
    }
    const QByteArray data = f.readAll();
    QImage img;
    QString why;
    if (!decodeJpeg(data, img, why)) {
        if (error)
            *error = QStringLiteral("cannot decode %1: %2").arg(path, why);
        return {};
    }
    // The decoded RGB888 or RGB32 result is handed back as RGB32.
    return img.convertToFormat(QImage::Format_RGB32);
}

QImage tryLoadPicture(const QString& path, QString* error)
{
    const QString real = resolvePath(path);
    if (!QFileInfo(real).isFile()) {
        if (error)
            *error = QStringLiteral("file not found: %1").arg(path);
        return {};
    }
    // The extension, not the content, chooses the JPEG decoder.
    const QString ext = QFileInfo(real).suffix().toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("jpe")
        || ext == QLatin1String("jfif"))
        return loadJpeg(real, error);
    QFile f(real);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1").arg(path);
        return {};
    }
    const QByteArray data = f.readAll();
    // The check runs on every non-JPEG file but only rejects data that starts with "BM".
    if (!bmpComplete(data)) {
        if (error)
            *error = QStringLiteral("truncated picture %1").arg(path);
        return {};
    }
    QImage img;
    // .bmp and .dib are forced to the BMP reader; other extensions let Qt detect the format from
    // the content.
    const char* format = (ext == QLatin1String("bmp") || ext == QLatin1String("dib")) ? "BMP" : nullptr;
    if (!img.loadFromData(data, format) || img.isNull()) {
        if (error)
            *error = QStringLiteral("cannot decode %1").arg(path);
        return {};
    }
    return img;
}

QImage LoadPicture(const QString& path)
{
    QString error;
    QImage img = tryLoadPicture(path, &error);
    // The reason from tryLoadPicture becomes the exception text.
    if (img.isNull())
        throw EPictureError(error.toStdString());
    return img;
}

QImage resourcePicture(const QString& name)
{
    // Tries the name as given, then lower-cased, each with .bmp then .png; the first that loads
    // wins.
    for (const QString& n : {name, name.toLower()})
        for (const char* ext : {".bmp", ".png"}) {
            QImage img(QStringLiteral(":/art/") + n + QLatin1String(ext));
            if (!img.isNull())
                return img;
        }
    return {};
}

QColor colorFromValue(quint32 value)
{
    // Any value with a high byte set is a system colour or black. Only high byte 0x80 with an
    // index below the table's 25 entries picks from the table.
    if (value & 0xFF000000u) {
        // System colours (high byte 0x80) by the classic desktop scheme.
        static const QRgb system[] = {
            qRgb(212, 208, 200), qRgb(58, 110, 165),  qRgb(10, 36, 106),   qRgb(128, 128, 128),  // 0-3
            qRgb(212, 208, 200), qRgb(255, 255, 255), qRgb(0, 0, 0),       qRgb(0, 0, 0),        // 4-7
            qRgb(0, 0, 0),       qRgb(255, 255, 255), qRgb(212, 208, 200), qRgb(212, 208, 200),  // 8-11
            qRgb(128, 128, 128), qRgb(10, 36, 106),   qRgb(255, 255, 255), qRgb(212, 208, 200),  // 12-15
            qRgb(128, 128, 128), qRgb(128, 128, 128), qRgb(0, 0, 0),       qRgb(212, 208, 200),  // 16-19
            qRgb(255, 255, 255), qRgb(64, 64, 64),    qRgb(212, 208, 200), qRgb(0, 0, 0),        // 20-23
            qRgb(255, 255, 225),
        };
        const quint32 i = value & 0xFFu;
        if ((value & 0xFF000000u) == 0x80000000u && i < sizeof system / sizeof system[0])
            return QColor(system[i]);
        return QColor(0, 0, 0);
    }
    // The low byte is red: 0x00FF8040 gives red 0x40, green 0x80, blue 0xFF.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

quint32 colorToValue(const QColor& c)
{
    // Alpha is dropped, so a system colour comes back as a plain RGB value.
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

}  // namespace platform
