// Wave files, synthesized effects, espeak-ng speech and small MIDI tunes.
#include "Sound.h"

#include "Catalog.h"
#include "Draw.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtMath>
#include <algorithm>
#include <deque>

namespace demodata {

// Builds sound files as byte arrays and writes them to disk. addTone mixes enveloped tones into
// 16-bit mono sample vectors, and effect and melody use it to make short effects and pentatonic
// tunes. waveFile then wraps the samples in a PCM wave header. tuneNotes also drives midiTune,
// which emits the same kind of note sequence as a one-track MIDI file with a bass line. speakAll
// runs espeak-ng processes into a temporary folder, reads their output back through readWave,
// halves the rate and pads it, then stores it. Every file goes through writeFile, which leaves an
// identical existing file untouched.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (QFile::exists(path)) {
        // Leave an identical file untouched so that its time stamp stays.
        if (f.open(QIODevice::ReadOnly) && f.size() == bytes.size() && f.readAll() == bytes)
            return true;
        f.close();
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any old file whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(bytes);
    return out.commit();
}

namespace {

// WAV fields are little-endian; MIDI uses the big-endian helpers further down.
void put16(QByteArray& b, quint16 v) { char c[2]; qToLittleEndian(v, c); b.append(c, 2); }
void put32(QByteArray& b, quint32 v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); }

}  // namespace

QByteArray waveFile(const Samples& s, int rate)
{
    QByteArray b;
    // Two bytes per 16-bit sample; for example, 6615 samples give 13230 data bytes and a RIFF size
    // of 13266.
    const quint32 data = quint32(s.size() * 2);
    b.append("RIFF");
    put32(b, 36 + data);
    b.append("WAVEfmt ");
    put32(b, 16);
    // Format tag 1 (PCM), then 1 channel; the byte rate and block align that follow assume 2 bytes
    // per mono frame.
    put16(b, 1);
    put16(b, 1);
    put32(b, quint32(rate));
    put32(b, quint32(rate * 2));
    put16(b, 2);
    put16(b, 16);
    b.append("data");
    put32(b, data);
    for (qint16 v : s)
        put16(b, quint16(v));
    return b;
}

Samples readWave(const QByteArray& bytes, int* rate)
{
    Samples out;
    // Anything that is not a RIFF/WAVE container yields empty samples, and *rate is then left
    // unchanged.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return out;
    int channels = 1, bits = 16, sr = kSampleRate;
    qsizetype pos = 12;
    // Walks the chunks in order. A fmt chunk must come before data, or the 16-bit mono defaults at
    // the sample rate are used.
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        quint32 len = qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
        const qsizetype body = pos + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            channels = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
            sr = int(qFromLittleEndian<quint32>(bytes.constData() + body + 4));
            bits = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
        } else if (id == "data") {
            // espeak-ng may leave the length open when it writes to a pipe
            len = quint32(std::min<qsizetype>(len, bytes.size() - body));
            // The frame size is the bytes per sample across all channels; for example, stereo
            // 16-bit gives 4. A zero or negative size from a broken header stops the read.
            const int frame = channels * bits / 8;
            if (frame <= 0)
                return out;
            // Each frame is mixed down to mono by averaging its channels. An 8-bit sample is
            // unsigned around 128, so the value 200 becomes (200 - 128) * 256 = 18432.
            for (qsizetype i = body; i + frame <= body + qsizetype(len); i += frame) {
                int sum = 0;
                for (int c = 0; c < channels; ++c) {
                    if (bits == 8)
                        sum += (int(quint8(bytes[i + c])) - 128) * 256;
                    else
                        sum += qFromLittleEndian<qint16>(bytes.constData() + i + c * 2);
                }
                out.push_back(qint16(sum / channels));
            }
            break;
        }
        // RIFF chunks are padded to even length, so an odd length skips one extra byte.
        pos = body + len + (len & 1);
    }
    if (rate)
        *rate = sr;
    return out;
}

