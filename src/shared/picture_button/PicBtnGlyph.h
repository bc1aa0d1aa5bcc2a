// Glyph of the picture button: system colours, the shared glyph lists and cache, and the
// glyph object that cuts, recolours, lays out and draws the state pictures.
#pragma once
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QPainter;
class QFont;
class QColor;

namespace PicBtn {

// Colour value of the class library: red in the low byte, then green, then blue; the values
// 0xFF0000nn name system colour nn.
using TColor = quint32;
constexpr TColor sysColor(int index) { return 0xFF000000u | TColor(index); }
constexpr TColor clWindowText = sysColor(8);
constexpr TColor clBtnFace = sysColor(15);
constexpr TColor clBtnShadow = sysColor(16);
constexpr TColor clBtnText = sysColor(18);
constexpr TColor clBtnHighlight = sysColor(20);
constexpr TColor cl3DDkShadow = sysColor(21);
constexpr TColor cl3DLight = sysColor(22);
constexpr TColor clDefault = 0x20000000u;  // as a mask colour: the image's bottom-left pixel
constexpr TColor clNone = 0x1FFFFFFFu;

// The system colour table: fixed classic values, replaceable (tests).
QRgb SystemColor(int index);
void SetSystemColor(int index, QRgb rgb);
void ResetSystemColors();
// A colour value as RGB (system colours through the table).
QRgb ColorToRGB(TColor c);
TColor RGBToColor(QRgb rgb);

// The class library's invalid-operation error.
class EInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TCustomImageList;

// A change link: registered with an image list, its OnChange runs at every change of the list.
class TChangeLink {
public:
    TChangeLink() = default;
    ~TChangeLink();  // leaves the list it is registered with
    TChangeLink(const TChangeLink&) = delete;
    TChangeLink& operator=(const TChangeLink&) = delete;
    std::function<void()> OnChange;
    TCustomImageList* Sender() const { return sender_; }

private:
    friend class TCustomImageList;
    TCustomImageList* sender_ = nullptr;
};

// Image list of the class library: images of one size, each with a mask (white = transparent).
// Its change links hear of every change; its free notices run when it is destroyed.
class TCustomImageList {
public:
    TCustomImageList(int width, int height);
    ~TCustomImageList();
    TCustomImageList(const TCustomImageList&) = delete;
    TCustomImageList& operator=(const TCustomImageList&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return int(images_.size()); }
    // Adds an image (cut or padded to the list's size); a null mask makes it opaque.
    int Add(const QImage& image, const QImage& mask = QImage());
    // Adds an image whose pixels of maskColor are transparent (clDefault: its bottom-left pixel).
    int AddMasked(const QImage& image, TColor maskColor);
    void Delete(int index);
    void Clear();
    // The colours of an image (RGB32) and its mask (Grayscale8, 255 = transparent).
    const QImage& ImageOf(int index) const { return images_.at(index); }
    const QImage& MaskOf(int index) const { return masks_.at(index); }

    void RegisterChanges(TChangeLink* link);
    void UnRegisterChanges(TChangeLink* link);
    void FreeNotification(const void* client, std::function<void()> onFree);
    void RemoveFreeNotification(const void* client);

private:
    void Change();
    int width_, height_;
    std::vector<QImage> images_, masks_;
    std::vector<TChangeLink*> links_;
    std::vector<std::pair<const void*, std::function<void()>>> freeNotices_;
};

// Image list of equal-sized images whose slots are handed out and taken back.
class TGlyphList {
public:
    TGlyphList(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return int(images_.size()); }
    int UsedCount() const { return usedCount_; }
    bool IsUsed(int slot) const { return slot >= 0 && slot < int(used_.size()) && used_[slot]; }
    int UsedBits() const { return int(used_.size()); }

    int AllocIndex();
    // mask: white (or non-zero) pixels are transparent.
    int AddMasked(const QImage& image, const QImage& mask);
    int AddMaskedColor(const QImage& image, TColor maskColor);
    void ReplaceMasked(int slot, const QImage& image, TColor maskColor);
    void FreeIndex(int slot);

