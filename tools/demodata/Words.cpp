// Slovak words of the demo data.
#include "Words.h"

#include <QRegularExpression>
#include <QStringList>

namespace demodata {

// Turns numbers into Slovak words for number, dot-count, shape and rhyme lookups, with expandWords
// substituting them for bracketed markers in table texts. Each lookup falls back to the digits of
// n when n is out of its table's range, except rhyme, which returns an empty string.
QString numberWord(int n)
{
    static const char* words[] = {"nula", "jeden", "dva", "tri", "štyri", "päť", "šesť", "sedem", "osem", "deväť", "desať"};
    return n >= 0 && n <= 10 ? QString::fromUtf8(words[n]) : QString::number(n);
}

QString dotsWord(int n)
{
    static const char* words[] = {"", "jedna bodka", "dve bodky", "tri bodky", "štyri bodky", "päť bodiek",
                                  "šesť bodiek", "sedem bodiek", "osem bodiek", "deväť bodiek"};
    // Index 0 is never used because n starts at 1.
    return n >= 1 && n <= 9 ? QString::fromUtf8(words[n]) : QString::number(n);
}

QString shapeName(int n)
{
    static const char* names[] = {"kruh", "štvorec", "trojuholník", "hviezda", "srdce", "kosoštvorec", "mesiac",
                                  "krížik", "kvietok", "kvapka", "šípka", "domček", "oblak", "slniečko", "stromček",
                                  "hríbik", "rybka", "zvonček", "prsteň", "loďka"};
    // The shapes are numbered from 1, so entry n - 1 is used.
    return n >= 1 && n <= 20 ? QString::fromUtf8(names[n - 1]) : QString::number(n);
}

QString rhyme(int n)
{
    static const char* rhymes[] = {
        "Slniečko svieti, vtáčik letí,\nusmievajú sa všetky deti.",
        "Mačička sa hrá s klbkom,\nskáče hore za zvončekom.",
        "Rybka pláva v potoku,\nžabka skáče do skoku.",
        "Vláčik ide po trati,\nnavečer sa domov vráti.",
        "Kvietok rastie na lúke,\nvčielka sadá na ruke.",
        "Snehuliak má mrkvu v nose,\nzima chodí v bielom kroji.",
    };
    return n >= 1 && n <= 6 ? QString::fromUtf8(rhymes[n - 1]) : QString();
}

QString levelWord(int hoverCode)
{
    // Hover codes are offset by 11, so code 12 gives "jeden" and 15 gives "štyri".
    return numberWord(hoverCode - 11);
}

QString expandWords(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("\\[(num|dots|shape|rhyme|lvl) (\\d+)\\]"));
    QString out = text;
    // Each pass replaces the first marker and scans again from the start. None of the replacement
    // words contains '[', so the loop ends when no marker is left.
    for (;;) {
        const QRegularExpressionMatch m = re.match(out);
        if (!m.hasMatch())
            return out;
        const QString fn = m.captured(1);
        // An unknown marker name cannot reach here because the pattern admits only five names;
        // whatever is not num, dots, shape or rhyme must be lvl.
        const int n = m.captured(2).toInt();
        QString word;
        if (fn == QLatin1String("num"))
            word = numberWord(n);
        else if (fn == QLatin1String("dots"))
            word = dotsWord(n);
        else if (fn == QLatin1String("shape"))
            word = shapeName(n);
        else if (fn == QLatin1String("rhyme"))
            word = rhyme(n);
        else
            word = levelWord(n);
        out.replace(m.capturedStart(), m.capturedLength(), word);
    }
}

}  // namespace demodata
