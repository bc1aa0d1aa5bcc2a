// AVI clips of the demo data: tiles, guides, small animations and the intro video.
#pragma once
#include <QString>

namespace demodata {

struct File;

// Writes the clip; returns an empty string or the reason of a failure.
QString writeClip(const File& f, const QString& outPath);

}  // namespace demodata
