// Where the suite's screens show what a child clicks: dovra's part tiles, kelvo's game tiles and
// each game's end button, in the coordinates of their 640 x 480 forms.
#pragma once
#include <QRect>

namespace suitescreens {

constexpr unsigned long kFormColor = 0x40A0E0;

// dovra's main menu: tile n (1..7) and the exit tile.
inline QRect dovraTile(int n)
{
    static const QRect tiles[8] = {{},
                                   {0, 20, 160, 200},
                                   {160, 20, 160, 200},
                                   {320, 20, 160, 200},
                                   {480, 20, 160, 200},
                                   {0, 245, 160, 200},
                                   {160, 245, 160, 200},
                                   {320, 245, 160, 200}};
    return n >= 1 && n <= 7 ? tiles[n] : QRect();
}
const QRect kDovraExit(500, 248, 120, 120);

// kelvo's games menu: the five games, the window title of each and its end button.
struct Game {
    const char* name;
    QRect tile;     // the part of it on the form
    QRect caption;  // the game's name, shown while the mouse rests on the tile
    const char* title;
    QRect endButton;
    bool introHidesEnd;  // the end button comes after the intro; a click on the shield below
                         // the intro's stage skips it
};
const Game kGames[5] = {
    {"memory", {30, 60, 160, 160}, {82, 223, 41, 14}, "Pexeso - QZ4", {553, 419, 72, 60}, false},
    {"dice duel", {240, 0, 160, 150}, {266, 151, 105, 14}, "Zaduvove", {555, 418, 64, 60}, true},
    {"colouring", {440, 56, 160, 160}, {491, 217, 74, 14}, "Reruzurovura", {442, 424, 75, 56}, false},
    {"differences", {334, 300, 160, 160}, {364, 463, 89, 14}, "Najdi rozdíly", {555, 418, 64, 60}, false},
    {"missing piece", {120, 300, 160, 160}, {142, 461, 104, 14}, "Nájdi chýbajúci kús", {555, 418, 64, 60}, false},
};
const QRect kIntroStage(40, 40, 560, 300);
const QPoint kShieldBelowStage(320, 440);
// The exit tile, where the waiting picture stands while a game is open.
const QRect kKelvoExit(270, 190, 100, 100);

}  // namespace suitescreens
