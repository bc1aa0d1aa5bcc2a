// Pastel: Tpastelky, the crayon palette of the colouring game.
#include "games/colouring/Pastel.h"

#include "games/colouring/PastelCanvas.h"
#include "platform/Form.h"
#include "platform/Timer.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// The cell background in QRgb order (red in the high byte), as `rgbOf` builds colours. It is the
// same blue the constructor sets on the widget palette and `ensureCanvas` fills with.
constexpr QRgb kBackgroundRgb = 0x40A0E0;  // RGB(64, 160, 224)

// The nearest integer, halves going to the even neighbour.
int nearest(double v)
{
    // `std::nearbyint` follows the current rounding mode, which by default is
    // round-to-nearest-even. So 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(v));
}

// Packs a palette entry for the canvas with red in bits 16..23, unlike `ForegroundColor`, which
// puts red in the low byte.
QRgb rgbOf(const Tpastelky::TRgb& c)
{
    return (QRgb(c.r) << 16) | (QRgb(c.g) << 8) | QRgb(c.b);
}

}  // namespace

// Entries are in cell order, so with one row the index is the column: index 0 (white) is leftmost
// and index 39 is rightmost.
const std::array<Tpastelky::TRgb, Tpastelky::CrayonCount> Tpastelky::Palette = {{
    {255, 255, 255}, {245, 185, 81},  {238, 156, 0},   {253, 241, 126}, {245, 242, 0},
    {225, 212, 0},   {247, 183, 149}, {248, 184, 184}, {240, 131, 143}, {230, 59, 101},
    {239, 182, 205}, {234, 129, 171}, {213, 55, 137},  {179, 0, 83},    {141, 19, 111},
    {224, 18, 35},   {176, 16, 37},   {129, 20, 27},   {137, 201, 132}, {96, 153, 43},
    {35, 121, 44},   {0, 73, 43},     {173, 211, 241}, {54, 179, 234},  {0, 137, 201},
    {36, 85, 156},   {44, 64, 127},   {141, 105, 167}, {106, 74, 151},  {69, 16, 123},
    {193, 134, 24},  {165, 104, 27},  {136, 77, 24},   {104, 63, 29},   {64, 43, 32},
    {217, 217, 217}, {153, 153, 153}, {102, 102, 102}, {64, 64, 64},    {20, 20, 20},
}};

// `WA_OpaquePaintEvent` relies on `paintEvent` covering every pixel with the canvas. Mouse
// tracking delivers moves without a button held, which the hover enter and exit handling needs.
Tpastelky::Tpastelky(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("pastelky"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(64, 160, 224));
    setPalette(p);
    hoverTimer_ = new platform::TTimer(this, 125, false);
    // The sizes given here are provisional: every resize forces the strip's 640 x 77.
    setGeometry(0, 0, 640, 77);
    // No repaint is requested here because `fullPaint_` already starts true, so the first paint
    // draws every crayon.
    ArrangeCells(false);
}

Tpastelky::~Tpastelky()
{
    // The timer callback captures `this`, so it is disarmed and cleared before the widget goes
    // away.
    if (hoverTimer_) {
        hoverTimer_->setEnabled(false);
        hoverTimer_->OnTimer = nullptr;
    }
}

std::uint32_t Tpastelky::ForegroundColor() const
{
    // `SetForegroundIndex` does not range-check, so the index is clamped here: a foreground of 45
    // yields crayon 39's colour.
    const TRgb& c = Palette[std::size_t(std::clamp(foregroundIndex_, 0, CrayonCount - 1))];
    // Red goes into the low byte. Crayon 1, which is {245, 185, 81}, becomes 0x51B9F5.
    return std::uint32_t(c.r) | (std::uint32_t(c.g) << 8) | (std::uint32_t(c.b) << 16);
}

void Tpastelky::SetForegroundIndex(int value)
{
    if (value == foregroundIndex_)
        return;
    const int old = foregroundIndex_;
    foregroundIndex_ = value;
    // The previous foreground crayon rises again, so exactly one crayon stands lowered.
    DrawCrayon(old, false);
    // The previous crayon is redrawn first. The new one gets the focus frames when it is also the
    // selection and the control has focus.
    DrawCrayon(value, value == selection_ && Focused);
    Changed();
}

void Tpastelky::SetSelection(int value)
{
    // Only the old selection is redrawn, plain; no change event is raised for a selection move.
    if (value == selection_)
        return;
    DrawCrayon(selection_, false);
    selection_ = value;
}

void Tpastelky::Changed()
{
    if (OnChange)
        OnChange(this);
}

void Tpastelky::DoMouseEnter()
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void Tpastelky::DoMouseExit()
{
    if (OnMouseExit)
        OnMouseExit(this);
}

int Tpastelky::CrayonAt(int x, int y) const
{
    // Points outside the control are clamped, so a drag past the edge keeps picking the edge
    // crayon. With 16-pixel cells, x = 100 gives column 6 and x = -5 gives crayon 0.
    x = std::clamp(x, 0, std::max(0, width() - 1));
    y = std::clamp(y, 0, std::max(0, height() - 1));
    // The floor of 1 keeps the division defined before cells are arranged.
    const int cw = std::max(1, CellWidth), ch = std::max(1, CellHeight);
    return (y / ch) * Columns + x / cw;
}

