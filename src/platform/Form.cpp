// Form base: a frameless top-level window built in code from its component table.
#include "platform/Form.h"

#include "platform/Cursors.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "platform/WindowRole.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <atomic>

namespace platform {

namespace {

const char* const kWindowedProperty = "windowedControl";
const char* const kOrderProperty = "declarationOrder";
// Gives increasing numbers across all forms, so declaration order is comparable between any two
// controls.
std::atomic<qint64> declarationCounter{0};
// An invalid or empty size means no override is in force.
QSize screenOverride;

}  // namespace

int virtualKeyFromQt(int k)
{
    // Letters and digits share their codes in Qt and in virtual keys. F1 to F24 run in sequence in
    // both, so F5 maps to VK_F1 + 4. Any unlisted key gives 0, which handleKey treats as no
    // virtual key.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
        return k;  // the same codes
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return VK_F1 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: return 0;
    }
}

QSize screenSize()
{
    // The override comes first, then the primary screen. 640x480 is used when there is no screen
    // at all.
    if (screenOverride.isValid() && !screenOverride.isEmpty())
        return screenOverride;
    if (QScreen* s = QGuiApplication::primaryScreen())
        return s->geometry().size();
    return QSize(640, 480);
}

void overrideScreenSize(const QSize& size) { screenOverride = size; }

// ---- TForm ----

TForm::TForm(QWidget* parent, int width, int height) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    resize(width, height);
    // Called by every form, but watchPointer installs its filter only once.
    watchPointer();
    setFocusPolicy(Qt::StrongFocus);
    // With delete-on-close off, closing only hides the form, and its owner keeps it alive.
    setAttribute(Qt::WA_DeleteOnClose, false);
    keepOnScreen(this);
}

TForm::~TForm()
{
    // The application-wide filter is removed so qApp no longer routes keys to this form.
    if (filtering_)
        qApp->removeEventFilter(this);
    if (loop_)
        loop_->exit();
}

void TForm::setColor(const QColor& c)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, c);
    setPalette(p);
    // Without automatic fill, the Window colour set in the palette would not be painted behind the
    // form.
    setAutoFillBackground(true);
}

void TForm::Show()
{
    if (!centred_) {
        const QSize s = screenSize();
        // Centred only at the first Show, so a form moved later keeps its place. max(0, ...) keeps
        // the top-left corner on screen. An 800x600 form on a 1024x768 screen goes to (112,84); on
        // 640x480 it goes to (0,0).
        move(std::max(0, (s.width() - width()) / 2), std::max(0, (s.height() - height()) / 2));
        centred_ = true;
    }
    show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))  // which cannot restack
        raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

int TForm::ShowModal()
{
    // A second call while the form is modal returns at once with mrNone.
    if (modal_)
        return mrNone;  // already showing modally
    modal_ = true;
    modalResult_ = mrNone;
    closing_ = false;
    QPointer<QWidget> before = QApplication::activeWindow();
    QEventLoop loop;
    loop_ = &loop;
    const bool wasVisible = isVisible();
    // The form is hidden first so the application modality set next takes effect when it is shown
    // again.
    if (wasVisible)
        hide();
    setWindowModality(Qt::ApplicationModal);
    Show();
    // The loop ends with a result from setModalResult, or with none when the application quits. A
    // result still needs FormCloseQuery's consent. On a refusal the result is cleared and the loop
    // runs again.
    for (;;) {
        if (modalResult_ == mrNone) {
            loop.exec(QEventLoop::DialogExec);
            if (modalResult_ == mrNone) {
                // Left without a result: the application is quitting.
                modalResult_ = mrCancel;
                break;
            }
        }
        // The form may refuse to close; it then goes on.
        if (runCloseQuery()) {
            FormClose();
            break;
        }
        modalResult_ = mrNone;
    }
    loop_ = nullptr;
    modal_ = false;
    hide();
    setWindowModality(Qt::NonModal);
    activateAfterModal(before);
    return modalResult_;
}

void TForm::setModalResult(int r)
{
    modalResult_ = r;
    // Outside a modal run, or with mrNone, the result is only stored.
    if (modal_ && r != mrNone && loop_)
        loop_->exit();
}

bool TForm::runCloseQuery()
{
    bool canClose = true;
    FormCloseQuery(canClose);
    return canClose;
}

void TForm::Close()
{
    // While modal, closing goes through the result so the modal loop asks FormCloseQuery itself.
    if (modal_) {
        setModalResult(mrCancel);  // the modal loop asks FormCloseQuery and closes
        return;
    }
    // closing_ keeps a handler that calls Close() again during FormCloseQuery or FormClose from
    // running them twice.
    if (closing_)
        return;
    closing_ = true;
    if (runCloseQuery()) {
        FormClose();
        hide();
        // Closing the main form quits the application's event loop.
        if (this == mainForm())
            QCoreApplication::quit();
    }
    closing_ = false;
}

