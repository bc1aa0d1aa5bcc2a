// Registry-like settings store of the current user: typed values under backslash key paths.
//
// The store is a text file in the form of a registry export, which keeps the value types:
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Torq Team\QZ4\Nastaveni - obecne]
//   "Kelvo_starty"=dword:00000005
//   "ODKLON_1"="text"
//   "Data"=hex:01,02,ff
// It is read in UTF-8 or UTF-16 (by its byte order mark), with LF or CRLF line ends, and written
// back in the encoding and line ends it had. Lines this store does not understand (other hives,
// broken section lines, other value types, comments) are kept where they were.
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
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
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

QString fold(const QString& s) { return s.toCaseFolded(); }

// ---- the document ----

// One line of a section: a value this store understands, or a line kept as it stands.
struct Entry {
    QString name;    // value name; for a kept line, the quoted name it starts with, if any
    QString folded;  // fold(name); empty for a kept line without a name
    QVariant value;  // int (DWORD), QString or QByteArray
    QString raw;     // the kept line
    bool isRaw = false;
};

struct Section {
    QString path;    // below HKEY_CURRENT_USER, backslash separated; "" is the root
    QString folded;  // fold(path)
    QString header;  // a section line not of this store: kept with its lines
    bool foreign = false;
    std::vector<Entry> entries;
    QHash<QString, int> index;  // folded value name -> entry (values only)
    int namedRaw = 0;           // kept lines that start with a quoted name

    void reindexFrom(int from)
    {
        for (int i = from; i < int(entries.size()); ++i)
            if (!entries[std::size_t(i)].isRaw)
                index.insert(entries[std::size_t(i)].folded, i);
    }
};

struct Doc {
    enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be } encoding = Encoding::Utf8;
    bool crlf = false;
    bool hasHeader = false;
    std::vector<QString> preamble;  // lines before the first section (with the header line)
    std::vector<Section> sections;
    QHash<QString, int> sectionIndex;  // folded path -> section (ours only)

    void reindexSections()
    {
        sectionIndex.clear();
        for (int i = 0; i < int(sections.size()); ++i)
            if (!sections[std::size_t(i)].foreign)
                sectionIndex.insert(sections[std::size_t(i)].folded, i);
    }

    Section* find(const QString& foldedPath)
    {
        const auto it = sectionIndex.constFind(foldedPath);
        return it == sectionIndex.constEnd() ? nullptr : &sections[std::size_t(*it)];
    }
    const Section* find(const QString& foldedPath) const { return const_cast<Doc*>(this)->find(foldedPath); }

    // Whether the key exists: its own section, or a section below it.
    bool exists(const QString& foldedPath) const
    {
        if (foldedPath.isEmpty() || sectionIndex.contains(foldedPath))
            return true;
        const QString prefix = foldedPath + QLatin1Char('\\');
        for (const Section& s : sections)
            if (!s.foreign && s.folded.startsWith(prefix))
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
            for (const Section& s : sections) {
                if (s.foreign)
                    continue;
                if (s.folded == foldedPrefix || s.folded.startsWith(foldedPrefix + QLatin1Char('\\'))) {
                    out[k] = s.path.split(QLatin1Char('\\')).value(k, parts[k]);
                    found = true;
                    break;
                }
            }
            if (!found)
                break;
        }
        return out;
    }

    Section& ensure(const QString& path)
    {
        const QString f = fold(path);
        if (Section* s = find(f))
            return *s;
        Section s;
        s.path = path;
        s.folded = f;
        // Own sections are kept in the order of their paths: a new one goes after the last own
        // section that sorts before it; kept foreign blocks stay where they are.
        int at = -1, firstOwn = -1;
        for (int i = 0; i < int(sections.size()); ++i) {
            const Section& o = sections[std::size_t(i)];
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
        return sections[std::size_t(at)];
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
        std::erase_if(sections, [&](const Section& s) {
            return !s.foreign && (s.folded == foldedPath || s.folded.startsWith(prefix));
        });
        if (sections.size() == before)
            return false;
        reindexSections();
        return true;
    }

    static void dropRawNamed(Section& s, const QString& foldedName)
    {
        if (s.namedRaw == 0)
            return;
        bool dropped = false;
        for (std::size_t i = s.entries.size(); i-- > 0;)
            if (s.entries[i].isRaw && !s.entries[i].folded.isEmpty() && s.entries[i].folded == foldedName) {
                s.entries.erase(s.entries.begin() + std::ptrdiff_t(i));
                --s.namedRaw;
                dropped = true;
            }
        if (dropped) {
            s.index.clear();
            s.reindexFrom(0);
        }
    }

    // A new value goes to the place of its name among the values (inOrder), or last.
    void setValue(const QString& path, const QString& name, const QVariant& value, bool inOrder = true)
    {
        Section& s = ensure(path);
        const QString f = fold(name);
        dropRawNamed(s, f);
        const auto it = s.index.constFind(f);
        if (it != s.index.constEnd()) {
            s.entries[std::size_t(*it)].value = value;
            return;
        }
        Entry e;
        e.name = name;
        e.folded = f;
        e.value = value;
        // Values go in the order of their names; a kept line is not passed.
        int at = int(s.entries.size());
        while (inOrder && at > 0 && !s.entries[std::size_t(at - 1)].isRaw && s.entries[std::size_t(at - 1)].folded > f)
            --at;
        s.entries.insert(s.entries.begin() + at, std::move(e));
        s.reindexFrom(at);
    }

    bool deleteValue(const QString& foldedPath, const QString& name)
    {
        Section* s = find(foldedPath);
        if (!s)
            return false;
        const QString f = fold(name);
        dropRawNamed(*s, f);
        const auto it = s->index.constFind(f);
        if (it == s->index.constEnd())
            return false;
        const int at = *it;
        s->index.erase(it);
        s->entries.erase(s->entries.begin() + at);
        for (auto i = s->index.begin(); i != s->index.end(); ++i)
            if (*i > at)
                --*i;
        return true;
    }

    const Entry* value(const QString& foldedPath, const QString& name) const
    {
        const Section* s = find(foldedPath);
        if (!s)
            return nullptr;
        const auto it = s->index.constFind(fold(name));
        return it == s->index.constEnd() ? nullptr : &s->entries[std::size_t(*it)];
    }
};

