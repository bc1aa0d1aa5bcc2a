// Registry-like settings store of the current user: typed values under backslash key paths.
//
// The store is a text file in the form of a registry export, which keeps the value types:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Torq Team\QZ4\Nastaveni - obecne]
//   "Kelvo_starty"=dword:00000005
//   "ODKLON_1"="text"
//   "Data"=hex:01,02,ff
// It is read in UTF-8 or UTF-16 (by its byte order mark, or without one when the file is no store
// in UTF-8) or, when it is mostly not UTF-8, in the 8-bit code page of Czech and Slovak exports
// (cp1250), with LF, CRLF or CR line ends, and written back in the encoding it had. Lines this
// store does not understand (other hives, other value types, comments) are kept where they were,
// and so are damaged lines (a stray or lost byte, a NUL byte, a broken section line), which are not
// read and are named once on standard error. Every line that no write changed is written back byte
// for byte, with its own line end, from the file as it was read: the file's bytes are held once,
// and the document refers to them by position, so that memory stays near the file's size. New lines
// take the file's most common line end. Only a new text that cp1250 cannot hold turns such a file
// into UTF-16.
//
// A file that is no settings file at all (no header and no section line in any of these encodings:
// a picture, notes) is kept beside the store under a new name, and a new store is started in its
// place. A store file marked read-only is never written, as one in a read-only folder.
//
// A commit takes an exclusive lock on the store's folder (the kernel drops it when its holder
// dies, so a killed writer blocks nobody), reads the file as it is now, applies this object's
// changes to it, writes a temporary file, flushes it and renames it over the store. Every commit
// therefore starts from the last one and loses none of it.
#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

const QString kRootName = QStringLiteral("HKEY_CURRENT_USER");
const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");

QString& storeOverride()
{
    static QString path;
    return path;
}

std::function<void(TRegistry::CommitPoint)>& commitHook()
{
    static std::function<void(TRegistry::CommitPoint)> hook;
    return hook;
}

void atCommitPoint(TRegistry::CommitPoint point)
{
    if (commitHook())
        commitHook()(point);
}

// ---- encodings ----

// UTF-16 is marked by its byte order mark; a file that lost it is read and written without.
enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Utf16LeBare, Utf16BeBare, Cp1250 };

bool isUtf16(Encoding e)
{
    return e == Encoding::Utf16Le || e == Encoding::Utf16Be || e == Encoding::Utf16LeBare || e == Encoding::Utf16BeBare;
}
bool isLittleEndian(Encoding e) { return e == Encoding::Utf16Le || e == Encoding::Utf16LeBare; }

QByteArray byteOrderMark(Encoding e)
{
    switch (e) {
    case Encoding::Utf8Bom: return QByteArrayLiteral("\xEF\xBB\xBF");
    case Encoding::Utf16Le: return QByteArrayLiteral("\xFF\xFE");
    case Encoding::Utf16Be: return QByteArrayLiteral("\xFE\xFF");
    default: return QByteArray();
    }
}

// The upper half of cp1250. Its five unused bytes stand for the C1 control of the same number,
// so that every byte of a file read in this code page is written back as it was.
constexpr char16_t kCp1250[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164,
    0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0161, 0x203A,
    0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9,
    0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139,
    0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1,
    0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD,
    0x0163, 0x02D9};

// cp1250 byte of each UTF-16 unit; 0 where it has none (NUL itself is never written).
const std::array<unsigned char, 65536>& cp1250Bytes()
{
    static const auto table = [] {
        auto t = std::make_unique<std::array<unsigned char, 65536>>();
        t->fill(0);
        for (int b = 1; b < 0x80; ++b)
            (*t)[std::size_t(b)] = static_cast<unsigned char>(b);
        for (int b = 0x80; b < 0x100; ++b)
            (*t)[kCp1250[b - 0x80]] = static_cast<unsigned char>(b);
        return t;
    }();
    return *table;
}

bool cp1250Holds(const QString& s)
{
    const auto& bytes = cp1250Bytes();
    for (QChar c : s)
        if (!bytes[c.unicode()])
            return false;
    return true;
}

