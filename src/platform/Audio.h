// Audio service: the one SDL audio device of the process and everything that plays through it.
#pragma once
#include <QObject>
#include <QString>
#include <cstdint>

#include <memory>
#include <vector>


// One output per process, with a fixed format (kRate Hz, signed 16-bit native order, stereo)
// so that the SDL `disk` driver writes output that tests can analyse. Mixed into it:
//   - the play-sound function (one reserved channel),
//   - WaveVoice: a loaded wave file for a media player (any free channel),
//   - MidiMusic: MIDI through fluidsynth (the single music stream),
//   - WaveOut (WaveOut.h): PCM buffer queues, mixed after the channels.
// Through a PulseAudio (or PipeWire) server the effects and the music go as two streams that
// the server mixes: the effects with a latency of a few milliseconds, the music in long
// buffers; otherwise through one SDL device of kBufferFrames.
// All calls below are made on the UI thread. Notifications are delivered on the thread that
// first opened the device (the UI thread) through queued calls; nothing is drawn or emitted
// on the audio thread.
//
// While the device is closed (never opened, failed to open, or closed by close()) every call
// is a harmless no-op that reports failure: playSound, load and play return false.
//
// What has been silent for the release delay (the effects: no channel playing, every WaveOut
// empty or paused; the music) is given back to the system, so that nothing wakes for it, and
// taken again by the next call that sounds. Taking and giving back run on the output's own
// thread: the call returns at once and its sound waits in the mix, in order. Callers do not
// see it: available() stays true, loaded sounds stay loaded, positions stay; sounds whose
// device cannot be taken again end as at a close (reported finished, buffers done).
namespace platform::audio {

constexpr int kRate = 44100;     // device sample rate
constexpr int kChannels = 2;     // device channels; samples are signed 16-bit, native order
constexpr int kFrameBytes = 4;   // bytes per device frame
constexpr int kBufferFrames = 2048;       // frames an SDL device mixes at a time (46 ms)
constexpr int kReleaseDelayMs = 4000;     // silence after which the device is given back

// Play-sound flags, with the values of the system they stand in for.
constexpr int SND_ASYNC = 0x0001;
constexpr int SND_NOSTOP = 0x0010;

// The sound test: opens the device. With SDL_AUDIODRIVER unset or naming a sound server
// (pulseaudio, pulse, pipewire) that is the client of a PulseAudio server; it waits at most
// about 100 ms for the server, and stays open while no server answers (a server that is not
// there yet, stalls or restarts is tried again on the output's thread; effects played
// meanwhile are dropped, music goes on silently at its pace). With SDL_AUDIODRIVER unset and
// no server running (no server socket, or a server that refuses the connection) SDL's device
// takes its place, through SDL's other drivers, until a server answers: the sound then moves to
// the server. Any other SDL_AUDIODRIVER names SDL's driver. Sets SDL_SOUNDFONTS to the General MIDI soundfont
// found on the system when the variable is not set. Does nothing when the device is already
// open. Returns available().
bool open();

// True while a wave output device is open.
bool available();

// Sets the release delay (kReleaseDelayMs by default); it counts from the next time the
// device falls silent.
void setReleaseDelay(int ms);

// Closes the device (and SDL's audio subsystem): every sound stops. A WaveVoice or MidiMusic
// that was playing is reported finished; open WaveOut queues are reset (buffers reported done)
// and refuse writes until the device is open again. Loaded voices and music stay loaded and can
// play again after open(). Also run at application exit.
void close();

// close() then open(): the control program releases the device while a child program runs and
// takes it again afterwards. Returns available().
bool reopen();

// The play-sound function. An empty path stops the play-sound sound (any flags) and returns
// true. Otherwise the file (resolved through platform::resolvePath) is played asynchronously on
// the reserved channel:
//   - without SND_NOSTOP the current play-sound sound stops first, then the new one plays
//     (the current one stops even when the new file cannot be played);
//   - with SND_NOSTOP, when a play-sound sound is playing, the call returns false and the new
//     sound is dropped.
// Returns false, silently, for a missing file and when no device is open. A file that exists
// and cannot be played (unreadable, a wave header no real sound has: rate outside
// 1000..384000 Hz, 0 or more than 8 channels, a block size that does not fit the format) also
// returns false, and is named on standard error with the reason, once per file (so is one a
// WaveVoice cannot load); so does a sound longer than 5 minutes. A data chunk that claims more
// than the file holds plays what is there. The file is converted in pieces (WaveFile.h).
// Plays are always asynchronous; only SND_NOSTOP changes the behaviour.
bool playSound(const QString& path, int flags);

// True while the play-sound sound is audible (its channel plays).
bool soundPlaying();

}  // namespace platform::audio

