// Writer of small AVI 1.0 files: RIFF header list, one video stream, optional PCM stream, movi data, idx1.
#include "AviWriter.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <algorithm>

namespace aviwriter {
namespace {

// Index flag given to every audio chunk and to video chunks that build marks as key; RLE delta
// frames and repeated frames get 0 instead.
constexpr quint32 kKeyFrame = 0x10;  // AVIIF_KEYFRAME

// Appends the low 16 bits of v, least significant byte first, so 0x1234 becomes the bytes 34 12;
// any higher bits are dropped.
void put16(QByteArray& b, quint32 v)
{
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}

// Little-endian 32-bit append made of two put16 calls, low half first, so 0x11223344 becomes 44 33
// 22 11.
void put32(QByteArray& b, quint32 v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// Copies exactly four bytes with no terminator; each tag used in this file is a four-character
// literal.
void putTag(QByteArray& b, const char* tag) { b.append(tag, 4); }

// Overwrites four bytes in place, little-endian, to fill in a size once the data it measures has
// been appended; at + 3 must lie inside b.
void patch32(QByteArray& b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}

// A chunk: tag, size, data, pad byte to an even length.
void putChunk(QByteArray& b, const char* tag, const QByteArray& data)
{
    putTag(b, tag);
    put32(b, quint32(data.size()));
    b.append(data);
    // The size field keeps the unpadded length, and the pad byte is not counted: 5 data bytes give
    // size 5 but 14 bytes in b (tag 4 + size 4 + 5 + pad 1).
    if (data.size() & 1)
        b.append('\0');
}

// Opens a LIST; returns the offset of its size field, to be closed by endList.
int beginList(QByteArray& b, const char* type)
{
    putTag(b, "LIST");
    // Remembers where the zero placeholder goes, so endList can patch it after the children are
    // written.
    int at = b.size();
    put32(b, 0);
    putTag(b, type);
    return at;
}

// The size counts from just after the size field to the current end, so it covers the type tag and
// all children: a list opened at offset 12 with only its type tag gives 20 - 12 - 4 = 4.
void endList(QByteArray& b, int at) { patch32(b, at, quint32(b.size() - at - 4)); }

// One 8-bit frame as palette indices, rows top-down, no padding.
bool toIndices(const QImage& image, const QHash<QRgb, int>& lookup, QByteArray* out, QString* error)
{
    // Converting to RGB32 lets every input format be read as one QRgb per pixel.
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    out->resize(img.width() * img.height());
    char* dst = out->data();
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Masking off alpha makes the match depend only on RGB, the same way build masks the
            // lookup keys.
            auto it = lookup.constFind(row[x] & 0xffffff);
            if (it == lookup.constEnd()) {
                if (error)
                    *error = QStringLiteral("colour #%1 at %2,%3 is not in the palette")
                                 .arg(row[x] & 0xffffff, 6, 16, QLatin1Char('0')).arg(x).arg(y);
                // out is left partly filled here; build throws it away along with the whole
                // result.
                return false;
            }
            *dst++ = char(it.value());
        }
    }
    return true;
}

// Bottom-up DIB rows padded to four bytes.
QByteArray packPal8(const QByteArray& idx, int w, int h)
{
    // Rounds the width up to a multiple of four: w = 5 gives 8, w = 8 stays 8.
    const int stride = (w + 3) & ~3;
    QByteArray out(stride * h, '\0');
    for (int r = 0; r < h; ++r)
        std::copy_n(idx.constData() + (h - 1 - r) * w, w, out.data() + r * stride);
    return out;
}

QByteArray packRgb24(const QImage& image)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    // Three bytes per pixel, padded to four: w = 5 gives 15, rounded to 16.
    const int stride = (w * 3 + 3) & ~3;
    QByteArray out(stride * h, '\0');
    for (int r = 0; r < h; ++r) {
        const QRgb* src = reinterpret_cast<const QRgb*>(img.constScanLine(h - 1 - r));
        char* dst = out.data() + r * stride;
        for (int x = 0; x < w; ++x) {
            *dst++ = char(qBlue(src[x]));
            *dst++ = char(qGreen(src[x]));
            *dst++ = char(qRed(src[x]));
        }
    }
    return out;
}