// The length of the UTF-8 sequence at p[0] (a byte below 0x80 included); 0 when it is none.
int utf8Sequence(const unsigned char* p, qsizetype n)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int more;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3;
        cp = c & 0x07;
    } else {
        return 0;
    }
    for (int k = 1; k <= more; ++k) {
        if (k >= n || (p[k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return more + 1;
}

bool isValidUtf8(const unsigned char* p, qsizetype n)
{
    for (qsizetype i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int len = utf8Sequence(p + i, n - i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

// Whether 8-bit text is UTF-8 rather than cp1250: its multi-byte UTF-8 sequences are at least as
// many as its bytes that are no UTF-8. A stray byte in a UTF-8 file with other letters is then a
// damaged line; a cp1250 export, whose letters are hardly ever UTF-8, is read in its code page.
bool readsAsUtf8(const unsigned char* p, qsizetype n)
{
    qsizetype sequences = 0, strays = 0;
    for (qsizetype i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int len = utf8Sequence(p + i, n - i);
        if (len == 0) {
            ++strays;
            ++i;
        } else {
            ++sequences;
            i += len;
        }
    }
    return strays == 0 || sequences >= strays;
}

// The bytes of one version of the file, shared by every document made from it.
struct Source {
    QByteArray bytes;
    Encoding encoding = Encoding::Utf8;
};

// Decodes bytes of the source into buf, reusing its storage.
void decodeInto(const Source& src, qsizetype off, qsizetype len, QString& buf)
{
    const char* p = src.bytes.constData() + off;
    switch (src.encoding) {
    case Encoding::Utf8:
    case Encoding::Utf8Bom: {
        qsizetype i = 0;
        while (i < len && !(p[i] & 0x80))
            ++i;
        if (i < len) {
            buf = QString::fromUtf8(p, len);
            return;
        }
        buf.resize(len);
        QChar* d = buf.data();
        for (i = 0; i < len; ++i)
            d[i] = QChar(char16_t(p[i]));
        return;
    }
    case Encoding::Cp1250: {
        buf.resize(len);
        QChar* d = buf.data();
        for (qsizetype i = 0; i < len; ++i) {
            const auto b = static_cast<unsigned char>(p[i]);
            d[i] = QChar(b < 0x80 ? char16_t(b) : kCp1250[b - 0x80]);
        }
        return;
    }
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
    case Encoding::Utf16LeBare:
    case Encoding::Utf16BeBare: {
        const bool le = isLittleEndian(src.encoding);
        buf.resize(len / 2);
        QChar* d = buf.data();
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        for (qsizetype i = 0; i < len / 2; ++i)
            d[i] = QChar(le ? char16_t(u[2 * i] | (u[2 * i + 1] << 8)) : char16_t((u[2 * i] << 8) | u[2 * i + 1]));
        return;
    }
    }
}

QString decode(const Source& src, qsizetype off, qsizetype len)
{
    QString s;
    decodeInto(src, off, len, s);
    return s;
}

void encodeAppend(Encoding e, const QString& text, QByteArray& out)
{
    switch (e) {
    case Encoding::Utf8:
    case Encoding::Utf8Bom: out += text.toUtf8(); return;
    case Encoding::Cp1250: {
        const auto& bytes = cp1250Bytes();
        const qsizetype at = out.size();
        out.resize(at + text.size());
        char* d = out.data() + at;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const unsigned char b = bytes[text.at(i).unicode()];
            d[i] = char(b ? b : '?');  // never reached: such a text makes the file UTF-16
        }
        return;
    }
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
    case Encoding::Utf16LeBare:
    case Encoding::Utf16BeBare: {
        const bool le = isLittleEndian(e);
        const qsizetype at = out.size();
        out.resize(at + 2 * text.size());
        char* d = out.data() + at;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text.at(i).unicode();
            d[2 * i] = char(le ? u & 0xFF : u >> 8);
            d[2 * i + 1] = char(le ? u >> 8 : u & 0xFF);
        }
        return;
    }
    }
}

QString fold(const QString& s) { return s.toCaseFolded(); }

// fold(s) into out, reusing its storage (names are mostly ASCII).
void foldInto(const QString& s, QString& out)
{
    for (QChar c : s) {
        if (c.unicode() >= 0x80) {
            out = s.toCaseFolded();
            return;
        }
    }
    out.resize(s.size());
    QChar* d = out.data();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        d[i] = QChar(c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c);
    }
}

quint32 hashOf(QStringView folded) { return quint32(qHash(folded, 0)); }

// ---- lines ----

// How a line of the file ends; None only for a last line without a line end.
enum class LineEnd : quint32 { None, Lf, CrLf, Cr };

// A run of the source's bytes: one line without its line end, or a value that goes on over
// several lines (the line ends inside it included), and the line end after it.
struct Span {
    qsizetype off = 0;
    qsizetype len = 0;
    LineEnd end = LineEnd::None;
};

// Splits the source after its byte order mark into lines at LF, CR LF or a lone CR. In UTF-16 a
// line ends at the first CR or LF unit at any byte position, so that after a line with a stray or
// lost byte the next line is read in step again.
class LineScanner {
public:
    explicit LineScanner(const Source& src)
        : p_(reinterpret_cast<const unsigned char*>(src.bytes.constData())), n_(src.bytes.size()),
          unit_(isUtf16(src.encoding) ? 2 : 1), le_(isLittleEndian(src.encoding)),
          pos_(byteOrderMark(src.encoding).size())
    {
    }
    bool next(Span& line)
    {
        if (pos_ >= n_)
            return false;
        line.off = pos_;
        qsizetype at = pos_;
        if (unit_ == 1) {
            const void* lf = std::memchr(p_ + pos_, '\n', std::size_t(n_ - pos_));
            const qsizetype lfAt = lf ? static_cast<const unsigned char*>(lf) - p_ : n_;
            const void* cr = std::memchr(p_ + pos_, '\r', std::size_t(lfAt - pos_));
            at = cr ? static_cast<const unsigned char*>(cr) - p_ : lfAt;
        } else {
            while (at + 1 < n_ && !is(at, u'\n') && !is(at, u'\r'))
                ++at;
            if (at + 1 >= n_)
                at = n_;
        }
        line.len = at - pos_;
        if (at >= n_) {
            line.end = LineEnd::None;
            pos_ = n_;
        } else if (is(at, u'\n')) {
            line.end = LineEnd::Lf;
            pos_ = at + unit_;
        } else if (at + 2 * unit_ <= n_ && is(at + unit_, u'\n')) {
            line.end = LineEnd::CrLf;
            pos_ = at + 2 * unit_;
        } else {
            line.end = LineEnd::Cr;
            pos_ = at + unit_;
        }
        return true;
    }

private:
    bool is(qsizetype at, char16_t c) const
    {
        if (unit_ == 1)
            return p_[at] == c;
        return le_ ? p_[at] == c && p_[at + 1] == 0 : p_[at] == 0 && p_[at + 1] == c;
    }
    const unsigned char* p_;
    qsizetype n_;
    int unit_;
    bool le_;
    qsizetype pos_;
};

// A value continued over several lines ("\" at their end) as one line.
QString joined(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1String("\\\n"), QString());
    text = text.trimmed();
    text.remove(QLatin1Char('\n'));
    return text;
}

// The text of a span as one line, without its outer blanks.
QString lineText(const Source& src, const Span& s)
{
    QString text = decode(src, s.off, s.len);
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ? joined(std::move(text)) : text.trimmed();
}

// ---- value lines ----

QString quote(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Reads a quoted string starting at line[pos] == '"' into out (when given); pos ends after the
// closing quote.
bool unquote(QStringView line, qsizetype& pos, QString* out)
{
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return false;
    if (out)
        out->resize(0);
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line.at(pos);
        if (c == QLatin1Char('"')) {
            ++pos;
            return true;
        }
        if (c == QLatin1Char('\\') && pos + 1 < line.size()) {
            const QChar n = line.at(++pos);
            if (out)
                *out += n == QLatin1Char('n') ? QChar('\n') : n == QLatin1Char('r') ? QChar('\r') : n;
        } else if (out) {
            *out += c;
        }
    }
    return false;
}

// A list of hex bytes, "01,ff,2a"; into bytes when given.
bool hexList(QStringView list, QByteArray* bytes)
{
    if (bytes)
        bytes->reserve(list.size() / 3 + 1);
    for (QStringView b : list.tokenize(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint v = b.trimmed().toUInt(&ok, 16);
        if (!ok || v > 255)
            return false;
        if (bytes)
            bytes->append(char(v));
    }
    return true;
}

// A value line: "name"=... or @=...; false for a line of another kind (then name may still be
// set). Without value the line is only checked.
bool parseValue(QStringView t, QString& name, QVariant* value)
{
    qsizetype pos = 0;
    name.resize(0);
    if (t.startsWith(QLatin1Char('@')))
        pos = 1;
    else if (!unquote(t, pos, &name))
        return false;
    if (pos >= t.size() || t.at(pos) != QLatin1Char('='))
        return false;
    const QStringView rest = t.mid(pos + 1);
    if (rest.startsWith(QLatin1Char('"'))) {
        qsizetype p = 0;
        QString s;
        if (!unquote(rest, p, value ? &s : nullptr) || p != rest.size())
            return false;
        if (value)
            *value = s;
        return true;
    }
    if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        bool ok = false;
        const QStringView digits = rest.mid(6).trimmed();
        const quint32 v = digits.toUInt(&ok, 16);
        if (!ok || digits.size() > 8)
            return false;
        if (value)
            *value = qint32(v);
        return true;
    }
    if (rest.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
        QByteArray bytes;
        if (!hexList(rest.mid(4), value ? &bytes : nullptr))
            return false;
        if (value)
            *value = bytes;
        return true;
    }
    return false;
}

// A value line of a type this store does not read but an export may hold: "name"=hex(7):...
// (kept as it stands), or "name"=- (a deletion in an export).
bool otherValue(QStringView t)
{
    qsizetype pos = 0;
    if (t.startsWith(QLatin1Char('@')))
        pos = 1;
    else if (!unquote(t, pos, nullptr))
        return false;
    if (pos >= t.size() || t.at(pos) != QLatin1Char('='))
        return false;
    const QStringView rest = t.mid(pos + 1).trimmed();
    if (rest == QLatin1String("-"))
        return true;
    const qsizetype close = rest.indexOf(QLatin1String("):"));
    if (!rest.startsWith(QLatin1String("hex("), Qt::CaseInsensitive) || close < 5)
        return false;
    bool ok = false;
    (void)rest.mid(4, close - 4).toUInt(&ok, 16);
    return ok && hexList(rest.mid(close + 2), nullptr);
}

QString valueText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int: return QStringLiteral("dword:%1").arg(quint32(value.toInt()), 8, 16, QLatin1Char('0'));
    case QMetaType::QByteArray: {
        static const char digits[] = "0123456789abcdef";
        const QByteArray b = value.toByteArray();
        QString out = QStringLiteral("hex:");
        out.reserve(4 + b.size() * 3);
        for (qsizetype i = 0; i < b.size(); ++i) {
            if (i)
                out += QLatin1Char(',');
            out += QLatin1Char(digits[uchar(b[i]) >> 4]);
            out += QLatin1Char(digits[uchar(b[i]) & 0xF]);
        }
        return out;
    }
    default: return quote(value.toString());
    }
}

