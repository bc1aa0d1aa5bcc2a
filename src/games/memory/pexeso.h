// pexeso: Tform_pexeso, the memory game of sixteen cards in four levels.
#pragma once
#include "games/shell/GameShell.h"

#include <QString>
#include <array>

class QLabel;
class QWidget;

// Built on the game frame with its speech queue, talking guide, stage and choice buttons left out:
// the intro speech plays on WavPlayer, every other sound through PlaySoundFile.
class Tform_pexeso : public TGameShell {
    Q_OBJECT
public:
    explicit Tform_pexeso(QWidget* owner = nullptr);
    ~Tform_pexeso() override;

    // The frame configuration of this form.
    static TShellConfig Config();

    // ---- components ----
    std::array<std::array<platform::TImage*, 5>, 5> pex{};  // [X 1..4][Y 1..4]: card pex_XY, Tag 10*X+Y
    platform::TImage *img_ok = nullptr, *img_bad = nullptr, *img_time = nullptr;
    QLabel *lbl_dobre = nullptr, *lbl_spatne = nullptr, *lbl_cas = nullptr;
    std::array<PicBtn::TPictureButton*, 5> btn_pexeso{};  // [1..4]: level buttons
    PicBtn::TPictureButton* btn_help = nullptr;
    platform::TImage* img_uvodnihelp = nullptr;
    platform::TTimer* kontrola_souteze = nullptr;  // 100 ms, enabled: pair check
    platform::TTimer* restart = nullptr;           // 1000 ms: idle re-deal

    // ---- state ----
    int Level = 0;
    std::array<QString, 17> DealtNames;                    // [1..16]
    std::array<std::array<QString, 5>, 5> CardNames;       // [X][Y]
    std::array<std::array<bool, 5>, 5> Turned{};           // [X][Y]
    std::array<std::array<bool, 5>, 5> Solved{};           // [X][Y]
    bool Busy = false;
    bool ClickBusy = false;
    bool Running = false;
    int PairState = 0;
    int FirstX = 0, FirstY = 0;
    int GoodCount = 0, BadCount = 0;
    bool IntroRunning = false;
    bool IntroPlayed = false;
    bool ActivatePending = true;

    // ---- handlers ----
    void FormActivate() override;
    void FormHide();
    void FormCloseQuery(bool& canClose) override;
    void pex_11Click(int tag);
    void btn_pexeso1Click() { LevelClick(1); }
    void btn_pexeso2Click() { LevelClick(2); }
    void btn_pexeso3Click() { LevelClick(3); }
    void btn_pexeso4Click() { LevelClick(4); }
    void btn_pexesoMouseEnter(int level);  // btn_pexeso1MouseEnter .. btn_pexeso4MouseEnter
    void BTN_KonecMouseEnter() override;
    void BTN_KonecMouseExit();
    void BTN_KonecClick() override;
    void btn_helpClick();
    void btn_helpMouseEnter();
    void img_okClick();
    void img_badClick();
    void img_timeClick();
    void img_uvodnihelpClick();
    void stitClick() override;
    void startertimerTimer() override;
    void kontrola_soutezeTimer();
    void restartTimer();
    void wav_spoustecTimer() override;
    void uvodni_blikajici_ikonyTimer() override;

    // ---- operations ----
    void LevelClick(int level);
    void Deal(int level);
    void RedrawCards();

    // Relative paths of a card's face picture and sound, and of a level's back picture.
    static QString FacePicture(const QString& cardName);
    static QString CardSound(const QString& cardName);
    static QString BackPicture(int level);

protected:
    bool ClockRunning() const override { return Running; }
    void ShowClock(const QString& text) override;
    QString HoverSoundFile(int index) const override;
    void GameCreate() override;
    void hideEvent(QHideEvent* e) override;

private:
    void setLevelButtonsMode(int mode);
    int deals_ = 0;  // counts the boards dealt, so a judgement can tell that its board was replaced
};
