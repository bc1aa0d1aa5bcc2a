// The picture button: properties, painting, messages, and its mouse, hover and click handling.
#include "shared/picture_button/PicBtnCtls.h"

#include "platform/Form.h"
#include "platform/Timer.h"
#include "shared/picture_button/PicBtnCmn.h"
#include "shared/picture_button/PicBtnVers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace PicBtn {

namespace {

// Shared by all buttons of the program.
int instances = 0;
// The first button creates the timer and the last one destroyed deletes it. It runs only while
// some button is hot, and each tick checks whether the cursor has left that button.
platform::TTimer* hoverTimer = nullptr;
// This is the one button whose lit look is being watched. The guarded pointer reads null once that
// button is destroyed.
QPointer<TPictureButton> hot;

// The colours the pattern was built from are kept with it, so SysColorsChanged can tell when the
// cache no longer matches the system colours.
struct Dither {
    QImage image;
    QRgb face = 0, highlight = 0;
};
std::unique_ptr<Dither> dither;

const QImage& ditherPattern()
{
    if (!dither) {
        dither = std::make_unique<Dither>();
        dither->face = SystemColor(15);
        dither->highlight = SystemColor(20);
        dither->image = QImage(8, 8, QImage::Format_RGB32);
        // The pattern is a checkerboard. Pixels with an even x+y take the highlight colour and the
        // others take the face colour, so (0,0) is highlight and (1,0) is face. Alpha is forced
        // opaque.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                dither->image.setPixel(x, y, 0xFF000000u | ((x + y) % 2 == 0 ? dither->highlight : dither->face));
    }
    return dither->image;
}

QColor qcolor(TColor c) { return QColor::fromRgb(ColorToRGB(c)); }

// Edges drawn with the system colours: two rings (or one when flat).
void drawEdge(QPainter& p, QRect r, bool flat, bool pushed)
{
    // The top and left lines stop one pixel short. As a result the bottom-right colour owns the
    // top-right and bottom-left corner pixels as well as the bottom-right one.
    auto ring = [&p](const QRect& q, QRgb topLeft, QRgb bottomRight) {
        if (q.width() <= 0 || q.height() <= 0)
            return;
        p.setPen(QColor::fromRgb(topLeft));
        p.drawLine(q.left(), q.top(), q.right() - 1, q.top());
        p.drawLine(q.left(), q.top(), q.left(), q.bottom() - 1);
        p.setPen(QColor::fromRgb(bottomRight));
        p.drawLine(q.left(), q.bottom(), q.right(), q.bottom());
        p.drawLine(q.right(), q.top(), q.right(), q.bottom());
    };
    const QRgb face = SystemColor(15), hi = SystemColor(20), sh = SystemColor(16), dk = SystemColor(21),
               lt = SystemColor(22);
    // A flat button gets one ring and no face fill, so whatever lies beneath shows through inside
    // it.
    if (flat) {
        if (pushed)
            ring(r, sh, hi);
        else
            ring(r, hi, sh);
        return;
    }
    // The face fill covers only the area inside the two rings, which are 2 pixels wide on each
    // side.
    p.fillRect(r.adjusted(2, 2, -2, -2), QColor::fromRgb(face));
    // Soft edges: the outer ring takes the stronger top-left colour.
    if (pushed) {
        ring(r, dk, hi);
        ring(r.adjusted(1, 1, -1, -1), sh, lt);
    } else {
        ring(r, hi, dk);
        ring(r.adjusted(1, 1, -1, -1), lt, sh);
    }
}

// The accelerator is the character after the first single '&'. A doubled "&&" is a literal
// ampersand and is skipped, so "Save && &Quit" yields 'Q'. A trailing '&' yields nothing.
QChar accelerator(const QString& caption)
{
    for (int i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] != QLatin1Char('&'))
            return caption[i + 1];
        ++i;
    }
    return QChar();
}

// Sees the keys that reach a window unhandled: after the window's own handling, Esc and Enter
// go to the Cancel and Default buttons, characters to the accelerators.
class KeyRouter : public QObject {
public:
    explicit KeyRouter(QWidget* window) : QObject(window) {}

    bool eventFilter(QObject* obj, QEvent* e) override
    {
        // The filter handles only key presses of the window it is attached to. busy_ stops it from
        // handling a key while it is itself delivering that key to the window.
        if (obj != parent() || e->type() != QEvent::KeyPress || busy_)
            return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        auto* w = static_cast<QWidget*>(obj);
        // A form's key handlers have already run, so here the router only needs to decide whether
        // a button takes the key.
        if (qobject_cast<platform::TForm*>(w)) {
            // The form's own key handlers have seen the key already (before its controls);
            // it reaches the form itself only when nothing took it.
            if (!route(w, ke))
                return false;
            e->accept();
            return true;
        }
        QPointer<QObject> guard(obj);
        busy_ = true;
        // The event is accepted first so that the window's default key handling, which ignores
        // keys it does not use, marks an unhandled key by clearing the flag.
        e->accept();
        obj->event(e);  // the window's own key handling first
        // The router is a child of the window, so if the window died during handling the router is
        // gone too and must not touch busy_.
        if (!guard)
            return true;
        busy_ = false;
        if (!e->isAccepted() && route(w, ke))
            e->accept();
        // Returning true stops Qt from delivering the key to the window a second time.
        return true;
    }

