// Registry-like settings store of the current user: typed values under backslash key paths.
//
// The store is a QSettings file in a format of our own that keeps the value types, like a
// registry export:
//   [HKEY_CURRENT_USER\Software\Torq Team\QZ4\Nastaveni - obecne]
//   "Kelvo_starty"=dword:00000005
//   "ODKLON_1"="text"
//   "Data"=hex:01,02,ff
// QSettings takes the lock file, merges this program's changes into what is on disk and
// replaces the file atomically.
#include "platform/Registry.h"

#include <QDateTime>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <ctime>

namespace platform {

namespace {

const QString kRootName = QStringLiteral("HKEY_CURRENT_USER");
const QString kKeyMarker = QStringLiteral("%k");  // "this key exists"; never a real (encoded) name
const QString kDefaultName = QStringLiteral("%@"); // the key's unnamed value

QString& storeOverride()
{
    static QString path;
    return path;
}

// Names inside QSettings keys: '/' separates groups, so it is encoded (with '%' itself).
QString encodeName(const QString& name)
{
    if (name.isEmpty())
        return kDefaultName;
    QString out = name;
    out.replace(QLatin1Char('%'), QLatin1String("%25"));
    out.replace(QLatin1Char('/'), QLatin1String("%2F"));
    return out;
}

QString decodeName(const QString& enc)
{
    if (enc == kDefaultName)
        return QString();
    QString out = enc;
    out.replace(QLatin1String("%2F"), QLatin1String("/"), Qt::CaseInsensitive);
    out.replace(QLatin1String("%25"), QLatin1String("%"));
    return out;
}

// "A\B\C" -> "A/B/C" (components encoded).
QString groupOf(const QStringList& parts)
{
    QStringList enc;
    for (const QString& p : parts)
        enc << encodeName(p);
    return enc.join(QLatin1Char('/'));
}

QString keyPathOfGroup(const QString& group)
{
    QStringList parts;
    for (const QString& p : group.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts << decodeName(p);
    return parts.join(QLatin1Char('\\'));
}

QString joinKey(const QString& group, const QString& encName)
{
    return group.isEmpty() ? encName : group + QLatin1Char('/') + encName;
}

// ---- the file format ----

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
bool unquote(const QString& line, int& pos, QString& out)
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

bool readRegFile(QIODevice& device, QSettings::SettingsMap& map)
{
    const QString text = QString::fromUtf8(device.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    QString group;
    bool inRoot = false;  // values before the first section are not ours: skipped
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // hex data may go on over several lines ending in '\'
        while (line.endsWith(QLatin1Char('\\')) && line.contains(QLatin1String("=hex:")) && i + 1 < lines.size()) {
            line.chop(1);
            QString next = lines[++i];
            if (next.endsWith(QLatin1Char('\r')))
                next.chop(1);
            line += next.trimmed();
        }
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
            continue;
        if (t.startsWith(QLatin1Char('['))) {
            if (!t.endsWith(QLatin1Char(']')) || t.startsWith(QLatin1String("[-"))) {
                inRoot = false;
                continue;
            }
            const QString path = t.mid(1, t.size() - 2);
            if (path.compare(kRootName, Qt::CaseInsensitive) == 0) {
                group.clear();
                inRoot = true;
                continue;
            }
            if (!path.startsWith(kRootName + QLatin1Char('\\'), Qt::CaseInsensitive)) {
                inRoot = false;
                continue;
            }
            group = groupOf(path.mid(kRootName.size() + 1).split(QLatin1Char('\\'), Qt::SkipEmptyParts));
            inRoot = true;
            if (!group.isEmpty())
                map.insert(joinKey(group, kKeyMarker), true);
            continue;
        }
        if (!inRoot)
            continue;
        int pos = 0;
        QString name;
        if (t.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (!unquote(t, pos, name)) {
            continue;  // a line we do not understand is skipped
        }
        if (pos >= t.size() || t.at(pos) != QLatin1Char('='))
            continue;
        ++pos;
        const QString rest = t.mid(pos);
        QVariant value;
        if (rest.startsWith(QLatin1Char('"'))) {
            int p = 0;
            QString s;
            if (!unquote(rest, p, s))
                continue;
            value = s;
        } else if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            bool ok = false;
            const quint32 v = rest.mid(6).trimmed().toUInt(&ok, 16);
            if (!ok)
                continue;
            value = qint32(v);
        } else if (rest.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
            QByteArray bytes;
            bool ok = true;
            for (const QString& b : rest.mid(4).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const uint v = b.trimmed().toUInt(&ok, 16);
                if (!ok || v > 255)
                    break;
                bytes.append(char(v));
            }
            if (!ok)
                continue;
            value = bytes;
        } else {
            continue;
        }
        map.insert(joinKey(group, encodeName(name)), value);
    }
    return true;
}

qint64 nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// QSettings re-reads a file before merging only when its size or its modification time (in
// milliseconds) differs from what it read last. File times come from a coarse clock, so two
// writers within one tick could leave equal times and one would miss the other's values.
// Each save therefore gives the file a time at least one millisecond after the one it replaces.
void stampAfterPrevious(QIODevice& device)
{
    auto* save = qobject_cast<QSaveFile*>(&device);
    if (!save || save->handle() < 0)
        return;
    save->flush();
    qint64 prevMs = -1;
    struct stat st;
    if (::stat(QFile::encodeName(save->fileName()).constData(), &st) == 0)
        prevMs = (qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec) / 1000000LL;
    const qint64 ns = std::max(nowNs(), (prevMs + 1) * 1000000LL);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(ns / 1000000000LL);
    times[1].tv_nsec = long(ns % 1000000000LL);
    ::futimens(save->handle(), times);
}

bool writeRegFile(QIODevice& device, const QSettings::SettingsMap& map)
{
    // Group the values by key; sections in case-insensitive order of their paths.
    QMap<QString, QList<QPair<QString, QVariant>>> keys;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const int slash = it.key().lastIndexOf(QLatin1Char('/'));
        const QString group = slash < 0 ? QString() : it.key().left(slash);
        const QString name = slash < 0 ? it.key() : it.key().mid(slash + 1);
        auto& values = keys[group];
        if (name != kKeyMarker)
            values.append({decodeName(name), it.value()});
    }
    QStringList groups = keys.keys();
    std::sort(groups.begin(), groups.end(), [](const QString& a, const QString& b) {
        const int c = keyPathOfGroup(a).compare(keyPathOfGroup(b), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });

    QString out = QStringLiteral("Windows Registry Editor Version 5.00\n");
    for (const QString& group : groups) {
        const QString path = keyPathOfGroup(group);
        out += QLatin1String("\n[") + kRootName + (path.isEmpty() ? QString() : QLatin1Char('\\') + path)
               + QLatin1String("]\n");
        for (const auto& [name, value] : keys.value(group)) {
            out += name.isEmpty() ? QStringLiteral("@") : quote(name);
            out += QLatin1Char('=');
            switch (value.typeId()) {
            case QMetaType::Int:
                out += QStringLiteral("dword:%1").arg(quint32(value.toInt()), 8, 16, QLatin1Char('0'));
                break;
            case QMetaType::QByteArray: {
                const QByteArray b = value.toByteArray();
                out += QLatin1String("hex:");
                for (int i = 0; i < b.size(); ++i) {
                    if (i)
                        out += QLatin1Char(',');
                    out += QStringLiteral("%1").arg(uchar(b[i]), 2, 16, QLatin1Char('0'));
                }
                break;
            }
            default: out += quote(value.toString()); break;
            }
            out += QLatin1Char('\n');
        }
    }
    const QByteArray bytes = out.toUtf8();
    if (device.write(bytes) != bytes.size())
        return false;
    stampAfterPrevious(device);
    return true;
}

QSettings::Format regFormat()
{
    static const QSettings::Format f =
        QSettings::registerFormat(QStringLiteral("reg"), readRegFile, writeRegFile, Qt::CaseInsensitive);
    return f;
}

ERegistryException failure(const char* what, const QString& name)
{
    return ERegistryException(QStringLiteral("%1 '%2'").arg(QLatin1String(what), name).toStdString());
}

}  // namespace

struct TRegistry::Impl {
    std::unique_ptr<QSettings> settings;
    QString current;  // backslash path of the open key, "" for the root
    bool open = false;

