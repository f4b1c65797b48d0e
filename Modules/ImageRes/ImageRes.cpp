// ImageRes: the numbered pictures of every screen, drawn on request.

#include <QImage>

#include "Catalogue.h"
#include "Platform/Export.h"
#include "Platform/Ui/ImageRes.h"

STRIVEL_EXPORT bool GetBitmap(int id, QImage* image) {
    if (!image) return false;
    QImage picture = imageres::Picture(id);
    if (picture.isNull()) return false;
    *image = std::move(picture);
    return true;
}

// The export has the signature that the screens' loader looks up.
static_assert(std::is_same_v<decltype(GetBitmap), ui::GetBitmapFn>);
