// AVI clip reader over FFmpeg: RIFF header peek, pre-decoding or on-demand decoding, raw sound.
#include "AviClip.h"

#include "Paths.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#include "AviClipApi.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace platform {
namespace {

quint32 le32(const char* p)
{
    const uchar* u = reinterpret_cast<const uchar*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

quint16 le16(const char* p)
{
    const uchar* u = reinterpret_cast<const uchar*>(p);
    return quint16(u[0] | u[1] << 8);
}

// The fields of one strl list that the reader uses.
struct StreamHeader {
    QByteArray type;  // "vids", "auds", ...
    quint32 scale = 0, rate = 0, start = 0, length = 0, sampleSize = 0;
    QByteArray format;  // strf
};

struct RiffInfo {
    quint32 usPerFrame = 0, totalFrames = 0;
    std::vector<StreamHeader> streams;
    bool truncated = false;  // the RIFF chunk claims more bytes than the file has
};

// Reads avih and the stream headers; FFmpeg does not expose dwTotalFrames or dwMicroSecPerFrame.
AviClip::Error peekHeader(QFile& f, RiffInfo& info, QString& why)
{
    const qint64 fileSize = f.size();
    const QByteArray head = f.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "AVI ") {
        why = QStringLiteral("not an AVI file");
        return AviClip::Error::NotAvi;
    }
    info.truncated = qint64(le32(head.constData() + 4)) + 8 > fileSize;

    qint64 pos = 12;
    QByteArray hdrl;
    for (;;) {
        f.seek(pos);
        const QByteArray c = f.read(12);
        if (c.size() < 12) {
            why = QStringLiteral("no header list");
            return AviClip::Error::Damaged;
        }
        const quint32 size = le32(c.constData() + 4);
        if (c.startsWith("LIST") && c.mid(8, 4) == "hdrl") {
            if (size < 4 || size > 16 * 1024 * 1024 || pos + 8 + qint64(size) > fileSize) {
                why = QStringLiteral("header list cut short");
                return AviClip::Error::Damaged;
            }
            hdrl = f.read(size - 4);
            if (hdrl.size() != qint64(size) - 4) {
                why = QStringLiteral("header list cut short");
                return AviClip::Error::Damaged;
            }
            break;
        }
        pos += 8 + qint64(size) + (size & 1);
    }

    bool haveAvih = false;
    auto walk = [&](const QByteArray& list, auto&& onChunk) {
        int p = 0;
        while (p + 8 <= list.size()) {
            const QByteArray tag = list.mid(p, 4);
            const quint32 size = le32(list.constData() + p + 4);
            if (qint64(size) > list.size() - p - 8)
                return false;
            onChunk(tag, list.mid(p + 8, int(size)));
            p += 8 + int(size) + int(size & 1);
        }
        return true;
    };
    const bool whole = walk(hdrl, [&](const QByteArray& tag, const QByteArray& data) {
        if (tag == "avih" && data.size() >= 40) {
            info.usPerFrame = le32(data.constData());
            info.totalFrames = le32(data.constData() + 16);
            haveAvih = true;
        } else if (tag == "LIST" && data.startsWith("strl")) {
            StreamHeader s;
            walk(data.mid(4), [&](const QByteArray& t, const QByteArray& d) {
                if (t == "strh" && d.size() >= 48) {
                    s.type = d.left(4);
                    s.scale = le32(d.constData() + 20);
                    s.rate = le32(d.constData() + 24);
                    s.start = le32(d.constData() + 28);
                    s.length = le32(d.constData() + 32);
                    s.sampleSize = le32(d.constData() + 44);
                } else if (t == "strf") {
                    s.format = d;
                }
            });
            info.streams.push_back(s);
        }
    });
    if (!whole || !haveAvih) {
        why = QStringLiteral("damaged header list");
        return AviClip::Error::Damaged;
    }
    return AviClip::Error::None;
}

const StreamHeader* firstOfType(const RiffInfo& info, const char* type)
{
    for (const StreamHeader& s : info.streams)
        if (s.type == type)
            return &s;
    return nullptr;
}

// floor(a * b / c) and round(a * b / c) for non-negative c, without overflow for the sizes of clips.
qint64 mulDivFloor(qint64 a, qint64 b, qint64 c)
{
    if (c == 0)
        return 0;
    const __int128 p = __int128(a) * b;
    __int128 q = p / c;
    if ((p % c != 0) && ((p < 0) != (c < 0)))
        --q;
    return qint64(q);
}

qint64 mulDivRound(qint64 a, qint64 b, qint64 c)
{
    if (c == 0)
        return 0;
    return mulDivFloor(2 * a, b, c) - mulDivFloor(a, b, c);  // floor(x) + [frac >= 0.5]
}

qint64 mulDivCeil(qint64 a, qint64 b, qint64 c)
{
    if (c == 0)
        return 0;
    return -mulDivFloor(-a, b, c);
}

}  // namespace