// BI_RLE8 encoder. Coordinates are those of the DIB: row 0 is the bottom row.
class Rle8 {
public:
    // Only the size is fixed; the cursor and output are reset by each encode call, so one object
    // serves every frame of a clip.
    Rle8(int w, int h) : w_(w), h_(h) {}

    // cur and prev hold top-down indices; prev null for a complete frame.
    QByteArray encode(const QByteArray& cur, const QByteArray* prev)
    {
        out_.clear();
        cx_ = 0;
        cr_ = 0;
        for (int r = 0; r < h_; ++r) {
            // Row r of the DIB is top-down index row h - 1 - r, the same mapping as packPal8.
            const uchar* row = reinterpret_cast<const uchar*>(cur.constData()) + (h_ - 1 - r) * w_;
            const uchar* old = prev ? reinterpret_cast<const uchar*>(prev->constData()) + (h_ - 1 - r) * w_ : nullptr;
            int x = 0;
            while (x < w_) {
                if (old) {
                    // Skips pixels equal to the previous frame; when the rest of the row is
                    // unchanged nothing is written for it, and moveTo later steps over it.
                    while (x < w_ && row[x] == old[x])
                        ++x;
                    if (x == w_)
                        break;
                }
                // A span of changed pixels; short unchanged gaps (cheaper than a delta) are kept in it.
                int end = x + 1;
                if (old) {
                    int gap = 0;
                    // Absorbs up to four unchanged pixels between changed ones; a fifth stops the
                    // scan, and end stays just after the last changed pixel. Changed at 10 and 15
                    // with 11..14 unchanged gives the span 10..15; with 11..15 unchanged the span
                    // is only 10.
                    for (int i = end; i < w_; ++i) {
                        if (row[i] == old[i]) {
                            if (++gap > 4)
                                break;
                        } else {
                            gap = 0;
                            end = i + 1;
                        }
                    }
                } else {
                    // A complete frame writes each row as one span, so moveTo only ever has to
                    // step down to the next row.
                    end = w_;
                }
                // Rows are visited in increasing order and spans move rightwards within a row, so
                // the target is never above the cursor, or to its left on the same row.
                moveTo(x, r);
                pixels(row + x, end - x);
                // After the span is written, the decoder's position is just past it.
                cx_ = end;
                x = end;
            }
        }
        // Rows after the last written span get no bytes at all; the end-of-bitmap escape covers
        // them.
        out_.append('\0');
        out_.append('\1');  // end of bitmap
        return out_;
    }

private:
    // Emits escapes until the cursor reaches (tx, tr). A delta (0, 2, dx, dy) is used when staying
    // on the row or moving right, at most 255 per step, so long moves loop. When the target is
    // left of the cursor on a later row, an end of line moves to column 0 of the next row. From
    // (300, 2) to (10, 5): end of line to (0, 3), then a delta of 10, 2.
    void moveTo(int tx, int tr)
    {
        while (cr_ != tr || cx_ != tx) {
            if (tr == cr_ || tx >= cx_) {
                const int dx = std::min(tx - cx_, 255);
                const int dy = std::min(tr - cr_, 255);
                out_.append('\0');
                out_.append('\2');
                out_.append(char(dx));
                out_.append(char(dy));
                cx_ += dx;
                cr_ += dy;
            } else {
                out_.append('\0');
                out_.append('\0');  // end of line
                cx_ = 0;
                ++cr_;
            }
        }
    }

    // Length of the run of bytes equal to p[0]: at least 1, and capped by n and by 255, since the
    // count is a single byte.
    int runAt(const uchar* p, int n) const
    {
        int k = 1;
        while (k < n && k < 255 && p[k] == p[0])
            ++k;
        return k;
    }

    // Runs of two or more are written as count/value pairs. Other bytes gather into a literal
    // until a run of three starts or 255 bytes are reached. A literal of three or more uses
    // absolute mode, padded to an even length. One or two bytes become pairs with count 1, because
    // absolute mode needs at least three. A A A B C D D D gives (3,A) (1,B) (1,C) (3,D).
    void pixels(const uchar* p, int n)
    {
        int i = 0;
        while (i < n) {
            const int run = runAt(p + i, n - i);
            if (run >= 2) {
                out_.append(char(run));
                out_.append(char(p[i]));
                i += run;
                continue;
            }
            int j = i;
            // The j > i test always takes the first byte, where the run is 1; a run of only two
            // stays inside the literal.
            while (j < n && j - i < 255 && !(j > i && runAt(p + j, n - j) >= 3))
                ++j;
            const int lit = j - i;
            if (lit >= 3) {
                out_.append('\0');
                out_.append(char(lit));
                out_.append(reinterpret_cast<const char*>(p + i), lit);
                if (lit & 1)
                    out_.append('\0');
            } else {
                for (int k = i; k < j; ++k) {
                    out_.append('\1');
                    out_.append(char(p[k]));
                }
            }
            i = j;
        }
    }

