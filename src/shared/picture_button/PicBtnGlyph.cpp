// Glyph of the picture button: system colours, glyph lists and cache, state pictures, layout, drawing.
#include "shared/picture_button/PicBtnGlyph.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <array>

namespace PicBtn {

// ---------------------------------------------------------------- system colours

namespace {

// The starting colour table, read through SystemColor by index: a TColor whose top byte is 0xFF
// selects the entry given by its low byte, and ResetSystemColors copies this table back into
// sysColors.
constexpr std::array<QRgb, 25> classicColors = {
    0xC0C0C0,  // 0 scroll bar
    0x008080,  // 1 desktop
    0x000080,  // 2 active caption
    0x808080,  // 3 inactive caption
    0xC0C0C0,  // 4 menu
    0xFFFFFF,  // 5 window
    0x000000,  // 6 window frame
    0x000000,  // 7 menu text
    0x000000,  // 8 window text
    0xFFFFFF,  // 9 caption text
    0xC0C0C0,  // 10 active border
    0xC0C0C0,  // 11 inactive border
    0x808080,  // 12 application workspace
    0x000080,  // 13 highlight
    0xFFFFFF,  // 14 highlight text
    0xC0C0C0,  // 15 button face
    0x808080,  // 16 button shadow
    0x808080,  // 17 grey text
    0x000000,  // 18 button text
    0xC0C0C0,  // 19 inactive caption text
    0xFFFFFF,  // 20 button highlight
    0x000000,  // 21 3D dark shadow
    0xC0C0C0,  // 22 3D light
    0x000000,  // 23 info text
    0xFFFFE1,  // 24 info background
};
// The colour table in use. SetSystemColor changes entries here, storing them without alpha.
std::array<QRgb, 25> sysColors = classicColors;

// One glyph cache for all TButtonGlyph objects. The first glyph's constructor (or MakeStateImage,
// if the cache was dropped) creates it, and a glyph's destructor drops it once IsEmpty reports
// nothing left.
std::unique_ptr<TGlyphCache> cache;

// Strips the alpha byte so pixel comparisons ignore it; for example 0xFF808080 and 0x00808080 both
// give 0x808080.
constexpr QRgb rgbOf(QRgb c) { return c & 0xFFFFFFu; }
constexpr QRgb kWhite = 0xFFFFFF, kGrey = 0x808080, kSilver = 0xC0C0C0, kBlack = 0x000000;

// Reads one pixel straight from the scan line with no bounds check, so callers convert to
// Format_RGB32 first and keep x and y inside the image.
QRgb px(const QImage& img, int x, int y) { return rgbOf(reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]); }

// True means transparent: any grey of 128 or more, and every point outside the mask, so a null
// mask makes every pixel transparent.
bool maskWhite(const QImage& mask, int x, int y)
{
    if (x < 0 || y < 0 || x >= mask.width() || y >= mask.height())
        return true;
    return qGray(mask.pixel(x, y)) >= 128;
}

// An opaque RGB32 picture filled with one colour; the alpha byte is forced to 0xFF whatever fill
// holds.
QImage blankImage(int w, int h, QRgb fill)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(0xFF000000u | fill);
    return img;
}

}  // namespace

// An index outside the table gives 0 (black), not an error.
QRgb SystemColor(int index)
{
    return index >= 0 && index < int(sysColors.size()) ? sysColors[index] : 0;
}

// Out-of-range indexes are ignored.
void SetSystemColor(int index, QRgb rgb)
{
    if (index >= 0 && index < int(sysColors.size()))
        sysColors[index] = rgbOf(rgb);
}

void ResetSystemColors() { sysColors = classicColors; }

// Top byte 0xFF marks a system colour whose index is the low byte; otherwise the low byte is red,
// the next green and the third blue. Example: 0x0000FF gives 0xFF0000, and 0xFF000010 gives
// SystemColor(16).
QRgb ColorToRGB(TColor c)
{
    if ((c & 0xFF000000u) == 0xFF000000u)
        return SystemColor(int(c & 0xFF));
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)) & 0xFFFFFFu;
}

// The inverse of ColorToRGB's plain branch: red goes to the low byte. The top byte stays 0, so the
// result is never read as a system colour.
TColor RGBToColor(QRgb rgb) { return TColor(qRed(rgb)) | TColor(qGreen(rgb)) << 8 | TColor(qBlue(rgb)) << 16; }

