// Wave files read and converted to the device format in pieces, for the audio service.
#pragma once
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform::audio {

// Sounds that last longer are refused: a sound is held converted while it is loaded
// (5 minutes: 53 MB).
constexpr int kMaxWaveMinutes = 5;

// A sound in the device format, converted in pieces: the first while it is loaded, the rest
// on the converter's thread. The samples up to readyBytes() may be played; bytes() is the
// whole sound (it shrinks to what was converted when the file fails to read to its end).
struct Pcm {
    std::unique_ptr<std::int16_t[]> samples;
    std::atomic<std::int64_t> end{0};     // bytes
    std::atomic<std::int64_t> ready{0};   // bytes converted
    std::int64_t bytes() const { return end.load(std::memory_order_acquire); }
    std::int64_t readyBytes() const { return ready.load(std::memory_order_acquire); }
};

// The wave file's sound; null, with the file and the reason named on standard error once per
// file, when it cannot be played. Reads the header and converts up to a second of sound on
// the calling thread.
std::shared_ptr<const Pcm> loadWave(const QString& file);

// Runs or stops the converter's thread (stop waits for the piece it converts); what is left to
// convert waits for the next run. It runs while the device is open.
void runWaveConverter(bool run);

}  // namespace platform::audio
