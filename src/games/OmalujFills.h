// OmalujFills: the store of colouring fills: the fill record ("X,Y,Colour"), its decoding, the
// replay of a fill list onto the drawing, the compaction that drops fills painted over later, and
// the load and save of a picture's list under its fills key of the registry.
#pragma once
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>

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

// The stored records of a picture whose colour is storable, in stored order. A key without
// records is removed. The number of records read is bounded by the values the key really holds;
// a count that is missing, unreadable or not positive is taken from the records present.
// A record value that cannot be read or decoded is reported and skipped; the others load.
QStringList LoadFills(int series, int picture);

// Replaces the stored records of a picture by records (already compacted), numbered from 1.
// An empty list removes the key. The new values, the count and the removal of stale values are
// committed together, so an interrupted save leaves the previous set whole. False on failure.
bool SaveFills(int series, int picture, const QStringList& records);

// Stores record as number index (1-based) and makes index the count, at once, so that a fill
// survives a crash or a power cut before the picture is left. Values above the count are
// stale and removed by the next SaveFills. False on failure.
bool AppendFill(int series, int picture, int index, const QString& record);

}  // namespace omaluj