    static bool route(QWidget* w, QKeyEvent* ke)
    {
        const int key = ke->key();
        // Escape and Enter go to the Cancel and Default buttons. Any key that produces text is
        // tried as an accelerator.
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
            return TPictureButton::DialogKey(w, key, ke->modifiers());
        if (!ke->text().isEmpty())
            return TPictureButton::DialogChar(w, ke->text(), ke->modifiers());
        return false;
    }

private:
    bool busy_ = false;
};

}  // namespace

// ---------------------------------------------------------------- construction

TPictureButton::TPictureButton(QWidget* parent) : QWidget(parent)
{
    // The shared timer has no parent and an interval of 125. BecomeHot switches it on when a
    // button becomes hot.
    if (!hoverTimer) {
        hoverTimer = new platform::TTimer(nullptr, 125, false);
        hoverTimer->OnTimer = [] {
            if (hot)
                hot->HoverTick();
        };
    }
    // Every button registers the same static callback, so the list holds one record whose refCount
    // equals the number of live buttons. The call-window and get-message entries stay installed
    // while any button lives.
    PicBtnCmn::RegisterHookClient(&TPictureButton::HookNotify,
                                  PicBtnCmn::codeBit(PicBtnCmn::hcActivateApp) |
                                      PicBtnCmn::codeBit(PicBtnCmn::hcMouseMove));
    resize(22, 23);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    glyph_ = std::make_unique<TButtonGlyph>();
    // Any change of the glyph repaints the button.
    glyph_->OnChange = [this] { Redraw(); };
    updateOpaqueFlag();
    ++instances;
    ensureKeyRouter();
}

TPictureButton::~TPictureButton()
{
    StopHoverTimer();
    delete repeatTimer_;
    repeatTimer_ = nullptr;
    // The image list must not call back into a button that is gone.
    if (TCustomImageList* list = glyph_->Images())
        list->RemoveFreeNotification(this);
    glyph_.reset();
    PicBtnCmn::UnregisterHookClient(&TPictureButton::HookNotify);
    // The last button frees the dither cache and the hover timer. The next button created rebuilds
    // them.
    if (--instances == 0) {
        dither.reset();
        delete hoverTimer;
        hoverTimer = nullptr;
    }
}

QString TPictureButton::version() const { return PictureButtonVersion(); }

TPictureButton* TPictureButton::hotButton() { return hot.data(); }
int TPictureButton::instanceCount() { return instances; }
bool TPictureButton::hoverTimerExists() { return hoverTimer != nullptr; }
bool TPictureButton::hoverTimerEnabled() { return hoverTimer && hoverTimer->enabled(); }
bool TPictureButton::ditherExists() { return dither != nullptr; }

void TPictureButton::ensureKeyRouter()
{
    QWidget* w = window();
    // A top-level button has no separate window to route keys for.
    if (!w || w == this)
        return;
    // Each window gets only one router, which is found by its object name among the window's
    // direct children.
    if (!w->findChild<QObject*>(QStringLiteral("PicBtnKeyRouter"), Qt::FindDirectChildrenOnly)) {
        auto* r = new KeyRouter(w);
        r->setObjectName(QStringLiteral("PicBtnKeyRouter"));
        w->installEventFilter(r);
    }
}

// ---------------------------------------------------------------- properties

void TPictureButton::Redraw() { update(); }

void TPictureButton::setAlignment(TAlignment a)
{
    if (a != alignment_) {
        alignment_ = a;
        Redraw();
    }
}

void TPictureButton::setAllowAllUp(bool on)
{
    if (on != allowAllUp_) {
        allowAllUp_ = on;
        SyncGroup();
    }
}

void TPictureButton::setCaption(const QString& text)
{
    if (text != caption_) {
        caption_ = text;
        Redraw();
    }
}

void TPictureButton::setColor(TColor c)
{
    if (c != color_) {
        color_ = c;
        Redraw();
    }
}

void TPictureButton::setFontColor(TColor c)
{
    if (c != fontColor_) {
        fontColor_ = c;
        Redraw();
    }
}

void TPictureButton::setDisplayMode(TButtonDisplayMode m)
{
    if (m != displayMode_) {
        displayMode_ = m;
        Redraw();
    }
}

void TPictureButton::updateHasDropdown()
{
    const bool had = hasDropdown_;
    // A button has a dropdown when it is told always to have one or when a live menu is set. A
    // repaint is needed only when an arrow is shown.
    hasDropdown_ = dropdownAlways_ || dropdownMenu_;
    if (had != hasDropdown_ && (dropdownArrow_ || dropdownCombo_))
        Redraw();
}

void TPictureButton::setDropdownAlways(bool on)
{
    if (on != dropdownAlways_) {
        dropdownAlways_ = on;
        updateHasDropdown();
    }
}

