// Small fixtures for tests: folder trees, BMP and JPEG files, scripted random numbers, CPU time.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace qztest {

// Creates the entries under root: a name ending in '/' is a folder, any other a file
// (holding its own name as content). Parent folders are created as needed.
bool makeTree(const QString& root, const QStringList& entries);
bool writeFile(const QString& path, const QByteArray& bytes);

// A BMP file of the given depth (1, 4, 8, 16, 24 or 32 bits). Depths up to 8 need an
// Indexed8 image whose colour table fits the depth; 16 bits stores 5 bits per channel.
// rle8 compresses an 8-bit image; topDown writes a negative height.
QByteArray bmpBytes(const QImage& image, int bitsPerPixel, bool rle8 = false, bool topDown = false);
// Settings store: writes values into a key (an int as a DWORD, a QString as a string);
// reads a stored DWORD (nullopt when missing or of another type); removes the store file.
bool seedSettings(const QString& key, const QList<QPair<QString, QVariant>>& values);
std::optional<qint32> storedInt(const QString& key, const QString& name);
void removeSettingsStore();

// A PCM wave file (8-bit unsigned or 16-bit signed little-endian samples, interleaved).
QByteArray waveBytes(int rate, int channels, int bits, const QByteArray& pcm);

// A JPEG file (baseline, RGB or greyscale for Grayscale8 images).
QByteArray jpegBytes(const QImage& image, int quality = 95);

// Random source that answers the given values in turn (each taken modulo n) and repeats
// from the start when it runs out. Install with platform::setRandomSource.
std::function<int(int)> scriptedRandom(QList<int> values, QList<int>* askedN = nullptr);

// CPU time used by this process so far (user + system), in seconds.
double processCpuSeconds();

}  // namespace qztest
