// Standard MIDI files: what the audio service reads of them itself.
#pragma once
#include <QByteArray>

namespace platform::audio {

// Playing time in milliseconds of a standard MIDI file (plain or in a RIFF RMID wrapper), from
// its tempo map; 0 when the data is not such a file. A piece longer than an int holds reads as
// the largest int.
int midiLengthMs(const QByteArray& data);

}  // namespace platform::audio