void TPictureButton::setDropdownArrow(bool on)
{
    if (on != dropdownArrow_) {
        dropdownArrow_ = on;
        Redraw();
    }
}

void TPictureButton::setDropdownArrowWidth(int w)
{
    // The arrow part is never narrower than 7 pixels.
    if (w < 7)
        w = 7;
    if (w == dropdownArrowWidth_)
        return;
    const int diff = w - dropdownArrowWidth_;
    dropdownArrowWidth_ = w;
    // In combo mode the arrow part is added to the button's width, so the width follows the
    // change. For example, going from 10 to 14 makes the button 4 pixels wider.
    if (dropdownCombo_)
        resize(width() + diff, height());
    Redraw();
}

void TPictureButton::setDropdownCombo(bool on)
{
    if (on == dropdownCombo_)
        return;
    dropdownCombo_ = on;
    // Combo mode adds the arrow part plus a 2-pixel gap to the width. Leaving combo mode takes the
    // same amount away, but never below a width of 1.
    if (on)
        resize(width() + dropdownArrowWidth_ + 2, height());
    else
        resize(std::max(1, width() - dropdownArrowWidth_ - 2), height());
    Redraw();
}

QMenu* TPictureButton::dropdownMenu() const { return dropdownMenu_.data(); }

void TPictureButton::setDropdownMenu(QMenu* menu)
{
    if (menu == dropdownMenu_)
        return;
    dropdownMenu_ = menu;  // a guarded pointer: a freed menu reads as none
    updateHasDropdown();
}

// paintEvent fills the whole area in exactly these cases, so Qt need not erase the background
// first.
void TPictureButton::updateOpaqueFlag() { setAttribute(Qt::WA_OpaquePaintEvent, opaque_ || !flat_); }

void TPictureButton::setFlat(bool on)
{
    if (on != flat_) {
        flat_ = on;
        updateOpaqueFlag();
        Redraw();
    }
}

void TPictureButton::setOpaque(bool on)
{
    if (on != opaque_) {
        opaque_ = on;
        updateOpaqueFlag();
        update();
    }
}

void TPictureButton::setGlyph(const QImage& strip)
{
    glyph_->SetGlyph(strip);
    Redraw();
}

void TPictureButton::setGlyphMask(const QImage& mask)
{
    glyph_->SetGlyphMask(mask);
    Redraw();
}

void TPictureButton::setImageIndex(int i)
{
    if (i != glyph_->ImageIndex())
        glyph_->SetImageIndex(i);  // with an image list the pictures are dropped and redrawn
}

void TPictureButton::setImages(TCustomImageList* list)
{
    if (list == glyph_->Images())
        return;
    if (TCustomImageList* old = glyph_->Images())
        old->RemoveFreeNotification(this);
    glyph_->SetImages(list);  // listens to the list's changes, recounts the glyphs
    // If the list is destroyed while still set, its free notification clears it from the button
    // through setImages.
    if (list)
        list->FreeNotification(this, [this] { setImages(nullptr); });  // the list is going
}

void TPictureButton::setGroupIndex(int g)
{
    if (g != groupIndex_) {
        groupIndex_ = g;
        SyncGroup();
    }
}

void TPictureButton::setHighlightWhenDown(bool on)
{
    if (on != highlightWhenDown_) {
        highlightWhenDown_ = on;
        if (down_)
            Redraw();
    }
}

void TPictureButton::setButtonLayout(TButtonLayout l)
{
    if (l != layout_) {
        layout_ = l;
        Redraw();
    }
}

void TPictureButton::setMargin(int m)
{
    // -1 is the smallest margin allowed, and lower values are ignored.
    if (m < -1 || m == margin_)
        return;
    margin_ = m;
    Redraw();
}

void TPictureButton::setNoBorder(bool on)
{
    if (on != noBorder_) {
        noBorder_ = on;
        update();
    }
}

void TPictureButton::setNumGlyphs(int n)
{
    // The glyph count is clamped to 1..5, so 0 becomes 1 and 7 becomes 5.
    if (n <= 0)
        n = 1;
    else if (n > 5)
        n = 5;
    if (n != glyph_->NumGlyphs()) {
        glyph_->SetNumGlyphs(n);
        Redraw();
    }
}

void TPictureButton::setOldDisabledStyle(bool on)
{
    if (on != glyph_->OldDisabledStyle()) {
        glyph_->SetOldDisabledStyle(on);
        Redraw();
    }
}

void TPictureButton::setSpacing(int s)
{
    if (s != spacing_) {
        spacing_ = s;
        Redraw();
    }
}

void TPictureButton::setWordWrap(bool on)
{
    if (on != wordWrap_) {
        wordWrap_ = on;
        Redraw();
    }
}

