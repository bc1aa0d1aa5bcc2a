// Picture loading: BMP of every depth through Qt, JPEG through libjpeg-turbo.
#pragma once
#include <QImage>
#include <QString>
#include <stdexcept>

namespace platform {

class EPictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads by extension through the path resolver: .bmp/.dib (Qt), .jpg/.jpeg (libjpeg-turbo).
// Throws EPictureError when the file is missing or cannot be decoded.
QImage LoadPicture(const QString& path);
// Same, without throwing: a null image and the reason.
QImage tryLoadPicture(const QString& path, QString* error = nullptr);

QImage loadJpeg(const QString& path, QString* error = nullptr);

// Bound-in artwork by name (":/art/<name>.bmp" and similar); null when absent.
QImage resourcePicture(const QString& name);

// Colour value of the class library: red low byte, green, blue.
QColor colorFromValue(quint32 value);
quint32 colorToValue(const QColor& c);

}  // namespace platform
