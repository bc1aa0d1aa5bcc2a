// TMediaPlayer: the media-player control: wave, MIDI and AVI files by file name, with modes.
#include "platform/MediaPlayer.h"

#include "platform/Audio.h"
#include "platform/AviClip.h"
#include "platform/Paths.h"
#include "platform/WaveOut.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace platform {

namespace {

// None stands for a file of no known kind and also for the state while nothing is open, since
// release sets it; Mode reads it as mpNotReady.
enum class Kind { None, Wave, Midi, Avi };

// The suffix decides first, compared in lower case, so "SONG.MID" reads as Midi. Only when the
// suffix names no kind are the first twelve bytes read: "MThd" means MIDI, and a RIFF header is
// told apart by its form type at bytes 8 to 11.
Kind kindOf(const QString& file)
{
    const QString ext = QFileInfo(file).suffix().toLower();
    if (ext == QLatin1String("wav"))
        return Kind::Wave;
    if (ext == QLatin1String("mid") || ext == QLatin1String("midi") || ext == QLatin1String("rmi"))
        return Kind::Midi;
    if (ext == QLatin1String("avi"))
        return Kind::Avi;
    // A file that cannot be opened reads as None, which Open reports as an unknown kind.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return Kind::None;
    const QByteArray head = f.read(12);
    if (head.startsWith("MThd"))
        return Kind::Midi;
    // The size check guarantees that mid(8, 4) gets four bytes. A RIFF header cut short falls
    // through to None.
    if (head.startsWith("RIFF") && head.size() == 12) {
        const QByteArray type = head.mid(8, 4);
        if (type == "WAVE")
            return Kind::Wave;
        if (type == "AVI ")
            return Kind::Avi;
        if (type == "RMID")
            return Kind::Midi;
    }
    return Kind::None;
}

}  // namespace

class VideoSurface;

// The state of whatever is open. kind decides which members are in use: voice for Wave, music for
// Midi, and clip, surface, out, timer and clock for Avi. release puts everything back to empty.
struct TMediaPlayer::Impl {
    TMediaPlayer* q;
    Kind kind = Kind::None;

    // Wave and MIDI.
    std::unique_ptr<WaveVoice> voice;
    std::unique_ptr<MidiMusic> music;
    int midiLength = 0;
    // Rewind cannot move a stopped wave or MIDI device here, so the position is kept. Position
    // reports it while stopped, a wave Play starts from it, and Play clears it.
    int rewoundTo = -1;  // position set by Rewind while stopped, -1 = none

    // AVI.
    std::unique_ptr<AviClip> clip;
    QPointer<QWidget> display;
    QPointer<VideoSurface> surface;
    WaveOut out;
    bool hasSound = false;
    QTimer timer;
    QElapsedTimer clock;
    bool aviPlaying = false;
    // While playing, the position is baseMs plus the clock's elapsed time, capped at aviLength.
    // For example, baseMs 2000 with 1500 ms elapsed in a 3000 ms clip gives 3000.
    qint64 baseMs = 0;      // position when the clock started, or where the clip stands
    int aviLength = 0;
    // There are three frame numbers: frame is the one wanted, cachedFrame is the one whose picture
    // image holds, and shownFrame is the one last painted.
    int frame = -1;         // stream frame to show
    int shownFrame = -1;    // stream frame last painted
    int cachedFrame = -1;
    QImage image;

    explicit Impl(TMediaPlayer* owner) : q(owner)
    {
        // tick re-arms this single-shot timer for the next frame boundary, so it fires once per
        // frame change rather than at a fixed rate.
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, q, [this] { tick(); });
    }
    ~Impl() { release(); }

    void release();
    void placeSurface();
    void setFrame(int f);
    QImage frameImage();
    qint64 aviPosition() const
    {
        return aviPlaying ? std::min<qint64>(aviLength, baseMs + clock.elapsed()) : baseMs;
    }
    void tick();
    void stopAvi();
    void startSound(qint64 fromMs);

    // The synthesizer plays the last notes' release for seconds after the end of the track;
    // the sequencer is done (and a loop may start again) shortly after the track's end.
    static constexpr int kMidiTailMs = 250;
    // With midiLength 10000, a position of 10250 or more counts as past the end. Mode then reads
    // stopped while the synthesizer is still sounding the release. A length of 0 is never past the
    // end.
    bool midiPastEnd() const
    {
        return midiLength > 0 && music && music->isPlaying() && music->positionMs() >= midiLength + kMidiTailMs;
    }
    bool midiPlaying() const { return music && music->isPlaying() && !midiPastEnd(); }
};

