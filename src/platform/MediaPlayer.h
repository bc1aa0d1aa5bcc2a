// TMediaPlayer: the media-player control: wave, MIDI and AVI files by file name, with modes.
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

class QWidget;

namespace platform {

// Raised by Open, Play, Stop and Rewind when the device refuses.
class EMCIDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device is chosen by the file's extension (.wav, .mid/.midi/.rmi, .avi; otherwise by the
// file's first bytes). Wave and MIDI play through the audio service; an AVI's frames are drawn
// into the Display widget (at its top-left corner, native size; clicks pass to the Display) and
// its PCM sound plays through the audio service.
//
// - Mode: mpNotReady while nothing is open (never opened, Open failed, closed); mpStopped after
//   Open, Stop, Rewind and a natural end; mpPlaying from the moment Play returns. The player
//   never reports Recording, Seeking, Paused or Open.
// - Position and Length in ms; 0 while nothing is open. Mode, Position and Length never throw.
// - Play goes on from where Stop left it, and from the start when the file stands at its end
//   (MIDI always plays from the start). Play while playing does nothing.
// - Open closes what was open, then opens FileName. Close never throws.
// - Each player has its own mode; several wave and AVI players play at once; one MIDI player
//   plays at a time (a MIDI Play stops another MIDI player, which then reads stopped).
class TMediaPlayer : public QObject {
public:
    enum TMPModes { mpNotReady = 0, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
    enum TMPTimeFormats { tfMilliseconds = 0 };

    explicit TMediaPlayer(QObject* owner = nullptr);
    ~TMediaPlayer() override;

    void setFileName(const QString& path) { fileName_ = path; }
    QString FileName() const { return fileName_; }
    // Where AVI frames are drawn; without one the video is not shown (its sound plays).
    void setDisplay(QWidget* w);
    QWidget* Display() const;
    void setTimeFormat(TMPTimeFormats f);
    TMPTimeFormats TimeFormat() const { return tfMilliseconds; }

    void Open();
    void Close();
    void Play();
    void Stop();
    void Rewind();

    TMPModes Mode() const;
    int Position() const;
    int Length() const;
    // The time the device has played since the play began; unlike Position() it runs on past
    // the end of a MIDI piece into its last notes' release (for tests and diagnostics).
    int playedMs() const;

    // AVI: the stream frame last drawn into the Display (-1 = none yet), and a call made when a
    // frame has been painted there (for tests and diagnostics).
    int shownFrame() const;
    std::function<void(int frame)> OnFrameShown;

    struct Impl;

private:
    QString fileName_;
    std::unique_ptr<Impl> d;
};

}  // namespace platform