// ---------------------------------------------------------------- TCustomImageList

TChangeLink::~TChangeLink()
{
    // sender_ is null once the list has gone, because the list's destructor clears it, so a link
    // outliving its list does nothing here.
    if (sender_)
        sender_->UnRegisterChanges(this);
}

// Every image stored gets this size: Add crops larger sources and pads smaller ones.
TCustomImageList::TCustomImageList(int width, int height) : width_(width), height_(height) {}

TCustomImageList::~TCustomImageList()
{
    // Clearing each link's sender_ keeps the links' destructors from calling back into this list
    // as it dies.
    for (TChangeLink* l : links_)
        l->sender_ = nullptr;
    links_.clear();
    const auto notices = freeNotices_;  // a notice may remove itself (and others)
    for (const auto& n : notices) {
        // A notice runs only if its client is still registered when its turn comes, since an
        // earlier notice may have removed it.
        const bool still = std::any_of(freeNotices_.begin(), freeNotices_.end(),
                                       [&n](const auto& m) { return m.first == n.first; });
        if (still && n.second)
            n.second();
    }
}

// Copies the image into a black picture of the list's size; the mask stores 255 for transparent.
// Without a mask every pixel is opaque, while with a smaller mask the pixels beyond it count as
// transparent, because maskWhite treats out-of-range points as white.
int TCustomImageList::Add(const QImage& image, const QImage& mask)
{
    QImage img(width_, height_, QImage::Format_RGB32);
    img.fill(0xFF000000u);
    QImage m(width_, height_, QImage::Format_Grayscale8);
    m.fill(0);
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < std::min(height_, src.height()); ++y)
        for (int x = 0; x < std::min(width_, src.width()); ++x) {
            reinterpret_cast<QRgb*>(img.scanLine(y))[x] = 0xFF000000u | px(src, x, y);
            m.scanLine(y)[x] = (!mask.isNull() && maskWhite(mask, x, y)) ? 255 : 0;
        }
    images_.push_back(img);
    masks_.push_back(m);
    Change();
    // Returns the new image's index, the last one, after the change handlers have already run.
    return Count() - 1;
}

// Builds a mask from a colour key and passes it to Add. With clDefault the key is the bottom-left
// pixel: if that pixel is 0xFF00FF, every pixel of that colour becomes transparent.
int TCustomImageList::AddMasked(const QImage& image, TColor maskColor)
{
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    // A null image still adds an entry, so the returned index is always a real one.
    if (src.isNull())
        return Add(src);
    const QRgb key = maskColor == clDefault ? px(src, 0, src.height() - 1) : ColorToRGB(maskColor);
    QImage mask(src.width(), src.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            mask.scanLine(y)[x] = px(src, x, y) == key ? 255 : 0;
    return Add(src, mask);
}

// Out-of-range indexes are ignored. Later images shift down by one, so indexes held elsewhere go
// stale.
void TCustomImageList::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    images_.erase(images_.begin() + index);
    masks_.erase(masks_.begin() + index);
    Change();
}

// Notifies even if the list was already empty.
void TCustomImageList::Clear()
{
    images_.clear();
    masks_.clear();
    Change();
}

// A link belongs to one list at a time: registering it here removes it from its old list, and
// registering it twice adds it only once.
void TCustomImageList::RegisterChanges(TChangeLink* link)
{
    if (!link)
        return;
    if (link->sender_ && link->sender_ != this)
        link->sender_->UnRegisterChanges(link);
    link->sender_ = this;
    if (std::find(links_.begin(), links_.end(), link) == links_.end())
        links_.push_back(link);
}

// An unknown link is ignored. The found link forgets its sender so that its destructor will not
// unregister again.
void TCustomImageList::UnRegisterChanges(TChangeLink* link)
{
    const auto it = std::find(links_.begin(), links_.end(), link);
    if (it != links_.end()) {
        (*it)->sender_ = nullptr;
        links_.erase(it);
    }
}

// One callback per client: registering again replaces the earlier callback.
void TCustomImageList::FreeNotification(const void* client, std::function<void()> onFree)
{
    RemoveFreeNotification(client);
    freeNotices_.emplace_back(client, std::move(onFree));
}

