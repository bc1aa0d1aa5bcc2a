// PartTable: the seven parts of the main menu (folder, program, titles) and dovra's other fixed texts.
#include "menu/environment/PartTable.h"
#include "platform/Errors.h"

#include "platform/Cursors.h"
#include "shared/Technic2.h"


namespace dovra {

namespace {

// Entries are in order of n, so Part(n) can return kParts[n - 1] without searching.
const PartInfo kParts[7] = {
    {1, "lisnar", "Líška Líšnar", "Líšky Líšnar", 129},
    {2, "tumbel", "Básničky s tatinkom", "Básničiek s tatinkom", 129},
    {3, "ombuk", "Škriatok Ombuk", "Škriatka Ombuka", 102},
    {4, "teska", "Teskine rozprávky", "Teskiných rozprávok", 146},
    {5, "kelvo", "Hry s Kelvom", "Hier s Kelvom", 83},
    {6, "marvi", "Farby Marvi", "Farieb Marvi", 84},
    {7, "grell", "Pesničky Grell", "Pesničiek Grell", 95},
};

const char* const kCredits[5] = {
    "Pimbala 4 - QZ 4",
    "Program: Torq Team",
    "Obrázky: Torq Team",
    "Hudba a zvuky: Torq Team",
    "Ďakujeme, že sa hráš!",
};

}  // namespace

const char* const ControlTitle = "QZ 4 - riadiaci program";
const char* const TitleAfterPart = "QZ 4 - riadiaci ";

const PartInfo* Part(int n)
{
    // Part(3) gives kParts[2] ("ombuk"); Part(0) or Part(8) gives nullptr, which each caller below
    // turns into an empty result.
    return n >= 1 && n <= 7 ? &kParts[n - 1] : nullptr;
}

QString PartFolder(int n)
{
    const PartInfo* p = Part(n);
    // PartFolder(3) is DataPath + "/_ombuk/", with a trailing slash; outside 1..7 it is an empty
    // string.
    return p ? DataPath + QStringLiteral("/_") + QString::fromUtf8(p->name) + QLatin1Char('/') : QString();
}

QString PartProgram(int n)
{
    const PartInfo* p = Part(n);
    return p ? QString::fromUtf8(p->name) : QString();
}

QString WaitTitle(int n)
{
    const PartInfo* p = Part(n);
    // Outside 1..7 only the genitive is left out: the fixed text before it and the "..." after it
    // are still returned.
    return QStringLiteral("Čakám na ukončenie časti ") + (p ? QString::fromUtf8(p->genitive) : QString())
           + QStringLiteral("...");
}

QString CreditLine(int i)
{
    // Lines are numbered from 1, so CreditLine(1) is kCredits[0] and anything outside 1..5 gives
    // an empty string.
    return i >= 1 && i <= 5 ? QString::fromUtf8(kCredits[i - 1]) : QString();
}

void RegisterCursorSlots(bool speaking)
{
    // Loads the named cursor once and registers that same cursor in every listed slot; if it
    // cannot be loaded, none of its slots is touched.
    const auto load = [](const char* name, std::initializer_list<int> numbers) {
        QCursor c;
        if (!platform::loadResourceCursor(QString::fromLatin1(name), c))
            return;  // the program has no such cursor: the slot stays empty
        for (int slot : numbers)
            platform::registerCursor(slot, c);
    };
    platform::IgnoreErrors([&] {
        // dovra carries no sipka2 and no pastelka cursor: slots 6 and 9 stay empty.
        load("sipka1", {platform::crArrow, 5});
        load("ruka1", {7});
        load("hodiny1", {platform::crHourGlass});
        // mluveni is registered only when speaking is true; dovra's control form passes true.
        if (speaking)
            load("mluveni", {10});
    });
}

}  // namespace dovra
