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

    // The chunks with data, in file order, which is the order the decoder takes them in: their
    // positions (ascending) and whether the file marks them as key frames. The frames in the order
    // they are shown fill slots, numbered like the chunks: the frame of slot k shows from position
    // shownAt(k) on. Each chunk's frame goes into the slot of its own number, unless the decoder
    // reorders frames (B-frames), which it gives out in display order. Then the k-th frame of a
    // run after a frame whose slot is known goes into the k-th slot after it; what a run learns is
    // kept, so that a later seek knows where to start and what comes out.
    std::vector<qint64> pts;
    std::vector<char> key;
    std::vector<int> slotOfChunk;  // -1: not known yet
    std::vector<int> chunkOfSlot;  // -1: not known yet
    std::vector<char> keyFrame;    // the chunk decoded to a key frame: 1, not: 0, not known: -1
    bool reorders = false;         // the decoder held a frame back
    int delay = -1;                // chunks the decoder takes before its first frame (-1: not known)
    int fedChunk = -1;             // the chunk whose packet the decoder took last
    int runNext = -1;              // slot of the next frame of the current run (-1: not known)
    int runLast = -1;              // slot of the last frame the run gave (-1: no run, must seek)

    AVFormatContext* fmt = nullptr;
    AVCodecContext* dec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frm = nullptr;
    int vIndex = -1, aIndex = -1;
    int cachedSlot = -1;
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

    void addChunk(qint64 position, bool isKey)
    {
        pts.push_back(position);
        key.push_back(isKey ? 1 : 0);
        slotOfChunk.push_back(-1);
        chunkOfSlot.push_back(-1);
        keyFrame.push_back(-1);
    }

    int chunkAt(qint64 position) const
    {
        const auto it = std::lower_bound(pts.begin(), pts.end(), position);
        return it != pts.end() && *it == position ? int(it - pts.begin()) : -1;
    }

    // The slot of the frame just decoded from the chunk at `stamp`; -1 when it cannot be placed
    // (a run after a seek that has not yet reached a frame whose slot is known).
    int placeFrame(qint64 stamp)
    {
        const int chunk = chunkAt(stamp);
        if (chunk < 0)
            return -1;
        reorders = reorders || dec->has_b_frames > 0;
        if (delay < 0)
            delay = std::max(fedChunk, 0);   // the first frame comes out of a run from the first chunk
        int slot = slotOfChunk[size_t(chunk)];
        if (!reorders)
            slot = chunk;
        else if (slot < 0)
            slot = runNext;
        if (slot < 0 || slot >= int(pts.size()))
            return -1;
        if (slotOfChunk[size_t(chunk)] < 0 && chunkOfSlot[size_t(slot)] < 0) {
            slotOfChunk[size_t(chunk)] = slot;
            chunkOfSlot[size_t(slot)] = chunk;
        }
#ifdef AV_FRAME_FLAG_KEY
        keyFrame[size_t(chunk)] = (frm->flags & AV_FRAME_FLAG_KEY) ? 1 : 0;
#else
        keyFrame[size_t(chunk)] = frm->key_frame ? 1 : 0;
#endif
        runNext = slot + 1;
        runLast = slot;
        return slot;
    }

    // The chunk to decode from for the frame of `slot`: a key frame decoded before that frame and
    // shown no later, so that everything the frame refers to comes with it. Without reordering
    // the key chunk at or before the slot; else one whose slot the reader knows, or the first.
    int startChunkFor(int slot) const
    {
        if (!reorders) {
            int k = slot;
            while (k > 0 && !key[size_t(k)])
                --k;
            return k;
        }
        const int target = chunkOfSlot[size_t(slot)];
        for (int k = target >= 0 ? target : int(pts.size()) - 1; k > 0; --k)
            if (key[size_t(k)] && keyFrame[size_t(k)] == 1 && slotOfChunk[size_t(k)] >= 0
                && slotOfChunk[size_t(k)] <= slot)
                return k;
        return 0;
    }

    int slotOfStart(int chunk) const { return reorders ? slotOfChunk[size_t(chunk)] : chunk; }

    // The position from which the frame of a slot shows. A file stores each chunk at its decoding
    // time; a decoder that holds frames back gives out the k-th frame once it is fed chunk
    // k + delay, which the encoder stamped with that frame's time (frames dropped at the source
    // leave a gap there). Counted so that the first frame shows at the first chunk's position;
    // times past the last chunk follow one a position.
    qint64 shownAt(int slot) const
    {
        if (!reorders || delay <= 0)
            return pts[size_t(slot)];
        const qint64 last = qint64(pts.size()) - 1;
        auto at = [&](qint64 i) { return i <= last ? pts[size_t(i)] : pts[size_t(last)] + (i - last); };
        return at(slot + delay) - (at(delay) - pts.front());
    }

    // The slot whose frame shows at position n; -1 before the first.
    int slotShowing(qint64 n) const
    {
        int lo = 0, hi = int(pts.size());  // the first slot that shows after n lies in [lo, hi]
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (shownAt(mid) <= n)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo - 1;
    }

    // Feeds one packet (stamped with its chunk's position; null: drain) and hands every frame that
    // comes out to onFrame(stamp). Returns false on a decoding error.
    template <class F>
    bool decode(AVPacket* p, qint64 position, F&& onFrame)
    {
        if (p) {
            p->pts = position;
            fedChunk = chunkAt(position);
            if (givePalette)
                attachPalette(p);
        }
        int rc = avcodec_send_packet(dec, p);
        if (rc < 0 && rc != AVERROR_EOF)
            return false;
        for (;;) {
            rc = avcodec_receive_frame(dec, frm);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return false;
            onFrame(frm->pts);  // the position given to the chunk the frame was coded in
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
        std::map<int, QImage> decoded;  // by slot
        bool decodeFailed = false;
        runNext = 0;  // the first frame out of the file shows first
        auto keep = [&](qint64 stamp) {
            const int slot = placeFrame(stamp);
            if (slot >= 0)
                decoded[slot] = toImage(frm);
        };
        int rc;
        qint64 last = start - 1;
        while ((rc = av_read_frame(fmt, pkt)) >= 0) {
            if (pkt->stream_index == aIndex) {
                audio.append(reinterpret_cast<const char*>(pkt->data), pkt->size);
            } else if (pkt->stream_index == vIndex && pkt->size > 0) {
                last = packetPts(pkt, last);
                if (pts.empty() || last > pts.back())
                    addChunk(last, pkt->flags & AV_PKT_FLAG_KEY);
                if (preDecoded && !decodeFailed && !decode(pkt, last, keep))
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
                decodeFailed = !decode(nullptr, 0, keep);
            frames.resize(size_t(count));
            for (int slot = 0; slot < int(pts.size()) && shownAt(slot) < qint64(start) + count; ++slot) {
                if (shownAt(slot) < start)
                    continue;
                auto it = decoded.find(slot);
                if (it == decoded.end())
                    decodeFailed = true;  // a chunk gave no frame
                else
                    frames[size_t(shownAt(slot) - start)] = it->second;
            }
            for (size_t i = 1; i < frames.size(); ++i)
                if (frames[i].isNull())
                    frames[i] = frames[i - 1];  // a drop frame repeats the one before
            if (decodeFailed || frames.front().isNull())
                return fail(Error::Damaged, QStringLiteral("a frame cannot be decoded"));
            releaseFfmpeg();
            pts.clear();
            key.clear();
            slotOfChunk.clear();
            chunkOfSlot.clear();
            keyFrame.clear();
        } else {
            runLast = -1;
            if (fetch(start).isNull())
                return fail(Error::Damaged, QStringLiteral("the first frame cannot be decoded"));
        }
        isOpen = true;
        return true;
    }

    // Makes the decoder start again at the chunk; the run then has no frame yet.
    bool seekTo(int chunk)
    {
        avcodec_flush_buffers(dec);
        runLast = -1;
        runNext = chunk == 0 ? 0 : -1;
        givePalette = true;
        if (av_seek_frame(fmt, vIndex, pts[size_t(chunk)], AVSEEK_FLAG_BACKWARD) >= 0)
            return true;
        // Without an index: read again from the start.
        runNext = 0;
        avformat_close_input(&fmt);
        const QString resolved = platform::resolvePath(fileName);
        return openInput(resolved);
    }

    // Decodes on demand: forward from where the decoder stands, or from a key frame before n.
    QImage fetch(qint64 n)
    {
        const int slot = slotShowing(n);
        if (slot < 0)
            return QImage();
        if (slot == cachedSlot)
            return cached;
        const int from = startChunkFor(slot);
        if (!(runLast >= 0 && runLast >= slotOfStart(from) && runLast < slot)) {
            if (!seekTo(from))
                return QImage();
        }
        bool found = false;
        auto take = [&](qint64 stamp) {
            if (placeFrame(stamp) == slot) {
                cached = toImage(frm);
                cachedSlot = slot;
                found = true;
            }
        };
        qint64 last = -1;
        while (!found) {
            const int rc = av_read_frame(fmt, pkt);
            if (rc < 0) {
                decode(nullptr, 0, take);
                avcodec_flush_buffers(dec);
                runLast = -1;
                break;
            }
            bool ok = true;
            if (pkt->stream_index == vIndex && pkt->size > 0) {
                last = packetPts(pkt, last);
                ok = decode(pkt, last, take);
            }
            av_packet_unref(pkt);
            if (!ok) {
                runLast = -1;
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