void TCustomImageList::RemoveFreeNotification(const void* client)
{
    freeNotices_.erase(std::remove_if(freeNotices_.begin(), freeNotices_.end(),
                                      [client](const auto& n) { return n.first == client; }),
                       freeNotices_.end());
}

void TCustomImageList::Change()
{
    const auto links = links_;  // a handler may unregister links
    // Each link is called only while it is still registered, so a link removed by an earlier
    // handler is skipped.
    for (TChangeLink* l : links)
        if (std::find(links_.begin(), links_.end(), l) != links_.end() && l->OnChange)
            l->OnChange();
}

// ---------------------------------------------------------------- TGlyphList

TGlyphList::TGlyphList(int width, int height) : width_(width), height_(height) {}

// Reuses the first free slot, otherwise appends a blank, fully transparent image. Example: used_
// {true,false,true} gives slot 1, and all three used gives new slot 3. images_ and used_ keep
// equal length.
int TGlyphList::AllocIndex()
{
    int slot = 0;
    while (slot < int(used_.size()) && used_[slot])
        ++slot;
    if (slot >= int(used_.size())) {
        QImage blank(width_, height_, QImage::Format_ARGB32_Premultiplied);
        blank.fill(0);
        images_.push_back(blank);
        slot = int(images_.size()) - 1;
        used_.resize(slot + 1, false);
    }
    used_[slot] = true;
    return slot;
}

// Fills the slot with a list-sized premultiplied picture: pixels where the predicate holds get
// value 0 (fully transparent), others full alpha with their colour, and any area the source does
// not cover stays transparent.
void TGlyphList::put(int slot, const QImage& image, const std::function<bool(int, int, QRgb)>& transparent)
{
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    QImage out(width_, height_, QImage::Format_ARGB32_Premultiplied);
    out.fill(0);
    const int w = std::min(width_, src.width()), h = std::min(height_, src.height());
    for (int y = 0; y < h; ++y) {
        const QRgb* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = rgbOf(s[x]);
            d[x] = transparent(x, y, c) ? 0u : (0xFF000000u | c);
        }
    }
    // at() throws for a slot that was never allocated.
    images_.at(slot) = out;
}

// usedCount_ counts live slots; the cache's ReturnList keeps the list while it is non-zero.
int TGlyphList::AddMasked(const QImage& image, const QImage& mask)
{
    const int slot = AllocIndex();
    put(slot, image, [&mask](int x, int y, QRgb) { return maskWhite(mask, x, y); });
    ++usedCount_;
    return slot;
}

int TGlyphList::AddMaskedColor(const QImage& image, TColor maskColor)
{
    const int slot = AllocIndex();
    ReplaceMasked(slot, image, maskColor);
    ++usedCount_;
    return slot;
}

// The image must be at least the list's size or this throws; larger images are cropped. With
// clDefault the key is the bottom-left pixel of the given image, which for the disabled work
// picture lies in its extra row.
void TGlyphList::ReplaceMasked(int slot, const QImage& image, TColor maskColor)
{
    if (image.height() < height_ || image.width() < width_)
        throw EInvalidOperation("Invalid image size");
    QRgb key;
    if (maskColor == clDefault)
        key = rgbOf(image.pixel(0, image.height() - 1));
    else
        key = ColorToRGB(maskColor);
    put(slot, image, [key](int, int, QRgb c) { return c == key; });
}

// The slot becomes reusable but keeps its picture until overwritten. Freeing twice decrements the
// count only once.
void TGlyphList::FreeIndex(int slot)
{
    if (IsUsed(slot)) {
        --usedCount_;
        used_[slot] = false;
    }
}

// Out-of-range slots draw nothing.
void TGlyphList::Draw(QPainter& p, int slot, QPoint pos) const
{
    if (slot >= 0 && slot < int(images_.size()))
        p.drawImage(pos, images_[slot]);
}

// ---------------------------------------------------------------- TGlyphCache