struct AviClip::Impl {
    ~Impl() { releaseFfmpeg(); }

    QString fileName;
    Error err = Error::None;
    QString errText;
    bool isOpen = false;

    RiffInfo riff;
    QSize size;
    int start = 0, count = 0;
    quint32 scale = 1, rate = 1;

    bool hasAudio = false;
    AviAudioFormat audioFormat;
    qint64 audioStart = 0;
    quint32 audioScale = 1, audioRate = 1;
    int audioUnit = 1;
    QByteArray audio;

    bool preDecoded = false;
    std::vector<QImage> frames;   // pre-decoded: one per frame position
    std::vector<qint64> pts;      // on demand: positions that have a chunk with data, ascending
    std::vector<char> key;        // ... and whether it is a key frame

    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frm = nullptr;
    int vIndex = -1, aIndex = -1;
    qint64 decodedPts = -1;  // last frame the decoder produced (-1: must seek)
    qint64 cachedPts = -1;
    QImage cached;
    QImage work;  // the converter's padded output
    std::vector<uint32_t> palette;  // of an 8-bit stream format, for the first packet after a seek
    bool givePalette = false;

    bool fail(Error e, const QString& text)
    {
        err = e;
        errText = text;
        return false;
    }

    void releaseFfmpeg()
    {
        sws_freeContext(sws);
        sws = nullptr;
        av_frame_free(&frm);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt);
    }

    bool openInput(const QString& path)
    {
        const AVInputFormat* avi = av_find_input_format("avi");
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "protocol_whitelist", "file", 0);
        // "file:" keeps a colon in the name from being taken for a protocol.
        const QByteArray url = "file:" + QFileInfo(path).absoluteFilePath().toUtf8();
        const int rc = avformat_open_input(&fmt, url.constData(), avi, &opts);
        av_dict_free(&opts);
        return rc >= 0;
    }

    static qint64 packetPts(const AVPacket* p, qint64 previous)
    {
        if (p->pts != AV_NOPTS_VALUE)
            return p->pts;
        if (p->dts != AV_NOPTS_VALUE)
            return p->dts;
        return previous + 1;
    }

    QImage toImage(const AVFrame* f)
    {
        QImage img(f->width, f->height, QImage::Format_RGB32);
        if (img.isNull())
            return img;
        if (f->format == AV_PIX_FMT_PAL8) {
            const uint32_t* pal = reinterpret_cast<const uint32_t*>(f->data[1]);
            for (int y = 0; y < f->height; ++y) {
                const uint8_t* src = f->data[0] + qint64(y) * f->linesize[0];
                QRgb* dst = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < f->width; ++x)
                    dst[x] = 0xff000000u | pal[src[x]];
            }
            return img;
        }
        sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                   AV_PIX_FMT_RGB32, SWS_POINT, nullptr, nullptr, nullptr);
        if (!sws)
            return QImage();
        // Colours as the frame declares them (matrix and range), as FFmpeg's own tools convert them.
        const int space = f->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(f->colorspace);
        int* inTable = nullptr;
        int* outTable = nullptr;
        int inFull = 0, outFull = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(sws, &inTable, &inFull, &outTable, &outFull, &brightness, &contrast,
                                     &saturation) >= 0) {
            const bool full = f->color_range == AVCOL_RANGE_JPEG || (f->color_range == AVCOL_RANGE_UNSPECIFIED && inFull);
            sws_setColorspaceDetails(sws, sws_getCoefficients(space), full, outTable, outFull, brightness, contrast,
                                     saturation);
        }
        // The converter writes whole blocks of pixels: past the end of a row of the exact width, and
        // not at all into the last columns when the stride leaves no room for a whole block. It
        // writes into rows padded to a multiple of 32 pixels, with a spare row, and the picture is
        // copied out at its size.
        const int padded = (f->width + 31) / 32 * 32;
        if (work.width() != padded || work.height() != f->height + 1)
            work = QImage(padded, f->height + 1, QImage::Format_RGB32);
        if (work.isNull())
            return QImage();
        uint8_t* dst[4] = {work.bits(), nullptr, nullptr, nullptr};
        int stride[4] = {int(work.bytesPerLine()), 0, 0, 0};
        sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
        for (int y = 0; y < f->height; ++y)
            std::memcpy(img.scanLine(y), work.constScanLine(y), size_t(f->width) * 4);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
        if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_ALPHA))
            return img;  // the converter wrote opaque pixels
        for (int y = 0; y < img.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                row[x] |= 0xff000000u;
        }
        return img;
    }

    // Feeds one packet (null: drain) and hands every frame that comes out to onFrame(pts).
    // Returns false on a decoding error.
    // The demuxer attaches the format's palette to the first packet only; after a seek the
    // decoder needs it again.
    void attachPalette(AVPacket* p)
    {
        givePalette = false;
        if (palette.empty() || av_packet_get_side_data(p, AV_PKT_DATA_PALETTE, nullptr))
            return;
        uint8_t* side = av_packet_new_side_data(p, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
        if (side)
            std::memcpy(side, palette.data(), AVPALETTE_SIZE);
    }

    void readPalette(const QByteArray& strf)
    {
        if (strf.size() < 40 || le16(strf.constData() + 14) > 8)
            return;
        const quint32 header = le32(strf.constData());
        const quint32 bits = le16(strf.constData() + 14);
        quint32 used = le32(strf.constData() + 32);
        if (used == 0 || used > 256)
            used = 1u << bits;
        if (header > quint32(strf.size()))
            return;
        used = std::min<quint32>(used, (quint32(strf.size()) - header) / 4);
        palette.assign(AVPALETTE_COUNT, 0xff000000u);
        for (quint32 i = 0; i < used; ++i) {
            const char* q = strf.constData() + header + 4 * i;
            palette[i] = 0xff000000u | quint32(uchar(q[2])) << 16 | quint32(uchar(q[1])) << 8 | uchar(q[0]);
        }
    }

    template <class F>
    bool decode(AVPacket* p, F&& onFrame)
    {
        if (p && givePalette)
            attachPalette(p);
        int rc = avcodec_send_packet(dec, p);
        if (rc < 0 && rc != AVERROR_EOF)
            return false;
        for (;;) {
            rc = avcodec_receive_frame(dec, frm);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return false;
            qint64 t = frm->best_effort_timestamp;
            if (t == AV_NOPTS_VALUE)
                t = frm->pts;
            onFrame(t);
            av_frame_unref(frm);
        }
    }

    bool open(const QString& path, qint64 memoryCap)
    {
        fileName = path;
        if (!platform::fileExists(path))
            return fail(Error::NotFound, QStringLiteral("file not found"));
        const QString resolved = platform::resolvePath(path);
        {
            QFile f(resolved);
            if (!f.open(QIODevice::ReadOnly))
                return fail(Error::NotFound, QStringLiteral("cannot open: %1").arg(f.errorString()));
            QString why;
            const Error e = peekHeader(f, riff, why);
            if (e != Error::None)
                return fail(e, why);
        }
        const StreamHeader* vh = firstOfType(riff, "vids");
        if (!vh)
            return fail(Error::Unsupported, QStringLiteral("no video stream"));
        if (vh->rate == 0 || vh->scale == 0)
            return fail(Error::Damaged, QStringLiteral("video stream without a frame rate"));
        if (vh->start > 0x3fffffffu || vh->length > 0x3fffffffu)
            return fail(Error::Damaged, QStringLiteral("impossible frame numbers"));
        scale = vh->scale;
        rate = vh->rate;
        readPalette(vh->format);
        start = int(vh->start);
        count = int(vh->length);

        if (!openInput(resolved))
            return fail(Error::Damaged, QStringLiteral("FFmpeg cannot read the file"));
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVMediaType t = fmt->streams[i]->codecpar->codec_type;
            if (t == AVMEDIA_TYPE_VIDEO && vIndex < 0)
                vIndex = int(i);
            if (t == AVMEDIA_TYPE_AUDIO && aIndex < 0)
                aIndex = int(i);
        }
        if (vIndex < 0)
            return fail(Error::Unsupported, QStringLiteral("no video stream"));
        const AVCodecParameters* par = fmt->streams[vIndex]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            return fail(Error::Unsupported, QStringLiteral("no decoder for the video codec"));
        dec = avcodec_alloc_context3(codec);
        pkt = av_packet_alloc();
        frm = av_frame_alloc();
        if (!dec || !pkt || !frm || avcodec_parameters_to_context(dec, par) < 0)
            return fail(Error::Unsupported, QStringLiteral("cannot set up the decoder"));
        dec->thread_count = 1;
        if (avcodec_open2(dec, codec, nullptr) < 0)
            return fail(Error::Unsupported, QStringLiteral("the decoder refuses the video format"));
        size = QSize(std::abs(par->width), std::abs(par->height));
        if (size.isEmpty())
            return fail(Error::Unsupported, QStringLiteral("no frame size"));

        const StreamHeader* ah = firstOfType(riff, "auds");
        if (aIndex >= 0 && ah && ah->format.size() >= 14) {
            const char* w = ah->format.constData();
            audioFormat.formatTag = le16(w);
            audioFormat.channels = le16(w + 2);
            audioFormat.sampleRate = int(le32(w + 4));
            audioFormat.avgBytesPerSec = int(le32(w + 8));
            audioFormat.blockAlign = le16(w + 12);
            audioFormat.bitsPerSample = ah->format.size() >= 16 ? le16(w + 14) : 0;
            audioUnit = audioFormat.blockAlign > 0 ? audioFormat.blockAlign : std::max<int>(1, int(ah->sampleSize));
            audioStart = ah->start;
            if (ah->rate && ah->scale) {
                audioScale = ah->scale;
                audioRate = ah->rate;
            } else {
                audioScale = 1;
                audioRate = quint32(std::max(1, audioFormat.sampleRate));
            }
            hasAudio = true;
        } else {
            aIndex = -1;
        }

        // One pass over the file: the sound, the table of frame chunks and, when the frames fit the
        // cap, every decoded frame.
        const qint64 frameBytes = qint64(size.width()) * size.height() * 4;
        preDecoded = count > 0 && frameBytes * count <= memoryCap;
        std::map<qint64, QImage> decoded;
        bool decodeFailed = false;
        auto keep = [&](qint64 t) {
            if (t >= start && t < qint64(start) + count)
                decoded[t] = toImage(frm);
        };
        int rc;
        qint64 last = start - 1;
        while ((rc = av_read_frame(fmt, pkt)) >= 0) {
            if (pkt->stream_index == aIndex) {
                audio.append(reinterpret_cast<const char*>(pkt->data), pkt->size);
            } else if (pkt->stream_index == vIndex && pkt->size > 0) {
                last = packetPts(pkt, last);
                if (pts.empty() || last > pts.back()) {
                    pts.push_back(last);
                    key.push_back((pkt->flags & AV_PKT_FLAG_KEY) ? 1 : 0);
                }
                if (preDecoded && !decodeFailed && !decode(pkt, keep))
                    decodeFailed = true;
            }
            av_packet_unref(pkt);
        }
        if (rc != AVERROR_EOF)
            return fail(Error::Damaged, QStringLiteral("read error in the movie data"));
        if (riff.truncated)
            return fail(Error::Damaged, QStringLiteral("the file is truncated"));
        if (count == 0 && !pts.empty())
            count = int(std::min<qint64>(pts.back() + 1 - start, 0x3fffffff));  // a header without the stream length
        if (count <= 0)
            return fail(Error::NoFrames, QStringLiteral("the clip has no frames"));
        if (pts.empty())
            return fail(Error::Damaged, QStringLiteral("the movie data holds no frame"));
        if (pts.front() > start)
            return fail(Error::Damaged, QStringLiteral("the first frame is missing"));
        if (audio.size() % audioUnit)
            audio.chop(audio.size() % audioUnit);

        if (preDecoded) {
            if (!decodeFailed)
                decodeFailed = !decode(nullptr, keep);
            frames.resize(size_t(count));
            for (int i = 0; i < count; ++i) {
                auto it = decoded.find(qint64(start) + i);
                if (it != decoded.end())
                    frames[size_t(i)] = it->second;
                else if (i > 0)
                    frames[size_t(i)] = frames[size_t(i) - 1];  // a drop frame repeats the one before
            }
            for (qint64 t : pts)
                if (t < qint64(start) + count && !decoded.count(t))
                    decodeFailed = true;
            if (decodeFailed || frames.front().isNull())
                return fail(Error::Damaged, QStringLiteral("a frame cannot be decoded"));
            releaseFfmpeg();
            pts.clear();
            key.clear();
        } else {
            decodedPts = -1;
            if (fetch(start).isNull())
                return fail(Error::Damaged, QStringLiteral("the first frame cannot be decoded"));
        }
        isOpen = true;
        return true;
    }

    bool seekTo(qint64 target)
    {
        avcodec_flush_buffers(dec);
        decodedPts = -1;
        givePalette = true;
        if (av_seek_frame(fmt, vIndex, target, AVSEEK_FLAG_BACKWARD) >= 0)
            return true;
        // Without an index: read again from the start.
        avformat_close_input(&fmt);
        const QString resolved = platform::resolvePath(fileName);
        return openInput(resolved);
    }

    // Decodes on demand: forward from where the decoder stands, or from the key frame at or before n.
    QImage fetch(qint64 n)
    {
        auto it = std::upper_bound(pts.begin(), pts.end(), n);
        if (it == pts.begin())
            return QImage();
        --it;
        const qint64 target = *it;
        if (target == cachedPts)
            return cached;
        size_t k = size_t(it - pts.begin());
        while (k > 0 && !key[k])
            --k;
        const qint64 keyPts = pts[k];
        if (!(decodedPts >= keyPts && decodedPts < target)) {
            if (!seekTo(keyPts))
                return QImage();
        }
        bool found = false;
        auto take = [&](qint64 t) {
            decodedPts = t;
            if (t == target) {
                cached = toImage(frm);
                cachedPts = target;
                found = true;
            }
        };
        while (!found) {
            const int rc = av_read_frame(fmt, pkt);
            if (rc < 0) {
                decode(nullptr, take);
                avcodec_flush_buffers(dec);
                decodedPts = -1;
                break;
            }
            const bool ok = pkt->stream_index != vIndex || pkt->size == 0 || decode(pkt, take);
            av_packet_unref(pkt);
            if (!ok) {
                decodedPts = -1;
                break;
            }
        }
        return found ? cached : QImage();
    }
};