    const QImage& Image(int slot) const { return images_.at(slot); }
    void Draw(QPainter& p, int slot, QPoint pos) const;

private:
    void put(int slot, const QImage& image, const std::function<bool(int x, int y, QRgb c)>& transparent);
    int width_, height_;
    std::vector<QImage> images_;  // premultiplied ARGB, alpha 0 or 255
    std::vector<bool> used_;
    int usedCount_ = 0;
};

// The one program-wide collection of glyph lists, by size.
class TGlyphCache {
public:
    std::shared_ptr<TGlyphList> GetList(int width, int height);
    void ReturnList(const std::shared_ptr<TGlyphList>& list);
    bool IsEmpty() const { return lists_.empty(); }
    int ListCount() const { return int(lists_.size()); }

private:
    std::vector<std::shared_ptr<TGlyphList>> lists_;
};
TGlyphCache* GlyphCache();  // null while no glyph object needs it

enum TButtonState : int { StateUp = 0, StateDisabled = 1, StateDown = 2, StateExclusive = 3, StateMouseIn = 4 };
enum TButtonLayout : int { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TAlignment : int { taLeftJustify, taRightJustify, taCenter };

struct TLayoutResult {
    QPoint glyphPos;
    QPoint arrowPos;
    QRect textRect;
};

// Glyph source and drawing of one button.
class TButtonGlyph {
public:
    TButtonGlyph();
    ~TButtonGlyph();
    TButtonGlyph(const TButtonGlyph&) = delete;
    TButtonGlyph& operator=(const TButtonGlyph&) = delete;

    const QImage& Glyph() const { return glyph_; }
    TCustomImageList* Images() const { return images_; }
    int ImageIndex() const { return imageIndex_; }
    // Images: every state picture comes from image ImageIndex of the list (NumGlyphs 1).
    void SetImages(TCustomImageList* list);
    void SetImageIndex(int index);
    const QImage& GlyphMask() const { return glyphMask_; }
    int NumGlyphs() const { return numGlyphs_; }
    bool OldDisabledStyle() const { return oldDisabledStyle_; }
    QRgb TransparentColor() const { return transparentColor_; }

    void SetGlyph(const QImage& strip);
    void SetGlyphMask(const QImage& mask);
    void SetNumGlyphs(int n);
    void SetOldDisabledStyle(bool on);
    void Recount();
    void ReleaseImages();
    void GlyphChanged(bool fromGlyph);

    struct StateImage {
        int selector = 0;
        int slot = -1;
    };
    StateImage MakeStateImage(int state);
    // The built picture of a state (null when there is none).
    QImage StateImageFor(int state);
    const std::shared_ptr<TGlyphList>& List(int selector) const { return lists_[selector]; }

    void DrawGlyph(QPainter& p, QPoint pos, int state);
    void DrawCaption(QPainter& p, const QString& caption, int state, TAlignment alignment, bool wordWrap,
                     const QRect& rect, const QColor& fontColor);
    void DrawDropdownArrow(QPainter& p, int x, int state, int arrowWidth, int y, const QColor& fontColor);
    TLayoutResult CalcLayout(const QFont& font, const QRect& client, int arrowWidth, bool showArrow, int spacing,
                             int margin, TButtonLayout layout, bool wordWrap, const QString& caption,
                             bool showCaption, bool showGlyph, QPoint offset) const;
    QRect Draw(QPainter& p, const QRect& client, int state, int arrowWidth, bool showArrow, int spacing, int margin,
               TButtonLayout layout, TAlignment alignment, bool wordWrap, const QString& caption, bool showCaption,
               bool showGlyph, QPoint offset, const QColor& fontColor);

    std::function<void()> OnChange;

private:
    QImage glyph_, glyphMask_;
    TCustomImageList* images_ = nullptr;
    std::unique_ptr<TChangeLink> imageChangeLink_;
    int imageIndex_ = -1;
    std::shared_ptr<TGlyphList> lists_[2];
    int stateIndexes_[2][5];
    QRgb transparentColor_ = 0;
    int numGlyphs_ = 1;
    bool oldDisabledStyle_ = false;
};

}  // namespace PicBtn
