// TFORMPozadi: the full-screen, disabled backdrop form tiled with one small bitmap.
#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

class TTileImage;

class TFORMPozadi : public QWidget {
    Q_OBJECT
public:
    explicit TFORMPozadi(const QString& caption, QWidget* owner = nullptr);
    TTileImage* TileImage1 = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void FormCreate();
};

// Program-wide instance; null when the program has no backdrop.
extern QPointer<TFORMPozadi> FORMPozadi;

// Start-up: creates the backdrop, sets the hourglass screen cursor, shows it over the
// whole screen (from 0,0) and disables it. The caption differs per program.
TFORMPozadi* CreateBackdrop(const QString& caption);

// Release by the main form. Returns false (and shows failureMessage when it is
// not empty) when the release fails.
bool ReleaseBackdrop(const QString& failureMessage);

// Captions of the backdrop form.
extern const char* const BackdropCaptionParts;    // games and rhymes programs
extern const char* const BackdropCaptionControl;  // control program
