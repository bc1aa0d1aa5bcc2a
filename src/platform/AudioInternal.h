// What the audio service and the wave output device share inside the platform layer.
#pragma once
#include <QObject>
#include <cstdint>

namespace platform::audio::detail {

// Object on the UI thread that receives the queued notifications; null before the first open().
QObject* notifier();

// Called from the mixer's post-mix hook on the audio thread: adds every open WaveOut's
// samples to the device buffer (device format, len bytes).
void mixWaveOuts(std::uint8_t* out, int len);

// The device was opened / is about to close (open WaveOuts are reset then).
void waveOutDeviceOpened();
void waveOutDeviceClosing();

}  // namespace platform::audio::detail