namespace {

// Adds a note with a soft attack and decay.
void addTone(Samples& s, double startSec, double lenSec, double freq, double amp, bool square = false,
             double sweepTo = 0)
{
    // The buffer grows to fit the note, so notes can be appended past its current end.
    const int a = int(startSec * kSampleRate), n = int(lenSec * kSampleRate);
    if (s.size() < size_t(a + n))
        s.resize(size_t(a + n), 0);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        const double f = sweepTo > 0 ? freq + (sweepTo - freq) * t : freq;
        phase += 2 * M_PI * f / kSampleRate;
        // The attack rises linearly over 5 ms (about 110 samples at 22050 Hz), and the decay falls
        // as (1 - t)^1.5 to silence at the note's end.
        const double env = std::min(1.0, i / (0.005 * kSampleRate)) * std::pow(1 - t, 1.5);
        double v = square ? (std::sin(phase) >= 0 ? 0.6 : -0.6) : std::sin(phase) + 0.25 * std::sin(2 * phase);
        const int idx = a + i;
        // Notes are added to what is already there, and the sum is clamped to ±32000 so
        // overlapping notes cannot wrap around.
        const int mixed = s[size_t(idx)] + int(v * env * amp * 20000);
        s[size_t(idx)] = qint16(std::clamp(mixed, -32000, 32000));
    }
}

// Converts a MIDI note number to frequency in equal temperament: 69 gives 440 Hz, and 72 gives
// about 523 Hz.
double noteFreq(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

}  // namespace

Samples effect(Style style, int ms, int variant)
{
    // For example, 300 ms at 22050 Hz gives 6615 samples.
    Samples s(size_t(ms * kSampleRate / 1000), 0);
    const double len = ms / 1000.0;
    switch (style) {
    case Style::Chime:
        // Each step of variant raises both notes by a whole tone.
        addTone(s, 0, len, noteFreq(72 + variant * 2), 0.7);
        addTone(s, 0, len * 0.8, noteFreq(79 + variant * 2), 0.35);
        break;
    case Style::Ok:
        addTone(s, 0, len / 2, noteFreq(72), 0.7);
        addTone(s, len / 2, len / 2, noteFreq(79), 0.7);
        break;
    case Style::Bad:
        addTone(s, 0, len, 140, 0.6, true, 90);
        break;
    case Style::Click:
        addTone(s, 0, len, 1800, 0.6, true, 900);
        break;
    case Style::Swap:
        addTone(s, 0, len, 400, 0.6, false, 1400);
        break;
    case Style::Fanfare: {
        const int notes[] = {60, 64, 67, 72};
        for (int i = 0; i < 4; ++i)
            addTone(s, i * len / 5, i == 3 ? len * 2 / 5 : len / 4, noteFreq(notes[i]), 0.6);
        break;
    }
    case Style::Sparkle:
        for (int i = 0; i < 6; ++i)
            addTone(s, i * len / 8, len / 4, noteFreq(84 + (i * 5) % 12), 0.4);
        break;
    case Style::Go:
        addTone(s, 0, len / 4, noteFreq(67), 0.6);
        addTone(s, len * 0.33, len / 4, noteFreq(67), 0.6);
        addTone(s, len * 0.66, len / 3, noteFreq(74), 0.7);
        break;
    case Style::Turn:
    default:
        addTone(s, 0, len, 900, 0.5, true, 500);
        break;
    }
    // Cuts off anything addTone appended past the requested length.
    s.resize(size_t(ms * kSampleRate / 1000));
    return s;
}