void Tpastelky::ArrangeCells(bool repaint)
{
    // Size is trimmed down to a whole number of cells. 640 x 77 with 40 columns and 1 row already
    // fits, giving cells of 16 x 77.
    const int w = (width() / Columns) * Columns, h = (height() / Rows) * Rows;
    if (w != width() || h != height())
        resize(w, h);
    CellWidth = width() / Columns;
    CellHeight = height() / Rows;
    if (repaint) {
        fullPaint_ = true;
        update();
    }
}

void Tpastelky::ensureCanvas()
{
    // A new image holds only the background, so a full repaint is forced. The image is at least 1
    // x 1 even for an empty widget.
    if (canvas_.size() != size()) {
        canvas_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        canvas_.fill(QColor(64, 160, 224));
        fullPaint_ = true;
    }
}

void Tpastelky::DrawCrayon(int index, bool focus)
{
    if (index < 0 || index >= CrayonCount)
        return;
    paintCrayon(index, focus);
    // Only that cell's rectangle is scheduled, because the canvas already holds the rest.
    update((index % Columns) * CellWidth, (index / Columns) * CellHeight, CellWidth, CellHeight);
}

void Tpastelky::paintCrayon(int i, bool focus)
{
    if (i < 0 || i >= CrayonCount)
        return;
    ensureCanvas();
    // For crayon 6 with 16 x 77 cells, L = 96, T = 0, R = 112 and B = 77.
    const int L = (i % Columns) * CellWidth, T = (i / Columns) * CellHeight;
    const int R = L + CellWidth, B = T + CellHeight;
    // The foreground crayon is drawn 10 pixels lower than the others.
    const int D = i == foregroundIndex_ ? 10 : 0;
    const double w = R - L - 2;
    const QRgb crayon = rgbOf(Palette[std::size_t(i)]);
    pastel::TCanvas c(canvas_);
    c.brushColor = brush_;

    // Both rectangles fill their inside with `brush_`, the brush left by the last crayon painted.
    // The first outlines the whole cell by inverting it; the second draws a black frame shifted
    // down by D.
    if (focus) {
        c.penColor = 0;
        c.penNot = true;
        c.rectangle(L, T, R, B - 2);
        c.penNot = false;
        c.rectangle(L + 2, T + 2 + D, R - 2, B - 4);
        brush_ = c.brushColor;
        return;
    }
    // The cell cleared.
    c.penColor = c.brushColor = kBackgroundRgb;
    // Pen and brush are both the background, so the whole cell, outline included, is cleared.
    c.rectangle(L, T, R, B);
    // The body.
    c.penColor = OutlineRgb;
    c.brushColor = crayon;
    // The body is three rectangles at thirds of w. For L = 96 they run x 97..102, 101..107 and
    // 106..111. Since outlines stop one short of the second corner, neighbouring outlines meet on
    // a shared column.
    c.rectangle(L + 1, T + 15 + D, nearest(L + 1 + w / 3), B - 2);
    c.rectangle(nearest(L + w / 3), T + 15 + D, nearest(R - w / 3), B - 2);
    c.rectangle(nearest(R - 1 - w / 3), T + 15 + D, R - 1, B - 2);
    // The sharpened tip.
    c.penColor = WoodRgb;
    // Tip triangle from the left edge at T+16 up to the centre at T+3, down to the right edge and
    // back. Each `lineTo` leaves out its end point, but the next segment starts there, so the
    // outline closes.
    c.moveTo(L + 1, T + 16 + D);
    c.lineTo(nearest(L + 1 + w / 2), T + 3 + D);
    c.lineTo(R - 1, T + 16 + D);
    c.lineTo(L + 1, T + 16 + D);
    c.setPixel(L + 1, T + 15 + D, CornerMarkRgb);
    c.setPixel(R - 1, T + 16 + D, CornerMarkRgb);
    // The edge between wood and lead, the wooden cone and the lead.
    c.moveTo(L + 6, T + 9 + D);
    c.lineTo(R - 4, T + 9 + D);
    c.brushColor = WoodRgb;
    // The line at T+9 splits the cone. Below it is filled with wood; that fill's pixels then count
    // as border for the lead fill above, so this order matters.
    c.floodFill(nearest(L + 1 + w / 2), T + 11 + D, WoodRgb);
    c.brushColor = crayon;
    c.floodFill(nearest(L + 1 + w / 2), T + 7 + D, WoodRgb);
    c.penColor = OutlineRgb;
    c.moveTo(L + 1, T + 17 + D);
    c.lineTo(R - 1, T + 17 + D);
    // Remembered so a later focus picture fills with this crayon's colour.
    brush_ = c.brushColor;
}

void Tpastelky::paintEvent(QPaintEvent*)
{
    ensureCanvas();
    // A full repaint draws all crayons plain, without focus frames; partial updates rely on the
    // canvas already being complete.
    if (fullPaint_) {
        fullPaint_ = false;
        for (int i = 0; i < CrayonCount; ++i)
            paintCrayon(i, false);
    }
    QPainter p(this);
    p.drawImage(0, 0, canvas_);
}