// ---- reading ----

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

// Reads a quoted string starting at line[pos] == '"'; pos ends after the closing quote.
bool unquote(const QString& line, qsizetype& pos, QString& out)
{
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line.at(pos);
        if (c == QLatin1Char('"')) {
            ++pos;
            return true;
        }
        if (c == QLatin1Char('\\') && pos + 1 < line.size()) {
            const QChar n = line.at(++pos);
            out += n == QLatin1Char('n') ? QChar('\n') : n == QLatin1Char('r') ? QChar('\r') : n;
        } else {
            out += c;
        }
    }
    return false;
}

// A value line: "name"=... or @=...; false for a line of another kind (then name may still be set).
bool parseValue(const QString& t, QString& name, QVariant& value)
{
    qsizetype pos = 0;
    name.clear();
    if (t.startsWith(QLatin1Char('@')))
        pos = 1;
    else if (!unquote(t, pos, name))
        return false;
    if (pos >= t.size() || t.at(pos) != QLatin1Char('='))
        return false;
    const QString rest = t.mid(pos + 1);
    if (rest.startsWith(QLatin1Char('"'))) {
        qsizetype p = 0;
        QString s;
        if (!unquote(rest, p, s) || p != rest.size())
            return false;
        value = s;
        return true;
    }
    if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        bool ok = false;
        const QString digits = rest.mid(6).trimmed();
        const quint32 v = digits.toUInt(&ok, 16);
        if (!ok || digits.size() > 8)
            return false;
        value = qint32(v);
        return true;
    }
    if (rest.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
        QByteArray bytes;
        for (const QString& b : rest.mid(4).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint v = b.trimmed().toUInt(&ok, 16);
            if (!ok || v > 255)
                return false;
            bytes.append(char(v));
        }
        value = bytes;
        return true;
    }
    return false;
}