    // The store, read afresh when no operation holds it; null when it cannot be read.
    QSettings* store()
    {
        if (!settings) {
            const QString file = TRegistry::storeFilePath();
            settings = std::make_unique<QSettings>(file, regFormat());
            if (settings->status() != QSettings::NoError) {
                settings.reset();
                return nullptr;
            }
        }
        return settings.get();
    }

    void drop()
    {
        settings.reset();
        namesValid = false;
    }

    void release()
    {
        namesValid = false;
        if (settings) {
            settings->sync();
            settings.reset();
        }
    }

    // Components of an absolute or relative key path, in the case the store already uses.
    QStringList resolve(const QString& key)
    {
        QStringList parts;
        if (!key.startsWith(QLatin1Char('\\')) && open)
            parts = current.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        parts += key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        if (QSettings* s = store()) {
            QString group;
            for (QString& p : parts) {
                s->beginGroup(group);
                const QStringList children = s->childGroups();
                s->endGroup();
                const QString enc = encodeName(p);
                for (const QString& c : children)
                    if (c.compare(enc, Qt::CaseInsensitive) == 0) {
                        p = decodeName(c);
                        break;
                    }
                group = joinKey(group, encodeName(p));
            }
        }
        return parts;
    }

    bool exists(const QString& group)
    {
        if (group.isEmpty())
            return true;
        QSettings* s = store();
        if (!s)
            return false;
        if (s->contains(joinKey(group, kKeyMarker)))
            return true;
        s->beginGroup(group);
        const bool any = !s->childKeys().isEmpty() || !s->childGroups().isEmpty();
        s->endGroup();
        return any;
    }

