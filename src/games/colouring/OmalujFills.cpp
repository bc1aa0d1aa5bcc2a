// OmalujFills: the store of colouring fills: records, decoding, replay, compaction, load and save.
#include "games/colouring/OmalujFills.h"
#include "platform/Errors.h"

#include "games/colouring/PastelCanvas.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"

#include <QSet>
#include <algorithm>
#include <utility>
#include <vector>

namespace omaluj {

namespace {

// Base key that LoadFills, SaveFills and AppendFills each create, ignoring errors, before they
// open a picture's own key below it.
const char* const kSettingsBase = "Software\\Torq Team\\QZ4";
// One message per record field, in field order X, Y, colour: DecodeFillQuiet reports the message
// of each field that fails, and LoadFills reuses the first one for a missing record.
const char* const kFieldMessages[3] = {"Chyba dekodovani vyplne SX", "Chyba dekodovani vyplne SY",
                                       "Chyba dekodovani vyplne SBarva"};

// The areas of a drawing: the parts connected through their four neighbours without a black
// pixel. An area is traced the first time a point of it is asked for.
class TAreas {
public:
    // labels_ holds one area number per pixel, 0 meaning not traced yet; a null image gives width
    // and height 0 and so an empty table.
    explicit TAreas(const QImage& img) : img_(img), w_(img.width()), h_(img.height())
    {
        labels_.assign(std::size_t(std::max(0, w_)) * std::size_t(std::max(0, h_)), 0);
        // Entry 0 stays empty so that 0 can mean "no area" in at() and in the callers' tables
        // indexed by area.
        spans_.emplace_back();  // area numbers start at 1
    }

    // The area of (x, y); 0 on a black pixel or outside the drawing.
    int at(int x, int y)
    {
        // Bounds are checked before labels_ is indexed, so callers may pass any point, including
        // decoded garbage.
        if (x < 0 || y < 0 || x >= w_ || y >= h_)
            return 0;
        // A traced point answers from the label table without reading pixels again, so each area
        // is traced only once however many records fall in it.
        if (int id = labels_[index(x, y)])
            return id;
        // Only the low 24 bits are compared, so a pixel counts as black whatever its alpha.
        if (black(x, y))
            return 0;
        return trace(x, y);
    }

    // A horizontal run on row y from column l to r inclusive; an area is kept as the list of its
    // runs so ReplayFills can paint it without flooding again.
    struct Span {
        int y, l, r;
    };
    const std::vector<Span>& spans(int id) const { return spans_[std::size_t(id)]; }
    // Entry 0 is not counted.
    int count() const { return int(spans_.size()) - 1; }

private:
    std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(w_) + std::size_t(x); }
    // Reads the pixel as a QRgb, so the image must be 32-bit; callers convert it with ensureRgb32
    // before building a TAreas.
    bool black(int x, int y) const { return (reinterpret_cast<const QRgb*>(img_.constScanLine(y))[x] & 0xFFFFFF) == 0; }
    // A pixel is open when it belongs to no traced area yet and is not black.
    bool open(int x, int y) const { return !labels_[index(x, y)] && !black(x, y); }

    // Scanline fill on an explicit stack, so a large area cannot exhaust the call stack: each seed
    // is widened to the longest open run on its row, labelled and recorded, then seeds are pushed
    // for the rows above and below.
    int trace(int x, int y)
    {
        const int id = int(spans_.size());
        spans_.emplace_back();
        std::vector<Span>& out = spans_.back();
        std::vector<std::pair<int, int>> stack{{x, y}};
        while (!stack.empty()) {
            const auto [sx, sy] = stack.back();
            stack.pop_back();
            // A seed can be labelled by another run after it was pushed; it is then skipped.
            if (!open(sx, sy))
                continue;
            int l = sx, r = sx;
            while (l > 0 && open(l - 1, sy))
                --l;
            while (r < w_ - 1 && open(r + 1, sy))
                ++r;
            std::fill(labels_.begin() + std::ptrdiff_t(index(l, sy)), labels_.begin() + std::ptrdiff_t(index(r, sy)) + 1, id);
            out.push_back({sy, l, r});
            for (const int ny : {sy - 1, sy + 1}) {
                if (ny < 0 || ny >= h_)
                    continue;
                // Only the first pixel of each open stretch is pushed: for a run 10..20 whose
                // neighbour row is open at 10..12 and 15..20, the seeds are (10, ny) and (15, ny).
                bool inRun = false;
                for (int i = l; i <= r; ++i) {
                    const bool o = open(i, ny);
                    if (o && !inRun)
                        stack.emplace_back(i, ny);
                    inRun = o;
                }
            }
        }
        return id;
    }

