// Omaluj: TFORM_Kresl, the colouring game of kelvo: 18 outline pictures flood-filled with 40 crayons,
// a model shown while the mouse rests on its button, a clear button, and fills that persist in the
// registry between visits and runs.
#pragma once
#include "platform/Form.h"

#include <QImage>
#include <QStringList>
#include <cstdint>
#include <memory>

class QEvent;
class Tpastelky;
namespace PicBtn {
class TPictureButton;
}
namespace omaluj {
class TFillWriter;
enum class TStoredSet;
}
namespace platform {
class TMediaPlayer;
class TTimer;
}  // namespace platform

class TFORM_Kresl : public platform::TForm {
    Q_OBJECT
public:
    explicit TFORM_Kresl(QWidget* owner = nullptr);
    ~TFORM_Kresl() override;  // FormDestroy

    // ---- components ----
    platform::TImage* BMP_plocha = nullptr;      // the drawing: outline plus fills, 640 x 424
    platform::TImage* BMP_vzor = nullptr;        // the coloured model, hidden
    platform::TImage* BMP_SwapStetec = nullptr;  // hidden strip of five brush frames (360 x 54)
    PicBtn::TPictureButton *BTN_vlevo = nullptr, *BTN_barvy = nullptr, *BTN_Vzor = nullptr,
                           *BTN_obrys = nullptr, *BTN_Konec = nullptr, *BTN_vpravo = nullptr;
    Tpastelky* pastelky1 = nullptr;
    QStringList Seznam_Vyplni;  // the picture's fill records, in painting order
    platform::TImage *roh_LD = nullptr, *roh_PD = nullptr;
    platform::TMediaPlayer* MIDIPlayer = nullptr;
    platform::TTimer* WAVSpoustec = nullptr;       // 100 ms, hover speech
    platform::TTimer* Midi_spoustec = nullptr;     // 2000 ms, music loop
    platform::TTimer* Timer_paleta = nullptr;      // 100 ms, delay before the palette shows
    platform::TTimer* ZpozdeniPastelek = nullptr;  // 80 ms, delay before the palette hides

    // ---- state ----
    int SeriesNo = 1;
    int PictureNo = 1;
    int PaletteTicks = 0;
    int HoverIndex = 0;
    int LastHoverIndex = 0;

    // The drawing as it is painted now.
    const QImage& Canvas() const { return canvas_; }
    // Whether the outline of the picture shown was loaded (its fills may be saved).
    bool OutlineLoaded() const { return outlineLoaded_; }
    // Returns when every fill made so far is in the store.
    void FlushFills();

    // ---- handlers ----
    void FormActivate() override;
    void FormDeactivate();
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    void FormKeyPress(QChar&) override {}
    void FormCloseQuery(bool& canClose) override;
    void BMP_plochaMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
    void BTN_vlevoClick();
    void BTN_vpravoClick();
    void BTN_barvyClick();
    void BTN_VzorClick();
    void BTN_obrysClick();
    void BTN_KonecClick();
    void BTN_vlevoMouseEnter();
    void BTN_barvyMouseEnter();
    void BTN_obrysMouseEnter();
    void BTN_VzorMouseEnter();
    void BTN_KonecMouseEnter();
    void BTN_vpravoMouseEnter();
    void BTN_vlevoMouseExit();
    void BTN_barvyMouseExit();
    void BTN_obrysMouseExit();
    void BTN_VzorMouseExit();
    void BTN_KonecMouseExit();
    void BTN_vpravoMouseExit();
    void pastelky1Change();
    void pastelky1MouseEnter();
    void pastelky1MouseExit();
    void WAVSpoustecTimer();
    void Midi_spoustecTimer();
    void Timer_paletaTimer();
    void ZpozdeniPastelekTimer();

    // Hover speech of a picture button index 1..6, relative to DataPath.
    static QString HoverSoundFile(int index);

protected:
    bool event(QEvent* e) override;

private:
    void LoadPicture(int n, int s);
    void TintBrushGlyph(int offset);
    void SetCrayonCursor();
    void CancelHoverSpeech(int index);
    void StartPaletteHideDelay();
    void StopPaletteHideDelay();
    void ShowCanvas();
    QString PictureFile(const char* kind, int n, int s) const;

    // The fill store on this form's list and drawing.
    bool DecodeFill(const QString& record, int& X, int& Y, std::int32_t& Colour);
    void ReplayFills();
    void CompactFills();
    void LoadFills(omaluj::TStoredSet* stored = nullptr);
    void SaveFills();

    QImage canvas_;
    std::unique_ptr<omaluj::TFillWriter> writer_;  // keeps the store in step with the drawing
    std::uint32_t stetecColour_ = 0;  // colour of the brush glyph
    bool outlineLoaded_ = false;
    bool activated_ = false;
    bool closingSaved_ = false;
};
