#pragma once

// Pictures by number from the picture library ImageRes.so. The library is
// loaded once for the process and kept, and each picture is drawn once and
// kept: the screens ask for the same few pictures on every refresh. A missing
// library or number gives no picture and the control stays without one.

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
    // A handle on the library, or null (traced) when it or its export is
    // missing. Every handle shares the process's one loaded library and its
    // pictures, so taking one around a use costs no load.
    static std::unique_ptr<ImageRes> Load();

    // The process's library, loaded at the first call and kept until the
    // process ends; null when it or its export is missing.
    static const ImageRes* Shared();

    // Picture `id`, or a null image.
    QImage Bitmap(int id) const;
    QPixmap Pixmap(int id) const { return QPixmap::fromImage(Bitmap(id)); }

    // One picture from the process's library.
    static QImage LoadBitmap(int id);

private:
    ImageRes(std::unique_ptr<platform::Module> module, GetBitmapFn* get);
    static std::unique_ptr<ImageRes> LoadModule();

    std::unique_ptr<platform::Module> m_module;
    GetBitmapFn* m_get;
};

}  // namespace ui
