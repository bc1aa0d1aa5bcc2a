// Appexec: launcher component that starts a program in a folder, waits for it and captures its output.
#include "menu/launcher/Appexec.h"

#include "platform/Application.h"
#include "platform/Cursors.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

namespace {

// Each language table holds one text per entry of kCodes, in the same order, and then the final
// text for codes of 32 and above. Adding a text therefore means adding its code at the same
// position and raising this count.
constexpr int kTextCount = 17;
// Codes of the text table, in the order of the texts; the last text is the one of 32 and above.
constexpr int kCodes[kTextCount - 1] = {0, 2, 3, 5, 6, 8, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21};

// SetLangType picks this table for ltEnglish and for any value that is neither ltFrench nor
// ltItalian.
const char* const kEnglish[kTextCount] = {
    "System was out of memory, executable file was corrupt, or relocations were invalid",
    "File was not found",
    "Path was not found",
    "Attempt was made to dynamically link to a task, or there was a sharing or network-protection error",
    "Library required separate data segments for each task",
    "There was insufficient memory to start the application",
    "Windows version was incorrect",
    "Executable file was invalid. Either it was not a Windows application or there was an error in the .EXE image",
    "Application was designed for a different operating system",
    "Application was designed for MS-DOS 4.0",
    "Type of executable file was unknown",
    "Attempt was made to load a real-mode application (developed for an earlier version of Windows)",
    "Attempt to load second instance of an executable containing multiple data segments not marked read-only",
    "Attempt was made to load a compressed executable file. The file must be decompressed before it can be loaded",
    "Dynamic-link library (DLL) file was invalid. One of the DLLs required to run this application was corrupt",
    "Application requires 32-bit extensions",
    "No error",
};

// Same order as kEnglish; SetLangType copies it only for ltFrench.
const char* const kFrench[kTextCount] = {
    "Système dépassé en capacité mémoire, exécutable corrompu, ou réallocations invalides",
    "Fichier non trouvé",
    "Chemin non trouvé",
    "Tentative de liaison dynamique à une tâche, ou erreur de partage, ou erreur de protection réseau",
    "Librairie nécessitant des segments de données séparés pour chaque tâche",
    "Mémoire insuffisante pour démarrer l'application",
    "Version de Windows incorrecte",
    "Exécutable invalide, application non Windows, ou erreur dans l'image du fichier .EXE",
    "Application écrite pour un système d'exploitation différent",
    "Application écrite pour MS-DOS 4.0",
    "Type d'exécutable inconnu",
    "Tentative de chargement d'une application en mode réel (développée pour une version antérieure de Windows)",
    "Tentative de chargement d'une seconde instance d'un exécutable contenant plusieurs segments de données non "
    "marqués en lecture seule",
    "Tentative de chargement d'un exécutable compressé. Le fichier doit être décompressé avant de pouvoir être chargé",
    "Fichier Dynamic-link library (DLL) invalide. Une des DLLs requises pour exécuter cette application est corrompue",
    "Application nécessitant des extensions 32-bit",
    "Pas d'erreur",
};

// Same order as kEnglish; SetLangType copies it only for ltItalian.
const char* const kItalian[kTextCount] = {
    "Il sistema non dispone di memoria sufficiente, il file eseguibile e' danneggiato, od i riferimenti sono sbagliati",
    "File non trovato",
    "Path non trovato",
    "E' stato fatto un tentativo per collegarsi dinamicamente all'applicazione, o c'e' stato un errore di "
    "condivisione o di protezione della rete",
    "La libreria richiede segmenti di dati differenti per ogni copia dell'applicazione",
    "Non c'e' abbastanza memoria per lanciare l'applicazione",
    "Versione errata di Windows",
    "File eseguibile invalido. Potrebbe non essere un'applicazione per Windows o c'e' un errore nell'immagine .EXE ",
    "Applicazione destinata ad un sistema operativo differente",
    "Applicazione per MS-DOS 4.0",
    "File eseguibile di tipo sconosciuto",
    "E' stato fatto un tentativo per caricare l'applicazione di modalita' reale (sviluppata per le precedenti "
    "versioni di Windows)",
    "E' stato fatto un tentativo per caricare una seconda volta un eseguibile che contiene segmenti di dati multipli "
    "non marcati Sola Lettura",
    "E' stato fatto un tentativo per caricare un file eseguibile compresso. Il file deve essere decompresso prima di "
    "poter essere caricato",
    "La libreria DLL non e' valida. Una delle librerie DLL richieste dall'applicazione per poter girare e' danneggiata",
    "L'Applicazione richiede l'installazione delle estensioni a 32-Bit",
    "Nessun errore",
};

// One table for the whole unit: the language set last on any instance.
QString g_texts[kTextCount];
// Records which language g_texts holds, so the unknown-code fallback in ErrorText answers in the
// same language as the table. This holds even when another instance set the table.
TLangType g_textLanguage = ltEnglish;

// Both slash kinds count, so a path written with backslashes is trimmed and recognised the same
// way as one written with forward slashes.
bool isSeparator(QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); }