    // Held by reference: the image must outlive the TAreas and keep its black pixels unchanged
    // while it is used.
    const QImage& img_;
    int w_, h_;
    std::vector<int> labels_;
    std::vector<std::vector<Span>> spans_;
};

// RGB32 and ARGB32 images are left as they are and any other format is converted, so QRgb reads of
// scanlines are valid; a null image stays null.
void ensureRgb32(QImage& canvas)
{
    if (!canvas.isNull() && canvas.format() != QImage::Format_RGB32 && canvas.format() != QImage::Format_ARGB32)
        canvas = canvas.convertToFormat(QImage::Format_RGB32);
}

// The number of a record value name ("Vyp0001" -> 1), 0 for any other name.
int recordNumber(const QString& name)
{
    // The round trip through RecordValueName accepts only the canonical spelling, in any case:
    // "vyp0012" gives 12, while "Vyp12" and "Vyp+012" give 0.
    if (name.size() < 4 || !name.startsWith(QLatin1String("Vyp"), Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int i = name.mid(3).toInt(&ok);
    if (!ok || i < 1 || RecordValueName(i).compare(name, Qt::CaseInsensitive) != 0)
        return 0;
    return i;
}

}  // namespace

// One key per series and picture, the picture padded to two digits: series 2, picture 7 gives a
// key ending "Serie2\Obr_07".
QString FillsKey(int series, int picture)
{
    return QStringLiteral("Software\\Torq Team\\QZ4\\Vyplne - Omalovanky\\Serie%1\\Obr_%2")
        .arg(series)
        .arg(picture, 2, 10, QLatin1Char('0'));
}

// The width 4 is a minimum: 1 gives "Vyp0001" and 12345 gives "Vyp12345".
QString RecordValueName(int i)
{
    return QStringLiteral("Vyp%1").arg(i, 4, 10, QLatin1Char('0'));
}

// Decimal "x,y,colour" with the colour signed, e.g. (120, 45, 255) gives "120,45,255".
QString FillRecord(int x, int y, std::int32_t colour)
{
    return QStringLiteral("%1,%2,%3").arg(x).arg(y).arg(colour);
}

// Accepts leading spaces, one sign, then decimal digits, or hex digits after "$", "x", "X", "0x"
// or "0X"; any other character fails. Decimal must fit int32, while hex may use all 32 bits and
// wraps, so "$FFFFFFFF" gives -1.
bool StrToIntCheck(const QString& text, std::int32_t& value)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i < n && (text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('X'))) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // An empty text, or a sign or prefix with no digits after it, fails.
    if (i >= n)
        return false;
    std::uint64_t v = 0;
    for (; i < n; ++i) {
        int digit = -1;
        const char16_t c = text.at(i).unicode();
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return false;
        v = v * std::uint64_t(base) + std::uint64_t(digit);
        // The value is capped at 32 bits as it grows, so uint64 cannot overflow: "4294967296"
        // fails here.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    if (base == 10) {
        // A negative magnitude may reach 2^31, so "-2147483648" is accepted.
        if (negative ? v > 2147483648ull : v > 2147483647ull)
            return false;
        value = negative ? std::int32_t(-std::int64_t(v)) : std::int32_t(v);
    } else {
        const auto u = std::uint32_t(v);
        // A negative hex value is the two's complement of its magnitude: "-$10" gives -16.
        value = std::int32_t(negative ? std::uint32_t(0u - u) : u);
    }
    return true;
}

// Splits on commas; text after a third comma is ignored, so "1,2,3,4" decodes as 1, 2, 3, and a
// missing field stays empty and fails.
bool DecodeFillQuiet(const QString& record, int& X, int& Y, std::int32_t& Colour, QStringList* errors)
{
    QString field[3];
    int number = 1;
    for (const QChar c : record) {
        if (c == QLatin1Char(','))
            ++number;
        else if (number <= 3)
            field[number - 1] += c;
    }
    bool error = false;
    std::int32_t v[3] = {0, 0, 0};
    // Every field is checked, so each failing field adds its own message; a failed field becomes 0
    // while good ones keep their values.
    for (int f = 0; f < 3; ++f) {
        if (StrToIntCheck(field[f], v[f]))
            continue;
        v[f] = 0;
        if (errors)
            *errors << QLatin1String(kFieldMessages[f]);
        error = true;
    }
    X = v[0];
    Y = v[1];
    // Any failure zeroes the colour, which IsStorableColour rejects, so such a record is never
    // stored.
    Colour = error ? 0 : v[2];
    return !error;
}