namespace platform::audio {
struct MidiRender;
struct Pcm;
}

namespace platform {

// A wave file loaded for playback on its own mixer channel (media-player backend).
// Several voices play at the same time, mixed with each other and with the play-sound sound.
class WaveVoice : public QObject {
    Q_OBJECT
public:
    explicit WaveVoice(QObject* parent = nullptr);
    ~WaveVoice() override;

    // Loads the file (converted to the device format in pieces, see WaveFile.h); stops and drops
    // what was loaded before.
    // False for a missing or unreadable file, or when no device is open.
    bool load(const QString& path);
    void unload();
    bool isLoaded() const { return chunk_ != nullptr; }

    // Plays from fromMs (0 = the start); a play while playing starts again from fromMs.
    // False when nothing is loaded, no device is open, no channel is free or fromMs is at or
    // past the end.
    bool play(int fromMs = 0);
    // Stops; the position stays where the sound was. No finished() follows a stop.
    void stop();
    bool isPlaying() const;

    int lengthMs() const;
    // Where playback stands: the last position while stopped, lengthMs() after a natural end.
    int positionMs() const;

signals:
    // The sound played to its end (or the device was closed under it). UI thread, queued.
    void finished();

private:
    void channelDone(std::uint64_t token, std::int64_t bytes);
    void haltChannel();

    std::shared_ptr<const audio::Pcm> chunk_;   // the whole sound
    int channel_ = -1;
    std::uint64_t token_ = 0;                // this play; 0 when not playing
    std::uint32_t startBytes_ = 0;           // offset of the current or last play
    std::int64_t stoppedBytes_ = 0;          // position frozen at stop or end, in bytes
    friend struct VoiceAccess;
};

// MIDI music through fluidsynth on the one music stream (media-player backend).
// A play takes the stream from any other MidiMusic, which then reads as stopped (isPlaying()
// false, no finished()). Position is the time played since the start of the piece. The
// synthesizer's soundfont loads in the background from the first load(); a play
// before it is there starts sounding (and its position moving) when it is. The samples of the
// last piece played are kept (pieces up to two minutes), so that the next pass of a loop
// replays them: every pass sounds the same as the first.
class MidiMusic : public QObject {
    Q_OBJECT
public:
    explicit MidiMusic(QObject* parent = nullptr);
    ~MidiMusic() override;

    // Loads the file (resolved through platform::resolvePath); stops and drops what was loaded.
    // False for a missing or unreadable file, one that is not a standard MIDI file, or when no
    // device is open.
    bool load(const QString& path);
    void unload();
    bool isLoaded() const { return render_ != nullptr; }

    // Plays from the start. False when nothing is loaded or no device is open.
    bool play();
    // Stops; the position stays. No finished() follows a stop.
    void stop();
    bool isPlaying() const;
    int positionMs() const;
    // The piece's playing time from its tempo map (without the last notes' release).
    int lengthMs() const;

signals:
    // The piece played to its end, its last notes' release included (or the device was closed
    // under it). UI thread, queued.
    void finished();

private:
    void musicDone(std::uint64_t token, std::int64_t frames);

    std::shared_ptr<audio::MidiRender> render_;   // the file and its samples
    std::uint64_t token_ = 0;                     // this play; 0 when not playing
    std::int64_t stoppedFrames_ = 0;
    friend struct MusicAccess;
};

}  // namespace platform