AviClip::AviClip() : d(std::make_unique<Impl>())
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

AviClip::~AviClip() = default;

bool AviClip::open(const QString& path, qint64 memoryCap)
{
    d = std::make_unique<Impl>();
    if (d->open(path, memoryCap))
        return true;
    Error e = d->err;
    QString text = d->errText;
    d = std::make_unique<Impl>();
    d->fileName = path;
    d->err = e;
    d->errText = text;
    return false;
}

void AviClip::close() { d = std::make_unique<Impl>(); }
bool AviClip::isOpen() const { return d->isOpen; }
QString AviClip::fileName() const { return d->fileName; }
AviClip::Error AviClip::error() const { return d->err; }
QString AviClip::errorString() const { return d->errText; }

int AviClip::microSecPerFrame() const { return int(d->riff.usPerFrame); }
int AviClip::totalFrames() const { return int(d->riff.totalFrames); }
QSize AviClip::frameSize() const { return d->size; }
int AviClip::startFrame() const { return d->start; }
int AviClip::frameCount() const { return d->count; }
quint32 AviClip::frameScale() const { return d->isOpen ? d->scale : 0; }
quint32 AviClip::frameRate() const { return d->isOpen ? d->rate : 0; }
bool AviClip::isPreDecoded() const { return d->preDecoded && d->isOpen; }

