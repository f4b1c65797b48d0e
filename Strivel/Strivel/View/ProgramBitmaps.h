#pragma once

// The program's own pictures by number, drawn on the colour that the main
// painter leaves transparent for each (white or black): the result faces,
// the calculator, the arrows of the top bar, the part bubble and folder and
// the run and stop signs of the second monitor family.

#include <QImage>

namespace mainscreen {

enum : int {
    IDB_CALCULATOR = 193,
    IDB_STOP = 320,
    IDB_RUNNING = 321,
    IDB_FACE_RED = 326,
    IDB_FACE_ORANGE = 328,
    IDB_PART_BUBBLE = 331,
    IDB_FACE_GREEN = 332,
    IDB_FACE_PINK = 334,
    IDB_BACK_ARROW = 358,
    IDB_SWITCH_ARROWS = 359,
    IDB_OPEN_FOLDER = 363,
};

// A null image for a number the program does not hold. Made once per number.
const QImage& ProgramBitmap(int id);

}  // namespace mainscreen