bool isHeader(QStringView t) { return t == kHeader || t == QLatin1String("REGEDIT4"); }

// ---- the document ----

// A store this large is not read: the positions of its lines must fit their fields.
constexpr quint32 kLengthBits = 29;
constexpr quint32 kLengthMask = (1u << kLengthBits) - 1;
constexpr qint64 kLargestStore = kLengthMask;

// A value written here: its line is made from name and value.
struct Owned {
    QString name;
    QString folded;
    QVariant value;
};

// One line of a section (or of the lines before the first one): a value this store understands,
// a line kept as it stands, or a blank line. Twelve bytes: a large store has millions.
struct Item {
    enum Kind : quint32 { Value, Kept, KeptNamed, Blank };  // KeptNamed: a kept line that starts with a quoted name
    quint32 at = 0;    // where its text starts in the source (low bits) and its line end, or the index of its owned value
    quint32 bits = 0;  // the length of its text (low bits), its kind, and whether it is owned (top bit)
    quint32 hash = 0;  // of the folded name (values and named kept lines)

    static Item of(const Span& s, Kind k, quint32 h = 0)
    {
        return {quint32(s.off) | (quint32(s.end) << kLengthBits), quint32(s.len) | (quint32(k) << kLengthBits), h};
    }
    Kind kind() const { return Kind((bits >> kLengthBits) & 3); }
    int owned() const { return bits >> 31 ? int(at) : -1; }
    Span span() const { return {at & kLengthMask, bits & kLengthMask, LineEnd((at >> kLengthBits) & 3)}; }
    void own(int index)
    {
        at = quint32(index);
        bits = (quint32(kind()) << kLengthBits) | (1u << 31);
    }
};

struct Section {
    QString path;    // below HKEY_CURRENT_USER, backslash separated; "" is the root
    QString folded;  // fold(path)
    bool foreign = false;   // a section line not of this store: kept with its lines
    bool fromFile = false;  // its section line is header, in the source
    Span header;
    std::vector<Item> leading;  // blank lines before the section line
    std::vector<Item> items;
    std::vector<Owned> owned;
    std::vector<quint32> table;  // open addressing by name hash: value item index + 1, 0 free
    qint32 values = 0;
    qint32 namedKept = 0;

    // The name of a value item or named kept line.
    QString name(const Source* src, const Item& it) const
    {
        if (it.owned() >= 0)
            return owned[std::size_t(it.owned())].name;
        const QString t = lineText(*src, it.span());
        QString n;
        qsizetype pos = 0;
        if (!t.startsWith(QLatin1Char('@')))
            unquote(t, pos, &n);
        return n;
    }
    QString foldedName(const Source* src, const Item& it) const
    {
        return it.owned() >= 0 ? owned[std::size_t(it.owned())].folded : fold(name(src, it));
    }
    QVariant value(const Source* src, const Item& it) const
    {
        if (it.owned() >= 0)
            return owned[std::size_t(it.owned())].value;
        QString n;
        QVariant v;
        parseValue(lineText(*src, it.span()), n, &v);
        return v;
    }

    void rebuild()
    {
        std::size_t cap = 8;
        while (cap < std::size_t(values) * 3 / 2 + 1)
            cap *= 2;
        table.assign(cap, 0);
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].kind() == Item::Value)
                place(i);
    }
    void place(std::size_t i)
    {
        const std::size_t mask = table.size() - 1;
        std::size_t slot = items[i].hash & mask;
        while (table[slot])
            slot = (slot + 1) & mask;
        table[slot] = quint32(i + 1);
    }
    // Indexes a value item just appended.
    void indexLast()
    {
        ++values;
        if (std::size_t(values) * 3 / 2 + 1 > table.size())
            rebuild();
        else
            place(items.size() - 1);
    }
    qint32 lookup(const Source* src, const QString& f, quint32 h) const
    {
        if (table.empty())
            return -1;
        const std::size_t mask = table.size() - 1;
        for (std::size_t slot = h & mask; table[slot]; slot = (slot + 1) & mask) {
            const qint32 i = qint32(table[slot]) - 1;
            const Item& it = items[std::size_t(i)];
            if (it.hash == h && foldedName(src, it) == f)
                return i;
        }
        return -1;
    }
    void setOwned(qint32 i, const QString& name, const QVariant& value)
    {
        Item& it = items[std::size_t(i)];
        if (it.owned() >= 0) {
            owned[std::size_t(it.owned())].value = value;
            return;
        }
        owned.push_back({name, fold(name), value});
        it.own(int(owned.size()) - 1);
    }
    void dropKeptNamed(const Source* src, const QString& f, quint32 h)
    {
        if (namedKept == 0)
            return;
        const std::size_t before = items.size();
        std::erase_if(items, [&](const Item& it) {
            return it.kind() == Item::KeptNamed && it.hash == h && foldedName(src, it) == f;
        });
        if (items.size() != before) {
            namedKept -= qint32(before - items.size());
            rebuild();
        }
    }
    void erase(qint32 i)
    {
        items.erase(items.begin() + i);
        --values;
        rebuild();
    }
};

struct Doc {
    std::shared_ptr<const Source> src;  // the file as read; null for a new store
    Encoding encoding = Encoding::Utf8;  // the encoding it is written in
    LineEnd newline = LineEnd::Lf;       // of the lines written here: the file's most common one
    bool hasHeader = false;
    std::vector<Item> preamble;  // kept lines before the first section (with the header line)
    // Shared between the versions made from one read: a section is copied when first changed.
    std::vector<std::shared_ptr<Section>> sections;
    std::vector<Item> trailer;  // blank lines after the last section
    QHash<QString, int> sectionIndex;  // folded path -> section (ours only)

    const Source* source() const { return src.get(); }

    void reindexSections()
    {
        sectionIndex.clear();
        for (int i = 0; i < int(sections.size()); ++i)
            if (!sections[std::size_t(i)]->foreign)
                sectionIndex.insert(sections[std::size_t(i)]->folded, i);
    }