namespace {

// A tune from a seed: notes of a major pentatonic scale, with a rhythm of quavers and crotchets.
std::vector<std::pair<int, int>> tuneNotes(const QString& seed, int eighths)
{
    // Scale degrees in semitones above the root, spanning two octaves.
    static const int scale[] = {0, 2, 4, 7, 9, 12, 14, 16};
    quint32 h = stableHash(seed);
    // A linear congruential generator seeded from the stable hash, so the same seed always gives
    // the same tune.
    auto next = [&h]() { h = h * 1103515245u + 12345u; return (h >> 16) & 0x7fff; };
    std::vector<std::pair<int, int>> notes;  // (midi note, length in eighths)
    // The root is one of MIDI notes 60 to 64.
    const int root = 60 + int(next() % 5);
    int step = 2, used = 0;
    while (used < eighths) {
        // A random walk of -2 to +2 scale steps, kept inside the 8 entries of scale.
        step = std::clamp(step + int(next() % 5) - 2, 0, 7);
        // About one note in three is a crotchet (2 eighths); a crotchet that would overrun the
        // total is shortened to fit.
        int len = (next() % 3 == 0) ? 2 : 1;
        if (used + len > eighths)
            len = eighths - used;
        // The note that fills the last eighth is forced to step 0, the root.
        if (used + len == eighths)
            step = 0, len = std::max(len, 1);  // end on the root
        notes.push_back({root + scale[step], len});
        used += len;
    }
    return notes;
}

}  // namespace

Samples melody(const QString& seed, int seconds, int rate)
{
    Q_UNUSED(rate);
    Samples s;
    // One eighth lasts 0.25 s, so 8 seconds give 32 eighths of notes.
    const double eighth = 0.25;
    const auto notes = tuneNotes(seed, int(seconds / eighth));
    double t = 0;
    for (auto [note, len] : notes) {
        addTone(s, t, len * eighth, noteFreq(note), 0.35);
        t += len * eighth;
    }
    // Pads or cuts the result to exactly seconds long.
    s.resize(size_t(seconds * kSampleRate), 0);
    return s;
}

namespace {

// MIDI variable-length quantity: 7 bits per byte, most significant first, with the high bit set on
// every byte but the last. For example, 200 is written as 0x81 0x48.
void putVar(QByteArray& b, quint32 v)
{
    quint8 bytes[4];
    int n = 0;
    bytes[n++] = v & 0x7f;
    while ((v >>= 7))
        bytes[n++] = quint8(0x80 | (v & 0x7f));
    while (n)
        b.append(char(bytes[--n]));
}

void put32be(QByteArray& b, quint32 v) { char c[4]; qToBigEndian(v, c); b.append(c, 4); }
void put16be(QByteArray& b, quint16 v) { char c[2]; qToBigEndian(v, c); b.append(c, 2); }

}  // namespace

QByteArray midiTune(const QString& seed, int program, int bars)
{
    const int division = 96;  // ticks per quarter note
    // With 96 ticks per quarter, an eighth is 48 ticks.
    const int eighth = division / 2;
    QByteArray trk;
    // tempo 120 bpm, 4/4
    putVar(trk, 0);
    trk.append("\xFF\x51\x03\x07\xA1\x20", 6);
    putVar(trk, 0);
    trk.append("\xFF\x58\x04\x04\x02\x18\x08", 7);
    putVar(trk, 0);
    // A program change on channel 0 selects the melody instrument, and channel 1 gets the bass.
    trk.append(char(0xC0));
    trk.append(char(program & 0x7f));
    putVar(trk, 0);
    trk.append(char(0xC1));
    trk.append(char(32));  // acoustic bass
    const auto notes = tuneNotes(seed, bars * 8);
    int pendingDelta = 0, used = 0;
    for (auto [note, len] : notes) {
        // a bass note on every bar line
        const bool bar = used % 8 == 0;
        putVar(trk, quint32(pendingDelta));
        trk.append(char(0x90));
        trk.append(char(note));
        trk.append(char(96));
        if (bar) {
            putVar(trk, 0);
            trk.append(char(0x91));
            // The bass note is two octaves below the melody note and is released together with it.
            trk.append(char(note - 24));
            trk.append(char(80));
        }
        putVar(trk, quint32(len * eighth));
        trk.append(char(0x80));
        trk.append(char(note));
        trk.append(char(0));
        if (bar) {
            putVar(trk, 0);
            trk.append(char(0x81));
            trk.append(char(note - 24));
            trk.append(char(0));
        }
        pendingDelta = 0;
        used += len;
    }
    // An eighth of silence before the end-of-track event.
    putVar(trk, quint32(eighth));
    trk.append("\xFF\x2F\x00", 3);

    QByteArray b("MThd");
    put32be(b, 6);
    // Format 0 with a single track.
    put16be(b, 0);
    put16be(b, 1);
    put16be(b, division);
    b.append("MTrk");
    put32be(b, quint32(trk.size()));
    b.append(trk);
    return b;
}

