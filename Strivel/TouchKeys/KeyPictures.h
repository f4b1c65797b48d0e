#pragma once

// The keyboard's own pictures: 900 on OK, 902 on the shift key.

#include <QImage>

namespace touchkeys {

QImage KeyboardPicture(int id);

}  // namespace touchkeys
