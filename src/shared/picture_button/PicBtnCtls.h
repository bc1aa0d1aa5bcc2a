// The picture button: a flat button drawing a glyph of up to five states and an optional
// caption, with the mouse-over look under a shared hover timer, groups, drop-down and repeat.
#pragma once
#include "platform/Action.h"
#include "shared/picture_button/PicBtnGlyph.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QMenu;

namespace platform {
class TTimer;
}

namespace PicBtn {

enum TButtonDisplayMode : int { dmBoth, dmGlyphOnly, dmTextOnly };

class TPictureButtonActionLink;

class TPictureButton : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TPictureButton* sender)>;
    using TMouseEvent =
        std::function<void(TPictureButton* sender, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)>;
    using TMouseMoveEvent = std::function<void(TPictureButton* sender, Qt::KeyboardModifiers, int x, int y)>;
    using TButtonDropdownEvent = std::function<void(TPictureButton* sender, bool& showMenu, bool& removeClicks)>;

    explicit TPictureButton(QWidget* parent = nullptr);
    ~TPictureButton() override;

    // Properties (defaults as the class library's component: 22 by 23, Color clBtnFace,
    // Alignment taCenter, DisplayMode dmBoth, Flat, HighlightWhenDown, Opaque, Spacing 4,
    // Margin -1, Layout blGlyphLeft, DropdownArrow, DropdownArrowWidth 9, RepeatDelay 400,
    // RepeatInterval 100, NumGlyphs 1).
    TAlignment alignment() const { return alignment_; }
    void setAlignment(TAlignment a);
    bool allowAllUp() const { return allowAllUp_; }
    void setAllowAllUp(bool on);
    bool cancel() const { return cancel_; }
    void setCancel(bool on) { cancel_ = on; }
    bool isDefault() const { return default_; }
    void setDefault(bool on) { default_ = on; }
    QString caption() const { return caption_; }
    void setCaption(const QString& text);
    TColor color() const { return color_; }
    void setColor(TColor c);
    TColor fontColor() const { return fontColor_; }
    void setFontColor(TColor c);
    TButtonDisplayMode displayMode() const { return displayMode_; }
    void setDisplayMode(TButtonDisplayMode m);
    bool down() const { return down_; }
    void setDown(bool value);
    bool dropdownAlways() const { return dropdownAlways_; }
    void setDropdownAlways(bool on);
    bool dropdownArrow() const { return dropdownArrow_; }
    void setDropdownArrow(bool on);
    int dropdownArrowWidth() const { return dropdownArrowWidth_; }
    void setDropdownArrowWidth(int w);
    bool dropdownCombo() const { return dropdownCombo_; }
    void setDropdownCombo(bool on);
    QMenu* dropdownMenu() const;
    void setDropdownMenu(QMenu* menu);
    bool flat() const { return flat_; }
    void setFlat(bool on);
    const QImage& glyph() const { return glyph_->Glyph(); }
    void setGlyph(const QImage& strip);  // takes a copy and recounts NumGlyphs from its shape
    const QImage& glyphMask() const { return glyph_->GlyphMask(); }
    void setGlyphMask(const QImage& mask);
    int groupIndex() const { return groupIndex_; }
    void setGroupIndex(int g);
    int helpContext() const { return helpContext_; }
    void setHelpContext(int h) { helpContext_ = h; }
    bool highlightWhenDown() const { return highlightWhenDown_; }
    void setHighlightWhenDown(bool on);
    int imageIndex() const { return glyph_->ImageIndex(); }
    void setImageIndex(int i);
    // An image list replaces the glyph strip as the source of the state pictures.
    TCustomImageList* images() const { return glyph_->Images(); }
    void setImages(TCustomImageList* list);
    TButtonLayout buttonLayout() const { return layout_; }  // the Layout property
    void setButtonLayout(TButtonLayout l);
    int margin() const { return margin_; }
    void setMargin(int m);
    int modalResult() const { return modalResult_; }
    void setModalResult(int r) { modalResult_ = r; }
    bool noBorder() const { return noBorder_; }
    void setNoBorder(bool on);
    int numGlyphs() const { return glyph_->NumGlyphs(); }
    void setNumGlyphs(int n);
    bool oldDisabledStyle() const { return glyph_->OldDisabledStyle(); }
    void setOldDisabledStyle(bool on);
    bool opaque() const { return opaque_; }
    void setOpaque(bool on);
    bool repeating() const { return repeating_; }
    void setRepeating(bool on) { repeating_ = on; }
    int repeatDelay() const { return repeatDelay_; }
    void setRepeatDelay(int ms) { repeatDelay_ = ms; }
    int repeatInterval() const { return repeatInterval_; }
    void setRepeatInterval(int ms) { repeatInterval_ = ms; }
    bool showBorderWhenInactive() const { return showBorderWhenInactive_; }
    void setShowBorderWhenInactive(bool on) { showBorderWhenInactive_ = on; }
    int spacing() const { return spacing_; }
    void setSpacing(int s);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool on);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    QString version() const;
    void setVersion(const QString&) {}

    TNotifyEvent OnClick, OnDblClick, OnMouseEnter, OnMouseExit;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TButtonDropdownEvent OnDropdown;

    // The click of the button: state, exit, modal result, OnClick, then the mouse-over look again.
    void Click();
    // Completion of building from the form's table: builds the picture first shown.
    void Loaded();
    // The system colours changed: every button drops its pictures (and the dither pattern).
    static void SysColorsChanged();
    // Esc/Enter (dialog key) and accelerator (dialog character) routing of one window;
    // returns true when a button took the key.
    static bool DialogKey(QWidget* window, int qtKey, Qt::KeyboardModifiers mods);
    static bool DialogChar(QWidget* window, const QString& text, Qt::KeyboardModifiers mods);

    // The action (none by default): the button shows its caption, enabled, visible, hint (the
    // tool tip), checked (as Down), help context and image index, and a click without an OnClick
    // of the button's own runs it. fromFormTable: the button's form table has set its properties
    // already, and the action fills in only those left at their defaults.
    platform::TCustomAction* action() const;
    void setAction(platform::TCustomAction* action, bool fromFormTable = false);
    TPictureButtonActionLink* actionLink() const { return actionLink_.get(); }
    // Takes over the action's values (checkDefaults: only where the button has its default).
    void ActionChange(platform::TCustomAction* sender, bool checkDefaults);
    // Copies the button into an action: caption, enabled, hint, visible, help context, the
    // click as its execute event, and Down as Checked.
    void AssignTo(platform::TCustomAction* dest) const;
    bool isClicking() const { return clicking_; }  // a click of this button is running

    // Run-time state.
    TButtonState state() const { return state_; }
    bool isOver() const { return over_; }
    bool isTracking() const { return tracking_; }
    TButtonGlyph& glyphObject() { return *glyph_; }
    bool repeatTimerExists() const { return repeatTimer_ != nullptr; }
    void HoverTick();  // the shared hover timer's tick, bound to the hot button

    // Shared by all buttons.
    static TPictureButton* hotButton();
    static int instanceCount();
    static bool hoverTimerExists();
    static bool hoverTimerEnabled();
    static bool ditherExists();
    static void HookNotify(int code, QObject* window, long long wParam, long long lParam);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;

