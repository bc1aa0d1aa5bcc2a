// PartTable: the seven parts of the main menu (folder, program, titles) and dovra's other fixed texts.
#pragma once
#include <QString>

namespace dovra {

struct PartInfo {
    int n;                  // 1..7: tile AVI_obr<n>, caption pop<n>, override ODKLON_<n>
    const char* name;       // folder "_<name>" inside the data folder, program "<name>"
    const char* title;      // caption under the tile
    const char* genitive;   // the title in the genitive, for the wait title
    int captionWidth;       // width of the caption in pixels
};

// Parts 1..7; nullptr outside that range.
const PartInfo* Part(int n);

// DataPath + "/_<name>/".
QString PartFolder(int n);
// The program started for part n when no override is set.
QString PartProgram(int n);
// "Čakám na ukončenie časti <genitive>..."
QString WaitTitle(int n);

extern const char* const ControlTitle;       // "QZ 4 - riadiaci program"
extern const char* const TitleAfterPart;     // "QZ 4 - riadiaci "

// The credit lines shown in turn after F12, 1..5.
QString CreditLine(int i);

// The cursor slots of dovra's forms, in one guarded block whose failures are ignored:
// sipka1 as the arrow and slot 5, ruka1 slot 7, hodiny1 as the hourglass and, with speaking,
// mluveni slot 10 (dovra has no cursor for slots 6 and 9).
void RegisterCursorSlots(bool speaking);

}  // namespace dovra