    int indexOf(const QString& foldedPath) const { return sectionIndex.value(foldedPath, -1); }
    const Section* find(const QString& foldedPath) const
    {
        const int i = indexOf(foldedPath);
        return i < 0 ? nullptr : sections[std::size_t(i)].get();
    }
    Section& mut(int i)
    {
        std::shared_ptr<Section>& s = sections[std::size_t(i)];
        if (s.use_count() != 1)
            s = std::make_shared<Section>(*s);
        return *s;
    }

    // Whether the key exists: its own section, or a section below it.
    bool exists(const QString& foldedPath) const
    {
        if (foldedPath.isEmpty() || sectionIndex.contains(foldedPath))
            return true;
        const QString prefix = foldedPath + QLatin1Char('\\');
        for (const auto& s : sections)
            if (!s->foreign && s->folded.startsWith(prefix))
                return true;
        return false;
    }

    // The stored spelling of the leading components of parts that exist already.
    QStringList canonical(const QStringList& parts) const
    {
        QStringList out = parts;
        QString foldedPrefix;
        for (int k = 0; k < parts.size(); ++k) {
            foldedPrefix += (k ? QStringLiteral("\\") : QString()) + fold(parts[k]);
            bool found = false;
            for (const auto& s : sections) {
                if (s->foreign)
                    continue;
                if (s->folded == foldedPrefix || s->folded.startsWith(foldedPrefix + QLatin1Char('\\'))) {
                    out[k] = s->path.split(QLatin1Char('\\')).value(k, parts[k]);
                    found = true;
                    break;
                }
            }
            if (!found)
                break;
        }
        return out;
    }

    int ensure(const QString& path)
    {
        const QString f = fold(path);
        const int existing = indexOf(f);
        if (existing >= 0)
            return existing;
        auto s = std::make_shared<Section>();
        s->path = path;
        s->folded = f;
        // Own sections are kept in the order of their paths: a new one goes after the last own
        // section that sorts before it; kept foreign blocks stay where they are.
        int at = -1, firstOwn = -1;
        for (int i = 0; i < int(sections.size()); ++i) {
            const Section& o = *sections[std::size_t(i)];
            if (o.foreign)
                continue;
            if (firstOwn < 0)
                firstOwn = i;
            if (o.folded <= f)
                at = i + 1;
        }
        if (at < 0)
            at = firstOwn < 0 ? int(sections.size()) : firstOwn;
        sections.insert(sections.begin() + at, std::move(s));
        reindexSections();
        return at;
    }

    void createKey(const QStringList& parts)
    {
        QStringList sofar;
        for (const QString& p : parts) {
            sofar << p;
            ensure(sofar.join(QLatin1Char('\\')));
        }
    }

    bool deleteKey(const QString& foldedPath)
    {
        if (foldedPath.isEmpty())
            return false;
        const QString prefix = foldedPath + QLatin1Char('\\');
        const std::size_t before = sections.size();
        std::erase_if(sections, [&](const std::shared_ptr<Section>& s) {
            return !s->foreign && (s->folded == foldedPath || s->folded.startsWith(prefix));
        });
        if (sections.size() == before)
            return false;
        reindexSections();
        return true;
    }

    // A new value goes to the place of its name among the values (before the blank lines that
    // end the section); a value already there keeps its place and spelling and takes the new value.
    void setValue(const QString& path, const QString& name, const QVariant& value)
    {
        Section& s = mut(ensure(path));
        const QString f = fold(name);
        const quint32 h = hashOf(f);
        s.dropKeptNamed(source(), f, h);
        const qint32 found = s.lookup(source(), f, h);
        if (found >= 0) {
            s.setOwned(found, s.name(source(), s.items[std::size_t(found)]), value);
            return;
        }
        s.owned.push_back({name, f, value});
        Item it;
        it.own(int(s.owned.size()) - 1);
        it.hash = h;
        std::size_t at = s.items.size();
        while (at > 0 && s.items[at - 1].kind() == Item::Blank)
            --at;
        // Values go in the order of their names; a kept line is not passed.
        while (at > 0 && s.items[at - 1].kind() == Item::Value && s.foldedName(source(), s.items[at - 1]) > f)
            --at;
        s.items.insert(s.items.begin() + std::ptrdiff_t(at), it);
        if (at + 1 == s.items.size()) {
            s.indexLast();
        } else {
            ++s.values;
            s.rebuild();
        }
    }

    bool deleteValue(const QString& foldedPath, const QString& name)
    {
        const int si = indexOf(foldedPath);
        if (si < 0)
            return false;
        const QString f = fold(name);
        const quint32 h = hashOf(f);
        Section& s = mut(si);
        s.dropKeptNamed(source(), f, h);
        const qint32 found = s.lookup(source(), f, h);
        if (found < 0)
            return false;
        s.erase(found);
        return true;
    }

    QVariant value(const QString& foldedPath, const QString& name) const
    {
        const Section* s = find(foldedPath);
        if (!s)
            return QVariant();
        const QString f = fold(name);
        const qint32 i = s->lookup(source(), f, hashOf(f));
        return i < 0 ? QVariant() : s->value(source(), s->items[std::size_t(i)]);
    }
};

// ---- reading ----

// The encoding of the file's bytes: by its byte order mark, else UTF-8 or cp1250.
Encoding detectEncoding(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return Encoding::Utf16Le;
    if (bytes.startsWith("\xFE\xFF"))
        return Encoding::Utf16Be;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Encoding::Utf8Bom;
    return readsAsUtf8(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()) ? Encoding::Utf8
                                                                                               : Encoding::Cp1250;
}

// Whether the bytes of one line (decoded into text) are damaged: not text in the file's
// encoding (a stray or lost byte, a UTF-16 unit cut in half) or holding a control character (a
// NUL byte, say) other than a tab.
bool isDamaged(const Source& src, const Span& s, const QString& text)
{
    if (isUtf16(src.encoding)) {
        if (s.len % 2 != 0)
            return true;
    } else if (src.encoding != Encoding::Cp1250
               && !isValidUtf8(reinterpret_cast<const unsigned char*>(src.bytes.constData()) + s.off, s.len)) {
        return true;
    }
    const QChar* c = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = c[i].unicode();
        if (u < 0x20 && u != u'\t')
            return true;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(c[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(u))
            return true;
    }
    return false;
}

// Whether a line that is not read may have been a section line: what is left of it once its
// damaged characters are dropped begins with "[" or ends with "]". A UTF-16 line of odd length
// is looked at in both steps (the part before its stray byte and the part after it).
bool mayBeSectionLine(const Source& src, const Span& s, const QString& text)
{
    const auto looks = [](const QString& t) {
        QString kept;
        for (QChar c : t)
            if (c.unicode() >= 0x20 && c != QChar::ReplacementCharacter)
                kept += c;
        const QStringView v = QStringView(kept).trimmed();
        return v.startsWith(QLatin1Char('[')) || v.endsWith(QLatin1Char(']'));
    };
    if (looks(text))
        return true;
    return isUtf16(src.encoding) && s.len % 2 != 0 && looks(decode(src, s.off + 1, s.len - 1));
}
// Moves the blank lines that end from to the end of to.
void moveTrailingBlanks(std::vector<Item>& from, std::vector<Item>& to)
{
    auto first = from.end();
    while (first != from.begin() && (first - 1)->kind() == Item::Blank)
        --first;
    to.insert(to.end(), first, from.end());
    from.erase(first, from.end());
}