// Text of the store; false when the bytes are not text in one of the encodings a store may have.
bool decodeText(const QByteArray& bytes, Doc& doc, QString& text)
{
    QStringConverter::Encoding enc = QStringConverter::Utf8;
    qsizetype skip = 0;
    if (bytes.startsWith("\xFF\xFE")) {
        enc = QStringConverter::Utf16LE;
        doc.encoding = Doc::Encoding::Utf16Le;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        enc = QStringConverter::Utf16BE;
        doc.encoding = Doc::Encoding::Utf16Be;
        skip = 2;
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        doc.encoding = Doc::Encoding::Utf8Bom;
        skip = 3;
    }
    if (enc != QStringConverter::Utf8 && (bytes.size() - skip) % 2 != 0)
        return false;
    QStringDecoder decoder(enc, QStringConverter::Flag::Stateless);
    text = decoder.decode(QByteArrayView(bytes.constData() + skip, bytes.size() - skip));
    return !decoder.hasError() && !text.contains(QChar(0));
}

bool isHeader(const QString& t)
{
    return t == kHeader || t == QLatin1String("REGEDIT4");
}

// Parses the store's text. False when it is not a store: not text, or text with neither a
// header nor a section line.
bool parse(const QByteArray& bytes, Doc& doc)
{
    doc = Doc();
    QString text;
    if (!decodeText(bytes, doc, text))
        return false;
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    doc.crlf = nl > 0 && text.at(nl - 1) == QLatin1Char('\r');
    const QStringList lines = text.split(QLatin1Char('\n'));
    Section* current = nullptr;
    bool anySection = false;
    auto keep = [&](const QString& line, const QString& t) {
        if (!current) {
            doc.preamble.push_back(line);
            return;
        }
        Entry e;
        e.isRaw = true;
        e.raw = line;
        qsizetype pos = 0;
        QString name;
        if (unquote(t, pos, name)) {
            e.name = name;
            e.folded = fold(name);
            ++current->namedRaw;
        }
        current->entries.push_back(std::move(e));
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // data may go on over several lines ending in '\'
        while (line.endsWith(QLatin1Char('\\')) && line.contains(QLatin1String("=hex")) && i + 1 < lines.size()) {
            QString next = lines[++i];
            if (next.endsWith(QLatin1Char('\r')))
                next.chop(1);
            line += QLatin1Char('\n') + next;
        }
        QString joined = line;
        joined.replace(QLatin1String("\\\n"), QString());
        QString t = joined.trimmed();
        t.replace(QLatin1Char('\n'), QString());
        if (t.isEmpty())
            continue;
        if (!anySection && !current && isHeader(t)) {
            doc.hasHeader = true;
            doc.preamble.push_back(line);
            continue;
        }
        if (t.startsWith(QLatin1Char('['))) {
            anySection = true;
            const bool ours = t.endsWith(QLatin1Char(']')) && !t.startsWith(QLatin1String("[-"));
            const QString path = ours ? t.mid(1, t.size() - 2) : QString();
            QString rel;
            bool inRoot = false;
            if (ours && path.compare(kRootName, Qt::CaseInsensitive) == 0) {
                inRoot = true;
            } else if (ours && path.startsWith(kRootName + QLatin1Char('\\'), Qt::CaseInsensitive)) {
                rel = path.mid(kRootName.size() + 1).split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
                inRoot = true;
            }
            if (inRoot) {
                // A section met twice (in any case) is one key; sections stay in file order.
                current = doc.find(fold(rel));
                if (!current) {
                    Section s;
                    s.path = rel;
                    s.folded = fold(rel);
                    doc.sections.push_back(std::move(s));
                    doc.sectionIndex.insert(fold(rel), int(doc.sections.size()) - 1);
                    current = &doc.sections.back();
                }
            } else {
                Section s;
                s.foreign = true;
                s.header = line;
                doc.sections.push_back(std::move(s));
                current = &doc.sections.back();
            }
            continue;
        }
        QString name;
        QVariant value;
        if (current && !current->foreign && !t.startsWith(QLatin1Char(';')) && parseValue(t, name, value)) {
            doc.setValue(current->path, name, value, false);  // a name met twice (in any case): the later wins
            current = doc.find(fold(current->path));
            continue;
        }
        keep(line, t);
    }
    return doc.hasHeader || anySection || text.trimmed().isEmpty();
}

// ---- writing ----

