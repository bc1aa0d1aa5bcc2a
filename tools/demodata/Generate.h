// Writing of the demo data tree.
#pragma once
#include "Catalog.h"

#include <QStringList>
#include <vector>

namespace demodata {

// Writes the files under root (pictures and clips on jobs threads, speech by espeak-ng meanwhile).
// Returns the failures; a speech that could not be spoken is written as a tone and reported.
QStringList writeTree(const QString& root, const std::vector<File>& files, int jobs);

}  // namespace demodata