// Reads the file's bytes into doc. False when they are no settings file: no line of it is the
// header or a section line. A line that is damaged (see isDamaged), a broken section line, and a
// line of a key of this store that is neither a value, a comment nor a value of another type is
// kept as it stands and not read; its number goes to damaged. When such a line may have been a
// section line, the lines after it are kept as they stand too, up to the next section line, so
// that they are never read as values of the key above. The numbers of the other lines before
// the first section that are not the header, blank or a comment go to loose: they belong to no
// key (kept in the file, never read).
bool parseAs(const QByteArray& bytes, Encoding encoding, Doc& doc, std::vector<qint64>& loose,
             std::vector<qint64>& damaged)
{
    auto src = std::make_shared<Source>();
    src->encoding = encoding;
    src->bytes = bytes;
    loose.clear();
    damaged.clear();

    doc = Doc();
    doc.src = src;
    doc.encoding = src->encoding;
    const Source* s = src.get();
    LineScanner lines(*s);
    int current = -1;                           // the section the lines belong to
    std::vector<Item>* into = &doc.preamble;    // where its lines go
    bool anySection = false, goodSection = false, blank = true;
    std::array<qint64, 4> ends {};  // lines by their line end
    LineEnd firstEnd = LineEnd::None;
    const auto counted = [&](LineEnd e) {
        if (e != LineEnd::None && firstEnd == LineEnd::None)
            firstEnd = e;
        ++ends[std::size_t(e)];
    };
    const auto openSection = [&](const Span& at, bool inRoot, const QString& rel) {
        auto sec = std::make_shared<Section>();
        sec->foreign = !inRoot;
        sec->path = rel;
        sec->folded = fold(rel);
        sec->fromFile = true;
        sec->header = at;
        moveTrailingBlanks(*into, sec->leading);
        doc.sections.push_back(std::move(sec));
        current = int(doc.sections.size()) - 1;
        if (inRoot)
            doc.sectionIndex.insert(doc.sections.back()->folded, current);
        into = &doc.sections[std::size_t(current)]->items;
    };
    QString text, part, name, folded;  // reused for every line
    Span line;
    qint64 number = 0;   // of the line read last
    while (lines.next(line)) {
        const qint64 first = ++number;
        counted(line.end);
        decodeInto(*s, line.off, line.len, text);
        bool bad = isDamaged(*s, line, text);
        QStringView t = QStringView(text).trimmed();
        QString whole;
        // data may go on over several lines ending in '\'
        if (!bad && t.endsWith(QLatin1Char('\\')) && t.contains(QLatin1String("=hex"))) {
            whole = text;
            Span more;
            while (!bad && whole.endsWith(QLatin1Char('\\')) && whole.contains(QLatin1String("=hex")) && lines.next(more)) {
                counted(more.end);
                decodeInto(*s, more.off, more.len, part);
                bad = isDamaged(*s, more, part);
                whole += QLatin1Char('\n') + part;
                line.len = more.off + more.len - line.off;
                line.end = more.end;
                ++number;
            }
            whole = joined(std::move(whole));
            t = whole;
        }
        if (!bad && t.isEmpty()) {
            into->push_back(Item::of(line, Item::Blank));
            continue;
        }
        blank = false;
        Section* sec = current >= 0 ? doc.sections[std::size_t(current)].get() : nullptr;
        const bool comment = t.startsWith(QLatin1Char(';'));
        if (!bad && !anySection && current < 0 && isHeader(t)) {
            doc.hasHeader = true;
            into->push_back(Item::of(line, Item::Kept));
            continue;
        }
        if (!bad && t.startsWith(QLatin1Char('['))) {
            anySection = true;
            const bool closed = t.endsWith(QLatin1Char(']'));
            goodSection = goodSection || closed;
            if (!closed)
                for (qint64 n = first; n <= number; ++n)
                    damaged.push_back(n);
            const bool ours = closed && !t.startsWith(QLatin1String("[-"));
            const QStringView path = ours ? t.mid(1, t.size() - 2) : QStringView();
            QString rel;
            bool inRoot = false;
            if (ours && path.compare(kRootName, Qt::CaseInsensitive) == 0) {
                inRoot = true;
            } else if (ours && path.startsWith(kRootName + QLatin1Char('\\'), Qt::CaseInsensitive)) {
                rel = path.mid(kRootName.size() + 1).toString().split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
                inRoot = true;
            }
            // A section met twice (in any case) is one key; sections stay in file order. The
            // section line met again is not written back, nor the blank lines before it.
            current = inRoot ? doc.indexOf(fold(rel)) : -1;
            if (current >= 0) {
                std::vector<Item> dropped;
                moveTrailingBlanks(*into, dropped);
                into = &doc.sections[std::size_t(current)]->items;
            } else {
                openSection(line, inRoot, rel);
            }
            continue;
        }
        const bool ours = sec && !sec->foreign;
        if (!bad && ours && !comment && parseValue(t, name, nullptr)) {
            foldInto(name, folded);
            const quint32 h = hashOf(folded);
            sec->dropKeptNamed(s, folded, h);
            const qint32 found = sec->lookup(s, folded, h);
            if (found >= 0) {  // a name met twice (in any case): the later value wins
                QString n;
                QVariant v;
                parseValue(t, n, &v);
                sec->setOwned(found, sec->name(s, sec->items[std::size_t(found)]), v);
                continue;
            }
            sec->items.push_back(Item::of(line, Item::Value, h));
            sec->indexLast();
            continue;
        }
        if (bad || (ours && !comment && !otherValue(t))) {
            for (qint64 n = first; n <= number; ++n)
                damaged.push_back(n);
            if (mayBeSectionLine(*s, line, whole.isNull() ? text : whole)) {
                anySection = true;
                openSection(line, false, QString());
                continue;
            }
        }
        qsizetype pos = 0;
        if (sec && unquote(t, pos, &name)) {
            foldInto(name, folded);
            into->push_back(Item::of(line, Item::KeptNamed, hashOf(folded)));
            ++sec->namedKept;
        } else {
            into->push_back(Item::of(line, Item::Kept));
            if (!anySection && !comment && !bad)
                for (qint64 n = first; n <= number; ++n)
                    loose.push_back(n);
        }
    }
    moveTrailingBlanks(*into, doc.trailer);
    doc.newline = firstEnd == LineEnd::None ? LineEnd::Lf : firstEnd;
    for (const LineEnd e : {LineEnd::Lf, LineEnd::CrLf, LineEnd::Cr})
        if (ends[std::size_t(e)] > ends[std::size_t(doc.newline)])
            doc.newline = e;
    return doc.hasHeader || goodSection || blank;
}