void TPictureButton::setDown(bool value)
{
    // A button in no group (index 0) can never stay down.
    if (groupIndex_ == 0)
        value = false;
    // A down button cannot be set up directly unless allowAllUp is on. Otherwise it goes up only
    // when SyncGroup pushes another member of its group down.
    if (value == down_ || (down_ && !allowAllUp_))
        return;
    down_ = value;
    // A disabled button keeps its disabled look even while it is down.
    state_ = !isEnabled() ? StateDisabled : value ? StateExclusive : StateUp;
    Redraw();
    // Going down releases the other members of the group.
    if (value)
        SyncGroup();
}

void TPictureButton::SyncGroup()
{
    if (groupIndex_ == 0 || !parentWidget())
        return;
    for (QObject* o : parentWidget()->children()) {
        auto* b = qobject_cast<TPictureButton*>(o);
        if (!b || b == this || b->groupIndex_ != groupIndex_)
            continue;
        // Only sibling buttons under the same parent with the same group index are touched. When
        // this one is down, every other down member goes up.
        if (down_ && b->down_) {
            b->down_ = false;
            // A disabled button keeps its disabled look.
            b->state_ = b->isEnabled() ? StateUp : StateDisabled;
            b->Redraw();
        }
        // All members of the group end up with the same allowAllUp as this button.
        b->allowAllUp_ = allowAllUp_;
    }
}

void TPictureButton::Loaded() { glyph_->MakeStateImage(isEnabled() ? StateUp : StateDisabled); }

void TPictureButton::SysColorsChanged()
{
    // A stale pattern is dropped here, and ditherPattern rebuilds it with the new colours the next
    // time a button paints.
    if (dither && (dither->face != SystemColor(15) || dither->highlight != SystemColor(20)))
        dither.reset();
    // Every picture button in the application rebuilds its state image, not just this one.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* b = qobject_cast<TPictureButton*>(w)) {
            b->glyph_->ReleaseImages();
            b->glyph_->MakeStateImage(b->state_);
            b->Redraw();
        }
}

// ---------------------------------------------------------------- painting

void TPictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    // A flat button that is not opaque leaves the background unpainted.
    if (opaque_ || !flat_)
        p.fillRect(rect(), qcolor(color_));
    QRect r = rect();
    const bool isDown = state_ == StateDown || state_ == StateExclusive;
    const bool isCombo = dropdownCombo_ && hasDropdown_;
    // When the arrow part of a combo is pressed, only the arrow is drawn pushed and the face stays
    // raised.
    const bool drawPushed = isDown && !(isCombo && arrowPressed_);
    // A flat button shows its border only while it is down or lit by the mouse, and only when it
    // is enabled.
    const bool drawBorder = !noBorder_ && (!flat_ || isDown || (over_ && state_ != StateDisabled));
    const int aw = dropdownArrowWidth_;
    if (isCombo) {
        // The arrow part sits at the right edge. With a width of 40 and an arrow width of 9 it is
        // the rectangle from x 29, 9 pixels wide, and the face below is cut to 29 pixels.
        if (drawBorder)
            drawEdge(p, QRect(width() - 2 - aw, 0, aw, height()), flat_, isDown && arrowPressed_);
        r.setWidth(r.width() - (aw + 2));
    }
    if (drawBorder)
        drawEdge(p, r, flat_, drawPushed);
    if (!noBorder_) {
        // The content area shrinks by the border's width, which is 1 pixel on a flat button and 2
        // on a raised one.
        const int d = flat_ ? 1 : 2;
        r.adjust(d, d, -d, -d);
    }
    QPoint offset(0, 0);
    if (drawPushed) {
        // An exclusive down button gets the checkerboard fill, except when it is flat and under
        // the mouse.
        if (state_ == StateExclusive && highlightWhenDown_ && !(flat_ && over_)) {
            QBrush b(ditherPattern());
            p.setBrushOrigin(0, 0);
            p.fillRect(r, b);
        }
        // A pushed button's glyph and text move one pixel to the right and down.
        offset = QPoint(1, 1);
    }
    const QColor fc = qcolor(fontColor_);
    try {
        // Draw paints the inline arrow only when the button is not a combo. Text is drawn unless
        // the mode is glyph-only, and the glyph unless it is text-only.
        glyph_->Draw(p, r, state_, aw, dropdownArrow_ && !dropdownCombo_ && hasDropdown_, spacing_, margin_, layout_,
                     alignment_, wordWrap_, caption_, displayMode_ != dmGlyphOnly, displayMode_ != dmTextOnly,
                     offset, fc);
        if (isCombo)
            glyph_->DrawDropdownArrow(p, width() - aw - 2, state_, aw, height() / 2 - 1, fc);
    } catch (const std::exception&) {
        // a picture that cannot be built is not drawn
    }
}

// ---------------------------------------------------------------- messages

