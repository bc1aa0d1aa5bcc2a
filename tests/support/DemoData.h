// Demo data for tests: files of the generated data tree written into a folder of the test.
#pragma once
#include <QString>
#include <QStringList>

namespace qztest {

// The generator program of the build ($QZ_TEST_BIN/tools/demodata/demodata); empty when it is missing.
QString demoDataProgram();

// Writes the demo files whose tree path starts with one of the prefixes (for example "_kelvo/zvuky/kv_ok",
// "_vrenko") into dir, laid out as in the tree. All files when prefixes is empty.
bool writeDemoData(const QString& dir, const QStringList& prefixes, QString* error = nullptr);

}  // namespace qztest