QString valueText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int: return QStringLiteral("dword:%1").arg(quint32(value.toInt()), 8, 16, QLatin1Char('0'));
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        QString out = QStringLiteral("hex:");
        out.reserve(4 + b.size() * 3);
        for (qsizetype i = 0; i < b.size(); ++i) {
            if (i)
                out += QLatin1Char(',');
            out += QStringLiteral("%1").arg(uchar(b[i]), 2, 16, QLatin1Char('0'));
        }
        return out;
    }
    default: return quote(value.toString());
    }
}

QByteArray serialize(const Doc& doc)
{
    const QString nl = doc.crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString out;
    if (!doc.hasHeader)
        out += kHeader + nl;
    for (const QString& line : doc.preamble)
        out += line + nl;
    for (const Section& s : doc.sections) {
        out += nl;
        if (s.foreign)
            out += s.header + nl;
        else
            out += QLatin1Char('[') + kRootName + (s.path.isEmpty() ? QString() : QLatin1Char('\\') + s.path)
                   + QLatin1Char(']') + nl;
        for (const Entry& e : s.entries) {
            if (e.isRaw) {
                QString raw = e.raw;
                if (doc.crlf)
                    raw.replace(QLatin1Char('\n'), nl);
                out += raw + nl;
            } else {
                out += (e.name.isEmpty() ? QStringLiteral("@") : quote(e.name)) + QLatin1Char('=') + valueText(e.value) + nl;
            }
        }
    }
    switch (doc.encoding) {
    case Doc::Encoding::Utf8: return out.toUtf8();
    case Doc::Encoding::Utf8Bom: return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
    case Doc::Encoding::Utf16Le:
    case Doc::Encoding::Utf16Be: {
        QStringEncoder enc(doc.encoding == Doc::Encoding::Utf16Le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::WriteBom);
        return enc.encode(out);
    }
    }
    return out.toUtf8();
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

// The file to read and replace: the store, or the file a symbolic link in its place names (a
// link is written through, never replaced). Empty when the link leads nowhere.
QString targetOf(const QString& store)
{
    const QFileInfo info(store);
    if (!info.isSymLink())
        return store;
    const QString target = info.canonicalFilePath();
    return target;
}

// Reads the store as it is now. Null when it exists but cannot be read or parsed.
std::shared_ptr<const Doc> load(const QString& store)
{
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
    auto doc = std::make_shared<Doc>();
    if (!ok || !parse(bytes, *doc))
        return nullptr;
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.file = file;
    c.id = idOf(fst);
    c.doc = doc;
    return doc;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Replaces file by doc: a temporary file beside it, flushed, renamed over it.
bool replace(const QString& file, const Doc& doc)
{
    const QByteArray native = QFile::encodeName(file);
    const QByteArray temp = native + ".tmp";
    mode_t mode = 0644;
    struct stat st;
    if (::stat(native.constData(), &st) == 0)
        mode = st.st_mode & 07777;
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, serialize(doc)) && ::fdatasync(fd) == 0;
    struct stat fst;
    const bool statted = ok && ::fstat(fd, &fst) == 0;
    ::close(fd);
    if (!statted || ::rename(temp.constData(), native.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.file = file;
    c.id = idOf(fst);
    c.doc = std::make_shared<const Doc>(doc);
    return true;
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
            base = load(TRegistry::storeFilePath());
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
            FolderLock lock(QFileInfo(file).absolutePath());
            if (lock.held()) {
                if (const std::shared_ptr<const Doc> now = load(store)) {
                    Doc next = *now;
                    for (const Change& c : changes)
                        apply(next, c);
                    ok = replace(file, next);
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
        const Entry* e = doc ? doc->value(foldedCurrent(), name) : nullptr;
        return e ? e->value : QVariant();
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
    if (!doc || !doc->value(d->foldedCurrent(), name))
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
        for (const Entry& e : s->entries)
            if (!e.isRaw)
                out << e.name;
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
    for (const Section& s : doc->sections) {
        if (s.foreign || s.folded.isEmpty() || !s.folded.startsWith(prefix))
            continue;
        const QString name = s.path.split(QLatin1Char('\\')).value(depth);
        if (!name.isEmpty() && !seen.contains(fold(name))) {
            seen.insert(fold(name), true);
            out << name;
        }
    }
    return out;
}

}  // namespace platform