// parseAs in the encoding the bytes show; a file without a byte order mark that is no settings
// file in UTF-8 or cp1250 is tried in UTF-16 without one (a file that lost its mark).
bool parse(const QByteArray& bytes, Doc& doc, std::vector<qint64>& loose, std::vector<qint64>& damaged)
{
    const Encoding encoding = detectEncoding(bytes);
    if (parseAs(bytes, encoding, doc, loose, damaged))
        return true;
    if (encoding != Encoding::Utf8 && encoding != Encoding::Cp1250)
        return false;
    for (const Encoding bare : {Encoding::Utf16LeBare, Encoding::Utf16BeBare})
        if (parseAs(bytes, bare, doc, loose, damaged))
            return true;
    return false;
}

// ---- writing ----

// Writes the document to a file in its encoding, in blocks: the unchanged lines straight from
// the source's bytes when the encoding is the source's, each with the line end it had. A last
// line that had none gets one only when something is written after it.
class Writer {
public:
    Writer(int fd, Encoding encoding, const Source* src, LineEnd nl) : fd_(fd), encoding_(encoding), src_(src)
    {
        buf_.reserve(kBlock + 4096);
        buf_ += byteOrderMark(encoding);
        for (const LineEnd e : {LineEnd::Lf, LineEnd::CrLf, LineEnd::Cr})
            encodeAppend(encoding, lineEndText(e), ends_[std::size_t(e)]);
        nl_ = ends_[std::size_t(nl)];
    }
    static QString lineEndText(LineEnd e)
    {
        switch (e) {
        case LineEnd::None: return QString();
        case LineEnd::Lf: return QStringLiteral("\n");
        case LineEnd::CrLf: return QStringLiteral("\r\n");
        case LineEnd::Cr: return QStringLiteral("\r");
        }
        return QString();
    }
    void text(const QString& t)
    {
        settle();
        encodeAppend(encoding_, t, buf_);
        spill();
    }
    void newline()
    {
        settle();
        buf_ += nl_;
    }
    // A line of the source with its line end.
    void line(const Span& s)
    {
        settle();
        if (src_->encoding == encoding_) {
            if (s.len > kBlock) {
                flushBuffer();
                write(src_->bytes.constData() + s.off, s.len);
            } else {
                buf_.append(src_->bytes.constData() + s.off, s.len);
            }
        } else {
            encodeAppend(encoding_, decode(*src_, s.off, s.len), buf_);
        }
        if (s.end == LineEnd::None)
            owed_ = true;
        else
            buf_ += ends_[std::size_t(s.end)];
        spill();
    }
    bool finish()
    {
        flushBuffer();
        return ok_;
    }

private:
    static constexpr qsizetype kBlock = 1 << 20;
    void spill()
    {
        if (buf_.size() >= kBlock)
            flushBuffer();
    }
    void flushBuffer()
    {
        write(buf_.constData(), buf_.size());
        buf_.resize(0);
    }
    void write(const char* p, qsizetype n)
    {
        while (ok_ && n > 0) {
            const ssize_t w = ::write(fd_, p, std::size_t(n));
            if (w < 0 && errno == EINTR)
                continue;
            ok_ = w > 0;
            if (w > 0) {
                p += w;
                n -= w;
            }
        }
    }
    // The line end a last line did not have, once something follows it.
    void settle()
    {
        if (owed_)
            buf_ += nl_;
        owed_ = false;
    }
    int fd_;
    Encoding encoding_;
    const Source* src_;
    QByteArray buf_, nl_;
    std::array<QByteArray, 4> ends_;
    bool owed_ = false;
    bool ok_ = true;
};

QString sectionLine(const Section& s)
{
    return QLatin1Char('[') + kRootName + (s.path.isEmpty() ? QString() : QLatin1Char('\\') + s.path) + QLatin1Char(']');
}

// The encoding the document is written in: its own, unless it is cp1250 and a text written
// here has a character cp1250 lacks (the file then becomes UTF-16, as registry exports are).
Encoding outputEncoding(const Doc& doc)
{
    if (doc.encoding != Encoding::Cp1250)
        return doc.encoding;
    for (const auto& s : doc.sections) {
        if (!s->fromFile && !cp1250Holds(s->path))
            return Encoding::Utf16Le;
        for (const Item& it : s->items) {
            if (it.owned() < 0)
                continue;
            const Owned& o = s->owned[std::size_t(it.owned())];
            if (!cp1250Holds(o.name) || (o.value.typeId() == QMetaType::QString && !cp1250Holds(o.value.toString())))
                return Encoding::Utf16Le;
        }
    }
    return Encoding::Cp1250;
}

bool writeDoc(int fd, Doc& doc)
{
    doc.encoding = outputEncoding(doc);
    const Source empty;
    const QString nl = Writer::lineEndText(doc.newline);
    Writer out(fd, doc.encoding, doc.source() ? doc.source() : &empty, doc.newline);
    const auto lines = [&](const std::vector<Item>& items) {
        for (const Item& it : items)
            out.line(it.span());
    };
    // A header for a new file, or one that begins with a section; a file with other lines at its
    // top (a damaged header among them) is left to begin as it did.
    if (!doc.hasHeader
        && std::all_of(doc.preamble.begin(), doc.preamble.end(), [](const Item& it) { return it.kind() == Item::Blank; }))
        out.text(kHeader + nl);
    lines(doc.preamble);
    for (const auto& sp : doc.sections) {
        const Section& s = *sp;
        if (s.fromFile) {
            lines(s.leading);
            out.line(s.header);
        } else {
            out.text(nl + sectionLine(s));
            out.newline();
        }
        for (const Item& it : s.items) {
            if (it.owned() >= 0) {
                const Owned& o = s.owned[std::size_t(it.owned())];
                out.text((o.name.isEmpty() ? QStringLiteral("@") : quote(o.name)) + QLatin1Char('=') + valueText(o.value));
                out.newline();
            } else {
                out.line(it.span());
            }
        }
    }
    lines(doc.trailer);
    return out.finish();
}

// ---- the file ----

// Identifies one version of the file: every commit makes a new file by rename.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    qint64 mtimeNs = -1;
    bool exists = false;
    bool operator==(const FileId&) const = default;
};

FileId idOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_size, qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, true};
}

// The last version of the store this process read or wrote, shared by all objects.
struct Cache {
    std::mutex mutex;
    QString file;
    FileId id;
    std::shared_ptr<const Doc> doc;
};
Cache& cache()
{
    static Cache c;
    return c;
}

void remember(const QString& file, const FileId& id, std::shared_ptr<const Doc> doc)
{
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.file = file;
    c.id = id;
    c.doc = std::move(doc);
}

// The file to read and replace: the store, or the file a symbolic link in its place names (a
// link is written through, never replaced). Empty when the link leads nowhere.
QString targetOf(const QString& store)
{
    const QFileInfo info(store);
    if (!info.isSymLink())
        return store;
    return info.canonicalFilePath();
}

// Whether this process may write the file: a file marked read-only (no write permission for
// anyone) is left alone by every user, as one this user may not write.
bool mayWrite(const QByteArray& native, const struct stat& st)
{
    return (st.st_mode & 0222) != 0 && ::access(native.constData(), W_OK) == 0;
}

const char* programName() { return program_invocation_short_name; }

// Said once per process: the same trouble would otherwise be told at every read.
void sayOnce(std::atomic<bool>& said, const QString& text)
{
    if (!said.exchange(true))
        std::fprintf(stderr, "%s: %s\n", programName(), text.toLocal8Bit().constData());
}

