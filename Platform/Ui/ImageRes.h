#pragma once

// Pictures by number from the picture library ImageRes.so, which every screen
// loads around its use: a missing library or number gives no picture and the
// control stays without one.

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <memory>

#include "Platform/Export.h"
#include "Platform/Module.h"

namespace ui {

// The library's one export: fills `image` with picture `id` and returns true,
// or returns false for a number it does not hold.
using GetBitmapFn = bool(int id, QImage* image);
constexpr const char* kImageResModule = "ImageRes";
constexpr const char* kGetBitmapExport = "GetBitmap";

class STRIVEL_API ImageRes {
public:
    // The loaded library, or null (traced) when it or its export is missing.
    static std::unique_ptr<ImageRes> Load();

    // Picture `id`, or a null image.
    QImage Bitmap(int id) const;
    QPixmap Pixmap(int id) const { return QPixmap::fromImage(Bitmap(id)); }

    // One picture without keeping the library: loaded and freed around the call.
    static QImage LoadBitmap(int id);

private:
    ImageRes(std::unique_ptr<platform::Module> module, GetBitmapFn* get);

    std::unique_ptr<platform::Module> m_module;
    GetBitmapFn* m_get;
};

}  // namespace ui
