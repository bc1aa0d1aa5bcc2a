// Wave files: the header checked here, the sound decoded by SDL's wave loader and converted to
// the device format by an SDL audio stream, a piece at a time, so that no size depends on the
// whole file and no piece takes long.
#include "platform/WaveFile.h"

#include "platform/Application.h"
#include "platform/Audio.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace platform::audio {
namespace {

constexpr qint64 kPieceBytes = 64 * 1024;   // of the file's sound data at most at a time
constexpr qint64 kPieceMs = 1000;           // and at most this much sound
constexpr int kTailFrames = 1024;           // of silence after the sound (see step())
constexpr int kMaxChunks = 1000;            // looked at for the format and the data (real files: a few)

quint32 le16(const QByteArray& b, int at)
{
    return quint32(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

quint32 le32(const QByteArray& b, int at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

void put32(QByteArray& b, qsizetype at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

// Why no real sound has this format; empty when one can: a format the loader reads, 1..8
// channels, 1000..384000 Hz, a block size that fits the format. (A header that claims 1 Hz
// would make the loader resample into gigabytes.)
QString formatRefusal(quint32 tag, quint32 channels, quint32 rate, quint32 align, quint32 bits)
{
    if (channels < 1 || channels > 8)
        return QStringLiteral("%1 channels").arg(channels);
    if (rate < 1000 || rate > 384000)
        return QStringLiteral("a rate of %1 Hz").arg(rate);
    bool fits = false;
    switch (tag) {
    case 1:   // PCM
        fits = (bits == 8 || bits == 16 || bits == 24 || bits == 32) && align == channels * bits / 8;
        break;
    case 3:   // IEEE float
        fits = (bits == 32 || bits == 64) && align == channels * bits / 8;
        break;
    case 6:   // A-law
    case 7:   // mu-law
        fits = bits == 8 && align == channels;
        break;
    case 2:   // MS ADPCM: a 7-byte head per channel, then 4-bit samples
        fits = bits == 4 && align >= 8 * channels && align <= 16384;
        break;
    case 0x11:   // IMA ADPCM: a 4-byte head per channel, then 4-bit samples
        fits = bits == 4 && align >= 5 * channels && align <= 16384;
        break;
    default:
        return QStringLiteral("format 0x%1 is not read").arg(tag, 0, 16);
    }
    if (!fits)
        return QStringLiteral("%1-bit samples in blocks of %2 bytes do not fit format 0x%3")
            .arg(bits).arg(align).arg(tag, 0, 16);
    return QString();
}

// One piece of a wave's sound data as SDL's wave loader takes it: a RIFF wave of the format
// chunk and the piece. 64-bit float samples, which the loader does not read, become 32-bit.
QByteArray riffPiece(QByteArray fmt, bool doubles, QByteArray data)
{
    if (doubles) {
        const quint32 channels = le16(fmt, 2), rate = le32(fmt, 4);
        fmt = QByteArray(16, '\0');
        qToLittleEndian(quint16(3), fmt.data());
        qToLittleEndian(quint16(channels), fmt.data() + 2);
        put32(fmt, 4, rate);
        put32(fmt, 8, rate * channels * 4);
        qToLittleEndian(quint16(channels * 4), fmt.data() + 12);
        qToLittleEndian(quint16(32), fmt.data() + 14);
        const qsizetype n = data.size() / 8;
        for (qsizetype i = 0; i < n; ++i)   // in place: each float goes before its double
            qToLittleEndian(float(qFromLittleEndian<double>(data.constData() + i * 8)), data.data() + i * 4);
        data.truncate(n * 4);
    }
    QByteArray wave("RIFF\0\0\0\0WAVEfmt \0\0\0\0", 20);
    put32(wave, 16, quint32(fmt.size()));
    wave += fmt;
    if (fmt.size() & 1)
        wave += '\0';
    wave += QByteArray("data\0\0\0\0", 8);
    put32(wave, wave.size() - 4, quint32(data.size()));
    wave += data;
    put32(wave, 4, quint32(wave.size() - 8));
    return wave;
}

// A wave file read a piece at a time. A data chunk may claim more than the file holds (a wave
// written to a pipe claims 4 GB, a copy may be cut short): what is there is read.
class WaveReader {
public:
    ~WaveReader()
    {
        if (stream_)
            SDL_FreeAudioStream(stream_);
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Checks the header; false, with the reason, when the file cannot be read or holds no
    // wave a real sound can have.
    bool open(const QString& file, QString& why)
    {
        // A plain descriptor: the reader goes on on the converter's thread.
        fd_ = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
            why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        const qint64 fileSize = st.st_size;
        const QByteArray riff = read(0, 12);
        if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE") {
            why = QStringLiteral("no RIFF wave header");
            return false;
        }
        int chunks = 0;
        for (qint64 at = 12; at + 8 <= fileSize && chunks++ < kMaxChunks;) {
            const QByteArray head = read(at, 8);
            if (head.size() != 8)
                break;
            const qint64 size = le32(head, 4);
            const qint64 body = at + 8;
            if (head.startsWith("fmt ")) {
                if (size < 16 || body + size > fileSize) {
                    why = QStringLiteral("its format chunk is cut short");
                    return false;
                }
                fmt_ = read(body, std::min<qint64>(size, 65536));   // more is no format of a real sound
                tag_ = le16(fmt_, 0);
                if (tag_ == 0xfffe && fmt_.size() >= 26)
                    tag_ = le16(fmt_, 24);   // the extensible format's sub-format
                why = formatRefusal(tag_, le16(fmt_, 2), le32(fmt_, 4), le16(fmt_, 12), le16(fmt_, 14));
                if (!why.isEmpty())
                    return false;
            } else if (head.startsWith("data")) {
                if (fmt_.isEmpty()) {
                    why = QStringLiteral("its sound data comes before its format chunk");
                    return false;
                }
                dataAt_ = body;
                dataBytes_ = std::min(size, fileSize - body);
                return measure(why);
            }
            at = body + size + (size & 1);
        }
        why = fmt_.isEmpty() ? QStringLiteral("no format chunk") : QStringLiteral("no data chunk");
        return false;
    }

    // Device frames of the whole sound.
    std::int64_t frames() const { return frames_; }
    bool failed() const { return failed_; }

    // Converts the next piece into `to`, at most `room` samples, and tells how many it wrote;
    // false once everything is converted (or the file failed to read).
    bool step(std::int16_t* to, std::int64_t room, std::int64_t& wrote)
    {
        wrote = 0;
        if (failed_)
            return false;
        if (readBytes_ < dataBytes_) {
            const qint64 n = std::min(pieceBytes_, dataBytes_ - readBytes_);
            const QByteArray data = read(dataAt_ + readBytes_, n);
            readBytes_ += n;
            if (data.size() != n || !put(data)) {
                failed_ = true;
                return false;
            }
        } else if (!flushed_) {
            flushed_ = true;
            if (stream_) {
                // The stream keeps the sound's last frames back for its resampler even when
                // flushed: silence after them pushes them out (what follows is cut off).
                const std::vector<Uint8> silence(std::size_t(kTailFrames) * frameBytes_, silence_);
                SDL_AudioStreamPut(stream_, silence.data(), int(silence.size()));
                SDL_AudioStreamFlush(stream_);
            }
        }
        while (stream_ && wrote < room) {
            const int want = int(std::min<std::int64_t>(room - wrote, kRate * kChannels) * 2);
            const int got = SDL_AudioStreamGet(stream_, to + wrote, want);
            if (got < 0) {
                failed_ = true;
                return false;
            }
            if (got == 0)
                break;
            wrote += got / 2;
        }
        return wrote < room && !(flushed_ && (!stream_ || SDL_AudioStreamAvailable(stream_) == 0));
    }

private:
    // Up to n bytes from `at`; fewer at the end of the file or on an error.
    QByteArray read(qint64 at, qint64 n) const
    {
        QByteArray b(n, Qt::Uninitialized);
        qint64 got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd_, b.data() + got, std::size_t(n - got), off_t(at + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += r;
        }
        b.truncate(got);
        return b;
    }

    // The sound's length, refused above kMaxWaveMinutes, and the size of a piece: whole frames,
    // or whole blocks of ADPCM (a last block cut short is left out).
    bool measure(QString& why)
    {
        const qint64 channels = le16(fmt_, 2), rate = le32(fmt_, 4), align = le16(fmt_, 12);
        qint64 perBlock = 1;   // frames a block holds
        if (tag_ == 2)
            perBlock = (align - 7 * channels) * 2 / channels + 2;
        else if (tag_ == 0x11)
            perBlock = (align - 4 * channels) * 2 / channels + 1;
        dataBytes_ -= dataBytes_ % align;
        const qint64 sourceFrames = dataBytes_ / align * perBlock;
        if (sourceFrames > rate * 60 * kMaxWaveMinutes) {
            why = QStringLiteral("it lasts longer than %1 minutes").arg(kMaxWaveMinutes);
            return false;
        }
        pieceBytes_ = std::max<qint64>(1, std::min(kPieceBytes / align, rate * kPieceMs / 1000 / perBlock)) * align;
        frames_ = sourceFrames * kRate / rate;
        doubles_ = tag_ == 3 && le16(fmt_, 14) == 64;
        return true;
    }

    bool put(const QByteArray& data)
    {
        const QByteArray wave = riffPiece(fmt_, doubles_, data);
        SDL_AudioSpec spec{};
        Uint8* buf = nullptr;
        Uint32 len = 0;
        if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(wave.constData(), int(wave.size())), 1, &spec, &buf, &len))
            return false;
        if (!stream_) {
            stream_ = SDL_NewAudioStream(spec.format, spec.channels, spec.freq, AUDIO_S16SYS, kChannels, kRate);
            frameBytes_ = SDL_AUDIO_BITSIZE(spec.format) / 8 * spec.channels;
            silence_ = spec.format == AUDIO_U8 ? 0x80 : 0;
        }
        len -= frameBytes_ ? len % frameBytes_ : len;   // whole frames only
        const bool ok = stream_ && SDL_AudioStreamPut(stream_, buf, int(len)) == 0;
        SDL_FreeWAV(buf);
        return ok;
    }

    int fd_ = -1;
    QByteArray fmt_;
    quint32 tag_ = 0;
    bool doubles_ = false;
    qint64 dataAt_ = 0, dataBytes_ = 0, readBytes_ = 0, pieceBytes_ = 0;
    std::int64_t frames_ = 0;
    SDL_AudioStream* stream_ = nullptr;
    Uint32 frameBytes_ = 0;   // of what the stream takes
    Uint8 silence_ = 0;
    bool flushed_ = false, failed_ = false;
};

// Converts the reader's next piece into the sound; false once the sound is complete. What the
// converter leaves short of the length is silence; a file that fails to read ends the sound
// where it failed.
bool convertPiece(Pcm& pcm, WaveReader& reader)
{
    const std::int64_t total = pcm.bytes() / 2, at = pcm.readyBytes() / 2;
    std::int64_t wrote = 0;
    const bool more = reader.step(pcm.samples.get() + at, total - at, wrote);
    std::int64_t now = at + wrote;
    if (!more) {
        if (reader.failed()) {
            pcm.end.store(now * 2, std::memory_order_release);
        } else {
            std::fill(pcm.samples.get() + now, pcm.samples.get() + total, std::int16_t(0));
            now = total;
        }
    }
    pcm.ready.store(now * 2, std::memory_order_release);
    return more;
}

// The converter's thread takes the sounds still to convert in turn, a piece each; a sound
// nobody holds any more is dropped. It runs while the device is open.
struct Job {
    std::weak_ptr<Pcm> pcm;
    std::unique_ptr<WaveReader> reader;
};
struct Converter {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;   // under mutex
    bool stop = false;      // under mutex
    std::thread thread;
};
Converter& converter()
{
    static Converter* c = new Converter;   // for the whole process (see the audio service)
    return *c;
}

void convertInTurn()
{
    Converter& c = converter();
    std::unique_lock lock(c.mutex);
    for (;;) {
        c.wake.wait(lock, [&] { return c.stop || !c.jobs.empty(); });
        if (c.stop)
            break;
        Job job = std::move(c.jobs.front());
        c.jobs.pop_front();
        lock.unlock();
        bool more = false;
        if (std::shared_ptr<Pcm> pcm = job.pcm.lock())
            more = convertPiece(*pcm, *job.reader);
        lock.lock();
        if (more)
            c.jobs.push_back(std::move(job));
    }
    lock.unlock();
    SDL_TLSCleanup();
}

// A wave that exists and cannot be played is named on standard error, once per file: the
// child hears nothing, and whoever put the file there learns why.
void sayUnplayable(const QString& file, const QString& why)
{
    static std::set<QString> said;   // UI thread
    if (said.insert(file).second)
        std::fprintf(stderr, "%s: the sound %s cannot be played: %s\n", ProgramName().toLocal8Bit().constData(),
                     file.toLocal8Bit().constData(), why.toLocal8Bit().constData());
}

}  // namespace

std::shared_ptr<const Pcm> loadWave(const QString& file)
{
    auto reader = std::make_unique<WaveReader>();
    QString why;
    if (!reader->open(file, why)) {
        sayUnplayable(file, why);
        return nullptr;
    }
    auto pcm = std::make_shared<Pcm>();
    // Pages are taken as the pieces are written into them.
    pcm->samples.reset(new std::int16_t[std::size_t(reader->frames()) * kChannels]);
    pcm->end.store(reader->frames() * kFrameBytes);
    const bool more = convertPiece(*pcm, *reader);
    if (reader->failed() && pcm->readyBytes() == 0) {
        sayUnplayable(file, QString::fromUtf8(SDL_GetError()));
        return nullptr;
    }
    if (!more)
        return pcm;
    Converter& c = converter();
    {
        std::lock_guard lock(c.mutex);
        c.jobs.push_back({pcm, std::move(reader)});
    }
    c.wake.notify_all();
    return pcm;
}

void runWaveConverter(bool run)
{
    Converter& c = converter();
    if (run) {
        std::lock_guard lock(c.mutex);
        if (!c.thread.joinable()) {
            c.stop = false;
            c.thread = std::thread(convertInTurn);
        }
        return;
    }
    {
        std::lock_guard lock(c.mutex);
        c.stop = true;
    }
    c.wake.notify_all();
    if (c.thread.joinable())
        c.thread.join();
}

}  // namespace platform::audio
