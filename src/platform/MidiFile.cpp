// Standard MIDI files: what the audio service reads of them itself.
#include "platform/MidiFile.h"

#include <algorithm>
#include <limits>
#include <map>

namespace platform::audio {

// Playing time of a standard MIDI file (plain or in a RIFF RMID wrapper), from its tempo map.
// 0 when the data is not such a file; the largest int for a piece longer than that.
int midiLengthMs(const QByteArray& data)
{
    // Searching for the header anywhere, rather than at offset 0, lets a RIFF RMID wrapper
    // through: whatever comes before "MThd" is skipped.
    const int at = data.indexOf("MThd");
    if (at < 0)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + at;
    const auto* end = reinterpret_cast<const unsigned char*>(data.constData()) + data.size();
    // Reads n bytes as a big-endian number, e.g. bytes 01 E0 with n = 2 give 480.
    auto be = [&](const unsigned char* q, int n) -> quint32 {
        quint32 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | q[i];
        return v;
    };
    // The 14 bytes are the tag, the 4-byte header length, then the 2-byte format, track count and
    // division that are read next.
    if (end - p < 14)
        return 0;
    const quint32 headLen = be(p + 4, 4);
    const int tracks = int(be(p + 10, 2));
    const quint32 division = be(p + 12, 2);
    // A division of 0 would be a divisor in the conversion below, and the header must hold at
    // least its 6 bytes and fit in the data.
    if (division == 0 || headLen < 6 || quint64(end - p) < 8ull + headLen)
        return 0;
    p += 8 + headLen;

    std::map<quint64, quint32> tempos;  // tick -> microseconds per quarter
    quint64 lastTick = 0;
    // Reads at most the header's number of track chunks. A chunk not tagged "MTrk" is stepped
    // over, and a chunk whose length runs past the data is cut at the data's end.
    for (int t = 0; t < tracks && end - p >= 8; ++t) {
        const quint32 len = be(p + 4, 4);
        const bool isTrack = std::equal(p, p + 4, "MTrk");
        const unsigned char* q = p + 8;
        const unsigned char* trackEnd = quint64(end - q) < len ? end : q + len;
        p = trackEnd;
        if (!isTrack)
            continue;
        quint64 tick = 0;
        unsigned char status = 0;
        // Variable-length number of up to 4 bytes, 7 bits each, with the high bit meaning more
        // follow: 81 00 gives 128. Returns false when the number is cut short or runs longer than
        // 4 bytes.
        auto vlq = [&](quint32& out) {
            out = 0;
            for (int i = 0; i < 4 && q < trackEnd; ++i) {
                const unsigned char b = *q++;
                out = (out << 7) | (b & 0x7f);
                if (!(b & 0x80))
                    return true;
            }
            return false;
        };
        while (q < trackEnd) {
            quint32 delta;
            if (!vlq(delta))
                break;
            tick += delta;
            unsigned char b = *q;
            // Running status: a data byte here reuses the previous status byte. A track that
            // starts with a data byte has none to reuse and is abandoned.
            if (b & 0x80) {
                status = b;
                ++q;
            } else if (!status) {
                break;
            }
            if (status == 0xff) {
                if (q >= trackEnd)
                    break;
                const unsigned char type = *q++;
                quint32 n;
                if (!vlq(n) || quint64(trackEnd - q) < n)
                    break;
                // A later tempo at the same tick, even from another track, overwrites the earlier
                // one.
                if (type == 0x51 && n == 3)
                    tempos[tick] = be(q, 3);
                q += n;
                // Type 0x2f ends reading of this track even if bytes remain in the chunk.
                if (type == 0x2f)
                    break;
            } else if (status == 0xf0 || status == 0xf7) {
                quint32 n;
                if (!vlq(n) || quint64(trackEnd - q) < n)
                    break;
                q += n;
            } else {
                const int hi = status & 0xf0;
                // Channel messages 0xC0 and 0xD0 carry one data byte and the other channel
                // messages carry two; their contents are not needed for the length.
                q += (hi == 0xc0 || hi == 0xd0) ? 1 : 2;
            }
            // Tracks play side by side, so the length is set by the latest tick reached in any
            // track.
            lastTick = std::max(lastTick, tick);
        }
    }

    if (division & 0x8000) {  // SMPTE: frames per second times ticks per frame
        // The high byte holds minus the frame rate: 0xE7 reads as -25, so 25 fps. With 40 ticks
        // per frame, 1000 ticks give 1000 * 1000 / (25 * 40) = 1000 ms.
        const int fps = -int(qint8(division >> 8));
        const int perFrame = int(division & 0xff);
        if (fps <= 0 || perFrame <= 0)
            return 0;
        return int(std::min(double(lastTick) * 1000 / (fps * perFrame), double(std::numeric_limits<int>::max())));
    }
    double us = 0;
    quint64 tick = 0;
    // Tempo in effect until the first tempo event, in microseconds per quarter.
    quint32 tempo = 500000;
    // Adds each stretch at its own tempo. With division 480, a change to 250000 at tick 960 and
    // lastTick 1920: 960 * 500000 / 480 = 1,000,000 us, plus 960 * 250000 / 480 = 500,000 us,
    // giving 1500 ms.
    for (const auto& [when, value] : tempos) {
        // Tempo changes at or after the last event do not affect the length.
        if (when >= lastTick)
            break;
        us += double(when - tick) * tempo / division;
        tick = when;
        tempo = value;
    }
    us += double(lastTick - tick) * tempo / division;
    return int(std::min(us / 1000 + 0.5, double(std::numeric_limits<int>::max())));
}

}  // namespace platform::audio
