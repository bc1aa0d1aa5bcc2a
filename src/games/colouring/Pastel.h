// Pastel: Tpastelky, the crayon palette of the colouring game: 40 crayons side by side in a strip of
// 640 x 77, the foreground crayon drawn 10 pixels lower, a keyboard selection, and change, mouse-enter
// and mouse-exit events.
#pragma once
#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

namespace platform {
class TTimer;
}

class Tpastelky : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* sender)>;
    using TKeyEvent = std::function<void(QObject* sender, int& key, Qt::KeyboardModifiers shift)>;
    using TMouseEvent = std::function<void(QObject* sender, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)>;
    using TMouseMoveEvent = std::function<void(QObject* sender, Qt::KeyboardModifiers, int x, int y)>;

    struct TRgb {
        std::uint8_t r, g, b;
    };
    static constexpr int CrayonCount = 40;
    static const std::array<TRgb, CrayonCount> Palette;
    static constexpr std::uint32_t BackgroundColor = 14721088;  // RGB(64, 160, 224)
    static constexpr QRgb OutlineRgb = 0x800000;                 // RGB(128, 0, 0)
    static constexpr QRgb WoodRgb = 0xCC9966;                    // RGB(204, 153, 102)
    static constexpr QRgb CornerMarkRgb = 0x008000;              // RGB(0, 128, 0)

    explicit Tpastelky(QWidget* owner = nullptr);
    ~Tpastelky() override;

    // The foreground crayon's colour as a colour value (red in the low byte, then green, blue).
    std::uint32_t ForegroundColor() const;
    int ForegroundIndex() const { return foregroundIndex_; }
    void SetForegroundIndex(int value);
    int Selection() const { return selection_; }
    void SetSelection(int value);
    bool ClickEnablesColor = false;  // kept, read by nothing
    bool TabStop = false;            // a press takes the focus only when set

    int Columns = 40;
    int Rows = 1;
    int CellWidth = 16;
    int CellHeight = 77;
    bool Focused = false;
    Qt::MouseButton LastButton = Qt::LeftButton;
    bool Tracking = false;

    TNotifyEvent OnChange, OnClick, OnMouseEnter, OnMouseExit;
    TKeyEvent OnKeyDown;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    int CrayonAt(int x, int y) const;
    void ArrangeCells(bool repaint);
    void DrawCrayon(int index, bool focus);
    void HoverPoll();
    void DoMouseEnter();
    void DoMouseExit();
    // The key handling (virtual-key codes); the key becomes 0 when the palette used it.
    void KeyDown(int& key, Qt::KeyboardModifiers shift);

    // What the control shows (its drawing surface), for tests and screenshots.
    const QImage& canvas() const { return canvas_; }
    platform::TTimer* hoverTimer() const { return hoverTimer_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void Changed();
    void ensureCanvas();
    void paintCrayon(int index, bool focus);  // into the canvas only
    bool isAt(const QPoint& global) const;

    QImage canvas_;
    platform::TTimer* hoverTimer_ = nullptr;
    int foregroundIndex_ = 0;
    int selection_ = 6;
    QRgb brush_ = 0;  // the canvas brush last used (the focus picture fills with it)
    bool fullPaint_ = true;  // the whole control is to be painted anew
};