// Shows one message per failing field, up to three for a single record.
bool DecodeFill(const QString& record, int& X, int& Y, std::int32_t& Colour)
{
    QStringList errors;
    const bool ok = DecodeFillQuiet(record, X, Y, Colour, &errors);
    for (const QString& e : errors)
        platform::ShowMessage(e);
    return ok;
}

bool IsStorableColour(std::int32_t colour)
{
    // Excludes 0, 16777215 and every value outside that range, negatives included.
    return colour > 0 && colour < 16777215;
}

int FillArea(QImage& canvas, int x, int y, std::uint32_t colourValue)
{
    // The border colour passed is 0, so the flood stops at black pixels.
    ensureRgb32(canvas);
    return pastel::floodFillBorder(canvas, x, y, 0, ValueToRgb(colourValue));
}

// Instead of flooding record by record, labels the areas once and paints each area once in its
// final colour; records that fail to decode show their messages through DecodeFill.
void ReplayFills(QImage& canvas, const QStringList& records)
{
    ensureRgb32(canvas);
    if (canvas.isNull())
        return;
    // Fills never paint black, so the areas stay what the outline makes them, and each area
    // ends in the colour of the last record that falls in it.
    TAreas areas(canvas);
    // Indexed by area number and grown on demand; an order of -1 marks an area no record reached.
    std::vector<std::pair<int, QRgb>> last;  // area -> (record order, colour)
    for (int i = 0; i < records.size(); ++i) {
        int x = 0, y = 0;
        std::int32_t c = 0;
        if (!DecodeFill(records.at(i), x, y, c) || (c & 0xFFFFFF) == 0)
            continue;  // nothing to paint, and black would change the areas
        const int id = areas.at(x, y);
        if (id == 0)
            continue;
        if (std::size_t(id) >= last.size())
            last.resize(std::size_t(id) + 1, {-1, 0});
        // The alpha byte is forced opaque.
        last[std::size_t(id)] = {i, 0xFF000000u | ValueToRgb(std::uint32_t(c))};
    }
    // Areas without a record keep the pixels they have.
    for (std::size_t id = 1; id < last.size(); ++id) {
        if (last[id].first < 0)
            continue;
        const QRgb colour = last[id].second;
        for (const auto& s : areas.spans(int(id))) {
            QRgb* line = reinterpret_cast<QRgb*>(canvas.scanLine(s.y));
            std::fill(line + s.l, line + s.r + 1, colour);
        }
    }
}