    void create(const QStringList& parts)
    {
        QSettings* s = store();
        QStringList sofar;
        for (const QString& p : parts) {
            sofar << p;
            const QString marker = joinKey(groupOf(sofar), kKeyMarker);
            if (!s->contains(marker))
                s->setValue(marker, true);
        }
    }

    // Names of the open key's values by their case-folded form (built on demand).
    QHash<QString, QString> names;
    bool namesValid = false;

    QString currentGroup() const { return groupOf(current.split(QLatin1Char('\\'), Qt::SkipEmptyParts)); }

    // The stored key of a value, matched without regard to case; new names keep their case.
    QString valueKey(const QString& name)
    {
        const QString group = currentGroup();
        const QString exact = joinKey(group, encodeName(name));
        QSettings* s = store();
        if (!s || s->contains(exact))
            return exact;
        if (!namesValid) {
            names.clear();
            s->beginGroup(group);
            for (const QString& k : s->childKeys())
                names.insert(k.toCaseFolded(), k);
            s->endGroup();
            namesValid = true;
        }
        const auto it = names.constFind(encodeName(name).toCaseFolded());
        return it == names.constEnd() ? exact : joinKey(group, *it);
    }

    void setValue(const QString& name, const QVariant& v)
    {
        const QString key = valueKey(name);
        store()->setValue(key, v);
        if (namesValid) {
            const QString enc = key.mid(key.lastIndexOf(QLatin1Char('/')) + 1);
            names.insert(enc.toCaseFolded(), enc);
        }
    }