// The exclusive lock of the store's folder, held for one commit.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
    {
        QDir().mkpath(folder);
        fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) {
            int r;
            while ((r = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (r != 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_);  // releases the lock
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

bool replace(const QString& file, std::shared_ptr<Doc> doc);

enum class Aside { Moved, Changed, Failed };

// Moves a file that is no settings file out of the store's way (beside it, under a new name)
// and starts a new store in its place. Changed when the file is no longer the one judged.
Aside setAside(const QString& file, const FileId& judged, bool locked)
{
    static std::atomic<bool> saidReadOnly {false}, saidStuck {false};
    std::optional<FolderLock> lock;
    if (!locked) {
        lock.emplace(QFileInfo(file).absolutePath());
        if (!lock->held())
            return Aside::Failed;
    }
    const QByteArray native = QFile::encodeName(file);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT ? Aside::Changed : Aside::Failed;
    if (!(idOf(st) == judged))
        return Aside::Changed;
    if (!mayWrite(native, st)) {
        sayOnce(saidReadOnly, QStringLiteral("the settings file %1 is not a settings file and is read-only: "
                                             "settings are not saved")
                                  .arg(file));
        return Aside::Failed;
    }
    // A name nothing has yet; the folder's lock keeps the suite's other programs out meanwhile.
    QByteArray aside;
    bool free = false;
    struct stat taken;
    for (int n = 1; n <= 100 && !free; ++n) {
        aside = native + ".damaged" + (n > 1 ? "-" + QByteArray::number(n) : QByteArray());
        free = ::lstat(aside.constData(), &taken) != 0 && errno == ENOENT;
    }
    const bool moved = free && ::rename(native.constData(), aside.constData()) == 0;
    if (!moved || !replace(file, std::make_shared<Doc>())) {
        sayOnce(saidStuck, QStringLiteral("the settings file %1 is not a settings file and cannot be moved "
                                          "aside: settings are not saved")
                               .arg(file));
        return Aside::Failed;
    }
    std::fprintf(stderr, "%s: %s is not a settings file: it is kept as %s, and a new settings file is started\n",
                 programName(), native.constData(), aside.constData());
    return Aside::Moved;
}

// "line 3" or "lines 3-4, 9": ascending line numbers, runs joined.
QString lineList(const std::vector<qint64>& numbers)
{
    QStringList runs;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        runs += j == i ? QString::number(numbers[i]) : QStringLiteral("%1-%2").arg(numbers[i]).arg(numbers[j]);
        i = j + 1;
    }
    return (numbers.size() == 1 ? QStringLiteral("line ") : QStringLiteral("lines ")) + runs.join(QStringLiteral(", "));
}

// Reads the store as it is now. Null when it exists but cannot be read. A file that is no
// settings file is set aside and a new store started (locked: the caller holds the lock).
std::shared_ptr<const Doc> load(const QString& store, bool locked)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString file = targetOf(store);
        if (file.isEmpty())
            return nullptr;
        struct stat st;
        const QByteArray native = QFile::encodeName(file);
        if (::stat(native.constData(), &st) != 0) {
            if (errno == ENOENT)
                return std::make_shared<const Doc>();
            return nullptr;
        }
        if (!S_ISREG(st.st_mode))
            return nullptr;
        {
            Cache& c = cache();
            std::lock_guard lock(c.mutex);
            if (c.file == file && c.id == idOf(st) && c.doc)
                return c.doc;
        }
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        struct stat fst;
        QByteArray bytes;
        bool ok = ::fstat(fd, &fst) == 0;
        if (ok && fst.st_size > kLargestStore) {
            static std::atomic<bool> said {false};
            sayOnce(said, QStringLiteral("the settings file %1 is too large to be read (%2 MB): settings are not saved")
                              .arg(file)
                              .arg(qint64(fst.st_size) >> 20));
            ::close(fd);
            return nullptr;
        }
        if (ok) {
            bytes.resize(qsizetype(fst.st_size));
            qsizetype got = 0;
            while (ok && got < bytes.size()) {
                const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(bytes.size() - got));
                if (n < 0 && errno == EINTR)
                    continue;
                ok = n > 0;
                got += n > 0 ? n : 0;
            }
        }
        ::close(fd);
        if (!ok)
            return nullptr;
        auto doc = std::make_shared<Doc>();
        std::vector<qint64> loose, damaged;
        if (parse(bytes, *doc, loose, damaged)) {
            if (!damaged.empty()) {
                static std::atomic<bool> said {false};
                sayOnce(said, QStringLiteral("the settings file %1 has damaged lines, which are not read (they stay "
                                             "in the file as they are): %2")
                                  .arg(file, lineList(damaged)));
            }
            if (!loose.empty()) {
                static std::atomic<bool> said {false};
                sayOnce(said, QStringLiteral("the settings file %1 has lines before its first section, which belong "
                                             "to no key and are not read (they stay in the file): %2")
                                  .arg(file, lineList(loose)));
            }
            remember(file, idOf(fst), doc);
            return doc;
        }
        if (setAside(file, idOf(fst), locked) == Aside::Failed)
            return nullptr;
    }
    return nullptr;
}

// Replaces file by doc: a temporary file beside it, flushed, renamed over it. Nothing is
// written over a file this process may not write.
bool replace(const QString& file, std::shared_ptr<Doc> doc)
{
    const QByteArray native = QFile::encodeName(file);
    const QByteArray temp = native + ".tmp";
    mode_t mode = 0644;
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
        if (!mayWrite(native, st))
            return false;
        mode = st.st_mode & 07777;
    }
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = writeDoc(fd, *doc) && ::fdatasync(fd) == 0;
    struct stat fst;
    const bool statted = ok && ::fstat(fd, &fst) == 0;
    ::close(fd);
    if (!statted || ::rename(temp.constData(), native.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    remember(file, idOf(fst), std::move(doc));
    return true;
}

ERegistryException failure(const char* what, const QString& name)
{
    return ERegistryException(QStringLiteral("%1 '%2'").arg(QLatin1String(what), name).toStdString());
}

QStringList splitPath(const QString& key) { return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts); }

}  // namespace

struct TRegistry::Impl {
    // A change of this object, applied to its copy at once and to the file at the commit.
    struct Change {
        enum Kind { CreateKey, SetValue, DeleteValue, DeleteKey } kind;
        QStringList parts;
        QString name;
        QVariant value;
    };

    std::shared_ptr<const Doc> base;  // the store as read
    std::unique_ptr<Doc> own;         // base with this object's changes, once there are any
    std::vector<Change> changes;
    QString current;  // backslash path of the open key, "" for the root
    bool open = false;

    // The store, read afresh when no operation holds it; null when it cannot be read.
    const Doc* store()
    {
        if (own)
            return own.get();
        if (!base)
            base = load(TRegistry::storeFilePath(), false);
        return base.get();
    }

    void forget()
    {
        base.reset();
        own.reset();
    }

    static void apply(Doc& d, const Change& c)
    {
        const QString path = c.parts.join(QLatin1Char('\\'));
        switch (c.kind) {
        case Change::CreateKey: d.createKey(c.parts); break;
        case Change::SetValue: d.setValue(path, c.name, c.value); break;
        case Change::DeleteValue: d.deleteValue(fold(path), c.name); break;
        case Change::DeleteKey: d.deleteKey(fold(path)); break;
        }
    }