// Works on a copy, so the source drawing is not changed. Records for areas A, B, A: walking back,
// the last marks A, B is kept, the first is dropped since A was met.
QStringList CompactFills(const QImage& source, const QStringList& records)
{
    QImage canvas = source;
    ensureRgb32(canvas);
    // From the newest record back: an area already met was painted over later; an area that
    // shows white needs no record.
    std::vector<bool> keep(std::size_t(records.size()), true);
    if (!canvas.isNull()) {
        TAreas areas(canvas);
        std::vector<bool> met;
        for (int i = int(records.size()) - 1; i >= 0; --i) {
            int x = 0, y = 0;
            std::int32_t c = 0;
            // Decoded quietly; a failed field reads as 0 and its point is looked up like any
            // other.
            DecodeFillQuiet(records.at(i), x, y, c);
            const int id = areas.at(x, y);
            if (id == 0)
                continue;  // a black point or outside: it stays as it is
            if (std::size_t(id) >= met.size())
                met.resize(std::size_t(id) + 1, false);
            if (met[std::size_t(id)]) {
                keep[std::size_t(i)] = false;
                continue;
            }
            met[std::size_t(id)] = true;
            // The source shows an area's current colour: if it is white, the newest record for it
            // is dropped, and the older ones already were.
            if ((canvas.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF)
                keep[std::size_t(i)] = false;
        }
    }
    QStringList out;
    for (int i = 0; i < records.size(); ++i)
        if (keep[std::size_t(i)])
            out << records.at(i);
    return out;
}

// stored reports Same, Left for a negative count (key untouched, nothing loaded), or Differs when
// the key holds more or other than the count and its records.
QStringList LoadFills(int series, int picture, TStoredSet* stored)
{
    QStringList list;
    if (stored)
        *stored = TStoredSet::Same;
    platform::TRegistry reg;
    platform::IgnoreErrors([&] {
        reg.CreateKey(QLatin1String(kSettingsBase));
    });
    const QString key = FillsKey(series, picture);
    if (!reg.OpenKey(key, false))
        return list;  // never coloured (or the store cannot be read): nothing to load or remove

    bool counted = false;
    int count = 0;
    // A missing or unreadable count leaves counted false, and every record present is read.
    platform::IgnoreErrors([&] {
        count = reg.ReadInteger(QLatin1String(CountValueName));
        counted = true;
    });
    if (counted && count < 0) {
        reg.CloseKey();
        if (stored)
            *stored = TStoredSet::Left;
        return list;
    }
    // The records 1..limit; every record present when there is no count to go by.
    const int limit = counted ? count : 0;
    // The record numbers the key holds: the work is bounded by the values present, never by
    // the count or the largest number.
    std::vector<std::pair<int, QString>> present;
    // Counts records beyond the limit and names that are no record; when there is no limit the
    // count value counts too.
    int otherValues = 0;
    for (const QString& name : reg.GetValueNames()) {
        const int i = recordNumber(name);
        if (i > 0 && (limit == 0 || i <= limit))
            present.emplace_back(i, name);
        else if (name.compare(QLatin1String(CountValueName), Qt::CaseInsensitive) != 0 || limit == 0)
            ++otherValues;
    }
    // A key with no records and no limit is deleted.
    if (present.empty() && limit == 0) {
        reg.CloseKey();
        reg.DeleteKey(key);
        return list;
    }
    // Pairs compare by number first, so records are read in number order.
    std::sort(present.begin(), present.end());
    QStringList errors;
    // A missing record reads as an empty one, whose first complaint is its X.
    const QString gap = QLatin1String(kFieldMessages[0]);
    int expected = 1;
    for (const auto& [number, name] : present) {
        // One message per gap, however wide: records 1, 2, 5 add one before 5.
        if (number != expected)
            errors << gap;
        expected = number + 1;
        QString record;
        try {
            record = reg.ReadString(name);
        } catch (...) {
            record.clear();  // a value of another type decodes like a missing one
        }
        int x = 0, y = 0;
        std::int32_t c = 0;
        DecodeFillQuiet(record, x, y, c, &errors);
        // A record whose colour fails the check is left out of the list but still counts in
        // present.
        if (IsStorableColour(c))
            list << record;
    }
    // E.g. count 5 with the last record 3 leaves expected 4, which is at most 5.
    if (expected <= limit)
        errors << gap;  // the count names records after the last one present
    reg.CloseKey();
    // Same stays only when nothing else is in the key and count, records present and records
    // loaded agree, e.g. count 3 with three storable records 1..3.
    if (stored && !(otherValues == 0 && count == int(list.size()) && int(present.size()) == count))
        *stored = TStoredSet::Differs;
    // However many records could not be read, one message tells of it.
    if (!errors.isEmpty())
        platform::ShowMessage(errors.first());
    return list;
}

// An empty list deletes the key. Otherwise every value except the count and Vyp0001..VypN,
// compared case-folded, is removed, then all are written; a failed open or any exception returns
// false.
bool SaveFills(int series, int picture, const QStringList& records)
{
    platform::TRegistry reg;
    platform::IgnoreErrors([&] {
        reg.CreateKey(QLatin1String(kSettingsBase));
    });
    const QString key = FillsKey(series, picture);
    try {
        if (records.isEmpty()) {
            if (reg.KeyExists(key))
                return reg.DeleteKey(key);
            return true;
        }
        if (!reg.OpenKey(key, true))
            return false;
        QSet<QString> wanted;
        wanted.insert(QString::fromLatin1(CountValueName).toCaseFolded());
        for (int i = 1; i <= records.size(); ++i)
            wanted.insert(RecordValueName(i).toCaseFolded());
        for (const QString& name : reg.GetValueNames())
            if (!wanted.contains(name.toCaseFolded()))
                reg.DeleteValue(name);
        reg.WriteInteger(QLatin1String(CountValueName), std::int32_t(records.size()));
        for (int i = 1; i <= records.size(); ++i)
            reg.WriteString(RecordValueName(i), records.at(i - 1));
        reg.CloseKey();  // everything above is committed here, in one replace of the store
        return true;
    } catch (...) {
        return false;
    }
}

// Writes the records as numbers first onward and sets the count to the last: first 4 with two
// records writes 4 and 5 and count 5. Values with higher numbers are not removed.
bool AppendFills(int series, int picture, int first, const QStringList& records)
{
    if (records.isEmpty())
        return true;
    platform::TRegistry reg;
    platform::IgnoreErrors([&] {
        reg.CreateKey(QLatin1String(kSettingsBase));
    });
    try {
        if (!reg.OpenKey(FillsKey(series, picture), true))
            return false;
        for (int i = 0; i < records.size(); ++i)
            reg.WriteString(RecordValueName(first + i), records.at(i));
        reg.WriteInteger(QLatin1String(CountValueName), std::int32_t(first + records.size() - 1));
        reg.CloseKey();  // all in one replace of the store
        return true;
    } catch (...) {
        return false;
    }
}

// ---- the writer thread ----

TFillWriter::TFillWriter() : thread_([this] { run(); }) {}

// run returns only once the queue is empty and stop_ is set, so queued jobs are still written
// before join returns.
TFillWriter::~TFillWriter()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

namespace {
// A copy that shares no data with the original: the writer thread owns it alone while the
// form goes on changing its list and drawing.
QStringList ownCopy(const QStringList& list)
{
    QStringList out;
    out.reserve(list.size());
    for (const QString& r : list)
        out << QString(r.constData(), r.size());
    return out;
}
}  // namespace

// Starts a picture: the next Post counts only records beyond this list, and inStore false makes it
// rewrite the whole store.
void TFillWriter::Begin(int series, int picture, const QStringList& list, bool inStore)
{
    Job job{Job::Begin, series, picture, ownCopy(list), {}, inStore};
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_all();
}

// Like Begin, but also writes this list as the whole store.
void TFillWriter::Replace(int series, int picture, const QStringList& list)
{
    Job job{Job::Replace, series, picture, ownCopy(list), {}};
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_all();
}

void TFillWriter::Post(const QStringList& list, const QImage& canvas)
{
    // canvas.copy() gives the thread its own image. Only a Post at the back is replaced; one
    // behind a Begin or Replace stays, so a picture switch keeps its order.
    Job job{Job::Post, 0, 0, ownCopy(list), canvas.copy()};
    std::lock_guard lock(mutex_);
    // A newer list holds everything of an older one still waiting: it takes its place.
    if (!jobs_.empty() && jobs_.back().kind == Job::Post)
        jobs_.pop_back();
    jobs_.push_back(std::move(job));
    wake_.notify_all();
}

void TFillWriter::Flush()
{
    std::unique_lock lock(mutex_);
    // busy_ covers a job already taken off the queue but still being written.
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void TFillWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The loop ends only when stop_ is set and the queue is empty.
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            if (stop_)
                return;
            continue;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // The lock is released during registry work so the form can queue more jobs meanwhile.
        lock.unlock();
        handle(job);
        // The job's list and image are released before relocking.
        job = Job{};
        lock.lock();
        busy_ = false;
        if (jobs_.empty())
            idle_.notify_all();
    }
}

