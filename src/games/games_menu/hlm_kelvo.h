// TFORM_Menu: the games menu of kelvo and the program's main form: five animated game tiles and
// an exit tile; resting on a tile loops its clip, shows its caption and speaks its name; a click
// opens the game modally behind the waiting picture.
#pragma once
#include "platform/Form.h"

#include <QPoint>
#include <QString>
#include <array>
#include <functional>

class QLabel;
class TAVI_torq1;
namespace platform {
class TMediaPlayer;
class TTimer;
}  // namespace platform

// Runs one game: creates its form (with owner as the owner), shows it modally and releases it.
// An exception is reported by the menu as a game that could not be opened.
using TGameRunner = std::function<void(QWidget* owner)>;

// The game of hover code 1, 2, 4, 5 or 6 (empty for any other code).
TGameRunner gameRunner(int code);
// Replaces the game of a code (tests put stand-in forms here); an empty runner restores the
// built-in one.
void setGameRunner(int code, TGameRunner runner);

class TFORM_Menu : public platform::TForm {
    Q_OBJECT
public:
    explicit TFORM_Menu(QWidget* owner = nullptr);
    ~TFORM_Menu() override;

    // One item of the menu: tile, caption, clip, hover code, spoken name.
    struct TMenuItem {
        int code = 0;
        TAVI_torq1* tile = nullptr;
        QLabel* caption = nullptr;  // none for the exit tile
        const char* clip = nullptr;
        const char* speech = nullptr;
        const char* missingMessage = nullptr;
        bool hovered = false;  // the mouse rests on it: its clip keeps looping
    };

    // Components.
    TAVI_torq1 *AVI_obr1 = nullptr, *AVI_obr2 = nullptr, *AVI_obr4 = nullptr, *AVI_obr5 = nullptr,
               *AVI_obr6 = nullptr, *AVI_obr9 = nullptr;
    QLabel *pop1 = nullptr, *pop2 = nullptr, *pop4 = nullptr, *pop5 = nullptr, *pop6 = nullptr;
    platform::TImage* wait_image = nullptr;
    QLabel *Labeleggs1 = nullptr, *Labeleggs2 = nullptr;
    platform::TMediaPlayer* MIDIPlayer = nullptr;
    platform::TTimer *SpoustecObrazku = nullptr, *UvodniZobrazeni = nullptr, *WAVSpoustec = nullptr,
                     *Midi_spoustec = nullptr, *Timereggs = nullptr;

    // State.
    int HoverCode = 0;   // hover code of the item under the mouse, 0 none
    int LastSpoken = 0;  // hover code whose name was spoken last
    std::array<TMenuItem, 6> items;  // in the order 1, 2, 4, 5, 6, 9
    TMenuItem* item(int code);
    bool Hovered(int code) const;

    // The five credit lines of F12.
    static const char* const CreditLines[5];

    // Handlers.
    void UvodniZobrazeniTimer();
    void SpoustecObrazkuTimer();
    void WAVSpoustecTimer();
    void Midi_spoustecTimer();
    void TimereggsTimer();
    void ItemMouseEnter(int code);  // AVI_obr1MouseEnter .. AVI_obr9MouseEnter
    void ItemMouseExit(int code);   // AVI_obr1MouseExit .. AVI_obr9MouseExit
    void OpenGame(int code);        // AVI_obr1Click, AVI_obr2Click, AVI_obr4Click, AVI_obr5Click, AVI_obr6Click
    void AVI_obr1Click() { OpenGame(1); }
    void AVI_obr2Click() { OpenGame(2); }
    void AVI_obr4Click() { OpenGame(4); }
    void AVI_obr5Click() { OpenGame(5); }
    void AVI_obr6Click() { OpenGame(6); }
    void AVI_obr9Click();
    void wait_imageDblClick();
    void ShowMenu();
    void HideMenu();

    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    void FormCloseQuery(bool& canClose) override;
    void FormClose() override;

private:
    // A mouse press: its time (the window system's clock) and screen point.
    struct Press {
        quint64 time = 0;
        QPoint at;
        bool valid = false;
    };
    // Whether second makes a double click with first (the platform's time and distance).
    static bool DoubleClickOf(const Press& first, const Press& second);

    void FormCreate();
    bool eventFilter(QObject* o, QEvent* e) override;
    bool gameOpen_ = false;  // a game is being opened, played or closed
    Press lastPress_;        // the last press of the program, in any window
    Press closingPress_;     // the last press before the last game closed
};