std::shared_ptr<TGlyphList> TGlyphCache::GetList(int width, int height)
{
    // Searches newest first and shares any list of the same size. For example, two 16 by 16 glyphs
    // draw from one list.
    for (auto it = lists_.rbegin(); it != lists_.rend(); ++it)
        if ((*it)->Width() == width && (*it)->Height() == height)
            return *it;
    lists_.push_back(std::make_shared<TGlyphList>(width, height));
    return lists_.back();
}

// Removes the list from the cache only when no slot is in use. Holders of the shared pointer keep
// their copy alive.
void TGlyphCache::ReturnList(const std::shared_ptr<TGlyphList>& list)
{
    if (!list || list->UsedCount() != 0)
        return;
    for (auto it = lists_.begin(); it != lists_.end(); ++it)
        if (*it == list) {
            lists_.erase(it);
            return;
        }
}

// May return null: no cache exists before the first glyph or after the last glyph's destructor has
// dropped it.
TGlyphCache* GlyphCache() { return cache.get(); }

// ---------------------------------------------------------------- TButtonGlyph

TButtonGlyph::TButtonGlyph()
{
    // -1 means that no picture has been made yet for that row and state.
    for (auto& row : stateIndexes_)
        for (int& s : row)
            s = -1;
    if (!cache)
        cache = std::make_unique<TGlyphCache>();
}

TButtonGlyph::~TButtonGlyph()
{
    OnChange = nullptr;
    // Destroying the link unregisters it from the image list, so the list stops calling
    // GlyphChanged on this glyph.
    imageChangeLink_.reset();
    ReleaseImages();
    if (cache && cache->IsEmpty())
        cache.reset();
}

// Row 0 holds the disabled picture and row 1 the others (see MakeStateImage). Every slot is freed
// and each list returned to the cache, so the next MakeStateImage builds all pictures again.
void TButtonGlyph::ReleaseImages()
{
    for (int row = 0; row < 2; ++row) {
        for (int& slot : stateIndexes_[row]) {
            if (slot != -1 && lists_[row])
                lists_[row]->FreeIndex(slot);
            slot = -1;
        }
        // Each glyph holds its lists by shared ownership: a list another glyph returns to the
        // cache stays valid for this one.
        if (lists_[row] && cache)
            cache->ReturnList(lists_[row]);
        lists_[row].reset();
    }
}

// Only a new strip resets transparentColor_, to its bottom-left pixel. OnChange runs after the
// pictures are released, so a repaint it triggers rebuilds them.
void TButtonGlyph::GlyphChanged(bool fromGlyph)
{
    if (fromGlyph && glyph_.width() > 0 && glyph_.height() > 0)
        transparentColor_ = px(glyph_, 0, glyph_.height() - 1);
    ReleaseImages();
    if (OnChange)
        OnChange();
}

// A strip whose width is an exact multiple of its height holds that many square pictures, up to
// five. Examples: 64 by 16 gives 4, 96 by 16 gives 1 (six is too many), and 50 by 16 gives 1.
void TButtonGlyph::Recount()
{
    int n = 1;
    const int w = glyph_.width(), h = glyph_.height();
    if (w > 0 && h > 0 && w % h == 0) {
        n = w / h;
        if (n > 5)
            n = 1;
    }
    SetNumGlyphs(n);
}

void TButtonGlyph::SetGlyph(const QImage& strip)
{
    ReleaseImages();
    // Conversion to RGB32 lets px read rows directly; a null strip stays null.
    glyph_ = strip.isNull() ? QImage() : strip.convertToFormat(QImage::Format_RGB32);
    GlyphChanged(true);
    // Recount runs last, so the strip's shape overrides any NumGlyphs set before.
    Recount();
}

void TButtonGlyph::SetGlyphMask(const QImage& mask)
{
    ReleaseImages();
    glyphMask_ = mask;
    GlyphChanged(false);
}

void TButtonGlyph::SetNumGlyphs(int n)
{
    ReleaseImages();
    // With an image list, or n outside 1 to 5, the count becomes 1.
    numGlyphs_ = (images_ || n <= 0 || n > 5) ? 1 : n;
    GlyphChanged(false);
}