namespace {
QPointer<TForm> mainForm_;
}

void TForm::setMainForm(TForm* form) { mainForm_ = form; }
TForm* TForm::mainForm() { return mainForm_.data(); }

void TForm::closeEvent(QCloseEvent* e)
{
    // Closing from outside (the window system) follows the same rules as Close().
    e->ignore();
    // The event is ignored so Qt does not close the window by itself; Close() decides.
    Close();
}

void TForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The filter is installed while the form is shown and removed on Hide. filtering_ keeps it
    // from being installed twice.
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    FormShow();
}

bool TForm::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        FormActivate();
        break;
    case QEvent::Hide:
        if (filtering_) {
            qApp->removeEventFilter(this);
            filtering_ = false;
        }
        break;
    case QEvent::ShortcutOverride:
        // Escape and Enter are the form's keys, not a shortcut's.
        if (auto* k = static_cast<QKeyEvent*>(e);
            k->key() == Qt::Key_Escape || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Accepting ShortcutOverride makes Qt deliver these keys as ordinary key presses
            // rather than to shortcuts.
            e->accept();
            return true;
        }
        break;
    default: break;
    }
    return QWidget::event(e);
}

// The form sees every key of its controls first (KeyPreview); a handler that sets the key
// to 0 keeps it from the control.
bool TForm::handleKey(QWidget* receiver, QKeyEvent* e)
{
    // A key a control leaves unhandled travels on to its parents: give it to the handlers once.
    if (e == lastKey_ && int(e->type()) == lastKeyType_ && e->key() == lastKeyCode_ && e->timestamp() == lastKeyTime_
        && lastKeyReceiver_ && receiver != lastKeyReceiver_ && receiver->isAncestorOf(lastKeyReceiver_))
        return false;
    // The key's identity is remembered so the same event, arriving again at a parent of this
    // receiver, is recognised and skipped.
    lastKey_ = e;
    lastKeyType_ = int(e->type());
    lastKeyCode_ = e->key();
    lastKeyTime_ = e->timestamp();
    lastKeyReceiver_ = receiver;

    int key = virtualKeyFromQt(e->key());
    // On release the result is true only when FormKeyUp set a known key to 0, which keeps the
    // release from the control.
    if (e->type() == QEvent::KeyRelease) {
        if (key)
            FormKeyUp(key, e->modifiers());
        return key == 0 && virtualKeyFromQt(e->key()) != 0;
    }
    if (key) {
        // FormKeyDown may set key to 0. That consumes the press, and FormKeyPress is then not
        // called.
        FormKeyDown(key, e->modifiers());
        if (key == 0)
            return true;
    }
    QChar ch;
    // Keys with no text get their control characters (Escape 27, Enter 13, Backspace 8) so
    // FormKeyPress still sees them. A handler that clears ch consumes the key.
    if (!e->text().isEmpty())
        ch = e->text().at(0);
    else if (e->key() == Qt::Key_Escape)
        ch = QChar(27);
    else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        ch = QChar(13);
    else if (e->key() == Qt::Key_Backspace)
        ch = QChar(8);
    if (!ch.isNull()) {
        FormKeyPress(ch);
        if (ch.isNull())
            return true;
    }
    return false;
}

bool TForm::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
        return false;
    auto* w = qobject_cast<QWidget*>(o);
    // Only keys aimed at this form or one of its controls are handled. A disabled form lets keys
    // pass untouched.
    if (!w || (w != this && !isAncestorOf(w)))
        return false;
    if (!isEnabled())
        return false;
    return handleKey(w, static_cast<QKeyEvent*>(e));
}

void TForm::keyPressEvent(QKeyEvent* e)
{
    // Handled in the filter; nothing here may close the form.
    e->accept();
}

void TForm::keyReleaseEvent(QKeyEvent* e) { e->accept(); }

void TForm::setWindowed(QWidget* w, bool on)
{
    if (w)
        w->setProperty(kWindowedProperty, on);
}

bool TForm::isWindowed(const QWidget* w) { return w && w->property(kWindowedProperty).toBool(); }

void TForm::stackControls(QWidget* parent)
{
    if (!parent)
        return;
    QList<QWidget*> kids;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow())
            continue;
        // The first restack records the declaration (creation) order; later ones keep it.
        if (!w->property(kOrderProperty).isValid())
            w->setProperty(kOrderProperty, ++declarationCounter);
        kids << w;
    }
    // Plain controls sort before windowed ones; within each group, declaration order decides.
    // Raising in that order puts the last one on top. Children A (order 3, windowed), B (order 1)
    // and C (order 2) are raised as B, C, A, so A ends topmost.
    std::stable_sort(kids.begin(), kids.end(), [](QWidget* a, QWidget* b) {
        const bool wa = isWindowed(a), wb = isWindowed(b);
        if (wa != wb)
            return !wa;
        return a->property(kOrderProperty).toLongLong() < b->property(kOrderProperty).toLongLong();
    });
    for (QWidget* w : kids) {
        w->raise();
        stackControls(w);
    }
}

