// Slovak words of the demo data: numbers, shape names, rhymes, and the text functions of the table.
#pragma once
#include <QString>

namespace demodata {

QString numberWord(int n);         // 1 -> "jeden"
QString dotsWord(int n);           // 3 -> "tri bodky"
QString shapeName(int n);          // 1..20
QString rhyme(int n);              // 1..6, two lines separated by '\n'
QString levelWord(int hoverCode);  // 12..15 -> "jeden".."štyri"

// Replaces "[num N]", "[dots N]", "[shape N]", "[rhyme N]" and "[lvl N]" in a table text.
QString expandWords(const QString& text);

}  // namespace demodata