    QVariant value(const QString& name)
    {
        QSettings* s = store();
        return s ? s->value(valueKey(name)) : QVariant();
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
    const QString group = groupOf(parts);
    QSettings* s = d->store();
    if (!s)
        throw failure("Failed to create key", key);
    if (d->exists(group) && s->contains(joinKey(group, kKeyMarker)))
        return true;
    d->create(parts);
    s->sync();
    if (s->status() != QSettings::NoError) {
        d->drop();
        throw failure("Failed to create key", key);
    }
    if (!d->open)
        d->drop();  // nothing else holds the store
    return true;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    const QStringList parts = d->resolve(key);
    CloseKey();
    if (!d->store())
        return false;
    const QString group = groupOf(parts);
    if (!d->exists(group)) {
        if (!canCreate) {
            d->drop();
            return false;
        }
        d->create(parts);
    }
    d->current = parts.join(QLatin1Char('\\'));
    d->open = true;
    return true;
}

bool TRegistry::KeyExists(const QString& key)
{
    const bool ok = d->exists(groupOf(d->resolve(key)));
    if (!d->open)
        d->drop();
    return ok;
}

bool TRegistry::DeleteKey(const QString& key)
{
    const QStringList parts = d->resolve(key);
    if (parts.isEmpty())
        return false;
    const QString group = groupOf(parts);
    if (!d->exists(group))
        return false;
    QSettings* s = d->store();
    s->remove(group);
    d->namesValid = false;
    s->sync();
    const bool ok = s->status() == QSettings::NoError;
    if (!d->open)
        d->drop();
    return ok;
}

void TRegistry::CloseKey()
{
    d->release();
    d->current.clear();
    d->open = false;
}

QString TRegistry::CurrentPath() const { return d->current; }

qint32 TRegistry::ReadInteger(const QString& name)
{
    const QVariant v = d->value(name);
    if (!v.isValid())
        throw failure("Failed to get data for", name);
    if (v.typeId() != QMetaType::Int)
        throw failure("Invalid data type for", name);
    return qint32(v.toInt());
}

bool TRegistry::ReadBool(const QString& name) { return ReadInteger(name) != 0; }

QString TRegistry::ReadString(const QString& name)
{
    const QVariant v = d->value(name);
    if (!v.isValid())
        return QString();
    if (v.typeId() != QMetaType::QString)
        throw failure("Invalid data type for", name);
    return v.toString();
}

QByteArray TRegistry::ReadBinary(const QString& name)
{
    const QVariant v = d->value(name);
    if (!v.isValid())
        throw failure("Failed to get data for", name);
    if (v.typeId() != QMetaType::QByteArray)
        throw failure("Invalid data type for", name);
    return v.toByteArray();
}

void TRegistry::WriteInteger(const QString& name, qint32 value)
{
    QSettings* s = d->store();
    if (!s)
        throw failure("Failed to set data for", name);
    d->setValue(name, QVariant(int(value)));
}

void TRegistry::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteString(const QString& name, const QString& value)
{
    QSettings* s = d->store();
    if (!s)
        throw failure("Failed to set data for", name);
    d->setValue(name, QVariant(value));
}

void TRegistry::WriteBinary(const QString& name, const QByteArray& value)
{
    QSettings* s = d->store();
    if (!s)
        throw failure("Failed to set data for", name);
    d->setValue(name, QVariant(value));
}

bool TRegistry::ValueExists(const QString& name) { return d->value(name).isValid(); }

RegType TRegistry::GetDataType(const QString& name)
{
    const QVariant v = d->value(name);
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
    QSettings* s = d->store();
    if (!s)
        return false;
    const QString key = d->valueKey(name);
    if (!s->contains(key))
        return false;
    s->remove(key);
    d->namesValid = false;
    return true;
}

QStringList TRegistry::GetValueNames()
{
    QStringList out;
    QSettings* s = d->store();
    if (!s)
        return out;
    s->beginGroup(d->currentGroup());
    for (const QString& k : s->childKeys())
        if (k.compare(kKeyMarker, Qt::CaseInsensitive) != 0)
            out << decodeName(k);
    s->endGroup();
    return out;
}

QStringList TRegistry::GetKeyNames()
{
    QStringList out;
    QSettings* s = d->store();
    if (!s)
        return out;
    s->beginGroup(d->currentGroup());
    for (const QString& k : s->childGroups())
        out << decodeName(k);
    s->endGroup();
    return out;
}

}  // namespace platform