void TPictureButton::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            if (state_ != StateDisabled || over_) {
                // A button disabled under the mouse ends its mouse-over with its exit event.
                QPointer<TPictureButton> self(this);
                if (over_) {
                    // tracking_ is cleared first because LeaveHot does nothing while the button is
                    // tracking a press.
                    tracking_ = false;
                    LeaveHot(true);
                    // The exit handler may destroy the button.
                    if (!self)
                        return;
                }
                state_ = StateDisabled;
                over_ = false;
                tracking_ = false;
                StopHoverTimer();
                CancelMode();
            }
        } else if (state_ == StateDisabled) {
            // When enabled again, a down button in a group looks exclusive, and any other button
            // looks up.
            state_ = (down_ && groupIndex_ != 0) ? StateExclusive : StateUp;
        }
        Redraw();
    } else if (e->type() == QEvent::FontChange) {
        Redraw();
    }
    QWidget::changeEvent(e);
}

bool TPictureButton::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        // Reparenting or a first show can change window(), and that new window needs its own
        // router.
        ensureKeyRouter();
        break;
    case QEvent::WindowBlocked:
        // When a modal window blocks this one, any press in progress ends without a click.
        CancelMode();
        break;
    case QEvent::Hide:
        if (tracking_)
            CancelMode();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