private:
    void EnterHot();
    void LeaveHot(bool evenWhenDisabled = false);
    void StopHoverTimer();
    void RecheckHot();
    void BecomeHot();
    void Redraw();
    void SyncGroup();
    void CancelMode();
    void RepeatTick();
    void updateHasDropdown();
    void updateOpaqueFlag();
    bool onFace(QPoint p) const;
    bool dialogKey(int qtKey, Qt::KeyboardModifiers mods);
    bool dialogChar(const QString& text, Qt::KeyboardModifiers mods);
    void ensureKeyRouter();
    void fire(const TNotifyEvent& ev);
    void fireClick();  // OnClick, or the action when the button has no click of its own

    std::unique_ptr<TButtonGlyph> glyph_;
    std::unique_ptr<TPictureButtonActionLink> actionLink_;
    platform::TTimer* repeatTimer_ = nullptr;
    QPointer<QMenu> dropdownMenu_;
    QString caption_;
    TAlignment alignment_ = taCenter;
    TButtonDisplayMode displayMode_ = dmBoth;
    TButtonLayout layout_ = blGlyphLeft;
    TButtonState state_ = StateUp;
    TColor color_ = clBtnFace;
    TColor fontColor_ = clWindowText;
    int dropdownArrowWidth_ = 9;
    int groupIndex_ = 0;
    int helpContext_ = 0;
    int margin_ = -1;
    int modalResult_ = 0;
    int repeatDelay_ = 400;
    int repeatInterval_ = 100;
    int spacing_ = 4;
    int tag_ = 0;
    bool allowAllUp_ = false;
    bool cancel_ = false;
    bool default_ = false;
    bool down_ = false;
    bool dropdownAlways_ = false;
    bool dropdownArrow_ = true;
    bool dropdownCombo_ = false;
    bool flat_ = true;
    bool highlightWhenDown_ = true;
    bool noBorder_ = false;
    bool opaque_ = true;
    bool repeating_ = false;
    bool showBorderWhenInactive_ = false;
    bool wordWrap_ = false;
    bool clicking_ = false;
    bool over_ = false;
    bool tracking_ = false;
    bool arrowPressed_ = false;
    bool hasDropdown_ = false;
};

// The link of a picture button to its action: besides the control's enabled, visible and hint,
// the caption, the click (linked while the button has no OnClick of its own), Checked as Down,
// the help context and the image index.
class TPictureButtonActionLink : public platform::TControlActionLink {
public:
    explicit TPictureButtonActionLink(TPictureButton* client);
    TPictureButton* button() const { return client_; }

    bool IsCaptionLinked() const override;
    bool IsCheckedLinked() const override;
    bool IsHelpContextLinked() const override;
    bool IsImageIndexLinked() const override;
    bool IsOnExecuteLinked() const override;
    void SetCaption(const QString& value) override;
    void SetChecked(bool value) override;
    void SetHelpContext(int value) override;
    void SetImageIndex(int value) override;

private:
    TPictureButton* client_;
};

}  // namespace PicBtn