int AviClip::framePeriodMs() const
{
    return d->isOpen ? int(mulDivRound(d->scale, 1000, d->rate)) : 0;
}

qint64 AviClip::frameToMs(qint64 frame) const
{
    return d->isOpen ? mulDivCeil(frame, qint64(d->scale) * 1000, d->rate) : 0;
}

qint64 AviClip::msToFrame(qint64 ms) const
{
    return d->isOpen ? mulDivFloor(ms, d->rate, qint64(d->scale) * 1000) : 0;
}

QImage AviClip::frame(int n)
{
    if (!d->isOpen || n < d->start || n >= qint64(d->start) + d->count)
        return QImage();
    if (d->preDecoded)
        return d->frames[size_t(n - d->start)];
    return d->fetch(n);
}

bool AviClip::hasAudio() const { return d->isOpen && d->hasAudio; }
AviAudioFormat AviClip::audioFormat() const { return hasAudio() ? d->audioFormat : AviAudioFormat(); }
qint64 AviClip::audioStart() const { return hasAudio() ? d->audioStart : 0; }
qint64 AviClip::audioLength() const { return hasAudio() ? d->audio.size() / d->audioUnit : 0; }

QByteArray AviClip::audioSamples(qint64 first, qint64 count) const
{
    if (!hasAudio() || count <= 0)
        return QByteArray();
    const qint64 from = std::max(first, d->audioStart);
    const qint64 to = std::min(first + count, d->audioStart + audioLength());
    if (to <= from)
        return QByteArray();
    return d->audio.mid((from - d->audioStart) * d->audioUnit, (to - from) * d->audioUnit);
}

qint64 AviClip::audioSampleToMs(qint64 sample) const
{
    return hasAudio() ? mulDivCeil(sample, qint64(d->audioScale) * 1000, d->audioRate) : 0;
}

qint64 AviClip::audioMsToSample(qint64 ms) const
{
    return hasAudio() ? mulDivFloor(ms, d->audioRate, qint64(d->audioScale) * 1000) : 0;
}

}  // namespace platform
