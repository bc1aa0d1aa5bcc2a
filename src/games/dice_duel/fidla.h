// fidla: Tform_fidla, the dice duel against the wizard Zaduvove on the shared game frame.
#pragma once
#include "games/shell/GameShell.h"

#include <array>
#include <cstdint>

class QWidget;
class TAviPlayer;

namespace fidla {

// The frame state of this unit (kept for the whole run, see TShellUnitState).
TShellUnitState& ShellState();

// "07", "10": a number with two digits, a "0" in front when it is below 10.
QString TwoDigits(int n);
// Picture name of die letter ('a', 'b' or 'c') of a task of a series: "s2_07_c".
QString DieName(int series, int task, char letter);
// Speech after the right pick of task n (relative to DataPath).
QString RightPickSpeech(int series, int task);

}  // namespace fidla

class Tform_fidla : public TGameShell {
    Q_OBJECT
public:
    explicit Tform_fidla(QWidget* owner = nullptr);
    ~Tform_fidla() override;

    // Components of the duel.
    platform::TImage* mirta_zivot_bmp = nullptr;  // the guide's lives
    platform::TImage* fidla_zivot_bmp = nullptr;  // Zaduvove's lives
    TAVI_torq1* fidla_anim = nullptr;             // Zaduvove speaking
    platform::TImage* playpole = nullptr;         // the playfield
    platform::TImage* kostka_1 = nullptr;         // the three dice, Tag 1..3
    platform::TImage* kostka_2 = nullptr;
    platform::TImage* kostka_3 = nullptr;
    TAviPlayer* animace_1 = nullptr;              // intro and closing animations
    platform::TTimer* spoustec_dalsiho_zadani = nullptr;  // next task, 100 ms

    // Game state (reset by every creation of the form).
    int ZaduvoveLives = 10;
    int GuideLives = 3;
    int TaskNumber = 1;
    std::array<QString, 4> DieNames;  // [1..3]
    int RightDie = 3;
    bool BuildingTask = false;
    bool Answering = false;
    bool TaskReady = false;

    platform::TImage* die(int tag) const;  // kostka_<tag>, tag 1..3, else null

    // Handlers.
    void spoustec_dalsiho_zadaniTimer();
    void kostka_1Click(platform::TImage* sender);
    void zkouseni_mirtaClick() override;
    void mirta_zivot_bmpClick();
    void fidla_zivot_bmpClick();
    void playpoleClick();
    void animace_1Start();
    void animace_1Stop();

    // Operations.
    void ShowLives();
    void NewRound();

protected:
    void GameCreate() override;
    void IntroAnimationStart() override;
    void IntroAnimationStop() override;
    void IntroFinished() override;

private:
    void WaitForSpeechQueue(bool endOnClose);
    void StartAnimation(const QString& relPath, int dx, int dy);
    void QueueTaskSpeech();
    void QueueOnly(const QString& relPath);
    void Win();
    void Lose();
    void ClearDuel(const QString& picture);
    bool Idle() const { return !ClosingRequested && !BuildingTask && !Answering; }
};
