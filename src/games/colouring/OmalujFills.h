// OmalujFills: the store of colouring fills: the fill record ("X,Y,Colour"), its decoding, the
// replay of a fill list onto the drawing, the compaction that drops fills painted over later, and
// the load and save of a picture's list under its fills key of the registry.
#pragma once
#include <QImage>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace omaluj {

// "Software\Torq Team\QZ4\Vyplne - Omalovanky\Serie<s>\Obr_NN" (NN with two digits at least).
QString FillsKey(int series, int picture);
// "Vyp0001" ... "Vyp9999", "Vyp10000": the value name of record i (from 1).
QString RecordValueName(int i);
inline const char* const CountValueName = "_Pocet_Vyplni";

// The record text of a fill: decimal X, ",", decimal Y, ",", decimal colour value.
QString FillRecord(int x, int y, std::int32_t colour);

// The runtime's string-to-integer conversion: leading blanks, an optional sign, then decimal
// digits, or hexadecimal after "$", "x" or "0x"; nothing else may follow. False when it fails.
bool StrToIntCheck(const QString& text, std::int32_t& value);

// Splits a record at its commas (fields past the third are ignored) and converts X, Y and the
// colour. Each field that does not convert is reported in a message box ("Chyba dekodovani
// vyplne SX", "... SY", "... SBarva") and makes the colour 0. Returns true when all three converted.
bool DecodeFill(const QString& record, int& X, int& Y, std::int32_t& Colour);
// The same without messages: the texts it would show are added to errors.
bool DecodeFillQuiet(const QString& record, int& X, int& Y, std::int32_t& Colour, QStringList* errors = nullptr);

// A colour value a stored record may paint with: neither black nor white nor outside the RGB range.
bool IsStorableColour(std::int32_t colour);

// Colour value (red in the low byte) to the RGB of a QImage pixel, and back.
inline QRgb ValueToRgb(std::uint32_t v) { return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF); }
inline std::uint32_t RgbToValue(QRgb c) { return ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16); }

// The colouring click's fill: from (x, y) over every pixel reachable without crossing a black one.
// The canvas becomes RGB32 if it is not. Returns the number of pixels painted.
int FillArea(QImage& canvas, int x, int y, std::uint32_t colourValue);

// Paints every record in list order, each a fill from its point up to black: the same picture as
// filling them one after another, in time linear in the canvas size and the number of records.
void ReplayFills(QImage& canvas, const QStringList& records);

// The records still worth storing for the canvas as it shows now: for each area (bounded by
// black) only its newest record, and none when that area shows white. A record on a black pixel
// or outside the canvas stays. The order of the kept records is kept; the canvas is not changed.
QStringList CompactFills(const QImage& canvas, const QStringList& records);

// How the stored set of a picture stands against the records LoadFills returned.
enum class TStoredSet {
    Same,     // the key holds exactly these records as 1..count (or there is no key): fills may follow
    Differs,  // the key holds more or other values: it is to be written anew
    Left,     // a negative count: nothing loaded and the key left as it is, until the picture changes
};

// The stored records of a picture whose colour is storable, in the order of their numbers.
// A negative count loads nothing and leaves the key alone. A count of 1 or more names the
// records 1..count: each number of that range the key lacks (between records or after the
// last) is a gap, and numbers above the count are stale and skipped. Without a count (none, 0
// or not an integer) every record present loads, and a key without records is removed. Only
// the values the key holds are read, never as many as a count says. Gaps and records that
// cannot be read or decoded are skipped and reported by one message for the whole load.
QStringList LoadFills(int series, int picture, TStoredSet* stored = nullptr);

// Replaces the stored records of a picture by records (already compacted), numbered from 1.
// An empty list removes the key. The new values, the count and the removal of stale values are
// committed together, so an interrupted save leaves the previous set whole. False on failure.
bool SaveFills(int series, int picture, const QStringList& records);

// Stores records as numbers first, first + 1, ... and makes the last of them the count, in one
// commit, so that fills survive a crash before the picture is left. False on failure.
bool AppendFills(int series, int picture, int first, const QStringList& records);

// Keeps a picture's stored records in step with the fills on screen from a thread of its own, so
// that a fill never waits for the store. What arrives while a write runs goes into the next one.
// New fills are appended; a set that holds a white fill (which loading would skip) or that has
// grown to twice its compacted size is compacted against the drawing and written whole.
class TFillWriter {
public:
    TFillWriter();
    ~TFillWriter();  // stores what is pending
    TFillWriter(const TFillWriter&) = delete;
    TFillWriter& operator=(const TFillWriter&) = delete;

    // The picture shown and its fill list. inStore: the store holds the list as records 1..n;
    // otherwise it holds something else, left as it is until the first fill writes the list whole.
    void Begin(int series, int picture, const QStringList& list, bool inStore = true);
    // The picture shown and its fill list, to be stored in place of what the store holds.
    void Replace(int series, int picture, const QStringList& list);
    // The fill list grew (fills only added since Begin or Replace); canvas shows all of it.
    void Post(const QStringList& list, const QImage& canvas);
    // Returns when everything given so far is stored (or its write failed).
    void Flush();

    // Records appended before a compaction is due, for a set last written with n records.
    static int GrowthLimit(int n) { return 2 * n + 64; }

private:
    struct Job {
        enum Kind { Begin, Replace, Post } kind;
        int series = 1, picture = 1;
        QStringList list;
        QImage canvas;
        bool inStore = true;
    };
    void run();
    void handle(Job& job);

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stop_ = false;
    // Worker state: the picture, how much of its list is stored, and how many records hold it.
    int series_ = 1, picture_ = 1;
    int handled_ = 0;    // items of the list already stored
    int stored_ = 0;     // records 1..stored_ in the key
    int compacted_ = 0;  // records at the last whole write
    bool rewrite_ = false;  // the key holds something else: the next write is whole
    std::thread thread_;
};

}  // namespace omaluj
