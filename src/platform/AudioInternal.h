// What the audio service, its outputs and the wave output device share inside the platform layer.
#pragma once
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::audio::detail {

// Object on the UI thread that receives the queued notifications; null before the first open()
// and once exit() has begun.
QObject* notifier();

// Called from the effects mix on an output's thread: adds every open WaveOut's samples to the
// device buffer (device format, len bytes).
void mixWaveOuts(std::uint8_t* out, int len);

// The device was opened / is about to close (open WaveOuts are reset then).
void waveOutDeviceOpened();
void waveOutDeviceClosing();
// The device could not be taken again: what the WaveOuts queued is dropped (reported done).
void waveOutsDrop();

// True when no WaveOut has anything to play (each one empty or paused).
bool waveOutsSilent();

// Takes the device again after a release (asynchronously: the sound waits for it); false when
// no device is open.
bool holdDevice();
// True while the device is held or being taken (open and not released).
bool deviceHeld();
// Something of these parts (Part below) stopped sounding: their release delay starts again.
// Any thread.
void soundStopped(int parts = 1);

// ---- Outputs ------------------------------------------------------------------------------
// What an output carries: the effects (play-sound, voices, WaveOuts) and the music. An output
// may carry both on one device or each on a stream of its own.
enum Part { Effects = 1, Music = 2 };

// The next frames of the music (written over out) and of the effects (added to out, each
// sound clamped as it is added), in the device format. Output threads call them.
void mixMusic(std::int16_t* out, int frames);
void mixEffects(std::int16_t* out, int frames);
// True when no effect sounds (no channel plays, every WaveOut empty or paused). Any thread.
bool effectsSilent();
// The output could not take these parts: what waits on them ends. Any thread.
void partsFailed(int parts);

// Where the mix goes. Taking and giving back run on the output's own thread, so that no call
// of the UI thread waits for a device; sounds started meanwhile wait in the mix, in order.
class Output {
public:
    virtual ~Output() = default;
    virtual void take(int parts) = 0;
    virtual void release(int parts) = 0;
    // True while any part is taken or still being given back.
    virtual bool held() const = 0;
    // Gives everything back and ends the output's thread (synchronous).
    virtual void stop() = 0;
    // The mix is not read any more (another output takes it over); stop() follows.
    virtual void mute() {}
};

// The SDL device (driver from SDL_AUDIODRIVER), taken now; null when it cannot be opened.
std::unique_ptr<Output> openSdlOutput();
// A PulseAudio (or PipeWire) server's client: an effects stream of low latency while effects
// may sound and a music stream of long buffers. It connects on its own thread and stays: a
// server that goes away, or is not there yet, is tried again until one answers. `first` tells
// how the server answered within answerMs: Ready, Absent (refused: no server runs), or
// Waiting (it has not answered yet).
enum class ServerStart { Waiting, Ready, Absent };
class ServerLink : public Output {
public:
    // While another output carries the sound: only tries to reach a server (no stream, no
    // message); `answered` runs on the output's thread once one answers.
    virtual void standBy(std::function<void()> answered) = 0;
    // Carries the sound again.
    virtual void carry() = 0;
};
std::unique_ptr<ServerLink> openServerOutput(int answerMs, ServerStart* first);

}  // namespace platform::audio::detail