void TButtonGlyph::SetImages(TCustomImageList* list)
{
    // The link moves from the old list to the new one; it is created once and its handler rebuilds
    // the pictures whenever the list changes.
    if (images_)
        images_->UnRegisterChanges(imageChangeLink_.get());
    images_ = list;
    if (list) {
        if (!imageChangeLink_) {
            imageChangeLink_ = std::make_unique<TChangeLink>();
            imageChangeLink_->OnChange = [this] { GlyphChanged(false); };
        }
        list->RegisterChanges(imageChangeLink_.get());
    } else {
        imageChangeLink_.reset();
    }
    // With an image list set, Recount ends in NumGlyphs 1.
    Recount();
}

void TButtonGlyph::SetImageIndex(int index)
{
    imageIndex_ = index;
    // The index matters only with an image list, so a strip-based glyph keeps its pictures.
    if (images_)
        GlyphChanged(false);
}

void TButtonGlyph::SetOldDisabledStyle(bool on)
{
    oldDisabledStyle_ = on;
    // Only made-up disabled pictures depend on this style; releasing forces them to be remade.
    // OnChange is not called here.
    ReleaseImages();
}

// Returns the list row and slot for a state, building the picture on first request. States outside
// 0 to 4, and states past the strip's pictures other than StateDisabled, fall back to StateUp;
// StateDisabled is made up when the strip lacks it.
TButtonGlyph::StateImage TButtonGlyph::MakeStateImage(int state)
{
    if (state < 0 || state > 4)
        state = StateUp;
    if (state != StateDisabled && state >= numGlyphs_)
        state = StateUp;
    if (stateIndexes_[1][state] != -1)
        return {1, stateIndexes_[1][state]};
    if (stateIndexes_[0][state] != -1)
        return {0, stateIndexes_[0][state]};
    // No source picture gives slot -1, and the callers then draw nothing.
    if (images_) {
        if (imageIndex_ < 0 || imageIndex_ >= images_->Count())
            return {0, -1};
    } else if (glyph_.width() <= 0 || glyph_.height() <= 0) {
        return {0, -1};
    }
    const bool hasMask = !images_ && glyphMask_.width() > 0 && glyphMask_.height() > 0;

    // The disabled picture is one pixel larger each way for its emboss offset, so it lives in its
    // own list. For 16 by 16 glyphs it uses a 17 by 17 list, the others a 16 by 16 one.
    const int sel = state == StateDisabled ? 0 : 1;
    // Width of one picture: a 64 by 16 strip with 4 pictures gives W = 16.
    const int W = images_ ? images_->Width() : glyph_.width() / numGlyphs_;
    const int H = images_ ? images_->Height() : glyph_.height();
    const int grow = state == StateDisabled ? 1 : 0;
    if (W <= 0 || H <= 0)
        return {0, -1};
    if (!lists_[sel]) {
        if (!cache)
            cache = std::make_unique<TGlyphCache>();
        lists_[sel] = cache->GetList(W + grow, H + grow);
    }
    TGlyphList& list = *lists_[sel];

    // Face, highlight and shadow, from entries 15, 20 and 16.
    const QRgb face = SystemColor(15), hi = SystemColor(20), sh = SystemColor(16);
    QImage work = blankImage(W + grow, H + grow, face);
    // The strip picture copied starts P×W pixels from the left; a state past the strip's end uses
    // the first picture.
    const int P = state >= numGlyphs_ ? 0 : state;
    const int left = P * W;
    // The transparent colour for the disabled cases is the strip's bottom-left pixel.
    const QRgb stripKey = images_ ? 0 : px(glyph_, 0, H - 1);
    // Shifts x by left so the mask lines up with the picture's place in the strip.
    auto sourceMaskWhite = [&](int x, int y) { return maskWhite(glyphMask_, left + x, y); };

    int slot = -1;
    if (images_) {
        // The image drawn normally (transparently) over the face, with the list's mask.
        const QImage& img = images_->ImageOf(imageIndex_);
        const QImage& imageMask = images_->MaskOf(imageIndex_);
        // The list's masks hold 255 for transparent pixels, as Add stores them.
        auto transparentAt = [&imageMask](int x, int y) { return imageMask.constScanLine(y)[x] != 0; };
        if (state != StateDisabled) {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (!transparentAt(x, y))
                        reinterpret_cast<QRgb*>(work.scanLine(y))[x] = 0xFF000000u | px(img, x, y);
            // The list's mask then clears the transparent pixels again, so the face under them
            // does not show.
            slot = list.AddMasked(work, imageMask);
        } else {
            // NumGlyphs is 1 with an image list: the disabled picture is made up.
            std::vector<char> emboss(size_t(W) * H, 0);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const QRgb c = px(img, x, y);
                    // Old style embosses only opaque black pixels; otherwise every opaque pixel
                    // that is neither white nor silver.
                    emboss[size_t(y) * W + x] = oldDisabledStyle_
                        ? (c == kBlack && !transparentAt(x, y))
                        : !(c == kWhite || c == kSilver || transparentAt(x, y));
                }
            // The highlight goes one pixel right and down first, then the shadow in place, so the
            // shadow wins where they overlap. A marked pixel at (3,3) gives highlight at (4,4) and
            // shadow at (3,3).
            for (int pass = 0; pass < 2; ++pass) {
                const int d = pass == 0 ? 1 : 0;
                const QRgb c = 0xFF000000u | (pass == 0 ? hi : sh);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        if (emboss[size_t(y) * W + x])
                            reinterpret_cast<QRgb*>(work.scanLine(y + d))[x + d] = c;
            }
            // Pixels of clBtnFace's colour become transparent, which clears the untouched
            // background when that colour matches the face fill from SystemColor(15).
            slot = list.AddMaskedColor(work, clBtnFace);
        }
    } else if (state != StateDisabled) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                reinterpret_cast<QRgb*>(work.scanLine(y))[x] = 0xFF000000u | px(glyph_, left + x, y);
        if (hasMask) {
            QImage mono(W, H, QImage::Format_Grayscale8);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    mono.scanLine(y)[x] = sourceMaskWhite(x, y) ? 255 : 0;
            slot = list.AddMasked(work, mono);
        } else {
            slot = list.AddMaskedColor(work, clDefault);  // this picture's own bottom-left pixel
        }
    } else if (numGlyphs_ >= 2) {
        QImage mono(W + 1, H + 1, QImage::Format_Grayscale8);
        mono.fill(255);  // the extra row and column are transparent
        for (int y = 0; y < H; ++y) {
            QRgb* d = reinterpret_cast<QRgb*>(work.scanLine(y));
            for (int x = 0; x < W; ++x) {
                const QRgb c = px(glyph_, left + x, y);
                d[x] = 0xFF000000u | (c == kWhite ? hi : c == kGrey ? sh : c);
                // Unlike the normal pictures, which take their own bottom-left pixel, this uses
                // the first picture's key.
                const bool transparent = hasMask ? sourceMaskWhite(x, y) : c == stripKey;
                mono.scanLine(y)[x] = transparent ? 255 : 0;
            }
        }
        slot = list.AddMasked(work, mono);
    } else {
        // Made-up disabled picture: a shadow-coloured silhouette with a highlight copy one
        // pixel right and down.
        std::vector<char> emboss(size_t(W) * H, 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const QRgb c = px(glyph_, left + x, y);
                bool e;
                // Three rules: old style marks only black pixels not masked out; with a mask,
                // opaque pixels other than white and silver; without one, pixels other than the
                // key colour, white and silver.
                if (oldDisabledStyle_)
                    e = c == kBlack && !(hasMask && sourceMaskWhite(x, y));
                else if (hasMask)
                    e = !(c == kWhite || c == kSilver || sourceMaskWhite(x, y));
                else
                    e = !(c == stripKey || c == kWhite || c == kSilver);
                emboss[size_t(y) * W + x] = e;
            }
        for (int pass = 0; pass < 2; ++pass) {
            const int d = pass == 0 ? 1 : 0;
            const QRgb c = 0xFF000000u | (pass == 0 ? hi : sh);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (emboss[size_t(y) * W + x])
                        reinterpret_cast<QRgb*>(work.scanLine(y + d))[x + d] = c;
        }
        slot = list.AddMaskedColor(work, clBtnFace);
    }
    // Cached until ReleaseImages, so later calls return at the lookups above.
    stateIndexes_[sel][state] = slot;
    return {sel, slot};
}

