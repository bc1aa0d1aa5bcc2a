// Writing of the data tree from the table.
#include "Generate.h"

#include "ArtworkGen.h"
#include "Clips.h"
#include "Draw.h"
#include "Sound.h"
#include "Words.h"

#include <QDir>
#include <atomic>
#include <mutex>
#include <thread>

namespace demodata {

// Writes every file of the data tree under root and collects one failure string per file that
// could not be made. Speech jobs are gathered first and handed to a separate thread running
// speakAll. Meanwhile the calling thread writes folders, effects, MIDI tunes and cursors directly,
// and queues pictures and clips. Those queued files are then drawn by a pool of jobs threads.
// After all threads are joined, each failed speech file is replaced by a chime tone and reported
// with a note that a tone was written. The lambda fail is the only way to add to failures while
// threads run, so it takes the mutex.
QStringList writeTree(const QString& root, const std::vector<File>& files, int jobs)
{
    QStringList failures;
    std::mutex failMutex;
    auto fail = [&](const QString& s) {
        std::lock_guard<std::mutex> lock(failMutex);
        failures << s;
    };
    QDir().mkpath(root);

    // Speech runs in its own thread (espeak-ng processes) while the pictures are drawn.
    std::vector<SpeechJob> speech;
    for (const File& f : files)
        if (f.kind == Kind::Speech)
            speech.push_back({expandWords(f.text), root + QLatin1Char('/') + f.path});
    QStringList speechFailures;
    // The speaker gets half the job count but at least one process; for example, jobs 4 gives 2
    // espeak-ng processes, and jobs 1 also gives 1. speechFailures is written only by this thread
    // and read only after the join.
    std::thread speaker([&] { speechFailures = speakAll(speech, std::max(1, jobs / 2)); });

    // Pictures and clips are shared out among worker threads; the rest is quick.
    std::vector<const File*> heavy;
    for (const File& f : files) {
        const QString out = root + QLatin1Char('/') + f.path;
        switch (f.kind) {
        case Kind::Folder:
            if (!QDir().mkpath(out))
                fail(out + QStringLiteral(": cannot create"));
            break;
        case Kind::Effect:
            if (!writeFile(out, waveFile(effect(f.style, f.bits, f.part(0)))))
                fail(out + QStringLiteral(": cannot write"));
            break;
        case Kind::Music:
            // Tunes whose path contains hlmenu get 2 bars; all others get 4.
            if (!writeFile(out, midiTune(f.text, f.bits, f.path.contains(QLatin1String("hlmenu")) ? 2 : 4)))
                fail(out + QStringLiteral(": cannot write"));
            break;
        case Kind::CrayonCursor: {
            QPoint hot;
            const QImage img = crayonCursor(crayonColor(f.part(0)), &hot);
            if (!writeFile(out, curFile(img, hot)))
                fail(out + QStringLiteral(": cannot write"));
            break;
        }
        case Kind::Picture:
        case Kind::Clip:
            heavy.push_back(&f);
            break;
        case Kind::Speech:
            break;
        }
    }
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // Each post-increment of the atomic counter hands out a distinct index, so every heavy
        // file is drawn by exactly one thread. A thread stops at its first index that is past the
        // end.
        for (size_t i = next++; i < heavy.size(); i = next++) {
            const File& f = *heavy[i];
            const QString out = root + QLatin1Char('/') + f.path;
            if (f.kind == Kind::Picture) {
                if (!saveBmp(drawPicture(f), out, f.bits))
                    fail(out + QStringLiteral(": cannot write"));
            } else {
                const QString err = writeClip(f, out);
                if (!err.isEmpty())
                    fail(out + QStringLiteral(": ") + err);
            }
        }
    };
    std::vector<std::thread> workers;
    // Starts jobs - 1 extra threads because the calling thread also works; with jobs 1, everything
    // runs here.
    for (int i = 1; i < jobs; ++i)
        workers.emplace_back(worker);
    worker();
    for (auto& t : workers)
        t.join();
    // The speaker must be joined before speechFailures is read below.
    speaker.join();

    // A speech that could not be spoken still gets a sound, so the programs find every file.
    for (const QString& s : speechFailures) {
        // speakAll reports failures as "path: reason", so the text before the first ": " is the
        // output path.
        const QString path = s.section(QStringLiteral(": "), 0, 0);
        writeFile(path, waveFile(effect(Style::Chime, 300, 0)));
        failures << s + QStringLiteral(" (a tone written instead)");
    }
    return failures;
}

}  // namespace demodata
