// Form base: a frameless top-level window built in code from its component table.
#pragma once
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>

class QEventLoop;
class QMouseEvent;

namespace platform {

// Windows virtual-key numbers the forms test (OnKeyDown receives these).
enum : int { VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_ESCAPE = 27, VK_SPACE = 32,
             VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_F1 = 112, VK_F12 = 123 };
int virtualKeyFromQt(int qtKey);  // letters and digits map to their upper-case code; 0 when unknown

// Screen.Width / Screen.Height: the primary screen, or the size a test set.
QSize screenSize();
void overrideScreenSize(const QSize& size);  // an empty size returns to the real screen

// - frameless, 640 by 480 by default, centred on the screen at its first showing;
// - ShowModal runs a local event loop until ModalResult becomes non-zero or the form
//   closes, and returns ModalResult (mrCancel when closed otherwise);
// - Escape and Enter go to the form's own key handlers (KeyPreview-like: the form sees
//   every key first through FormKeyDown/FormKeyPress); no toolkit default closes the form;
// - Close() asks FormCloseQuery, then runs FormClose, then hides the form;
// - graphic controls stack in declaration order, windowed ones above them (stackControls).
class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr, int width = 640, int height = 480);
    ~TForm() override;

    int ShowModal();
    void Show();
    void Close();

    // The program's main form: when it closes, the application quits.
    static void setMainForm(TForm* form);
    static TForm* mainForm();
    bool isModal() const { return modal_; }
    void setModalResult(int r);
    int ModalResult() const { return modalResult_; }

    // Form handlers; key may be changed to 0 to swallow the key.
    virtual void FormKeyDown(int& /*key*/, Qt::KeyboardModifiers /*shift*/) {}
    virtual void FormKeyUp(int& /*key*/, Qt::KeyboardModifiers /*shift*/) {}
    virtual void FormKeyPress(QChar& /*key*/) {}
    virtual void FormCloseQuery(bool& /*canClose*/) {}
    virtual void FormClose() {}
    virtual void FormShow() {}
    virtual void FormActivate() {}

    // Marks a control as windowed (panels, players, tiles): stacked above graphic controls.
    static void setWindowed(QWidget* w, bool on = true);
    static bool isWindowed(const QWidget* w);
    // Restacks the children of parent (recursively for panels): windowed above graphic ones,
    // each group in declaration (creation) order. Call at the end of building a form.
    static void stackControls(QWidget* parent);

    // The four corner pictures of a 640 by 480 form. The bottom-left one is drawn with navy
    // as its transparent colour; corners listed in hideMask are hidden when the screen is
    // narrower than 641 pixels (bit 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right).
    void addCorners(const QImage& lh, const QImage& ph, const QImage& ld, const QImage& pd, int hideMask);

    // The form's Color (background of the client area).
    void setColor(const QColor& c);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool modal_ = false;
    bool centred_ = false;
    bool closing_ = false;
    int modalResult_ = 0;
    QEventLoop* loop_ = nullptr;
    // The key event last given to the handlers and the control it was sent to: the same
    // event travelling on to that control's parents is not handled again.
    const QEvent* lastKey_ = nullptr;
    int lastKeyType_ = 0;
    int lastKeyCode_ = 0;
    quint64 lastKeyTime_ = 0;
    QPointer<QWidget> lastKeyReceiver_;
    bool filtering_ = false;
    bool handleKey(QWidget* receiver, QKeyEvent* e);
    bool runCloseQuery();
};

// After a modal form or box has closed: the modal window still open, else the window that was
// active before it opened (before), else the main form becomes the active window again, as the
// platform activated the window below; returns once the activation has arrived (or after a short
// bound), holding user input back meanwhile.
void activateAfterModal(QWidget* before);

// The control styles of the class library that decide how a control takes the mouse.
enum : int { csCaptureMouse = 0x1, csClickEvents = 0x2, csDoubleClicks = 0x4, csOpaque = 0x8 };

// How a control turns the left button into clicks, by its style:
// - a press on a control with click events arms a click, which the release over the control
//   fires (a release elsewhere fires none);
// - the second press of a double click is a double click on a control that takes double clicks
//   (no click at its release), a plain press (a second click) on one that does not;
// - a modal window that opens while the button is held takes the mouse from the control: the
//   press is cancelled, and a release that still reaches the control belongs to nobody;
// - a control that takes the mouse back (MouseCapture := true) gets the moves and the next
//   release again, wherever the mouse is, but no click from it.
class TControlMouse {
public:
    explicit TControlMouse(int style = csCaptureMouse | csClickEvents | csDoubleClicks) : style_(style) {}
    int style() const { return style_; }
    void setStyle(int style) { style_ = style; }
    // A left press or double click: true when it is a double click that the control takes.
    bool press(const QMouseEvent* e);
    // A release: whether the left button's release completes a click over rect.
    bool click(const QMouseEvent* e, const QRect& rect);
    // Whether the control still holds the mouse from a left press (MouseCapture).
    bool captured() const { return captured_; }
    // A modal window took the mouse: true when a press was under way.
    bool cancel();
    // Whether the release is the end of a cancelled press (its handlers are not called).
    bool swallow(const QMouseEvent* e);
    // The control takes the mouse (back): captured until the next left release, no click armed.
    void capture();
    // The control lets the mouse go: no capture, no click armed.
    void release() { captured_ = clicked_ = false; }

private:
    int style_;
    bool clicked_ = false, captured_ = false, cancelled_ = false;
};

// A graphic picture control (the class library's image): draws its picture once at (0,0),
// centred or stretched; Transparent uses the bottom-left pixel's colour as the key.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent);
    void setPicture(const QImage& img);
    const QImage& picture() const { return picture_; }
    void setStretch(bool on);
    void setCenter(bool on);
    void setTransparent(bool on);
    void setAutoSize(bool on);
    // Transparent drawing with an explicit key colour (instead of the bottom-left pixel's).
    void setTransparentColor(const QColor& c);
    std::function<void()> OnClick, OnDblClick;
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown, OnMouseUp;
    std::function<void(Qt::KeyboardModifiers, int x, int y)> OnMouseMove;
    // A press of the image was cancelled: a modal window took the mouse while it was held.
    std::function<void()> OnCancelMode;
    // Whether the image holds the mouse from a left press on it.
    bool MouseCapture() const { return mouse_.captured(); }
    // True takes the mouse: the moves and the next left release come to the image wherever the
    // mouse is (after a box took it from a press, the press goes on). False lets it go.
    void setMouseCapture(bool on);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool event(QEvent* e) override;

private:
    void rebuild();
    void releaseGrab();
    QImage picture_, keyed_;
    QColor keyColor_;
    bool stretch_ = false, center_ = false, transparent_ = false, autoSize_ = false;
    TControlMouse mouse_;
};

// A label (the class library's label) that reports a left click released inside it.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent, const QString& caption = QString());
    // With AutoSize the label takes the size of its caption at each change.
    void setAutoSize(bool on);
    void setCaption(const QString& caption);
    std::function<void()> OnClick, OnDblClick;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    TControlMouse mouse_;
    bool autoSize_ = false;
};

}  // namespace platform