// A null image when the state has no picture.
QImage TButtonGlyph::StateImageFor(int state)
{
    const StateImage r = MakeStateImage(state);
    if (r.slot < 0 || !lists_[r.selector])
        return {};
    return lists_[r.selector]->Image(r.slot);
}

void TButtonGlyph::DrawGlyph(QPainter& p, QPoint pos, int state)
{
    const StateImage r = MakeStateImage(state);
    if (r.slot != -1 && lists_[r.selector])
        lists_[r.selector]->Draw(p, r.slot, pos);
}

// The ampersand marks a mnemonic. A disabled caption ignores fontColor: a highlight copy one pixel
// right and down, then the shadow text on top.
void TButtonGlyph::DrawCaption(QPainter& p, const QString& caption, int state, TAlignment alignment,
                               bool wordWrap, const QRect& rect, const QColor& fontColor)
{
    int flags = alignment == taLeftJustify ? Qt::AlignLeft : alignment == taRightJustify ? Qt::AlignRight
                                                                                          : Qt::AlignHCenter;
    flags |= Qt::AlignVCenter | Qt::TextShowMnemonic | (wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    if (state == StateDisabled) {
        p.setPen(QColor::fromRgb(SystemColor(20)));
        p.drawText(rect.translated(1, 1), flags, caption);
        p.setPen(QColor::fromRgb(SystemColor(16)));
        p.drawText(rect, flags, caption);
    } else {
        p.setPen(fontColor);
        p.drawText(rect, flags, caption);
    }
}

// A downward triangle three rows tall centred on x + arrowWidth/2. Example: x 30, width 9 gives
// centre 34 and corners (32,y), (36,y), (34,y+2); the disabled highlight copy sits one pixel right
// and down.
void TButtonGlyph::DrawDropdownArrow(QPainter& p, int x, int state, int arrowWidth, int y, const QColor& fontColor)
{
    const int c = x + arrowWidth / 2;
    QColor col = fontColor;
    if (state == StateDisabled) {
        const QColor h = QColor::fromRgb(SystemColor(20));
        p.setPen(h);
        p.setBrush(h);
        p.drawPolygon(QPolygon({QPoint(c - 1, y + 1), QPoint(c + 3, y + 1), QPoint(c + 1, y + 3)}));
        col = QColor::fromRgb(SystemColor(16));
    }
    p.setPen(col);
    p.setBrush(col);
    p.drawPolygon(QPolygon({QPoint(c - 2, y), QPoint(c + 2, y), QPoint(c, y + 2)}));
    // Resets the brush so later drawing with this painter is not filled.
    p.setBrush(Qt::NoBrush);
}

// Positions are worked out relative to the client rectangle, then moved by its top-left corner
// plus offset.
TLayoutResult TButtonGlyph::CalcLayout(const QFont& font, const QRect& client, int arrowWidth, bool showArrow,
                                       int spacing, int margin, TButtonLayout layout, bool wordWrap,
                                       const QString& caption, bool showCaption, bool showGlyph,
                                       QPoint offset) const
{
    const int clientW = client.width(), clientH = client.height();
    int glyphW = 0, glyphH = 0;
    if (showGlyph) {
        glyphW = images_ ? images_->Width() : glyph_.width() / numGlyphs_;
        glyphH = images_ ? images_->Height() : glyph_.height();
    }
    const bool hasGlyph = glyphW != 0 && glyphH != 0;
    const int arrowW = showArrow ? arrowWidth : 0, arrowH = showArrow ? 3 : 0;
    // Top and bottom layouts without a glyph fall back to glyph-left.
    if ((layout == blGlyphTop || layout == blGlyphBottom) && !hasGlyph)
        layout = blGlyphLeft;
    const bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;

    int textW = 0, textH = 0;
    // With word wrap the text width is the client width less the arrow, glyph, spacing and twice
    // the margin. Example: width 100, arrow 9, glyph 16, spacing 4, margin -1 gives 100-9-16-4-8 =
    // 63.
    if (showCaption && !caption.isEmpty()) {
        int right = clientW;
        if (horizontal)
            right -= arrowW;
        QFontMetrics fm(font);
        QRect measured;
        if (wordWrap) {
            int m = 4;
            if (horizontal && hasGlyph) {
                right -= glyphW + (spacing == -1 ? 4 : spacing);
                m = margin != -1 ? margin : spacing != -1 ? spacing : 4;
            }
            right -= 2 * m;
            measured = fm.boundingRect(QRect(0, 0, std::max(right, 0), 0),
                                       Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextWordWrap,
                                       caption);
        } else {
            measured = fm.boundingRect(QRect(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                                       caption);
        }
        textW = measured.width();
        textH = measured.height();
    }

    int glyphX = 0, glyphY = 0, textX = 0, textY = 0, arrowX = 0;
    if (horizontal) {
        // Centred across the main axis, rounding up: height 23 and glyph 16 give (23-16+1)/2 = 4.
        glyphY = (clientH - glyphH + 1) / 2;
        textY = (clientH - textH + 1) / 2;
    } else {
        glyphX = (clientW - glyphW - arrowW + 1) / 2;
        textX = (clientW - textW + 1) / 2;
        // In vertical layouts the arrow follows the glyph, or the text when there is no glyph.
        arrowX = hasGlyph ? glyphX + glyphW : textX + textW;
    }
    // Spacing only separates a glyph from text; with one of them missing it is 0.
    if (textW == 0 || textH == 0 || !hasGlyph)
        spacing = 0;

    const int client1 = horizontal ? clientW : clientH;
    // Both automatic: margin and spacing split the leftover equally in three. Width 100, glyph 16,
    // text 40, no arrow gives 44/3 = 14 each.
    if (margin == -1 && spacing == -1) {
        const int total = horizontal ? glyphW + textW + arrowW : glyphH + textH;
        margin = (client1 - total) / 3;
        spacing = margin;
    } else if (margin == -1) {
        const int total = horizontal ? glyphW + spacing + textW + arrowW : glyphH + spacing + textH;
        margin = (client1 - total + 1) / 2;
    } else if (spacing == -1) {
        const int total = horizontal ? clientW - (margin + glyphW + arrowW) : clientH - (margin + glyphH);
        spacing = (total - (horizontal ? textW : textH)) / 2;
    }

    switch (layout) {
    case blGlyphLeft:
        glyphX = margin;
        textX = glyphX + glyphW + spacing;
        arrowX = textX + textW;
        break;
    // Right layout builds from the right edge: arrow, then glyph before it, then text before that.
    case blGlyphRight:
        arrowX = clientW - margin - arrowW;
        glyphX = arrowX - glyphW;
        textX = glyphX - spacing - textW;
        break;
    case blGlyphTop:
        glyphY = margin;
        textY = glyphY + glyphH + spacing;
        break;
    case blGlyphBottom:
        glyphY = clientH - margin - glyphH;
        textY = glyphY - spacing - textH;
        break;
    }
    // The arrow sits one pixel right of its computed place.
    arrowX += 1;
    // The arrow is centred on the glyph, or on the text when there is no glyph.
    const int arrowY = hasGlyph ? glyphY + (glyphH - arrowH) / 2 : textY + (textH - arrowH) / 2;

    TLayoutResult r;
    r.glyphPos = QPoint(glyphX + client.left() + offset.x(), glyphY + client.top() + offset.y());
    r.arrowPos = QPoint(arrowX + client.left() + offset.x(), arrowY + client.top() + offset.y());
    r.textRect = QRect(client.left() + textX + offset.x(), client.top() + textY + offset.y(), textW, textH);
    return r;
}

// Lays out once, then draws glyph, caption and arrow in that order, and returns the caption's
// rectangle.
QRect TButtonGlyph::Draw(QPainter& p, const QRect& client, int state, int arrowWidth, bool showArrow, int spacing,
                         int margin, TButtonLayout layout, TAlignment alignment, bool wordWrap,
                         const QString& caption, bool showCaption, bool showGlyph, QPoint offset,
                         const QColor& fontColor)
{
    const TLayoutResult l = CalcLayout(p.font(), client, arrowWidth, showArrow, spacing, margin, layout, wordWrap,
                                       caption, showCaption, showGlyph, offset);
    if (showGlyph)
        DrawGlyph(p, l.glyphPos, state);
    if (showCaption)
        DrawCaption(p, caption, state, alignment, wordWrap, l.textRect, fontColor);
    if (showArrow)
        DrawDropdownArrow(p, l.arrowPos.x(), state, arrowWidth, l.arrowPos.y(), fontColor);
    return l.textRect;
}

}  // namespace PicBtn
