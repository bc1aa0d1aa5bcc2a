// The table of every file of the demo data tree and its expansion into single files.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace demodata {

enum class Kind { Folder, Picture, Speech, Effect, Music, Clip, CrayonCursor };

// How a picture, effect, tune or clip is made; the drawing code switches on it.
enum class Style {
    None,
    // pictures
    Scene, Card, Die, DieSolved, Lives, Stars, Playfield, DiffModel, DiffChanged, DiffSolved, DiffMarker,
    PuzzleHole, PuzzleWhole, Piece, PieceFound, PuzzleFinal, MemoryFace, MemoryBack, Rhyme, RhymeText,
    RhymePiece, Outline, Model, Page,
    // effects
    Chime, Ok, Bad, Click, Swap, Fanfare, Sparkle, Go, Turn,
    // clips
    TileLoop, Guide, Figure, SmallAnim, Intro,
};

// One line of the table. The path may hold patterns: {1-5} (plain numbers), {01-10} (numbers as wide
// as the first one), {a,b,c} (a list). "$1", "$2", ... in the text stand for the matched parts.
struct Item {
    Kind kind;
    const char* path;
    Style style = Style::None;
    int w = 0, h = 0;   // picture and clip size
    int bits = 8;       // picture depth; clip: frame count; effect: length in ms; tune: GM program
    const char* text = "";  // caption or spoken text; tune: melody seed text
};

// One expanded file.
struct File {
    Kind kind;
    QString path;          // relative to the tree root, '/' separated
    Style style;
    int w, h, bits;
    QString text;          // with $n replaced
    QStringList parts;     // the matched pattern parts
    int part(int i) const { return i < parts.size() ? parts[i].toInt() : 0; }
};

const std::vector<Item>& treeTable();
std::vector<File> expand(const std::vector<Item>& table);

}  // namespace demodata