// Child of the Display that shows the current frame; clicks go through to the Display.
class VideoSurface : public QWidget {
public:
    VideoSurface(QWidget* parent, TMediaPlayer::Impl* d) : QWidget(parent), d_(d)
    {
        // Clicks pass through to the Display. The surface is sized to the frame, so the drawn
        // image covers it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void detach() { d_ = nullptr; }

protected:
    // Frames are decoded here, through frameImage, so only painted frames cost a decode.
    // OnFrameShown fires once for each newly painted frame, not on every repaint.
    void paintEvent(QPaintEvent*) override
    {
        if (!d_)
            return;
        const QImage img = d_->frameImage();
        if (img.isNull())
            return;
        QPainter(this).drawImage(0, 0, img);
        if (d_->shownFrame != d_->cachedFrame) {
            d_->shownFrame = d_->cachedFrame;
            if (d_->q->OnFrameShown)
                d_->q->OnFrameShown(d_->shownFrame);
        }
    }

private:
    TMediaPlayer::Impl* d_;
};

// The timer stops first so tick cannot run on a clip that is being freed. The surface is detached
// before deletion so any paint it gets returns without touching Impl.
void TMediaPlayer::Impl::release()
{
    timer.stop();
    aviPlaying = false;
    out.close();
    if (surface) {
        surface->detach();
        delete surface.data();
    }
    clip.reset();
    voice.reset();
    music.reset();
    kind = Kind::None;
    midiLength = 0;
    rewoundTo = -1;
    hasSound = false;
    baseMs = 0;
    aviLength = 0;
    frame = shownFrame = cachedFrame = -1;
    image = QImage();
}

void TMediaPlayer::Impl::placeSurface()
{
    // A surface left under an earlier Display is deleted. The QPointer then reads null, so a new
    // one is made under the current Display.
    if (surface && surface->parentWidget() != display.data()) {
        surface->detach();
        delete surface.data();
    }
    if (kind != Kind::Avi || !display)
        return;
    if (!surface) {
        surface = new VideoSurface(display, this);
        // The surface sits at the Display's top-left corner at the clip's native frame size.
        surface->setGeometry(QRect(QPoint(0, 0), clip->frameSize()));
        surface->show();
    }
}

// Only a repaint is scheduled here; decoding waits until paintEvent asks for the image.
void TMediaPlayer::Impl::setFrame(int f)
{
    if (f == frame)
        return;
    frame = f;
    if (surface)
        surface->update();
}

QImage TMediaPlayer::Impl::frameImage()
{
    if (!clip || frame < 0)
        return QImage();
    // When decoding fails, image keeps the previous picture. cachedFrame still advances, so the
    // failed frame is not tried again on every paint.
    if (cachedFrame != frame) {
        QImage img = clip->frame(frame);
        cachedFrame = frame;
        if (!img.isNull())
            image = img;
    }
    return image;
}

void TMediaPlayer::Impl::tick()
{
    if (!aviPlaying)
        return;
    const qint64 pos = aviPosition();
    const int first = clip->startFrame();
    // baseMs set to aviLength makes Position equal Length, and makes the next Play start again
    // from 0. The last stream frame stays on show.
    if (pos >= aviLength) {  // natural end: the last frame stays, queued sound plays out
        aviPlaying = false;
        timer.stop();
        baseMs = aviLength;
        setFrame(first + clip->frameCount() - 1);
        return;
    }
    const qint64 k = std::clamp<qint64>(clip->msToFrame(pos), 0, clip->frameCount() - 1);
    setFrame(int(first + k));
    // Suppose msToFrame(250) gives 2 and frameToMs(3) is 300; the timer then waits 50 ms. The cap
    // at aviLength makes the last wait end exactly at the natural end, and the 1 ms floor keeps
    // the timer from firing at once.
    const qint64 next = std::min<qint64>(clip->frameToMs(k + 1), aviLength);
    timer.start(int(std::max<qint64>(1, next - pos)));
}

void TMediaPlayer::Impl::stopAvi()
{
    if (aviPlaying) {
        // The position is frozen into baseMs before aviPlaying is cleared, because once stopped
        // aviPosition reads baseMs alone.
        baseMs = aviPosition();
        aviPlaying = false;
    }
    timer.stop();
    // This throws away sound still queued, so the audio stops with the picture.
    if (out.isOpen())
        out.reset();
}

void TMediaPlayer::Impl::startSound(qint64 fromMs)
{
    if (!hasSound)
        return;
    const AviAudioFormat af = clip->audioFormat();
    if (!out.isOpen()) {
        WaveOut::Format fmt;
        fmt.sampleRate = af.sampleRate;
        fmt.channels = af.channels;
        fmt.bitsPerSample = af.bitsPerSample;
        if (!out.open(fmt, q, [](quintptr) {}))
            return;  // no device: the picture plays alone
    }
    // Anything still queued is discarded, then all sound from fromMs to the end is queued at once.
    // fromMs counts from the video's start frame, and the first sample is never earlier than
    // audioStart.
    out.reset();
    const qint64 firstSample = std::max(clip->audioStart(),
                                        clip->audioMsToSample(clip->frameToMs(clip->startFrame()) + fromMs));
    const qint64 endSample = clip->audioStart() + clip->audioLength();
    // At 22050 Hz each buffer holds 22050 samples, so 5.5 s of sound goes out as six writes, the
    // last one shorter. The floor of 1 keeps the loop moving when the rate is 0.
    const qint64 perBuffer = std::max(1, af.sampleRate);  // one second a buffer
    for (qint64 s = firstSample; s < endSample; s += perBuffer)
        out.write(clip->audioSamples(s, std::min(perBuffer, endSample - s)), 0);
}

TMediaPlayer::TMediaPlayer(QObject* owner) : QObject(owner), d(std::make_unique<Impl>(this)) {}

TMediaPlayer::~TMediaPlayer() = default;

void TMediaPlayer::setDisplay(QWidget* w)
{
    d->display = w;
    d->placeSurface();
}

QWidget* TMediaPlayer::Display() const
{
    return d->display;
}

void TMediaPlayer::setTimeFormat(TMPTimeFormats f)
{
    // Only milliseconds are accepted, which is why TimeFormat always returns tfMilliseconds.
    if (f != tfMilliseconds)
        throw EMCIDeviceError("Unsupported time format");
}

void TMediaPlayer::Open()
{
    // Releasing first means that after any throw below, kind stays None and the player reads
    // mpNotReady. kind is set only once a file has loaded.
    d->release();
    if (fileName_.isEmpty())
        throw EMCIDeviceError("No file name");
    const QString file = resolvePath(fileName_);
    if (!fileExists(file))
        throw EMCIDeviceError(QStringLiteral("File not found: %1").arg(fileName_).toStdString());
    const Kind kind = kindOf(file);
    audio::open();  // the device is taken on demand, as the system's media players do
    switch (kind) {
    case Kind::Wave: {
        auto voice = std::make_unique<WaveVoice>();
        if (!voice->load(file))
            throw EMCIDeviceError(QStringLiteral("Cannot open the sound %1").arg(fileName_).toStdString());
        d->voice = std::move(voice);
        break;
    }
    case Kind::Midi: {
        auto music = std::make_unique<MidiMusic>();
        if (!music->load(file))
            throw EMCIDeviceError(QStringLiteral("Cannot open the music %1").arg(fileName_).toStdString());
        d->music = std::move(music);
        d->midiLength = d->music->lengthMs();
        break;
    }
    case Kind::Avi: {
        auto clip = std::make_unique<AviClip>();
        if (!clip->open(file, 0))  // decoded as it plays
            throw EMCIDeviceError(
                QStringLiteral("Cannot open the clip %1: %2").arg(fileName_, clip->errorString()).toStdString());
        d->clip = std::move(clip);
        const AviClip& c = *d->clip;
        const AviAudioFormat af = c.audioFormat();
        // Sound plays only for uncompressed PCM (format tag 1) of 8 or 16 bits in mono or stereo;
        // any other clip plays silent.
        d->hasSound = c.hasAudio() && c.audioLength() > 0 && af.formatTag == 1 &&
                      (af.bitsPerSample == 8 || af.bitsPerSample == 16) && (af.channels == 1 || af.channels == 2);
        d->aviLength = int(c.frameToMs(c.frameCount()));
        // The first stream frame is wanted at once, so it appears as soon as a surface is painted.
        d->frame = c.startFrame();
        break;
    }
    case Kind::None:
        throw EMCIDeviceError(QStringLiteral("Unknown kind of file: %1").arg(fileName_).toStdString());
    }
    d->kind = kind;
    // This must come after kind is set, since placeSurface does nothing unless the kind is Avi.
    d->placeSurface();
}

void TMediaPlayer::Close()
{
    d->release();
}

void TMediaPlayer::Play()
{
    switch (d->kind) {
    case Kind::None:
        throw EMCIDeviceError("The device is not open");
    case Kind::Wave: {
        if (d->voice->isPlaying())
            return;
        int from = d->rewoundTo >= 0 ? d->rewoundTo : d->voice->positionMs();
        if (from >= d->voice->lengthMs())
            from = 0;
        if (!d->voice->play(from))
            throw EMCIDeviceError("Cannot play the sound");
        break;
    }
    case Kind::Midi:
        if (d->midiPlaying())
            return;
        // MIDI is stopped and started again, so it always plays from the start, also after a
        // finished piece whose release is still sounding.
        d->music->stop();
        if (!d->music->play())
            throw EMCIDeviceError("Cannot play the music");
        break;
    case Kind::Avi: {
        if (d->aviPlaying)
            return;
        if (d->baseMs >= d->aviLength)
            d->baseMs = 0;
        d->startSound(d->baseMs);
        d->clock.start();
        d->aviPlaying = true;
        // An immediate tick shows the frame for the start position and arms the timer for the next
        // one.
        d->tick();
        break;
    }
    }
    // This is reached only when Play succeeded; a throw above leaves the rewound position in
    // place.
    d->rewoundTo = -1;
}

void TMediaPlayer::Stop()
{
    switch (d->kind) {
    case Kind::None:
        throw EMCIDeviceError("The device is not open");
    case Kind::Wave:
        d->voice->stop();
        break;
    case Kind::Midi:
        d->music->stop();
        break;
    case Kind::Avi:
        d->stopAvi();
        break;
    }
}

void TMediaPlayer::Rewind()
{
    // Stop throws when nothing is open, so Rewind does too.
    Stop();
    if (d->kind == Kind::Avi) {
        d->baseMs = 0;
        d->setFrame(d->clip->startFrame());
    } else {
        d->rewoundTo = 0;
    }
}

TMediaPlayer::TMPModes TMediaPlayer::Mode() const
{
    switch (d->kind) {
    case Kind::None:
        return mpNotReady;
    case Kind::Wave:
        return d->voice->isPlaying() ? mpPlaying : mpStopped;
    case Kind::Midi:
        return d->midiPlaying() ? mpPlaying : mpStopped;
    case Kind::Avi:
        return d->aviPlaying ? mpPlaying : mpStopped;
    }
    return mpNotReady;
}

int TMediaPlayer::Position() const
{
    switch (d->kind) {
    case Kind::None:
        return 0;
    case Kind::Wave:
        if (d->rewoundTo >= 0 && !d->voice->isPlaying())
            return d->rewoundTo;
        return d->voice->positionMs();
    case Kind::Midi: {
        if (d->rewoundTo >= 0 && !d->midiPlaying())
            return d->rewoundTo;
        const int pos = d->music->positionMs();
        // The cap hides the release tail after the end; playedMs gives the uncapped value.
        return d->midiLength > 0 ? std::min(pos, d->midiLength) : pos;
    }
    case Kind::Avi:
        return int(d->aviPosition());
    }
    return 0;
}

int TMediaPlayer::playedMs() const
{
    return d->kind == Kind::Midi ? d->music->positionMs() : Position();
}

int TMediaPlayer::Length() const
{
    switch (d->kind) {
    case Kind::None:
        return 0;
    case Kind::Wave:
        return d->voice->lengthMs();
    case Kind::Midi:
        return d->midiLength;
    case Kind::Avi:
        return d->aviLength;
    }
    return 0;
}

int TMediaPlayer::shownFrame() const
{
    return d->shownFrame;
}

}  // namespace platform
