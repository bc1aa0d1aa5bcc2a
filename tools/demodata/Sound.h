// Sounds of the demo data: PCM wave files, synthesized effects, speech by espeak-ng, MIDI tunes.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace demodata {

enum class Style;

constexpr int kSampleRate = 22050;

// 16-bit signed mono samples at kSampleRate.
using Samples = std::vector<qint16>;

QByteArray waveFile(const Samples& s, int rate = kSampleRate);
// The samples of a PCM wave file (8 or 16 bits, mono or stereo mixed down); empty when unreadable.
Samples readWave(const QByteArray& bytes, int* rate = nullptr);

Samples effect(Style style, int ms, int variant);
Samples melody(const QString& seed, int seconds, int rate);  // a simple tune of sine notes

struct SpeechJob {
    QString text;
    QString outPath;
};
// Speaks every job with espeak-ng (Slovak) in parallel and writes the wave files.
// Returns the list of failures ("path: reason").
QStringList speakAll(const std::vector<SpeechJob>& jobs, int parallel);

// A format-0 Standard MIDI File: a short tune on one General MIDI program.
QByteArray midiTune(const QString& seed, int program, int bars);

bool writeFile(const QString& path, const QByteArray& bytes);

}  // namespace demodata
