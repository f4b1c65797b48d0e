#include "Platform/Ui/ImageRes.h"

#include <mutex>
#include <unordered_map>

namespace ui {

namespace {

// The pictures drawn so far by number; a number the library lacks is kept as a null image.
std::mutex g_picturesLock;
std::unordered_map<int, QImage>& Pictures() {
    static auto* pictures = new std::unordered_map<int, QImage>;
    return *pictures;
}

}  // namespace

ImageRes::ImageRes(std::unique_ptr<platform::Module> module, GetBitmapFn* get)
    : m_module(std::move(module)), m_get(get) {}

std::unique_ptr<ImageRes> ImageRes::LoadModule() {
    auto module = platform::Module::Load(kImageResModule);
    if (!module) return nullptr;
    auto* get = module->Function<GetBitmapFn>(kGetBitmapExport);
    if (!get) return nullptr;
    return std::unique_ptr<ImageRes>(new ImageRes(std::move(module), get));
}

const ImageRes* ImageRes::Shared() {
    // Never unloaded: the pictures' painting code may still be wanted by any
    // screen, and a library that Qt's own clean-up might call into must not go
    // before it.
    static const ImageRes* const shared = LoadModule().release();
    return shared;
}

std::unique_ptr<ImageRes> ImageRes::Load() {
    if (!Shared()) return nullptr;
    // The shared library holds the module in memory, so this load only takes a reference.
    return LoadModule();
}

QImage ImageRes::Bitmap(int id) const {
    std::lock_guard lock(g_picturesLock);
    auto& pictures = Pictures();
    if (const auto it = pictures.find(id); it != pictures.end()) return it->second;
    QImage image;
    // A deep copy, so that nothing of the picture refers into the library.
    if (m_get(id, &image)) image = image.copy();
    else image = QImage();
    return pictures.emplace(id, image).first->second;
}

QImage ImageRes::LoadBitmap(int id) {
    const ImageRes* library = Shared();
    return library ? library->Bitmap(id) : QImage();
}

}  // namespace ui