bool TPictureButton::dialogKey(int qtKey, Qt::KeyboardModifiers mods)
{
    const bool enter = qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter;
    if (!((enter && default_) || (qtKey == Qt::Key_Escape && cancel_)))
        return false;
    // The Default and Cancel buttons react only to the bare key, never with Shift, Control or Alt
    // held.
    if (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return false;
    if (!parentWidget() || !isEnabled() || !isVisible())
        return false;
    Click();
    return true;
}

bool TPictureButton::dialogChar(const QString& text, Qt::KeyboardModifiers mods)
{
    // A match is case-insensitive and Alt is allowed, so both Q and Alt+Q trigger "&Quit". Control
    // never does.
    if (text.size() != 1 || (mods & Qt::ControlModifier))
        return false;
    const QChar a = accelerator(caption_);
    if (a.isNull() || a.toUpper() != text[0].toUpper())
        return false;
    if (!parentWidget() || !isEnabled() || !isVisible() || displayMode_ == dmGlyphOnly)
        return false;
    Click();
    return true;
}

bool TPictureButton::DialogKey(QWidget* window, int qtKey, Qt::KeyboardModifiers mods)
{
    if (!window)
        return false;
    // The first matching button in findChildren order takes the key, and no other button sees it.
    for (TPictureButton* b : window->findChildren<TPictureButton*>())
        if (b->dialogKey(qtKey, mods))
            return true;
    return false;
}

bool TPictureButton::DialogChar(QWidget* window, const QString& text, Qt::KeyboardModifiers mods)
{
    if (!window)
        return false;
    for (TPictureButton* b : window->findChildren<TPictureButton*>())
        if (b->dialogChar(text, mods))
            return true;
    return false;
}

// ---------------------------------------------------------------- hover

void TPictureButton::fire(const TNotifyEvent& ev)
{
    if (ev) {
        const TNotifyEvent copy = ev;  // the handler may free this button
        copy(this);
    }
}

void TPictureButton::EnterHot()
{
    // Only the hot button looks lit: a button lit without the hover timer watching it would keep
    // its look (and never send its exit) once the mouse left it.
    if (!isEnabled() || over_ || hot != this)
        return;
    // The hover look is set before the repaint and before the enter handler runs.
    over_ = true;
    if (state_ == StateUp)
        state_ = StateMouseIn;
    // Only a flat button or one using five glyphs changes its look on hover.
    if (flat_ || numGlyphs() == 5)
        Redraw();
    fire(OnMouseEnter);
}

void TPictureButton::LeaveHot(bool evenWhenDisabled)
{
    // While a left press is tracked, the button keeps its look. The release and CancelMode clear
    // tracking_ before they call this.
    if ((!isEnabled() && !evenWhenDisabled) || !over_ || tracking_)
        return;
    over_ = false;
    StopHoverTimer();
    const TButtonState old = state_;
    // A StateDown left during Click is kept, so that Click's cleanup can reset it.
    if (state_ == StateMouseIn || (state_ == StateDown && !clicking_))
        state_ = (down_ && groupIndex_ != 0) ? StateExclusive : StateUp;
    // Besides the hover look, the button repaints when its state really changed, for example from
    // a pressed look back to up.
    if (flat_ || numGlyphs() == 5 || (state_ != old && old != StateMouseIn))
        Redraw();
    fire(OnMouseExit);
}

void TPictureButton::StopHoverTimer()
{
    // Only the hot button owns the timer, so a call from any other button changes nothing.
    if (hot == this) {
        if (hoverTimer)
            hoverTimer->setEnabled(false);
        hot = nullptr;
    }
}

void TPictureButton::BecomeHot()
{
    hot = this;
    if (hoverTimer)
        hoverTimer->setEnabled(true);
}

void TPictureButton::HoverTick()
{
    // On each tick the hot button is lit off once the cursor is no longer over it.
    if (PicBtnCmn::ControlAtCursor() != this)
        LeaveHot();
}

void TPictureButton::RecheckHot()
{
    if (!isEnabled())
        return;
    const bool inside = PicBtnCmn::ControlAtCursor() == this;
    QPointer<TPictureButton> self(this);
    // After a click, a button still under the cursor takes the hot role back, but only when the
    // application is active or the button shows its border while inactive.
    if (inside && hot != this && (showBorderWhenInactive_ || PicBtnCmn::AppHasActiveWindow())) {
        // Become the hot button again, so that the hover timer or the next move ends the look.
        if (hot)
            hot->LeaveHot();
        if (!self)
            return;
        // over_ is cleared so that EnterHot is not blocked by a stale lit flag.
        over_ = false;
        BecomeHot();
    }
    // over_ is set to the opposite of the result, so the call below always goes through. Inside
    // means over_ false and EnterHot runs; outside means over_ true and LeaveHot runs.
    over_ = !inside;
    if (inside)
        EnterHot();
    else
        LeaveHot();
}

void TPictureButton::HookNotify(int code, QObject*, long long wParam, long long)
{
    // All buttons share this callback, and it acts only on the hot button.
    if (!hot)
        return;
    if (code == PicBtnCmn::hcActivateApp) {
        // On deactivation the look ends, unless the button is meant to show its border while
        // inactive.
        if (wParam == 0 && !hot->showBorderWhenInactive_)
            hot->LeaveHot();
    } else if (code == PicBtnCmn::hcMouseMove) {
        // A mouse move anywhere in the program ends the look once the cursor is off the hot
        // button.
        if (PicBtnCmn::ControlAtCursor() != hot)
            hot->LeaveHot();
    }
}

// ---------------------------------------------------------------- mouse

bool TPictureButton::onFace(QPoint p) const
{
    int w = width();
    // In combo mode the arrow part is not face. With a width of 40 and an arrow width of 9, only x
    // from 0 to 28 counts.
    if (dropdownCombo_ && hasDropdown_)
        w -= dropdownArrowWidth_ + 2;
    return p.x() >= 0 && p.x() < w && p.y() >= 0 && p.y() < height();
}

void TPictureButton::mousePressEvent(QMouseEvent* e)
{
    if (!isEnabled()) {
        QWidget::mousePressEvent(e);
        return;
    }
    QPointer<TPictureButton> self(this);
    const QPoint pos = e->position().toPoint();
    // A press marks the button under the mouse; it becomes the hot button as on a move.
    if (hot != this && (showBorderWhenInactive_ || PicBtnCmn::AppHasActiveWindow())) {
        // The previous hot button ends its look first, and its exit handler may destroy this
        // button.
        if (hot)
            hot->LeaveHot();
        if (!self)
            return;
        BecomeHot();
    }
    // Other mouse buttons give only the lit look and OnMouseDown. They never press the button.
    if (e->button() != Qt::LeftButton) {
        EnterHot();
        if (self && OnMouseDown) {
            const TMouseEvent h = OnMouseDown;
            h(this, e->button(), e->modifiers(), pos.x(), pos.y());
        }
        return;
    }
    EnterHot();
    if (!self)
        return;
    // Without combo mode the whole button is the arrow. In combo mode only a press with x >= width
    // - arrow width - 2 counts, so x >= 29 for a width of 40 and an arrow width of 9.
    arrowPressed_ = hasDropdown_ && (!dropdownCombo_ || pos.x() >= width() - dropdownArrowWidth_ - 2);
    // An up button shows pressed. A down one keeps its state and is only repainted when allowAllUp
    // lets the press release it.
    if (!down_) {
        state_ = StateDown;
        Redraw();
    } else if (allowAllUp_) {
        Redraw();
    }
    // A press on the arrow is not tracked, because its click happens right here on the press.
    if (!arrowPressed_)
        tracking_ = true;
    if (OnMouseDown) {
        const TMouseEvent h = OnMouseDown;
        h(this, e->button(), e->modifiers(), pos.x(), pos.y());
        if (!self)
            return;
    }
    // arrowPressed_ is cleared on every exit from here, so it is never left set after this press.
    struct ResetArrow {
        QPointer<TPictureButton> b;
        ~ResetArrow()
        {
            if (b)
                b->arrowPressed_ = false;
        }
    } reset{self};
    // The arrow clicks at once to open its menu. A repeating button clicks at once and then starts
    // its timer with the first delay.
    if (arrowPressed_) {
        Click();
    } else if (repeating_) {
        Click();
        if (!self)
            return;
        // The repeat timer is created on the first repeating press. Releasing the button or
        // cancelling the press deletes it.
        if (!repeatTimer_) {
            repeatTimer_ = new platform::TTimer(this, repeatDelay_, false);
            repeatTimer_->OnTimer = [this] { RepeatTick(); };
        }
        repeatTimer_->setEnabled(false);
        repeatTimer_->setInterval(repeatDelay_);
        repeatTimer_->setEnabled(true);
    }
}

void TPictureButton::RepeatTick()
{
    // Every tick after the first uses the shorter repeat interval.
    repeatTimer_->setInterval(repeatInterval_);
    const bool held = QGuiApplication::mouseButtons() & Qt::LeftButton;
    // Repeats go on only while the left button is held and the cursor is on the face. Otherwise
    // the timer stops, and a move back onto the face switches it on again.
    if (repeating_ && tracking_ && held && onFace(mapFromGlobal(PicBtnCmn::CursorPos())))
        Click();
    else if (repeatTimer_)
        repeatTimer_->setEnabled(false);
}

void TPictureButton::mouseMoveEvent(QMouseEvent* e)
{
    QPointer<TPictureButton> self(this);
    const QPoint pos = e->position().toPoint();
    if (OnMouseMove) {
        const TMouseMoveEvent h = OnMouseMove;
        h(this, e->modifiers(), pos.x(), pos.y());
        if (!self)
            return;
    }
    // When the cursor moves onto this button while another button is hot, the old one ends its
    // look before this one takes over.
    if (hot != this && PicBtnCmn::ControlAt(e->globalPosition().toPoint()) == this) {
        if (hot)
            hot->LeaveHot();
        if (!self)
            return;
        if (showBorderWhenInactive_ || PicBtnCmn::AppHasActiveWindow()) {
            BecomeHot();
            EnterHot();
            if (!self)
                return;
        }
    }
    if (tracking_) {
        const bool face = onFace(pos);
        // Back on the face, the repeat timer, stopped while the cursor was off, runs again.
        if (face && repeatTimer_)
            repeatTimer_->setEnabled(true);
        // While tracking, a down group button stays exclusive. Any other button shows pressed on
        // the face and up off it.
        const TButtonState ns = down_ ? StateExclusive : face ? StateDown : StateUp;
        if (ns != state_) {
            state_ = ns;
            Redraw();
        }
    }
}

void TPictureButton::mouseReleaseEvent(QMouseEvent* e)
{
    QPointer<TPictureButton> self(this);
    const QPoint pos = e->position().toPoint();
    // Any release ends repeating.
    delete repeatTimer_;
    repeatTimer_ = nullptr;
    // A right release ends the lit look at once.
    if (e->button() == Qt::RightButton && isEnabled()) {
        tracking_ = false;
        LeaveHot();
        if (!self)
            return;
    }
    if (OnMouseUp) {
        const TMouseEvent h = OnMouseUp;
        h(this, e->button(), e->modifiers(), pos.x(), pos.y());
        if (!self)
            return;
    }
    if (e->button() == Qt::LeftButton && tracking_) {
        tracking_ = false;
        // A repeating button already clicked on the press and on each tick, so its release only
        // ends the look.
        if (onFace(pos) && !repeating_)
            Click();
        else
            LeaveHot();
    }
}

void TPictureButton::mouseDoubleClickEvent(QMouseEvent* e)
{
    QPointer<TPictureButton> self(this);
    mousePressEvent(e);  // the second press of a double click
    // OnDblClick fires only if the button is down after the second press.
    if (self && down_)
        fire(OnDblClick);
}

void TPictureButton::CancelMode()
{
    delete repeatTimer_;
    repeatTimer_ = nullptr;
    if (tracking_) {
        tracking_ = false;
        LeaveHot();
    }
}

// ---------------------------------------------------------------- click

void TPictureButton::Click()
{
    // A repeating click only runs the handler or action, with no group, state or dropdown
    // handling.
    if (repeating_ && !arrowPressed_) {
        fireClick();
        return;
    }
    QPointer<TPictureButton> self(this);
    clicking_ = true;
    // The cleanup runs on every return path below.
    struct Finally {
        TPictureButton* b;
        QPointer<TPictureButton>& self;
        ~Finally()
        {
            // A handler may have freed the button (and its form): touch nothing then.
            if (!self)
                return;
            b->clicking_ = false;
            // A pressed look goes back to up, while an exclusive down state stays.
            if (b->state_ == StateDown)
                b->state_ = StateUp;
            b->Redraw();
            // A button still under the cursor gets its lit look back.
            b->RecheckHot();
        }
    } finally{this, self};

    // A group button toggles its down state, unless the click came from the arrow.
    if (groupIndex_ != 0 && !arrowPressed_)
        setDown(!down_);
    if (state_ == StateUp || state_ == StateMouseIn) {
        state_ = StateDown;
        Redraw();
    }
    // The lit look ends before any handler runs, and the exit handler may destroy the button.
    LeaveHot();
    if (!self)
        return;
    // Without combo mode a dropdown button fires its click and then opens its menu. In combo mode
    // only the arrow opens the menu, and the face click takes the branch below.
    if (hasDropdown_ && (!dropdownCombo_ || arrowPressed_)) {
        if (!dropdownCombo_) {
            fireClick();
            if (!self)
                return;
        }
        // OnDropdown may stop the menu and choose whether the click that closes the menu is
        // dropped.
        bool showMenu = dropdownMenu_ != nullptr;
        bool removeClicks = true;
        if (OnDropdown) {
            const TButtonDropdownEvent h = OnDropdown;
            h(this, showMenu, removeClicks);
            if (!self)
                return;
        }
        if (dropdownMenu_ && showMenu) {
            QPointer<QMenu> menu = dropdownMenu_.data();
            // The click that closes the menu over this button must not open it again.
            setAttribute(Qt::WA_NoMouseReplay, removeClicks);
            // The menu opens below the button's left edge, and exec returns only after it closes.
            menu->exec(mapToGlobal(QPoint(0, height())));
            if (!self)
                return;
            // Mouse replay is allowed again once the menu has closed.
            setAttribute(Qt::WA_NoMouseReplay, false);
        }
    } else {
        // The form's modal result is set before the click handler runs.
        if (auto* form = qobject_cast<platform::TForm*>(window()))
            form->setModalResult(modalResult_);
        fireClick();
    }
}

// ---------------------------------------------------------------- action

void TPictureButton::fireClick()
{
    // The action runs only when no OnClick handler is set.
    if (!OnClick && actionLink_ && actionLink_->action())
        actionLink_->Execute();  // the handler may free this button
    else
        fire(OnClick);
}

platform::TCustomAction* TPictureButton::action() const
{
    return actionLink_ ? actionLink_->action() : nullptr;
}

void TPictureButton::setAction(platform::TCustomAction* action, bool fromFormTable)
{
    // A null action drops the link entirely.
    if (!action) {
        actionLink_.reset();
        return;
    }
    if (!actionLink_)
        actionLink_ = std::make_unique<TPictureButtonActionLink>(this);
    actionLink_->setAction(action);
    ActionChange(action, fromFormTable);
}

void TPictureButton::ActionChange(platform::TCustomAction* sender, bool checkDefaults)
{
    if (!sender)
        return;
    using Link = platform::TControlActionLink;
    // When checkDefaults is set, only properties still at their defaults are taken. For the
    // caption, the default is empty or the button's object name.
    if (!checkDefaults || caption_.isEmpty() || caption_ == objectName())
        setCaption(sender->caption());
    if (!checkDefaults || Link::ownEnabled(this))
        setEnabled(sender->enabled());
    if (!checkDefaults || toolTip().isEmpty())
        setToolTip(sender->hint());
    if (!checkDefaults || Link::ownVisible(this))
        setVisible(sender->visible());
    // With checkDefaults set, an existing OnClick is kept. Otherwise it is cleared so that the
    // click runs the action.
    if (!checkDefaults || !OnClick)
        OnClick = nullptr;  // the click runs the action
    if (!checkDefaults || !down_)
        setDown(sender->checked());
    if (!checkDefaults || helpContext_ == 0)
        setHelpContext(sender->helpContext());
    if (!checkDefaults || imageIndex() == -1)
        setImageIndex(sender->imageIndex());
}

void TPictureButton::AssignTo(platform::TCustomAction* dest) const
{
    if (!dest)
        return;
    dest->setEnabled(platform::TControlActionLink::ownEnabled(this));
    dest->setHint(toolTip());
    dest->setCaption(caption_);
    dest->setVisible(platform::TControlActionLink::ownVisible(this));
    dest->setHelpContext(helpContext_);
    dest->OnExecute = nullptr;
    if (OnClick) {
        QPointer<TPictureButton> self(const_cast<TPictureButton*>(this));
        // The copied handler gets the button through a guarded pointer, which is null if the
        // button has been destroyed.
        dest->OnExecute = [handler = OnClick, self](platform::TCustomAction*) { handler(self.data()); };
    }
    dest->setChecked(down_);
}

TPictureButtonActionLink::TPictureButtonActionLink(TPictureButton* client)
    : platform::TControlActionLink(client), client_(client)
{
}

bool TPictureButtonActionLink::IsCaptionLinked() const
{
    // The link holds only while the values agree, so a caption changed on the button stops
    // following the action.
    return TControlActionLink::IsCaptionLinked() && client_->caption() == action()->caption();
}

bool TPictureButtonActionLink::IsCheckedLinked() const
{
    return TControlActionLink::IsCheckedLinked() && action()->checked() == client_->down();
}

bool TPictureButtonActionLink::IsHelpContextLinked() const
{
    return TControlActionLink::IsHelpContextLinked() && action()->helpContext() == client_->helpContext();
}

bool TPictureButtonActionLink::IsImageIndexLinked() const
{
    return TControlActionLink::IsImageIndexLinked() && client_->imageIndex() == action()->imageIndex();
}

bool TPictureButtonActionLink::IsOnExecuteLinked() const
{
    // An OnClick set on the button takes the click from the action.
    return TControlActionLink::IsOnExecuteLinked() && !client_->OnClick;
}

void TPictureButtonActionLink::SetCaption(const QString& value)
{
    if (IsCaptionLinked())
        client_->setCaption(value);
}

void TPictureButtonActionLink::SetChecked(bool value)
{
    if (IsCheckedLinked())
        client_->setDown(value);
}

void TPictureButtonActionLink::SetHelpContext(int value)
{
    if (IsHelpContextLinked())
        client_->setHelpContext(value);
}

void TPictureButtonActionLink::SetImageIndex(int value)
{
    if (IsImageIndexLinked())
        client_->setImageIndex(value);
}

}  // namespace PicBtn
