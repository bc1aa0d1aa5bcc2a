// hldovra: TFORM_Menu, dovra's main menu of seven part tiles with reveal, captions, spoken names and music.
#pragma once
#include "platform/Form.h"

#include <QString>
#include <cstdint>

class QLabel;
class TAVI_torq1;
namespace platform {
class TTimer;
class TMediaPlayer;
}

namespace hldovra {

// The choice of the last menu: 1..7 for a part, 0 to leave. Written by the menu when a part is
// chosen; read and reset to 0 by the control loop.
extern std::uint8_t MenuChoice;

// Hover codes of the items.
enum : int { CodeExit = 9, CodeAbout = 12 };

class TFORM_Menu : public platform::TForm {
    Q_OBJECT
public:
    explicit TFORM_Menu(QWidget* owner = nullptr);
    ~TFORM_Menu() override;

    // Tiles by hover code: AVI_obr[1..7] the parts, AVI_obr[9] the exit tile (others null).
    TAVI_torq1* AVI_obr[10] = {};
    TAVI_torq1* iko_about = nullptr;
    QLabel* pop[8] = {};  // pop[1..7]
    platform::TImage* wait_image = nullptr;
    platform::TImage* bmp_about = nullptr;
    QLabel* Labeleggs1 = nullptr;
    QLabel* Labeleggs2 = nullptr;
    platform::TMediaPlayer* MIDIPlayer = nullptr;

    platform::TTimer* SpoustecObrazku = nullptr;
    platform::TTimer* UvodniZobrazeni = nullptr;
    platform::TTimer* postupne_vykresleni = nullptr;
    platform::TTimer* WAVSpoustec = nullptr;
    platform::TTimer* Midi_spoustec = nullptr;
    platform::TTimer* Timereggs = nullptr;

    // State (set up at each creation).
    int HoverCode = 0;
    int LastSpoken = 0;
    bool Hovered[13] = {};      // by hover code
    bool ClipOpened[10] = {};   // parts 1..4 and the exit tile (9)
    int StartTicks = 0;
    bool LaunchHidden = false;

    // Handlers.
    void ItemEnter(int code);
    void ItemExit(int code);
    void ChoosePart(int n);  // tile or caption n
    void Leave();            // exit tile, Esc, double click on the waiting picture
    void HideForLaunch();
    void iko_aboutClick();
    void bmp_aboutClick();

    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    void FormClose() override;

protected:
    // Wave sounds of the menu (tests record them).
    virtual void PlaySound(const QString& path);
    virtual void StopSounds();

private:
    void FormCreate();
    void UvodniZobrazeniTimer();
    void postupne_vykresleniTimer();
    void SpoustecObrazkuTimer();
    void WAVSpoustecTimer();
    void Midi_spoustecTimer();
    void TimereggsTimer();
    bool clipsReady() const;
    void hideItems();
    TAVI_torq1* tileOf(int code) const;
};

}  // namespace hldovra
