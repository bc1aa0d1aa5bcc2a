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

// True when no WaveOut has anything to play (each one empty or paused).
bool waveOutsSilent();

// Takes the device again after a release; false when no device is open or it cannot be taken.
bool holdDevice();
// True while the device is held (open and not released).
bool deviceHeld();
// Something stopped sounding: the release delay starts again. Any thread.
void soundStopped();

}  // namespace platform::audio::detail