// handled_ counts records of the posted list already dealt with, stored_ those in the store,
// compacted_ the size after the last whole write; Begin and Replace set all three to the list's
// size.
void TFillWriter::handle(Job& job)
{
    if (job.kind != Job::Post) {
        series_ = job.series;
        picture_ = job.picture;
        handled_ = stored_ = compacted_ = int(job.list.size());
        rewrite_ = job.kind == Job::Begin && !job.inStore;
        if (job.kind == Job::Replace)
            SaveFills(series_, picture_, job.list);
        return;
    }
    // Only records past handled_ are new, so each Post must extend the list handled before.
    const QStringList added = job.list.mid(handled_);
    if (added.isEmpty())
        return;
    // A whole write is chosen when a rewrite is pending, when the store would grow past
    // GrowthLimit of the last compacted size, or when any new record has a colour that cannot be
    // stored.
    bool whole = rewrite_ || stored_ + added.size() > GrowthLimit(compacted_);
    for (const QString& r : added) {
        int x = 0, y = 0;
        std::int32_t c = 0;
        DecodeFillQuiet(r, x, y, c);
        whole = whole || !IsStorableColour(c);
    }
    if (whole) {
        // Compaction uses the drawing posted with this list, so the kept records match that
        // drawing.
        const QStringList kept = CompactFills(job.canvas, job.list);
        SaveFills(series_, picture_, kept);
        stored_ = compacted_ = int(kept.size());
        rewrite_ = false;
    } else {
        // Numbers continue after the store: with 7 stored and 2 added, records 8 and 9 are
        // written.
        AppendFills(series_, picture_, stored_ + 1, added);
        stored_ += int(added.size());
    }
    handled_ = int(job.list.size());
}

}  // namespace omaluj
