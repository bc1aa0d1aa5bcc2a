// Path resolver: backslash paths of the data folder mapped onto a case-sensitive file system.
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A directory listing, valid while the directory's change time and inode stay the same.
struct Listing {
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    quint64 inode = 0;
    bool racy = false;  // the folder changed so recently that a later change may keep its time
    QHash<QString, QString> byFolded;  // case-folded name -> first real name (in sorted order)
};

std::mutex cacheMutex;
QHash<QString, Listing> cache;

bool statPath(const QString& path, struct stat& st)
{
    const QByteArray native = QFile::encodeName(path.isEmpty() ? QStringLiteral(".") : path);
    return ::stat(native.constData(), &st) == 0;
}

qint64 nsOf(const struct timespec& ts) { return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec; }

// File times come from a coarse clock: a listing taken within this margin of the folder's
// last change is not trusted again.
constexpr qint64 kRacyMarginNs = 1000000000LL;

// Real name of `name` inside `dir` by case-insensitive comparison; empty when none.
QString matchInDirectory(const QString& dir, const QString& name)
{
    struct stat st;
    if (!statPath(dir, st) || !S_ISDIR(st.st_mode))
        return {};
    const QString key = dir.isEmpty() ? QStringLiteral(".") : dir;
    const QString folded = name.toCaseFolded();

    std::lock_guard<std::mutex> lock(cacheMutex);
    auto it = cache.find(key);
    if (it == cache.end() || it->racy || it->mtimeNs != nsOf(st.st_mtim) || it->ctimeNs != nsOf(st.st_ctim)
        || it->inode != quint64(st.st_ino)) {
        Listing l;
        l.mtimeNs = nsOf(st.st_mtim);
        l.ctimeNs = nsOf(st.st_ctim);
        l.inode = quint64(st.st_ino);
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        l.racy = nsOf(now) - std::max(l.mtimeNs, l.ctimeNs) < kRacyMarginNs;
        QStringList names;
        if (DIR* d = ::opendir(QFile::encodeName(key).constData())) {
            while (dirent* e = ::readdir(d)) {
                const QString n = QFile::decodeName(e->d_name);
                if (n != QLatin1String(".") && n != QLatin1String(".."))
                    names.append(n);
            }
            ::closedir(d);
        }
        names.sort();  // deterministic choice when several names differ only in case
        for (const QString& n : names) {
            const QString f = n.toCaseFolded();
            if (!l.byFolded.contains(f))
                l.byFolded.insert(f, n);
        }
        it = cache.insert(key, l);
    }
    return it->byFolded.value(folded);
}

}  // namespace

QString resolvePath(const QString& input)
{
    QString path = input;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));

    // A drive prefix ("C:", "d:/...") names the root of the file system.
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter()
        && (path.size() == 2 || path.at(2) == QLatin1Char('/')))
        path = QLatin1Char('/') + path.mid(2);

    if (path.isEmpty())
        return path;

    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString result = absolute ? QStringLiteral("/") : QString();
    bool matching = true;  // once a component is missing, the rest is kept as written

    for (const QString& part : parts) {
        const QString dirSoFar = result;
        QString candidate = result.isEmpty() || result.endsWith(QLatin1Char('/')) ? result + part
                                                                                     : result + QLatin1Char('/') + part;
        if (matching && part != QLatin1String(".") && part != QLatin1String("..")) {
            struct stat st;
            if (!statPath(candidate, st)) {
                QString dir = dirSoFar;
                if (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
                    dir.chop(1);
                const QString real = matchInDirectory(dir, part);
                if (real.isEmpty()) {
                    matching = false;
                } else {
                    candidate = dirSoFar.isEmpty() || dirSoFar.endsWith(QLatin1Char('/'))
                                    ? dirSoFar + real
                                    : dirSoFar + QLatin1Char('/') + real;
                }
            }
        }
        result = candidate;
    }
    // Keep a trailing separator where one was given (a folder named as such).
    if (path.endsWith(QLatin1Char('/')) && !result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

bool fileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(resolvePath(path)).isFile();
}

bool directoryExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(resolvePath(path)).isDir();
}

QString displayPath(const QString& path)
{
    return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString executableFolder()
{
    QString dir;
    if (QCoreApplication::instance()) {
        dir = QCoreApplication::applicationDirPath();
    } else {
        char buf[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) {
            buf[n] = 0;
            dir = QFileInfo(QFile::decodeName(buf)).absolutePath();
        }
    }
    dir = QDir::fromNativeSeparators(dir);
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

void clearPathCache()
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache.clear();
}

}  // namespace platform
