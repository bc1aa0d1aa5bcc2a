// The table of every file of the demo data tree (one line per file or family of files).
#include "Catalog.h"


namespace demodata {

namespace {

// Folder lines carry only a path; every other field keeps the Item defaults, so style is None,
// size 0 x 0, bits 8 and text empty.
Item dir(const char* p) { return {Kind::Folder, p}; }
// Picture lines; the caption is optional and may hold $1, $2 and so on, which expandInto replaces
// with the parts matched by the path's patterns.
Item pic(const char* p, Style s, int w, int h, int bits, const char* t = "") { return {Kind::Picture, p, s, w, h, bits, t}; }
// Speech lines have no style or size and set bits to 0; the text is the line to be spoken and may
// also hold $n placeholders.
Item say(const char* p, const char* t) { return {Kind::Speech, p, Style::None, 0, 0, 0, t}; }
// Effects keep their length in milliseconds in the bits field, so fx(..., 400) gives a 400 ms
// sound; the text stays empty.
Item fx(const char* p, Style s, int ms) { return {Kind::Effect, p, s, 0, 0, ms, ""}; }
// Tunes keep the General MIDI program number in bits and a seed text in text:
// tune("hudba/hlmenu.mid", 11, "hlmenu") stores program 11 with seed "hlmenu".
Item tune(const char* p, int program, const char* seed) { return {Kind::Music, p, Style::None, 0, 0, program, seed}; }
// Clips keep the frame count in bits; writeClip in Clips.cpp draws exactly that many frames, so
// clip(..., 24, ...) becomes a 24-frame AVI.
Item clip(const char* p, Style s, int w, int h, int frames, const char* t = "") { return {Kind::Clip, p, s, w, h, frames, t}; }

}  // namespace

// Builds the table on the first call and returns the same reference on every later call. Lines are
// grouped by program folder: the root first, then _kelvo, _tumbel and _vrenko, and each group
// lists its folders before its files. Paths may still hold {…} patterns and texts may hold $n;
// expand turns each line into single files.
const std::vector<Item>& treeTable()
{
    // A function-local static is initialised once, and the initialisation is thread-safe in C++11.
    // The crayon cursor line further down is written as a bare aggregate because none of the
    // helpers makes that kind; its style, size and text keep the Item defaults.
    static const std::vector<Item> table = {
        // ---- dovra, at the root ----
        dir("zvuky"), dir("obrazky"), dir("animace"), dir("hudba"),
        dir("_lisnar"), dir("_ombuk"), dir("_teska"), dir("_marvi"), dir("_grell"),
        say("zvuky/hm_iko1.WAV", "Líška Líšnar"),
        say("zvuky/hm_iko2.WAV", "Básničky s tatinkom"),
        say("zvuky/hm_iko3.WAV", "Škriatok Ombuk"),
        say("zvuky/hm_iko4.WAV", "Teskine rozprávky"),
        say("zvuky/hm_iko5.WAV", "Hry s Kelvom"),
        say("zvuky/hm_iko6.WAV", "Farby Marvi"),
        say("zvuky/hm_iko7.WAV", "Pesničky Grell"),
        say("zvuky/hm_kon.WAV", "Koniec"),
        fx("zvuky/hm_cink.WAV", Style::Chime, 400),
        fx("zvuky/hm_cink{1-8}.WAV", Style::Chime, 350),
        say("zvuky/hm_about.WAV", "Pimbala štyri. Program pre malé deti."),
        clip("animace/hlmenu_1.avi", Style::TileLoop, 160, 200, 24, "Líšnar"),
        clip("animace/hlmenu_2.avi", Style::TileLoop, 160, 200, 24, "Básničky"),
        clip("animace/hlmenu_3.avi", Style::TileLoop, 160, 200, 24, "Ombuk"),
        clip("animace/hlmenu_4.avi", Style::TileLoop, 160, 200, 24, "Teska"),
        clip("animace/hlmenu_5.avi", Style::TileLoop, 160, 200, 24, "Hry"),
        clip("animace/hlmenu_6.avi", Style::TileLoop, 160, 200, 24, "Marvi"),
        clip("animace/hlmenu_7.avi", Style::TileLoop, 160, 200, 24, "Grell"),
        clip("animace/konec.avi", Style::TileLoop, 120, 120, 20, "Koniec"),
        clip("animace/about.avi", Style::TileLoop, 45, 45, 12, "i"),
        clip("animace/mir_uvod.avi", Style::Intro, 232, 182, 340, "Pimbala 4"),
        pic("obrazky/about.bmp", Style::Scene, 640, 440, 8, "O programe Pimbala 4"),
        pic("obrazky/u_{01-05}.bmp", Style::Scene, 640, 480, 8, "Úvod $1"),
        tune("hudba/hlmenu.mid", 11, "hlmenu"),

        // ---- kelvo, in _kelvo ----
        dir("_kelvo/obrazky"), dir("_kelvo/zvuky"), dir("_kelvo/animace"), dir("_kelvo/hudba"),
        dir("_kelvo/kurzory"), dir("_kelvo/SERIE1"),
        // games menu
        clip("_kelvo/animace/menu1.avi", Style::TileLoop, 160, 160, 24, "Pexeso"),
        clip("_kelvo/animace/menu2.avi", Style::TileLoop, 160, 160, 24, "Zaduvove"),
        clip("_kelvo/animace/menu4.avi", Style::TileLoop, 160, 160, 24, "Farbičky"),
        clip("_kelvo/animace/menu5.avi", Style::TileLoop, 160, 160, 24, "Rozdiely"),
        clip("_kelvo/animace/menu6.avi", Style::TileLoop, 160, 160, 24, "Kúsok"),
        clip("_kelvo/animace/konec.avi", Style::TileLoop, 100, 100, 20, "Koniec"),
        say("_kelvo/zvuky/kv_iko1.WAV", "Pexeso"),
        say("_kelvo/zvuky/kv_iko2.WAV", "Čarodejník Zaduvove"),
        say("_kelvo/zvuky/kv_iko4.WAV", "Reruzurovura, vyfarbovanie"),
        say("_kelvo/zvuky/kv_iko22.WAV", "Nájdi osem rozdielov"),
        say("_kelvo/zvuky/kv_iko23.WAV", "Nájdi chýbajúci kúsok"),
        say("_kelvo/zvuky/kv_kon.WAV", "Koniec"),
        tune("_kelvo/hudba/kelvo_menu.mid", 0, "kelvo menu"),
        // game form shell
        clip("_kelvo/animace/mir_mluv.avi", Style::Guide, 100, 170, 8, "Mirta"),
        // dice duel
        clip("_kelvo/animace/fidla.avi", Style::Figure, 150, 170, 10, "Zaduvove"),
        clip("_kelvo/animace/fidl_01a.avi", Style::SmallAnim, 109, 93, 24, "Ahoj"),
        clip("_kelvo/animace/fidl_02x.avi", Style::SmallAnim, 109, 93, 24, "Hurá"),
        clip("_kelvo/animace/fidl_02y.avi", Style::SmallAnim, 109, 93, 24, "Ach"),
        tune("_kelvo/hudba/fidla.mid", 24, "fidla"),
        pic("_kelvo/obrazky/fidl_01.bmp", Style::Scene, 640, 400, 8, "Čarodejník Zaduvove"),
        pic("_kelvo/obrazky/fidl_02a.bmp", Style::Scene, 640, 400, 8, "Zaduvove vyhral"),
        pic("_kelvo/obrazky/fidl_02b.bmp", Style::Scene, 640, 400, 8, "Vyhral si!"),
        pic("_kelvo/obrazky/playpole.bmp", Style::Playfield, 402, 182, 8),
        pic("_kelvo/obrazky/ziv_f_{01-10}.bmp", Style::Lives, 140, 170, 8, "Zaduvove"),
        pic("_kelvo/obrazky/ziv_a_{01-03}.bmp", Style::Lives, 190, 170, 8, "Mirta"),
        pic("_kelvo/obrazky/s{1-5}_{01-10}_{a,b,c}.bmp", Style::Die, 110, 110, 8),
        pic("_kelvo/obrazky/s{1-5}_{01-10}_cx.bmp", Style::DieSolved, 110, 110, 8),
        say("_kelvo/zvuky/kv_fuvod.wav", "Ahoj! Ja som čarodejník Zaduvove. Poď si so mnou zahrať o životy. Ukáž správnu kocku."),
        fx("_kelvo/zvuky/kv_fklej.wav", Style::Sparkle, 500),
        say("_kelvo/zvuky/kv_fz_{1-10}.wav", "Nájdi kocku s číslom $1."),
        say("_kelvo/zvuky/kv_fs{1-5}_{1-9}.wav", "Správne, číslo $2. Zaduvove stratil život."),
        say("_kelvo/zvuky/kv_f{1-5}_10.wav", "Správne, číslo desať. To bol posledný život."),
        say("_kelvo/zvuky/kv_fbad1.wav", "Ojoj, to nebolo ono. Zostáva mi posledný život."),
        say("_kelvo/zvuky/kv_fbad2.wav", "Ojoj, to nebolo ono. Zostávajú mi dva životy."),
        fx("_kelvo/zvuky/kv_ok.wav", Style::Ok, 400),
        fx("_kelvo/zvuky/kv_bad.wav", Style::Bad, 450),
        fx("_kelvo/zvuky/kv_brav.wav", Style::Fanfare, 900),
        say("_kelvo/zvuky/kv_fkon1.wav", "Vyhral si! Zaduvove už nemá žiadny život. Bravó!"),
        say("_kelvo/zvuky/kv_fkon2.wav", "Tentoraz vyhral Zaduvove. Skús to znova."),
        say("_kelvo/zvuky/kv_fa_1.wav", "Toto sú moje životy."),
        say("_kelvo/zvuky/kv_fa_2.wav", "Toto sú životy čarodejníka."),
        say("_kelvo/zvuky/kv_fa_3.wav", "Tu sú kocky. Vyber tú správnu."),
        // spot the differences
        tune("_kelvo/hudba/rozdily.mid", 73, "rozdily"),
        pic("_kelvo/obrazky/roz_up.bmp", Style::Scene, 400, 350, 8, "Nájdi 8 rozdielov"),
        pic("_kelvo/obrazky/roz_{1-6}_a.bmp", Style::DiffModel, 280, 400, 8, "$1"),
        pic("_kelvo/obrazky/roz_{1-6}_b1.bmp", Style::DiffChanged, 280, 400, 8, "$1"),
        pic("_kelvo/obrazky/roz_{1-6}_b2.bmp", Style::DiffSolved, 280, 400, 8, "$1"),
        pic("_kelvo/obrazky/roz_{1-6}_{1-8}.bmp", Style::DiffMarker, 0, 0, 8, "$2"),
        say("_kelvo/zvuky/kv_Ruvod.wav", "Vyber si obrázok. Potom nájdi osem rozdielov medzi ľavým a pravým obrázkom."),
        say("_kelvo/zvuky/kv_Ruvo2.wav", "Klikni na miesto, kde sa obrázky líšia."),
        say("_kelvo/zvuky/kv_iko{24-29}.WAV", "Obrázok $1"),
        say("_kelvo/zvuky/kv_rzby0.wav", "Výborne! Našiel si všetky rozdiely."),
        say("_kelvo/zvuky/kv_rzby1.wav", "Zostáva posledný rozdiel."),
        say("_kelvo/zvuky/kv_rzby{2-4}.wav", "Zostávajú $1 rozdiely."),
        say("_kelvo/zvuky/kv_rzby{5-8}.wav", "Zostáva $1 rozdielov."),
        say("_kelvo/zvuky/kv_rne1.wav", "Tu nie je žiadny rozdiel."),
        say("_kelvo/zvuky/kv_rne2.wav", "Skús to inde."),
        say("_kelvo/zvuky/kv_rne3.wav", "Tento rozdiel si už našiel."),
        say("_kelvo/zvuky/kv_s3.wav", "Toto sú hodiny. Ukazujú, ako dlho hráš."),
        say("_kelvo/zvuky/kv_s4.wav", "Toto číslo ukazuje, koľko rozdielov ešte zostáva."),
        // find the missing piece
        pic("_kelvo/obrazky/jen_up.bmp", Style::Scene, 390, 400, 8, "Nájdi chýbajúci kúsok"),
        pic("_kelvo/obrazky/jen_{1-6}_{a,b,c,d,e}1.bmp", Style::PuzzleHole, 150, 200, 8),
        pic("_kelvo/obrazky/jen_{1-6}_{a,b,c,d,e}2.bmp", Style::PuzzleWhole, 150, 200, 8),
        pic("_kelvo/obrazky/jen_{1-6}_{1-10}.bmp", Style::Piece, 95, 100, 8),
        pic("_kelvo/obrazky/jen_{1-6}_{1-10}a.bmp", Style::PieceFound, 95, 100, 8),
        pic("_kelvo/obrazky/jen_{1-6}_k.bmp", Style::PuzzleFinal, 390, 400, 8, "Sada $1 hotová!"),
        pic("_kelvo/obrazky/jen_hv{0-5}.bmp", Style::Stars, 100, 20, 8),
        say("_kelvo/zvuky/kv_Juvod.wav", "Vyber si sadu obrázkov. Na každom obrázku chýba jeden kúsok. Nájdi ho vpravo."),
        say("_kelvo/zvuky/kv_iko{30-35}.WAV", "Sada $1"),
        say("_kelvo/zvuky/kv_Juv{1-6}.wav", "Sada $1. Ktorý kúsok chýba na prvom obrázku?"),
        say("_kelvo/zvuky/kv_Juv{1-6}a.wav", "Ktorý kúsok chýba na druhom obrázku?"),
        say("_kelvo/zvuky/kv_Juv{1-6}b.wav", "Ktorý kúsok chýba na treťom obrázku?"),
        say("_kelvo/zvuky/kv_Juv{1-6}c.wav", "Ktorý kúsok chýba na štvrtom obrázku?"),
        say("_kelvo/zvuky/kv_Juv{1-6}d.wav", "A ktorý kúsok chýba na poslednom obrázku?"),
        say("_kelvo/zvuky/kv_JerA{1-6}.wav", "Tento kúsok sem nepatrí."),
        say("_kelvo/zvuky/kv_JerB{1-6}.wav", "Nie, skús iný kúsok."),
        say("_kelvo/zvuky/kv_Jok{1-6}.wav", "Výborne! Sada $1 je celá."),
        // memory game
        tune("_kelvo/hudba/pexeso.mid", 9, "pexeso"),
        pic("_kelvo/obrazky/pex_uvod.bmp", Style::Scene, 450, 400, 8, "Pexeso: nájdi dvojice"),
        pic("_kelvo/obrazky/pex_rub{1-4}.bmp", Style::MemoryBack, 95, 95, 8, "$1"),
        pic("_kelvo/obrazky/pex1_{01-09}{a,b}.bmp", Style::MemoryFace, 95, 95, 8),
        pic("_kelvo/obrazky/pex2_{01-06,09,12-20}.bmp", Style::MemoryFace, 95, 95, 8),
        pic("_kelvo/obrazky/pex3_{01-20}.bmp", Style::MemoryFace, 95, 95, 8),
        pic("_kelvo/obrazky/pex4_{01-17}.bmp", Style::MemoryFace, 95, 95, 8),
        say("_kelvo/zvuky/kvP1_{01-09}a.wav", "[num $1]"),
        say("_kelvo/zvuky/kvP1_{01-09}b.wav", "[dots $1]"),
        say("_kelvo/zvuky/kvP2_{01-06,09,12-20}.wav", "[shape $1]"),
        say("_kelvo/zvuky/kvP3_{01-20}.wav", "[shape $1]"),
        say("_kelvo/zvuky/kvP4_{01-17}.wav", "[shape $1]"),
        say("_kelvo/zvuky/kv_puvod.wav", "Pexeso. Otáčaj karty a nájdi dvojice rovnakých obrázkov. Vyber si úroveň dole."),
        fx("_kelvo/zvuky/kv_go.wav", Style::Go, 600),
        fx("_kelvo/zvuky/kv_otoc.wav", Style::Turn, 150),
        say("_kelvo/zvuky/kv_s1.wav", "Počet nájdených dvojíc."),
        say("_kelvo/zvuky/kv_s2.wav", "Počet chýb."),
        say("_kelvo/zvuky/kv_iko{12-15}.WAV", "Úroveň [lvl $1]"),
        say("_kelvo/zvuky/kv_iko11.WAV", "Pomoc"),
        say("_kelvo/zvuky/kv_phel1.wav", "Vyber si úroveň alebo otoč kartu."),
        say("_kelvo/zvuky/kv_phel2.wav", "Otoč prvú kartu."),
        say("_kelvo/zvuky/kv_phel3.wav", "Teraz otoč druhú kartu."),
        say("_kelvo/zvuky/kv_phel4.wav", "Počkaj, karty sa porovnávajú."),
        // colouring game
        tune("_kelvo/hudba/omaluj.mid", 46, "omaluj"),
        pic("_kelvo/SERIE1/om_o1_{01-18}.BMP", Style::Outline, 640, 424, 8),
        pic("_kelvo/SERIE1/om_b1_{01-18}.BMP", Style::Model, 640, 424, 8),
        {Kind::CrayonCursor, "_kelvo/kurzory/cur_{00-39}.cur"},
        say("_kelvo/zvuky/kv_iko5.WAV", "Ďalší obrázok"),
        say("_kelvo/zvuky/kv_iko6.WAV", "Predchádzajúci obrázok"),
        say("_kelvo/zvuky/kv_iko7.WAV", "Koniec"),
        say("_kelvo/zvuky/kv_iko8.WAV", "Vymazať farby"),
        say("_kelvo/zvuky/kv_iko9.WAV", "Vzor"),
        say("_kelvo/zvuky/kv_iko10.WAV", "Farby"),

        // ---- tumbel, in _tumbel ----
        dir("_tumbel/obrazky"), dir("_tumbel/zvuky"), dir("_tumbel/animace"), dir("_tumbel/hudba"),
        clip("_tumbel/animace/mir_mluv.avi", Style::Guide, 100, 170, 8, "Mirta"),
        clip("_tumbel/animace/tata_u.avi", Style::Figure, 160, 200, 16, "Tatino"),
        clip("_tumbel/animace/t{1-6}_a1.avi", Style::SmallAnim, 100, 50, 16, "$1A"),
        clip("_tumbel/animace/t{1-6}_a2.avi", Style::SmallAnim, 96, 64, 20, "$1B"),
        pic("_tumbel/obrazky/tata_{1-6}.bmp", Style::Rhyme, 640, 400, 8, "[rhyme $1]"),
        pic("_tumbel/obrazky/tata_{1-6}_c.bmp", Style::RhymeText, 640, 400, 8, "[rhyme $1]"),
        pic("_tumbel/obrazky/t{1-6}_{1-4}{1-4}.bmp", Style::RhymePiece, 160, 100, 8),
        tune("_tumbel/hudba/vq.mid", 4, "vq"),
        say("_tumbel/zvuky/vq_uvod.wav", "Ahoj deti! Ja som tatino a toto je Mirta. Vyberte si obrázok, povieme vám básničku a potom poskladáte skladačku."),
        say("_tumbel/zvuky/vq_{1-6}.wav", "[rhyme $1]"),
        say("_tumbel/zvuky/vq_puzle.wav", "Teraz obrázok rozhádžem. Poskladaj ho naspäť."),
        say("_tumbel/zvuky/vq_final.wav", "Výborne, skladačka je hotová. Ďakujeme!"),
        say("_tumbel/zvuky/vq_iko{1-6}.WAV", "Obrázok $1"),
        say("_tumbel/zvuky/vq_kon.WAV", "Koniec"),
        fx("_tumbel/zvuky/vq_brav.wav", Style::Fanfare, 900),
        fx("_tumbel/zvuky/vq_click.wav", Style::Click, 80),
        fx("_tumbel/zvuky/vq_bad.wav", Style::Bad, 350),
        fx("_tumbel/zvuky/vq_swap.wav", Style::Swap, 250),

        // ---- vrenko, in _vrenko ----
        dir("_vrenko/zvuky"), dir("_vrenko/listy"),
        say("_vrenko/zvuky/pr_uvod.wav", "Tlač vyfarbovačiek. Vyber si obrázok v zozname vľavo."),
        say("_vrenko/zvuky/pr_iko1.wav", "Tlač vyfarbovačky"),
        say("_vrenko/zvuky/pr_iko2.wav", "Nastavenie tlačiarne"),
        say("_vrenko/zvuky/pr_kon.wav", "Koniec"),
        pic("_vrenko/listy/list_{01-18}.bmp", Style::Page, 584, 413, 8, "$1"),
    };
    // The vector is static, so the returned reference stays valid for the rest of the program.
    return table;
}

namespace {

// Splits "{1-5}" / "{01-10}" / "{a,b}" / "{01-06,09,12-20}" into its values.
QStringList patternValues(const QString& body)
{
    QStringList out;
    // Each comma-separated piece is either a range or a literal, and pieces are emitted in the
    // order written. For example, "01-06,09,12-20" gives 01 to 06, then 09, then 12 to 20, which
    // is 16 values in all.
    for (const QString& piece : body.split(',')) {
        const int dash = piece.indexOf('-');
        // A dash marks a range only when at least one character comes before it. A piece with no
        // dash, such as "a" or "09", is copied as it stands, zeros included.
        if (dash > 0) {
            const QString a = piece.left(dash), b = piece.mid(dash + 1);
            // A leading zero on the lower bound sets the field width for every value in the range.
            // So "01-10" yields "01" … "10" and "00-39" yields "00" … "39", while "1-10" yields
            // "1" … "10" unpadded. For "0-5" the width is 1, which pads nothing.
            const int width = a.startsWith('0') ? a.size() : 0;
            // The upper bound is inclusive; an upper bound below the lower one adds no values.
            for (int v = a.toInt(); v <= b.toInt(); ++v)
                out << QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
        } else {
            out << piece;
        }
    }
    return out;
}

// Expands the first {…} pattern of path, recurses on each result, and appends one File once no
// pattern is left; parts collects the matched values from left to right. Several patterns give
// every combination, with the last one varying fastest. For example, "s{1-5}_{01-10}_{a,b,c}.bmp"
// yields 150 files, s1_01_a.bmp, s1_01_b.bmp, s1_01_c.bmp, s1_02_a.bmp and so on, the first with
// parts ["1","01","a"].
void expandInto(const Item& item, const QString& path, const QStringList& parts, std::vector<File>& out)
{
    const int open = path.indexOf('{');
    if (open < 0) {
        QString text = QString::fromUtf8(item.text);
        // Placeholders are replaced from the highest index down, so "$1" cannot eat the front of
        // "$10". Each $n gets the matched text with its padding kept: u_{01-05}.bmp with "Úvod $1"
        // gives "Úvod 03" for u_03.bmp. Without patterns, parts is empty and the text is left as
        // it is.
        for (int i = parts.size(); i >= 1; --i)
            text.replace(QStringLiteral("$%1").arg(i), parts[i - 1]);
        // The matched parts are stored as well, so File::part can read a number back later; a
        // letter part such as "a" reads as 0 there.
        out.push_back({item.kind, path, item.style, item.w, item.h, item.bits, text, parts});
        return;
    }
    // The first '}' after the opening brace closes the pattern, so patterns cannot nest.
    const int close = path.indexOf('}', open);
    const QString head = path.left(open), tail = path.mid(close + 1);
    // The text between the braces goes to patternValues. Head and tail stay around each value, so
    // any further pattern in the tail is expanded by the deeper call.
    for (const QString& v : patternValues(path.mid(open + 1, close - open - 1)))
        expandInto(item, head + v + tail, parts + QStringList{v}, out);
}

}  // namespace

// Walks the table in order and starts each line with no parts. The output keeps table order, and
// within a line the expansion order; a line without patterns, such as dir("zvuky"), becomes
// exactly one File.
std::vector<File> expand(const std::vector<Item>& table)
{
    std::vector<File> out;
    for (const Item& item : table)
        expandInto(item, QString::fromUtf8(item.path), {}, out);
    return out;
}

}  // namespace demodata
