#pragma once

// Every picture of the library by its number: its size and how it is drawn.

#include <QImage>

namespace imageres {

// Picture `id` at its own size, or a null image for a number the library lacks.
QImage Picture(int id);

}  // namespace imageres