// pcNormal, and any value outside the four enumerators, ends up as Normal.
platform::Priority toPriority(TPriorClass p)
{
    switch (p) {
    case pcHigh:
        return platform::Priority::High;
    case pcIdle:
        return platform::Priority::Idle;
    case pcRealtime:
        return platform::Priority::Realtime;
    case pcNormal:
        break;
    }
    return platform::Priority::Normal;
}

// Returns an empty list when the file cannot be opened. The caller cannot tell that apart from an
// empty capture.
QStringList loadLines(const QString& file)
{
    QFile f(platform::resolvePath(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
    // Text ending in a newline would leave an empty last element. Dropping it makes "a\nb\n" two
    // lines, not three.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Lines ended by CR LF lose the carriage return, so "a\r\nb\r\n" also gives "a" and "b".
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

}  // namespace

// Shared by every instance. While it is empty, tellFailure appends nothing after the system's
// reason.
std::function<QString(const TAppExec&)> TAppExec::FailureNote;

// err is an errno value turned into text by strerror. The note is appended directly after that
// text, so it must bring its own leading separator.
void TAppExec::tellFailure(const QString& what, int err) const
{
    const QString note = FailureNote ? FailureNote(*this) : QString();
    std::fprintf(stderr, "%s: %s: %s%s\n", platform::ProgramName().toLocal8Bit().constData(),
                 what.toLocal8Bit().constData(), std::strerror(err), note.toLocal8Bit().constData());
}

// Fills the shared text table at construction. Because of that, creating another instance resets
// the table of every instance to English.
TAppExec::TAppExec(QObject* owner) : QObject(owner) { SetLangType(ltEnglish); }

TAppExec::~TAppExec() = default;

void TAppExec::SetLangType(TLangType v)
{
    langType_ = v;
    // Any language other than French and Italian falls back to the English texts.
    const char* const* table = v == ltFrench ? kFrench : v == ltItalian ? kItalian : kEnglish;
    for (int i = 0; i < kTextCount; ++i)
        g_texts[i] = QString::fromUtf8(table[i]);
    // The table is global, so the last SetLangType on any instance decides the texts that
    // ErrorText returns for all of them.
    g_textLanguage = v;
}

void TAppExec::SetWindowState(TWindowState v)
{
    if (v == windowState_)
        return;
    windowState_ = v;
    // Minimized maps to 2, maximized to 3 and normal to 1. ShowValue hands this value on unless
    // Hide is set.
    showCommand_ = v == wsMinimized ? 2 : v == wsMaximized ? 3 : 1;
}

void TAppExec::SetExePath(const QString& v)
{
    if (v == exePath_)
        return;
    QString s = v;
    // A three-character drive root such as "C:\" keeps its separator. A lone "/" is kept by the
    // size check. "/usr/" becomes "/usr", but "/usr//" only loses one separator and becomes
    // "/usr/".
    const bool driveRoot = s.size() == 3 && s.at(1) == QLatin1Char(':');
    if (s.size() > 1 && isSeparator(s.back()) && !driveRoot)
        s.chop(1);
    exePath_ = s;
}

// Appends a forward slash unless the path already ends with either separator. An empty path
// becomes "/".
QString TAppExec::WithTrailingBackslash(const QString& path)
{
    if (!path.isEmpty() && isSeparator(path.back()))
        return path;
    return path + QLatin1Char('/');
}

// The items are joined as they stand, with no quoting. An empty ExeParams returns ExeName alone.
QString TAppExec::CommandLine() const
{
    QString s = exeName_;
    for (const QString& p : exeParams_)
        s += QLatin1Char(' ') + p;
    return s;
}

QString TAppExec::OutputFileName()
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QFileInfo fi(self);
    QString name = fi.fileName();
    // Only a dot after the first character counts as an extension. So "menu.bin" gives "menu.out",
    // ".app" gives ".app.out", and an unreadable link gives just ".out".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return name + QStringLiteral(".out");
}

// Clears the program and its results but keeps settings such as Wait, RedirectOutput, the language
// and the cursor. Code 32 reads as the "no error" text.
void TAppExec::Reset()
{
    errorCode_ = 32;
    errorIsExitCode_ = false;
    exeName_.clear();
    exePath_.clear();
    exeParams_.clear();
    output_.clear();
}

QString TAppExec::ErrorText() const
{
    // An exit code never maps to a launch error. For example, a child that exits with 2 gives "No
    // error", not "File was not found".
    if (errorIsExitCode_ || errorCode_ >= 32)
        return g_texts[kTextCount - 1];
    // A linear search over kCodes. For example, code 3 is found at index 2 and gives the "Path was
    // not found" text in the current language.
    for (int i = 0; i < kTextCount - 1; ++i)
        if (kCodes[i] == errorCode_)
            return g_texts[i];
    // A system error that the table has no row for: the system's own text.
    if (errorCode_ < 0)
        return QString::fromLocal8Bit(std::strerror(-errorCode_));
    // Negative codes carry a negated errno and have already returned the system text. Positive
    // codes below 32 that are missing from kCodes, such as 1 or 4, reach this point.
    switch (g_textLanguage) {
    case ltFrench:
        return QStringLiteral("Erreur inconnue (%1)").arg(errorCode_);
    case ltItalian:
        return QStringLiteral("Errore sconosciuto (%1)").arg(errorCode_);
    case ltEnglish:
        break;
    }
    return QStringLiteral("Unknown error (%1)").arg(errorCode_);
}

// Stores the code as a launch error so that ErrorText looks it up in the table, then throws with
// that text. It never returns normally.
void TAppExec::startFailed(std::int32_t code)
{
    errorCode_ = code;
    errorIsExitCode_ = false;
    throw EAppExecWinExec(ErrorText());
}

// Does nothing when no capture file was set up. The file is deleted after loading, so a later run
// cannot read stale output.
void TAppExec::collectOutput()
{
    const QString file = outputFile_;
    if (file.isEmpty())
        return;
    if (platform::fileExists(file)) {
        output_ = loadLines(file);
        QFile::remove(platform::resolvePath(file));
    }
}

void TAppExec::Execute()
{
    // Saved before the wait cursor is set, so the paths that return normally can restore it.
    const int savedCursor = platform::screenCursor();
    // An empty folder stays empty: the child then starts in the caller's folder.
    if (!exePath_.isEmpty())
        exePath_ = WithTrailingBackslash(exePath_);
    // Results of an earlier run are cleared first, so a start that fails leaves Output empty.
    output_.clear();
    outputFile_.clear();
    errorIsExitCode_ = false;

    // ChangeDir with an empty ExePath behaves like no change: the child starts in the caller's
    // folder.
    const bool useDir = changeDir_ && !exePath_.isEmpty();
    const QStringList words = platform::splitCommandLine(exeName_);

    platform::SpawnOptions o;
    o.workingDir = useDir ? exePath_ : QString();
    if (!words.isEmpty()) {
        QString notFound;
        // When no candidate exists, notFound names the one to hand to the spawn anyway. The start
        // then fails with the system's "not found" reason.
        o.program = platform::resolveExecutable(words.first(), o.workingDir, &notFound);
        if (o.program.isEmpty())
            o.program = notFound;  // fails with "not found" once the folder has been checked
        // The child sees its name as typed, not the resolved path.
        o.argv0 = words.first();
    }
    // The words after the first come from ExeName, followed by each ExeParams item as one
    // argument. For example, "ls -l" plus {"a b"} gives the arguments "-l" and "a b".
    o.arguments = words.mid(1) + exeParams_;
    o.priority = toPriority(priorityClass_);
    if (redirectOutput_) {
        // The capture file goes in ExePath even when ChangeDir is off. Only without an ExePath
        // does it go in the caller's current folder.
        const QString dir = exePath_.isEmpty() ? QDir::currentPath() + QLatin1Char('/') : platform::resolvePath(exePath_);
        outputFile_ = WithTrailingBackslash(dir) + OutputFileName();
        o.stdoutFile = outputFile_;
    }

    // A previous child started without waiting goes on and is reaped when it ends.
    child_ = std::make_unique<platform::Process>();
    if (!child_->start(o)) {
        const QString folder = o.workingDir.isEmpty() ? QDir::currentPath() : platform::resolvePath(o.workingDir);
        // An unusable folder throws EAppExecChDir, and ErrorCode keeps its earlier value. Any
        // other failure goes through startFailed, which sets ErrorCode and throws EAppExecWinExec.
        if (child_->stage() == platform::StartStage::WorkingDir) {
            tellFailure(QStringLiteral("cannot start \"%1\": the folder %2 cannot be entered").arg(exeName_, folder),
                        child_->error());
            throw EAppExecChDir(QString::fromLocal8Bit(std::strerror(child_->error())));
        }
        tellFailure(QStringLiteral("cannot start \"%1\" (tried %2, in the folder %3)").arg(exeName_, o.program, folder),
                    child_->error());
        startFailed(platform::launcherErrorCode(child_->error(), o.program));
    }
    // The start succeeded. 32 is the "started, no result yet" code that a start without waiting
    // keeps.
    errorCode_ = 32;

    if (wait_) {
        platform::setScreenCursor(waitCursor_);
        // Lets the wait cursor be painted before the wait blocks.
        platform::processMessages();
        // A close request breaks the wait off while the child runs: it has no exit code yet,
        // and ErrorCode stays as after a start without waiting.
        const bool ended = child_->waitForFinished();
        platform::processMessages();
        // The wait was broken off: there is no exit code and no output to collect, so only the
        // cursor is restored.
        if (!ended) {
            platform::setScreenCursor(savedCursor);
            return;
        }
        if (child_->waitError()) {
            errorCode_ = platform::launcherErrorCode(child_->waitError(), o.program);
            platform::processMessages();
            throw EAppExecWinExec(ErrorText());
        }
        // Marked as an exit code, so ErrorText shows the "no error" text whatever the value.
        errorCode_ = child_->exitCode();
        errorIsExitCode_ = true;
        // Without waiting, Output stays empty when Execute returns and is filled only when the
        // child ends.
        if (redirectOutput_)
            collectOutput();
    } else if (redirectOutput_) {
        // The output is complete only when the child has ended.
        child_->onFinished = [this] { collectOutput(); };
    }

    platform::setScreenCursor(savedCursor);
}
