// intro32: TForm_video, the intro clip with its timed stage pictures, skipped by a key or a click.
#include "menu/intro/intro32.h"
#include "platform/Errors.h"

#include "menu/intro/BmDelay.h"
#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/MediaPlayer.h"
#include "platform/Pictures.h"
#include "platform/Timer.h"
#include "platform/Wait.h"
#include "shared/Technic2.h"

#include <QLabel>
#include <QMouseEvent>

namespace intro32 {
// IntroStage is the stage reached by the clip's position; ShownStage is the last stage drawn.
// PlayIntro never resets ShownStage, so its value carries over to a later TForm_video.
std::uint8_t IntroStage = 0;
std::uint8_t ShownStage = 0;
// Indexed by the player's mode number; ModePlaying, ModeSeeking and ModeOpen are indices into this
// same order.
const char* const ModeNames[7] = {"Not ready", "Stopped", "Playing", "Recording", "Seeking", "Paused", "Open"};
// Ascending positions: once the clip's position has passed entry s, the stage is s + 1.
const int StagePositions[6] = {2622, 12360, 16550, 21460, 26092, 32081};
}  // namespace intro32

using namespace intro32;

namespace {

constexpr quint32 FormColor = 14721088;  // RGB 64, 160, 224
constexpr int ModePlaying = 2, ModeSeeking = 4, ModeOpen = 6;
// The playing loop looks at the clip's position at least this often.
constexpr int PollMs = 10;

// The media-player control behind the intro.
class PlayerMedia : public TIntroMedia {
public:
    // The default media when no TIntroMedia is passed in: each method forwards to one TMediaPlayer
    // call.
    void SetDisplay(QWidget* display) override { p_.setDisplay(display); }
    void SetFileName(const QString& path) override { p_.setFileName(path); }
    void Open() override { p_.Open(); }
    void SetTimeFormatMs() override { p_.setTimeFormat(platform::TMediaPlayer::tfMilliseconds); }
    void Play() override { p_.Play(); }
    void Stop() override { p_.Stop(); }
    void Close() override { p_.Close(); }
    int Mode() const override { return p_.Mode(); }
    int Position() const override { return p_.Position(); }

private:
    platform::TMediaPlayer p_;
};

// The panel the clip is drawn in; a click on it (or on the clip) is reported.
class TPanel : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> OnClick;

protected:
    void mousePressEvent(QMouseEvent* e) override { pressed_ = e->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // It is a click only if the left button was both pressed and released here and the release
        // lies inside the panel; a press dragged out of the panel does not count.
        const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
        pressed_ = false;
        if (click && OnClick)
            OnClick();
    }

private:
    bool pressed_ = false;
};

QString modeName(int mode)
{
    // Modes outside 0..6 give an empty name, so the title then ends in "-".
    return mode >= 0 && mode <= 6 ? QString::fromLatin1(ModeNames[mode]) : QString();
}

}  // namespace

TForm_video::TForm_video(QWidget* owner, std::unique_ptr<TIntroMedia> media)
    : platform::TForm(owner, 640, 480), media_(media ? std::move(media) : std::make_unique<PlayerMedia>())
{
    setWindowTitle(QStringLiteral("Video - CD QZ4"));
    setColor(platform::colorFromValue(FormColor));

    addCorners(platform::resourcePicture(QStringLiteral("roh_LH")), platform::resourcePicture(QStringLiteral("roh_PH")),
               platform::resourcePicture(QStringLiteral("roh_LD")), platform::resourcePicture(QStringLiteral("roh_PD")),
               0xF);

    divadlo = new platform::TImage(this);
    divadlo->setGeometry(0, 0, 640, 480);
    divadlo->setAutoSize(true);
    divadlo->OnClick = [this] { podkladClick(); };

    // swap holds pictures only; they stay hidden and the loop in PlayIntro copies their pictures
    // into divadlo.
    const QPoint swapAt[6] = {{507, 366}, {447, 310}, {459, 322}, {470, 334}, {482, 346}, {493, 358}};
    for (int i = 0; i < 6; ++i) {
        swap[i] = new platform::TImage(this);
        swap[i]->setGeometry(QRect(swapAt[i], QSize(105, 105)));
        swap[i]->hide();
    }

    Label1 = new QLabel(this);
    Label1->move(196, 426);
    Label1->hide();

    auto* panel = new TPanel(this);
    panel->setGeometry(204, 149, 232, 182);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, platform::colorFromValue(FormColor));
    panel->setPalette(pal);
    panel->setAutoFillBackground(true);
    panel->OnClick = [this] { podkladClick(); };
    setWindowed(panel);
    platno = panel;
    media_->SetDisplay(platno);

    // Started once by startOnce; its single tick plays the whole intro and closes the form.
    spoustec = new platform::TTimer(this, 200, false);
    spoustec->OnTimer = [this] { spoustecTimer(); };
    BmDelay1 = new TBmDelay(this);
    // One-shot 2000 ms gate: until it fires and disables itself, the loop in PlayIntro draws no
    // stage picture.
    povolovac_startu = new platform::TTimer(this, 2000, false);
    povolovac_startu->OnTimer = [this] { povolovac_startu->setEnabled(false); };

    stackControls(this);
    FormCreate();
}