QStringList speakAll(const std::vector<SpeechJob>& jobs, int parallel)
{
    QStringList failures;
    // The temporary folder holding espeak-ng's wave output is removed when this function returns.
    QTemporaryDir tmp;
    struct Running {
        QProcess* proc;
        size_t job;
        QString wav;
    };
    std::deque<size_t> queue;
    for (size_t i = 0; i < jobs.size(); ++i)
        queue.push_back(i);
    std::vector<Running> running;
    // Blocks until the process ends, then converts its wave file into the final output or records
    // a failure; either way, the temporary file and the process are freed.
    auto finish = [&](Running& r) {
        r.proc->waitForFinished(-1);
        const SpeechJob& job = jobs[r.job];
        QFile f(r.wav);
        Samples s;
        int rate = kSampleRate;
        if (r.proc->exitStatus() == QProcess::NormalExit && r.proc->exitCode() == 0 && f.open(QIODevice::ReadOnly))
            s = readWave(f.readAll(), &rate);
        if (s.empty()) {
            failures << job.outPath + QStringLiteral(": espeak-ng gave no sound (") +
                            QString::fromLocal8Bit(r.proc->readAllStandardError()).trimmed() + QLatin1Char(')');
        } else {
            // half the rate (averaging pairs): speech needs no more, and the tree stays small
            if (rate >= 2 * 11025) {
                Samples half(s.size() / 2);
                for (size_t i = 0; i < half.size(); ++i)
                    half[i] = qint16((int(s[2 * i]) + int(s[2 * i + 1])) / 2);
                s.swap(half);
                rate /= 2;
            }
            // a little silence at both ends
            Samples padded(size_t(rate / 20), 0);
            padded.insert(padded.end(), s.begin(), s.end());
            padded.resize(padded.size() + size_t(rate / 20), 0);
            if (!writeFile(job.outPath, waveFile(padded, rate)))
                failures << job.outPath + QStringLiteral(": cannot write");
        }
        QFile::remove(r.wav);
        delete r.proc;
    };
    size_t serial = 0;
    while (!queue.empty() || !running.empty()) {
        // Keeps up to parallel processes running, starting the queued jobs in order.
        while (!queue.empty() && int(running.size()) < parallel) {
            const size_t i = queue.front();
            queue.pop_front();
            auto* proc = new QProcess;
            const QString wav = tmp.filePath(QStringLiteral("s%1.wav").arg(serial++));
            proc->start(QStringLiteral("espeak-ng"),
                        {QStringLiteral("-v"), QStringLiteral("sk"), QStringLiteral("-s"), QStringLiteral("140"),
                         QStringLiteral("-w"), wav, jobs[i].text});
            // A job whose process does not start within 10 s is reported and not retried.
            if (!proc->waitForStarted(10000)) {
                failures << jobs[i].outPath + QStringLiteral(": espeak-ng cannot be started");
                delete proc;
                continue;
            }
            running.push_back({proc, i, wav});
        }
        // wait for the oldest one; the others run meanwhile
        if (!running.empty()) {
            finish(running.front());
            running.erase(running.begin());
        }
    }
    return failures;
}

}  // namespace demodata
