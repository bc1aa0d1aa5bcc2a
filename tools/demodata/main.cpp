// demodata: writes the demo data tree of the four programs and the artwork bound into them.
//
//   demodata --tree <dir>      the data tree (dovra at the root, the parts in their _name folders)
//   demodata --artwork <dir>   the bound-in artwork with artwork.qrc
//   --only <prefix>            only the tree files whose path starts with the prefix (repeatable)
//   --list                     print the expanded table (path, kind, size, text) and stop
#include "ArtworkGen.h"
#include "Catalog.h"
#include "Draw.h"
#include "Generate.h"
#include "Sound.h"
#include "Words.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

using namespace demodata;

namespace {

// Command-line entry point that builds the file table, optionally narrows it by path prefixes, and
// either lists it or writes it. The artwork is written first, then the tree through writeTree with
// a worker count chosen from the options or the machine. Every failure is printed to stderr, and
// the exit code is 1 only when some failure is more than a speech file replaced by a tone.
const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Folder: return "folder";
    case Kind::Picture: return "picture";
    case Kind::Speech: return "speech";
    case Kind::Effect: return "effect";
    case Kind::Music: return "music";
    case Kind::Clip: return "clip";
    case Kind::CrayonCursor: return "cursor";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv)
{
    // Drawing needs a QGuiApplication; the offscreen platform lets it run without a display unless
    // the user has chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser cl;
    cl.setApplicationDescription(QStringLiteral("Writes the demo data tree and the bound-in artwork."));
    cl.addHelpOption();
    QCommandLineOption treeOpt(QStringLiteral("tree"), QStringLiteral("Data tree folder."), QStringLiteral("dir"));
    QCommandLineOption artOpt(QStringLiteral("artwork"), QStringLiteral("Artwork folder."), QStringLiteral("dir"));
    QCommandLineOption onlyOpt(QStringLiteral("only"), QStringLiteral("Only tree paths with this prefix."), QStringLiteral("prefix"));
    QCommandLineOption jobsOpt(QStringLiteral("jobs"), QStringLiteral("Parallel workers."), QStringLiteral("n"));
    QCommandLineOption listOpt(QStringLiteral("list"), QStringLiteral("Print the file table and stop."));
    cl.addOptions({treeOpt, artOpt, onlyOpt, jobsOpt, listOpt});
    cl.addPositionalArgument(QStringLiteral("dir"), QStringLiteral("Data tree folder (same as --tree)."));
    cl.process(app);

    std::vector<File> files = expand(treeTable());
    if (cl.isSet(onlyOpt)) {
        const QStringList prefixes = cl.values(onlyOpt);
        // A file is kept when its path starts with at least one of the given prefixes; repeating
        // --only widens the selection.
        std::erase_if(files, [&](const File& f) {
            return std::none_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return f.path.startsWith(p); });
        });
    }
    QTextStream out(stdout);
    if (cl.isSet(listOpt)) {
        for (const File& f : files) {
            out << f.path << '\t' << kindName(f.kind);
            if (f.w > 0)
                out << '\t' << f.w << 'x' << f.h;
            // Newlines in rhymes are flattened so that each entry stays on one tab-separated line.
            const QString text = expandWords(f.text).replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (!text.isEmpty())
                out << '\t' << text;
            out << '\n';
        }
        return 0;
    }

    // An explicit --jobs value below 1, or one that is not a number, becomes 1. Without the
    // option, the ideal thread count is clamped to 1..4.
    const int jobs = cl.isSet(jobsOpt) ? std::max(1, cl.value(jobsOpt).toInt())
                                       : std::clamp(QThread::idealThreadCount(), 1, 4);
    QString tree = cl.value(treeOpt);
    // --tree takes precedence over the positional folder.
    if (tree.isEmpty() && !cl.positionalArguments().isEmpty())
        tree = cl.positionalArguments().first();
    const QString art = cl.value(artOpt);
    if (tree.isEmpty() && art.isEmpty()) {
        // showHelp prints the usage and exits with code 2 when neither a tree nor an artwork
        // folder is given.
        cl.showHelp(2);
    }
    QStringList failures;
    QElapsedTimer clock;
    clock.start();
    if (!art.isEmpty())
        failures += writeArtwork(QDir(art).absolutePath());
    if (!tree.isEmpty()) {
        // This message contains "tone", so it counts as a soft failure below.
        if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
            failures << QStringLiteral("espeak-ng is not installed: speech files are tones");
        failures += writeTree(QDir(tree).absolutePath(), files, jobs);
    }
    QTextStream err(stderr);
    for (const QString& f : failures)
        err << "demodata: " << f << '\n';
    if (!tree.isEmpty())
        out << "demodata: " << files.size() << " entries written to " << QDir(tree).absolutePath() << " in "
            << clock.elapsed() << " ms\n";
    // A missing speech synthesizer degrades the data but does not fail the build.
    const bool hard = std::any_of(failures.begin(), failures.end(),
                                  [](const QString& s) { return !s.contains(QLatin1String("tone")); });
    return hard ? 1 : 0;
}