    void change(Change c)
    {
        if (!own)
            own = std::make_unique<Doc>(*base);
        apply(*own, c);
        changes.push_back(std::move(c));
    }

    // Writes this object's changes into the store as it is now. False (and nothing written)
    // when the store cannot be read, locked or replaced.
    bool commit()
    {
        if (changes.empty())
            return true;
        const QString store = TRegistry::storeFilePath();
        const QString file = targetOf(store);
        bool ok = false;
        if (!file.isEmpty()) {
            atCommitPoint(CommitPoint::Locking);
            FolderLock lock(QFileInfo(file).absolutePath());
            if (lock.held()) {
                if (const std::shared_ptr<const Doc> now = load(store, true)) {
                    atCommitPoint(CommitPoint::Read);
                    auto next = std::make_shared<Doc>(*now);
                    for (const Change& c : changes)
                        apply(*next, c);
                    ok = replace(file, std::move(next));
                }
            }
        }
        changes.clear();
        forget();
        return ok;
    }

    // Components of an absolute or relative key path, in the case the store already uses.
    QStringList resolve(const QString& key)
    {
        QStringList parts;
        if (!key.startsWith(QLatin1Char('\\')) && open)
            parts = splitPath(current);
        parts += splitPath(key);
        if (const Doc* d = store())
            return d->canonical(parts);
        return parts;
    }

    QString foldedCurrent() const { return fold(current); }

    QVariant read(const QString& name)
    {
        const Doc* doc = store();
        return doc ? doc->value(foldedCurrent(), name) : QVariant();
    }

    void write(const QString& name, const QVariant& value)
    {
        if (!store())
            throw failure("Failed to set data for", name);
        change({Change::SetValue, splitPath(current), name, value});
    }
};

TRegistry::TRegistry() : d(new Impl) {}

TRegistry::~TRegistry()
{
    CloseKey();
    delete d;
}

QString TRegistry::storeFilePath()
{
    if (!storeOverride().isEmpty())
        return storeOverride();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/qz4/registry.reg");
}

void TRegistry::setStoreFile(const QString& path) { storeOverride() = path; }

void TRegistry::setCommitHook(std::function<void(CommitPoint)> hook) { commitHook() = std::move(hook); }

bool TRegistry::CreateKey(const QString& key)
{
    const QStringList parts = d->resolve(key);
    const Doc* doc = d->store();
    if (!doc)
        throw failure("Failed to create key", key);
    if (doc->find(fold(parts.join(QLatin1Char('\\')))))
        return true;
    d->change({Impl::Change::CreateKey, parts, {}, {}});
    if (!d->commit())
        throw failure("Failed to create key", key);
    return true;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    const QStringList parts = d->resolve(key);
    CloseKey();
    const Doc* doc = d->store();
    if (!doc)
        return false;
    const QString path = parts.join(QLatin1Char('\\'));
    if (!doc->exists(fold(path))) {
        if (!canCreate) {
            d->forget();
            return false;
        }
        d->change({Impl::Change::CreateKey, parts, {}, {}});
    }
    d->current = path;
    d->open = true;
    return true;
}

bool TRegistry::KeyExists(const QString& key)
{
    const QStringList parts = d->resolve(key);
    const Doc* doc = d->store();
    const bool ok = doc && doc->exists(fold(parts.join(QLatin1Char('\\'))));
    if (!d->open && d->changes.empty())
        d->forget();
    return ok;
}

bool TRegistry::DeleteKey(const QString& key)
{
    const QStringList parts = d->resolve(key);
    const Doc* doc = d->store();
    if (parts.isEmpty() || !doc || !doc->exists(fold(parts.join(QLatin1Char('\\')))))
        return false;
    d->change({Impl::Change::DeleteKey, parts, {}, {}});
    return d->commit();
}

void TRegistry::CloseKey()
{
    d->commit();
    d->forget();
    d->current.clear();
    d->open = false;
}

QString TRegistry::CurrentPath() const { return d->current; }

qint32 TRegistry::ReadInteger(const QString& name)
{
    const QVariant v = d->read(name);
    if (!v.isValid())
        throw failure("Failed to get data for", name);
    if (v.typeId() != QMetaType::Int)
        throw failure("Invalid data type for", name);
    return qint32(v.toInt());
}

bool TRegistry::ReadBool(const QString& name) { return ReadInteger(name) != 0; }

QString TRegistry::ReadString(const QString& name)
{
    const QVariant v = d->read(name);
    if (!v.isValid())
        return QString();
    if (v.typeId() != QMetaType::QString)
        throw failure("Invalid data type for", name);
    return v.toString();
}

QByteArray TRegistry::ReadBinary(const QString& name)
{
    const QVariant v = d->read(name);
    if (!v.isValid())
        throw failure("Failed to get data for", name);
    if (v.typeId() != QMetaType::QByteArray)
        throw failure("Invalid data type for", name);
    return v.toByteArray();
}

void TRegistry::WriteInteger(const QString& name, qint32 value) { d->write(name, QVariant(int(value))); }

void TRegistry::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteString(const QString& name, const QString& value) { d->write(name, QVariant(value)); }

void TRegistry::WriteBinary(const QString& name, const QByteArray& value) { d->write(name, QVariant(value)); }

bool TRegistry::ValueExists(const QString& name) { return d->read(name).isValid(); }

RegType TRegistry::GetDataType(const QString& name)
{
    const QVariant v = d->read(name);
    if (!v.isValid())
        return RegType::None;
    switch (v.typeId()) {
    case QMetaType::Int: return RegType::DWord;
    case QMetaType::QByteArray: return RegType::Binary;
    default: return RegType::String;
    }
}

bool TRegistry::DeleteValue(const QString& name)
{
    const Doc* doc = d->store();
    if (!doc || !doc->value(d->foldedCurrent(), name).isValid())
        return false;
    d->change({Impl::Change::DeleteValue, splitPath(d->current), name, {}});
    return true;
}

QStringList TRegistry::GetValueNames()
{
    QStringList out;
    const Doc* doc = d->store();
    if (!doc)
        return out;
    if (const Section* s = doc->find(d->foldedCurrent()))
        for (const Item& it : s->items)
            if (it.kind() == Item::Value)
                out << s->name(doc->source(), it);
    return out;
}

QStringList TRegistry::GetKeyNames()
{
    QStringList out;
    const Doc* doc = d->store();
    if (!doc)
        return out;
    const QString f = d->foldedCurrent();
    const QString prefix = f.isEmpty() ? QString() : f + QLatin1Char('\\');
    const int depth = int(splitPath(d->current).size());
    QHash<QString, bool> seen;
    for (const auto& s : doc->sections) {
        if (s->foreign || s->folded.isEmpty() || !s->folded.startsWith(prefix))
            continue;
        const QString name = s->path.split(QLatin1Char('\\')).value(depth);
        if (!name.isEmpty() && !seen.contains(fold(name))) {
            seen.insert(fold(name), true);
            out << name;
        }
    }
    return out;
}

}  // namespace platform
