// rozdily: Tform_rozdily, spot the eight differences between two pictures, on the shared game frame.
#pragma once
#include "games/shell/GameShell.h"

#include <QLabel>
#include <QPoint>
#include <array>
#include <functional>

class QWidget;

namespace rozdily {

// Marker offsets and difference rectangles of the six pictures: entries 0..95 hold the marker
// offsets (dx, dy) of picture p, marker i at 16(p-1) + 2(i-1); entries 96..287 hold per picture
// the eight top-left corners (x, y), then the eight bottom-right corners.
extern const std::array<int, 288> DifferenceTable;

// The frame state of this unit (kept for the whole run, see TShellUnitState).
TShellUnitState& ShellState();

}  // namespace rozdily

class Tform_rozdily : public TGameShell {
    Q_OBJECT
public:
    explicit Tform_rozdily(QWidget* owner = nullptr);
    ~Tform_rozdily() override;

    // Components of the game.
    platform::TImage* vzor = nullptr;         // the model (left)
    platform::TImage* cil = nullptr;          // the changed picture (right)
    std::array<platform::TImage*, 9> dilek{};  // [1..8]: markers dilek_1..dilek_8
    platform::TImage* pocitadlo = nullptr;    // counter picture
    platform::TLabel* lbl_pocitadlo = nullptr;  // differences left
    platform::TImage* img_budik = nullptr;    // alarm-clock picture
    platform::TLabel* lbl_budik = nullptr;     // running clock
    platform::TLabel* lbl_cas2 = nullptr;      // final time

    // Game state (reset by every creation of the form).
    int PictureNumber = 0;
    std::array<QPoint, 9> MarkerOffsets{};    // [1..8]
    std::array<QPoint, 9> DiffTopLeft{};      // [1..8]
    std::array<QPoint, 9> DiffBottomRight{};  // [1..8]
    std::array<bool, 9> Found{};              // [1..8]
    int Remaining = 0;
    int MissCount = 0;
    bool HitBusy = false;

    // Handlers.
    void btn_obraz1Click(PicBtn::TPictureButton* sender) override;
    void cilMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void dilek_1Click();
    void lbl_pocitadloClick();
    void img_budikClick();
    void zkouseni_mirtaClick() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

    // Operations.
    void LoadDifferencesPicture();

protected:
    bool ClockRunning() const override { return Remaining != 0; }
    void ShowClock(const QString& text) override;

private:
    void PictureSolved();
    void PlayEffect(const QString& relPath);
};
