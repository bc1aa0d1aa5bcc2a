// intro32: TForm_video, the intro clip with its timed stage pictures, skipped by a key or a click.
#pragma once
#include "platform/Form.h"

#include <QString>
#include <cstdint>
#include <memory>

class QLabel;
class TBmDelay;
namespace platform {
class TTimer;
class TMediaPlayer;
}

// What the intro needs of a media player (the real one plays the AVI into its display;
// tests drive a stand-in with a clock of their own). Open and Play throw on failure.
class TIntroMedia {
public:
    virtual ~TIntroMedia() = default;
    virtual void SetDisplay(QWidget* display) = 0;
    virtual void SetFileName(const QString& path) = 0;
    virtual void Open() = 0;
    virtual void SetTimeFormatMs() = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Close() = 0;
    virtual int Mode() const = 0;      // media-player modes: 0 not ready .. 6 open
    virtual int Position() const = 0;  // ms
};

namespace intro32 {
extern std::uint8_t IntroStage;  // 0..6
extern std::uint8_t ShownStage;  // the stage whose picture the stage holds; 0 at start, never reset
extern const char* const ModeNames[7];
// Positions (ms) after which stages 1..6 begin.
extern const int StagePositions[6];
}  // namespace intro32

class TForm_video : public platform::TForm {
    Q_OBJECT
public:
    // media: the player of the clip; by default the media-player control.
    explicit TForm_video(QWidget* owner = nullptr, std::unique_ptr<TIntroMedia> media = nullptr);
    ~TForm_video() override;

    platform::TImage* divadlo = nullptr;
    platform::TImage* swap[6] = {};  // swap[0] holds no picture, swap[1..5] the stage pictures
    QLabel* Label1 = nullptr;
    QWidget* platno = nullptr;
    platform::TTimer* spoustec = nullptr;
    platform::TTimer* povolovac_startu = nullptr;
    TBmDelay* BmDelay1 = nullptr;
    TIntroMedia* animace() const { return media_.get(); }

    bool Skipped() const { return skipped_; }
    void PlayIntro();
    void podkladClick();

    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    void FormActivate() override;
    void FormShow() override;

private:
    void FormCreate();
    void spoustecTimer();
    void startOnce();
    void showError(const char* text);

    std::unique_ptr<TIntroMedia> media_;
    bool skipped_ = false;
    bool started_ = false;
    bool cursorHidden_ = false;
    int savedCursor_ = 0;
};
