#include "Platform/Ui/ImageRes.h"

namespace ui {

ImageRes::ImageRes(std::unique_ptr<platform::Module> module, GetBitmapFn* get)
    : m_module(std::move(module)), m_get(get) {}

std::unique_ptr<ImageRes> ImageRes::Load() {
    auto module = platform::Module::Load(kImageResModule);
    if (!module) return nullptr;
    auto* get = module->Function<GetBitmapFn>(kGetBitmapExport);
    if (!get) return nullptr;
    return std::unique_ptr<ImageRes>(new ImageRes(std::move(module), get));
}

QImage ImageRes::Bitmap(int id) const {
    QImage image;
    if (!m_get(id, &image)) return QImage();
    // A deep copy, so that nothing of the picture refers into the library once it is freed.
    return image.copy();
}

QImage ImageRes::LoadBitmap(int id) {
    auto library = Load();
    return library ? library->Bitmap(id) : QImage();
}

}  // namespace ui