void TForm::addCorners(const QImage& lh, const QImage& ph, const QImage& ld, const QImage& pd, int hideMask)
{
    // Corners hide only on screens narrower than 641 pixels. Bits 0 to 3 of hideMask stand for
    // roh_LH, roh_PH, roh_LD and roh_PD, so a mask of 5 hides roh_LH and roh_LD. Positions use the
    // form's current size.
    const bool narrow = screenSize().width() < 641;
    struct Corner {
        const QImage* img;
        const char* name;
        int bit;
    };
    const Corner corners[] = {{&lh, "roh_LH", 0}, {&ph, "roh_PH", 1}, {&ld, "roh_LD", 2}, {&pd, "roh_PD", 3}};
    for (const Corner& c : corners) {
        auto* img = new TImage(this);
        img->setObjectName(QLatin1String(c.name));
        img->setAutoSize(true);
        // Every corner is transparent by its bottom-left pixel; the bottom-left corner,
        // whose own bottom-left pixel is drawn, is given navy.
        if (c.bit == 2)
            img->setTransparentColor(QColor(0, 0, 128));
        else
            img->setTransparent(true);
        img->setPicture(*c.img);
        const int w = c.img->width(), h = c.img->height();
        const int x = (c.bit == 1 || c.bit == 3) ? width() - w : 0;
        const int y = (c.bit >= 2) ? height() - h : 0;
        img->move(x, y);
        if (narrow && (hideMask & (1 << c.bit)))
            img->hide();
    }
}

void activateAfterModal(QWidget* before)
{
    // The target is, in order: the active modal widget, the window active before the modal one if
    // still visible, then the visible main form.
    QPointer<QWidget> target = QApplication::activeModalWidget();
    if (!target && before && before->isVisible())
        target = before;
    if (!target && TForm::mainForm() && TForm::mainForm()->isVisible())
        target = TForm::mainForm();
    if (!target || target->isActiveWindow())
        return;
    target->activateWindow();
    // Waits briefly until the target is active or destroyed, so the caller continues with focus
    // already returned.
    waitUntil([&target] { return !target || target->isActiveWindow(); }, 250, 10, false);
}

// ---- TControlMouse ----

bool TControlMouse::press(const QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return false;
    // A double click counts only with csDoubleClicks. A press that counts as a double click does
    // not arm a click.
    const bool dbl = e->type() == QEvent::MouseButtonDblClick && (style_ & csDoubleClicks);
    captured_ = style_ & csCaptureMouse;
    clicked_ = !dbl && (style_ & csClickEvents);
    cancelled_ = false;
    return dbl;
}

bool TControlMouse::click(const QMouseEvent* e, const QRect& rect)
{
    if (e->button() != Qt::LeftButton)
        return false;
    // A click needs an armed press and a release inside rect. Pressing, dragging out and releasing
    // gives no click.
    const bool click = clicked_ && rect.contains(e->position().toPoint());
    clicked_ = captured_ = false;
    return click;
}

bool TControlMouse::cancel()
{
    const bool was = clicked_ || captured_;
    // cancelled_ is set only when a press or capture was in progress. swallow() then drops the
    // next left release.
    cancelled_ = was;
    clicked_ = captured_ = false;
    return was;
}

bool TControlMouse::swallow(const QMouseEvent* e)
{
    if (!cancelled_ || e->button() != Qt::LeftButton)
        return false;
    cancelled_ = false;
    return true;
}

void TControlMouse::capture()
{
    captured_ = true;
    clicked_ = cancelled_ = false;
}

// ---- TImage ----

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    // Tracking makes OnMouseMove fire for moves with no button held.
    setMouseTracking(true);
}

void TImage::setPicture(const QImage& img)
{
    picture_ = img;
    // The widget takes the picture's size only when auto size is on and the picture is not null.
    if (autoSize_ && !picture_.isNull())
        resize(picture_.size());
    rebuild();
}

void TImage::setStretch(bool on)
{
    stretch_ = on;
    update();
}

void TImage::setCenter(bool on)
{
    center_ = on;
    update();
}

void TImage::setTransparent(bool on)
{
    transparent_ = on;
    rebuild();
}

void TImage::setTransparentColor(const QColor& c)
{
    keyColor_ = c;
    transparent_ = true;
    rebuild();
}