    int w_, h_;
    int cx_ = 0, cr_ = 0;
    QByteArray out_;
};

// One idx1 record; tag always points to a string literal, and offset counts from the movi type
// tag.
struct IndexEntry {
    const char* tag;
    quint32 flags;
    quint32 offset;
    quint32 size;
};

}  // namespace

// Rounded division: scale 1, rate 3 gives (1000000 + 1) / 3 = 333333; rate 0 returns 0 rather than
// dividing by zero.
quint32 microSecPerFrame(const Clip& clip)
{
    if (clip.rate == 0)
        return 0;
    // The 64-bit product keeps scale * 1000000 from overflowing 32 bits.
    return quint32((quint64(clip.scale) * 1000000 + clip.rate / 2) / clip.rate);
}

QByteArray build(const Clip& clip, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QByteArray();
    };

    // The first frame's size is used only when clip.size is empty; an empty clip with no size
    // fails here.
    const QSize size = clip.size.isEmpty() && !clip.frames.isEmpty() ? clip.frames.first().size() : clip.size;
    if (size.isEmpty())
        return fail(QStringLiteral("no frame size"));
    if (clip.rate == 0 || clip.scale == 0)
        return fail(QStringLiteral("no frame rate"));
    // Frames are never scaled, so every one must match the clip size exactly.
    for (const QImage& f : clip.frames)
        if (f.size() != size)
            return fail(QStringLiteral("frames differ in size"));
    // Pal8 and Rle8 both go through the palette lookup.
    const bool indexed = clip.format != VideoFormat::Rgb24;
    if (indexed && (clip.palette.isEmpty() || clip.palette.size() > 256))
        return fail(QStringLiteral("an 8-bit clip needs 1 to 256 palette colours"));
    const Audio* audio = clip.audio ? &*clip.audio : nullptr;
    int blockAlign = 0;
    if (audio) {
        if ((audio->channels != 1 && audio->channels != 2) || (audio->bitsPerSample != 8 && audio->bitsPerSample != 16)
            || audio->sampleRate <= 0)
            return fail(QStringLiteral("unsupported audio format"));
        // Bytes per sample frame: 2 channels of 16 bits give 4. The checks above keep it nonzero
        // for the modulo below.
        blockAlign = audio->channels * audio->bitsPerSample / 8;
        if (audio->samples.size() % blockAlign)
            return fail(QStringLiteral("audio data is not a whole number of samples"));
    }

    const int w = size.width(), h = size.height();

    // Video chunks.
    QList<QByteArray> video;
    QList<bool> key;
    if (indexed) {
        QHash<QRgb, int> lookup;
        // Inserting from the last colour to the first lets a duplicated colour map to its lowest
        // index, because a later insert replaces the earlier value.
        for (int i = clip.palette.size() - 1; i >= 0; --i)
            lookup.insert(clip.palette[i] & 0xffffff, i);
        Rle8 rle(w, h);
        // Stays null until the first frame is stored, which marks the first RLE frame as complete
        // and key.
        QByteArray prev;
        for (const QImage& f : clip.frames) {
            QByteArray idx;
            QString why;
            if (!toIndices(f, lookup, &idx, &why))
                return fail(QStringLiteral("frame %1: %2").arg(video.size()).arg(why));
            if (clip.format == VideoFormat::Pal8) {
                video.append(packPal8(idx, w, h));
                key.append(true);
            } else if (prev.isNull()) {
                video.append(rle.encode(idx, nullptr));
                key.append(true);
            } else if (idx == prev) {
                video.append(QByteArray());
                key.append(false);
            } else {
                video.append(rle.encode(idx, &prev));
                key.append(false);
            }
            prev = idx;
        }
    } else {
        for (const QImage& f : clip.frames) {
            video.append(packRgb24(f));
            key.append(true);
        }
    }

    // Audio split by frame period (the rest goes with the last frame).
    const int nFrames = int(clip.frames.size());
    QList<QByteArray> sound;
    qint64 audioFrames = audio ? audio->samples.size() / blockAlign : 0;
    if (audio) {
        // There is at least one chunk, so the audio of a clip without frames is still written.
        const int chunkCount = std::max(nFrames, 1);
        qint64 from = 0;
        for (int i = 0; i < chunkCount; ++i) {
            // Chunk i ends at sample frame (i+1) * sampleRate * scale / rate, capped at the total,
            // and the last chunk takes the rest. At 22050 Hz and 10 fps with 3 frames and 10000
            // samples, the ends are 2205, 4410 and 10000.
            qint64 to = i + 1 == chunkCount ? audioFrames
                                       : std::min<qint64>(audioFrames, qint64(i + 1) * audio->sampleRate * clip.scale / clip.rate);
            // Sample frames are turned into byte offsets with blockAlign; short audio leaves later
            // chunks empty.
            sound.append(audio->samples.mid(int(from * blockAlign), int((to - from) * blockAlign)));
            from = to;
        }
    }

    // The largest chunk of each stream gives the suggested buffer sizes.
    quint32 maxVideo = 0, maxAudio = 0;
    for (const QByteArray& v : video)
        maxVideo = std::max<quint32>(maxVideo, quint32(v.size()));
    for (const QByteArray& s : sound)
        maxAudio = std::max<quint32>(maxAudio, quint32(s.size()));

    const quint32 usPerFrame = microSecPerFrame(clip);
    const char* videoTag = clip.format == VideoFormat::Rle8 ? "00dc" : "00db";
    const int paletteSize = indexed ? int(clip.palette.size()) : 0;
    // Row size of an uncompressed frame, as packPal8 and packRgb24 pack it; RLE8 also uses it for
    // the image size field.
    const int stride = indexed ? (w + 3) & ~3 : (w * 3 + 3) & ~3;

    QByteArray b;
    putTag(b, "RIFF");
    // Placeholder for the RIFF size, patched at the end once the file is complete.
    put32(b, 0);
    putTag(b, "AVI ");

    const int hdrl = beginList(b, "hdrl");
    {
        QByteArray avih;
        put32(avih, usPerFrame);
        // Largest video chunk times frames per second: 1000 bytes at 100000 us per frame gives
        // 10000. The audio byte rate is added, and the sum is clamped to 32 bits.
        const quint64 bytesPerSec = usPerFrame ? quint64(maxVideo) * 1000000 / usPerFrame : 0;
        put32(avih, quint32(std::min<quint64>(bytesPerSec + (audio ? audio->sampleRate * blockAlign : 0), 0xffffffffu)));
        put32(avih, 0);                                 // padding granularity
        put32(avih, 0x10 | (audio ? 0x100 : 0));        // has index, interleaved
        put32(avih, quint32(nFrames));                  // total frames
        put32(avih, 0);                                 // initial frames
        put32(avih, audio ? 2 : 1);                     // streams
        // The extra 8 bytes leave room for the chunk tag and size.
        put32(avih, std::max(maxVideo, maxAudio) + 8);  // suggested buffer size
        put32(avih, quint32(w));
        put32(avih, quint32(h));
        for (int i = 0; i < 4; ++i)
            put32(avih, 0);
        putChunk(b, "avih", avih);
    }
    {
        const int strl = beginList(b, "strl");
        QByteArray strh;
        putTag(strh, "vids");
        putTag(strh, clip.format == VideoFormat::Rle8 ? "mrle" : "DIB ");
        put32(strh, 0);  // flags
        put16(strh, 0);  // priority
        put16(strh, 0);  // language
        put32(strh, 0);  // initial frames
        put32(strh, clip.scale);
        put32(strh, clip.rate);
        put32(strh, clip.startFrame);
        put32(strh, quint32(nFrames));
        put32(strh, maxVideo);
        put32(strh, 0xffffffffu);  // quality
        put32(strh, 0);            // sample size
        // rcFrame as four 16-bit values: left and top 0, right w, bottom h.
        put16(strh, 0);
        put16(strh, 0);
        put16(strh, quint32(w));
        put16(strh, quint32(h));
        putChunk(b, "strh", strh);

        QByteArray strf;
        // A 40-byte bitmap info header; its positive height means bottom-up rows, which matches
        // the packing functions.
        put32(strf, 40);
        put32(strf, quint32(w));
        put32(strf, quint32(h));
        put16(strf, 1);
        put16(strf, indexed ? 8 : 24);
        // 1 selects RLE8 compression, 0 plain RGB.
        put32(strf, clip.format == VideoFormat::Rle8 ? 1 : 0);
        put32(strf, quint32(stride * h));
        put32(strf, 0);
        put32(strf, 0);
        // Colours used equals the palette size, followed by the palette as blue, green, red, 0
        // quads.
        put32(strf, quint32(paletteSize));
        put32(strf, 0);
        for (int i = 0; i < paletteSize; ++i) {
            const QRgb c = clip.palette[i];
            strf.append(char(qBlue(c)));
            strf.append(char(qGreen(c)));
            strf.append(char(qRed(c)));
            strf.append('\0');
        }
        putChunk(b, "strf", strf);
        endList(b, strl);
    }
    if (audio) {
        const int strl = beginList(b, "strl");
        QByteArray strh;
        putTag(strh, "auds");
        put32(strh, 0);
        put32(strh, 0);
        put16(strh, 0);
        put16(strh, 0);
        put32(strh, 0);
        // Scale blockAlign and rate bytes per second make rate / scale the number of sample frames
        // per second; length and sample size are counted in those units.
        put32(strh, quint32(blockAlign));
        put32(strh, quint32(audio->sampleRate * blockAlign));
        put32(strh, 0);
        put32(strh, quint32(audioFrames));
        put32(strh, maxAudio);
        put32(strh, 0xffffffffu);
        put32(strh, quint32(blockAlign));
        // The audio rcFrame is all zero.
        for (int i = 0; i < 4; ++i)
            put16(strh, 0);
        putChunk(b, "strh", strh);

        QByteArray strf;
        // A 16-byte PCM format block with no extra size field.
        put16(strf, 1);  // PCM
        put16(strf, quint32(audio->channels));
        put32(strf, quint32(audio->sampleRate));
        put32(strf, quint32(audio->sampleRate * blockAlign));
        put16(strf, quint32(blockAlign));
        put16(strf, quint32(audio->bitsPerSample));
        putChunk(b, "strf", strf);
        endList(b, strl);
    }
    endList(b, hdrl);

    QList<IndexEntry> index;
    const int movi = beginList(b, "movi");
    // movi is the offset of the list's size field, so + 4 is its type tag.
    const int moviBase = movi + 4;  // index offsets count from the 'movi' tag
    // video has nFrames entries and sound has nFrames or 1, so frame i is followed by its own
    // audio chunk.
    const int chunkCount = std::max<int>(int(video.size()), int(sound.size()));
    for (int i = 0; i < chunkCount; ++i) {
        if (i < video.size()) {
            // The offset is taken before putChunk, so it points at the chunk tag; the size is
            // unpadded.
            index.append({videoTag, key[i] ? kKeyFrame : 0, quint32(b.size() - moviBase), quint32(video[i].size())});
            putChunk(b, videoTag, video[i]);
        }
        // Empty audio chunks are left out, while empty video chunks are kept so the frame count
        // stays right.
        if (i < sound.size() && !sound[i].isEmpty()) {
            index.append({"01wb", kKeyFrame, quint32(b.size() - moviBase), quint32(sound[i].size())});
            putChunk(b, "01wb", sound[i]);
        }
    }
    endList(b, movi);

    QByteArray idx1;
    for (const IndexEntry& e : index) {
        putTag(idx1, e.tag);
        put32(idx1, e.flags);
        put32(idx1, e.offset);
        put32(idx1, e.size);
    }
    putChunk(b, "idx1", idx1);
    // The RIFF size covers everything after the tag and the size field.
    patch32(b, 4, quint32(b.size() - 8));
    return b;
}

bool write(const QString& path, const Clip& clip, QString* error)
{
    // build returns empty only on failure, with error already set, since a success always holds at
    // least the RIFF header.
    const QByteArray bytes = build(clip, error);
    if (bytes.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

}  // namespace aviwriter