TForm_video::~TForm_video()
{
    // Brings the pointer back if the form is destroyed while PlayIntro still has it hidden.
    if (cursorHidden_)
        platform::setScreenCursor(savedCursor_);
}

void TForm_video::FormCreate()
{
    // Only swap[1] to swap[5] get files here (u_01.bmp to u_05.bmp).
    for (int i = 1; i <= 5; ++i) {
        QString path = DataPath + QStringLiteral("/obrazky/u_0%1.bmp").arg(i);
        swap[i]->setPicture(platform::tryLoadPicture(path));  // a missing picture leaves it empty
    }
    skipped_ = false;
}

void TForm_video::FormShow()
{
    // Without a window manager the activation may not come back as an event.
    startOnce();
}

void TForm_video::FormActivate()
{
    startOnce();
}

void TForm_video::startOnce()
{
    // Message boxes activate the form again when they close: the intro starts once only.
    if (started_)
        return;
    started_ = true;
    spoustec->setEnabled(true);
}

void TForm_video::spoustecTimer()
{
    // Disabled before PlayIntro runs its nested wait loops, so this tick cannot fire again
    // meanwhile.
    spoustec->setEnabled(false);
    PlayIntro();
    platform::processMessages();
    Close();
}

void TForm_video::showError(const char* text)
{
    // The child must see the pointer to close the box.
    if (cursorHidden_)
        platform::setScreenCursor(savedCursor_);
    platform::ShowMessage(QString::fromUtf8(text));
    if (cursorHidden_)
        platform::setScreenCursor(platform::crNone);
}

void TForm_video::PlayIntro()
{
    // The current pointer is saved before it is hidden; the end of PlayIntro, showError and the
    // destructor all restore it.
    savedCursor_ = platform::screenCursor();
    cursorHidden_ = true;
    platform::setScreenCursor(platform::crNone);
    skipped_ = false;

    media_->SetFileName(DataPath + QStringLiteral("/animace/mir_uvod.avi"));
    // An open error shows a message and the intro goes on; Play and the waits below still run.
    try {
        media_->Open();
    } catch (...) {
        showError("chyba pri otevirani animace");
    }
    platform::IgnoreErrors([&] {
        media_->SetTimeFormatMs();
    });
    IntroStage = 0;
    platform::processMessages();
    try {
        media_->Play();
    } catch (...) {
        showError("chyba pri spousteni animace");
    }
    skipped_ = false;
    // First waits while the clip is still opening, then while it is seeking; a skip ends either
    // wait.
    platform::waitUntil([this] { return media_->Mode() != ModeOpen || skipped_; });
    platform::waitUntil([this] { return media_->Mode() != ModeSeeking || skipped_; });

    IntroStage = 0;
    povolovac_startu->setEnabled(true);
    do {
        Label1->setText(QString::number(media_->Position()) + QStringLiteral("...") + QString::number(IntroStage));
        platform::waitUntil([this] { return skipped_; }, PollMs);
        setWindowTitle(QStringLiteral("Video - úvod -") + modeName(media_->Mode()));
        // Because the positions ascend, the last one passed wins: at position 17000 the first
        // three are passed, so IntroStage becomes 3.
        for (int s = 0; s < 6; ++s)
            if (media_->Position() > StagePositions[s])
                IntroStage = std::uint8_t(s + 1);
        // Draws only after the gate has closed and only when the stage has changed; stage 6 takes
        // its picture from swap[0].
        if (!povolovac_startu->enabled() && IntroStage >= 1 && IntroStage <= 6 && IntroStage != ShownStage) {
            divadlo->setPicture(swap[IntroStage == 6 ? 0 : IntroStage]->picture());
            ShownStage = IntroStage;
        }
    } while (media_->Mode() == ModePlaying && !skipped_);

    // A click only sets skipped_, so the clip may still be playing here; a key has already stopped
    // it.
    if (media_->Mode() == ModePlaying) {
        platform::IgnoreErrors([&] {
            media_->Stop();
        });
    }
    // After a clip that ran to its end, the last picture stays for 2 s; a skip closes at once.
    if (!skipped_)
        BmDelay1->Delay(2000);

    // The clip panel is hidden with updates off, and the form is then repainted once.
    setUpdatesEnabled(false);
    platno->hide();
    setUpdatesEnabled(true);
    repaint();
    platform::processMessages();

    skipped_ = false;
    platform::setScreenCursor(savedCursor_);
    cursorHidden_ = false;
    platform::IgnoreErrors([&] {
        media_->SetFileName(QString());
        media_->Close();
    });
    Close();
}

void TForm_video::FormKeyDown(int& key, Qt::KeyboardModifiers)
{
    // Only Esc, Enter and Space skip the intro; every other key is ignored.
    if (key != platform::VK_ESCAPE && key != platform::VK_RETURN && key != platform::VK_SPACE)
        return;
    skipped_ = true;
    platform::IgnoreErrors([&] {
        if (media_->Mode() == ModePlaying)
            media_->Stop();
    });
}

void TForm_video::podkladClick()
{
    // Only sets the flag: the playing loop sees it on its next pass, and the clip is stopped after
    // the loop.
    skipped_ = true;
}