void Tpastelky::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    fullPaint_ = true;
}

void Tpastelky::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Any other size is resized back. That resize arrives as its own event, which then runs the
    // arrangement.
    if (width() != 640 || height() != 77) {
        resize(640, 77);
        return;  // the forced size arrives as a resize of its own
    }
    ArrangeCells(false);
    ensureCanvas();
}

void Tpastelky::focusInEvent(QFocusEvent* e)
{
    Focused = true;
    DrawCrayon(selection_, true);
    QWidget::focusInEvent(e);
}

void Tpastelky::focusOutEvent(QFocusEvent* e)
{
    Focused = false;
    DrawCrayon(selection_, false);
    QWidget::focusOutEvent(e);
}

void Tpastelky::KeyDown(int& key, Qt::KeyboardModifiers shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
    // Defaults give N = 40, where up and down wrap like left and right. From 0, up goes to 39;
    // from 5, down goes to 6; from 39, down goes to 0.
    const int N = Columns * Rows, S = selection_;
    int next = S;
    // Virtual-key codes: 32 space, 35 End, 36 Home, 37..40 the arrows, 70 `F`. 102 is what
    // `keyPressEvent` produces for keypad 6. `OnKeyDown` runs first and may change the key.
    switch (key) {
    case 32:
    case 39: next = S == N - 1 ? 0 : S + 1; break;
    case 37: next = S == 0 ? N - 1 : S - 1; break;
    case 36: next = 0; break;
    case 35: next = N - 1; break;
    case 38: next = S >= Columns ? S - Columns : (S > 0 ? N - Columns + S - 1 : N - 1); break;
    case 40: next = S + Columns < N ? S + Columns : (S == N - 1 ? 0 : (S % Columns) + 1); break;
    case 70:
    case 102:
        // Makes the selected crayon the foreground and reports a click; `SetSelection` is a no-op
        // here because the value is unchanged.
        SetForegroundIndex(S);
        SetSelection(S);
        if (OnClick)
            OnClick(this);
        break;
    default: return;
    }
    key = 0;
    if (next != selection_)
        SetSelection(next);
}

void Tpastelky::keyPressEvent(QKeyEvent* e)
{
    int key = platform::virtualKeyFromQt(e->key());
    // Keypad digits become 96..105 so they are distinct from the main-row digits.
    if ((e->modifiers() & Qt::KeypadModifier) && e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9)
        key = 96 + (e->key() - Qt::Key_0);  // numeric keypad digits
    if (key == 0) {
        QWidget::keyPressEvent(e);
        return;
    }
    KeyDown(key, e->modifiers());
    if (key == 0)
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

void Tpastelky::mousePressEvent(QMouseEvent* e)
{
    const int x = int(e->position().x()), y = int(e->position().y());
    // `OnMouseDown` sees the press before the foreground or selection changes. `Tracking` lets a
    // drag keep choosing crayons until release.
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), x, y);
    LastButton = e->button();
    Tracking = true;
    const int i = CrayonAt(x, y);
    if (e->button() == Qt::LeftButton)
        SetForegroundIndex(i);
    // Right and middle presses keep the mouse: the toolkit holds it while a button is down.
    SetSelection(i);
    if (TabStop)
        setFocus(Qt::MouseFocusReason);
}

bool Tpastelky::isAt(const QPoint& global) const
{
    // Another widget on top makes the point not ours; only when no widget is found does the
    // control's own rectangle decide.
    if (QWidget* w = QApplication::widgetAt(global))
        return w == this;
    return isVisible() && rect().contains(mapFromGlobal(global));
}

void Tpastelky::mouseMoveEvent(QMouseEvent* e)
{
    const int x = int(e->position().x()), y = int(e->position().y());
    if (OnMouseMove)
        OnMouseMove(this, e->modifiers(), x, y);
    if (Tracking) {
        const int i = CrayonAt(x, y);
        if (LastButton == Qt::LeftButton)
            SetForegroundIndex(i);
        SetSelection(i);
    }
    // Each move over the control re-arms the poll and raises enter again, so `OnMouseEnter` fires
    // repeatedly rather than once.
    if (isAt(e->globalPosition().toPoint())) {
        hoverTimer_->OnTimer = [this] { HoverPoll(); };
        hoverTimer_->setEnabled(true);
        DoMouseEnter();
    } else {
        DoMouseExit();
    }
}

void Tpastelky::mouseReleaseEvent(QMouseEvent* e)
{
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
    Tracking = false;
}

void Tpastelky::HoverPoll()
{
    // While the cursor is still over the control, polling continues; otherwise exit is raised once
    // and the poll stops until the next move.
    if (isAt(QCursor::pos()))
        return;
    DoMouseExit();
    hoverTimer_->setEnabled(false);
    hoverTimer_->OnTimer = nullptr;
}

void Tpastelky::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    // This may raise exit a second time after `HoverPoll` has already done so.
    DoMouseExit();
}