void TImage::setAutoSize(bool on)
{
    autoSize_ = on;
    if (on && !picture_.isNull())
        resize(picture_.size());
}

void TImage::rebuild()
{
    keyed_ = QImage();
    if (transparent_ && !picture_.isNull()) {
        // The key colour is the chosen one, or else the picture's bottom-left pixel. Pixels
        // matching it in RGB (alpha ignored) become fully transparent. keyed_ stays null when
        // transparency is off, so painting uses picture_.
        const QRgb key = keyColor_.isValid() ? keyColor_.rgb() : picture_.pixel(0, picture_.height() - 1);
        keyed_ = picture_.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < keyed_.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(keyed_.scanLine(y));
            for (int x = 0; x < keyed_.width(); ++x)
                if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                    line[x] = 0;
        }
    }
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    const QImage& img = keyed_.isNull() ? picture_ : keyed_;
    if (img.isNull())
        return;
    QPainter p(this);
    // Stretch takes precedence over centring.
    if (stretch_) {
        p.drawImage(rect(), img);
    } else if (center_) {
        p.drawImage(QPoint((width() - img.width()) / 2, (height() - img.height()) / 2), img);
    } else {
        p.drawImage(QPoint(0, 0), img);
    }
}

void TImage::mousePressEvent(QMouseEvent* e)
{
    mouse_.press(e);
    if (OnMouseDown)
        OnMouseDown(e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
}

void TImage::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (mouse_.press(e) && OnDblClick) {
        // The handler may delete this image. The guard stops OnMouseDown from running on a
        // destroyed object.
        QPointer<TImage> self(this);
        OnDblClick();
        if (!self)
            return;
    }
    if (OnMouseDown)
        OnMouseDown(e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
}

void TImage::setMouseCapture(bool on)
{
    if (!on) {
        mouse_.release();
        releaseGrab();
        return;
    }
    mouse_.capture();
    // The mouse is grabbed only when the image is visible and no modal widget is active. The
    // capture state is kept either way.
    if (isVisible() && !QApplication::activeModalWidget())
        grabMouse();
}

void TImage::releaseGrab()
{
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
}

void TImage::hideEvent(QHideEvent* e)
{
    // A hidden image gives up its grab and capture, so it no longer receives mouse events.
    if (QWidget::mouseGrabber() == this) {
        mouse_.release();
        releaseGrab();
    }
    QWidget::hideEvent(e);
}

void TImage::mouseReleaseEvent(QMouseEvent* e)
{
    // The release that follows a cancelled press is dropped entirely: no OnMouseUp and no click.
    if (mouse_.swallow(e))
        return;
    const bool click = mouse_.click(e, rect());
    // The grab stays while capture is still on, so later moves keep coming to this image.
    if (!mouse_.captured())
        releaseGrab();
    if (OnMouseUp) {
        QPointer<TImage> self(this);
        OnMouseUp(e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
        if (!self)
            return;
    }
    if (click && OnClick)
        OnClick();
}

void TImage::mouseMoveEvent(QMouseEvent* e)
{
    if (OnMouseMove)
        OnMouseMove(e->modifiers(), int(e->position().x()), int(e->position().y()));
}

bool TImage::event(QEvent* e)
{
    if (e->type() == QEvent::WindowBlocked) {
        releaseGrab();
        // WindowBlocked arrives when a modal window opens over this one. OnCancelMode fires only
        // if a press or capture was in progress.
        if (mouse_.cancel() && OnCancelMode)
            OnCancelMode();
    }
    return QWidget::event(e);
}

// ---- TLabel ----

TLabel::TLabel(QWidget* parent, const QString& caption) : QLabel(caption, parent) {}

void TLabel::setAutoSize(bool on)
{
    autoSize_ = on;
    // Sizing is redone on every caption change while auto size is on.
    if (on)
        adjustSize();
}

void TLabel::setCaption(const QString& caption)
{
    setText(caption);
    if (autoSize_)
        adjustSize();
}

void TLabel::mousePressEvent(QMouseEvent* e)
{
    mouse_.press(e);
    QLabel::mousePressEvent(e);
}

void TLabel::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The base class does not see double clicks, and OnDblClick fires only with csDoubleClicks.
    if (mouse_.press(e) && OnDblClick)
        OnDblClick();
}

void TLabel::mouseReleaseEvent(QMouseEvent* e)
{
    if (mouse_.swallow(e))
        return;
    const bool click = mouse_.click(e, rect());
    QLabel::mouseReleaseEvent(e);
    if (click && OnClick)
        OnClick();
}

bool TLabel::event(QEvent* e)
{
    // A modal window opening over the label drops any armed click.
    if (e->type() == QEvent::WindowBlocked)
        mouse_.cancel();
    return QLabel::event(e);
}

}  // namespace platform
