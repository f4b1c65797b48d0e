// The display object's life and the module's factory.

#include "Strivel/CurveVZK/CurveVZK.h"

#include <new>

#include "Platform/Ui/ImageRes.h"

// Builds the display object and serves its face pictures from a map, so that a number already
// asked for is not fetched from the library again.
CCurveVZK::CCurveVZK() {
    m_fontVertical2 = MakeCurveFont(16, 900);
    m_fontNormal2 = MakeCurveFont(16, 0);
}

CCurveVZK::~CCurveVZK() = default;

QImage CCurveVZK::FaceBitmap(int id) {
    auto it = m_faces.find(id);
    if (it != m_faces.end()) return it->second;
    if (!m_imagesTried) {
        // Set before loading, so a failed load isn't tried again.
        m_imagesTried = true;
        m_images = ui::ImageRes::Load();
    }
    QImage image = m_images ? m_images->Bitmap(id) : QImage();
    m_faces.emplace(id, image);
    return image;
}

STRIVEL_EXPORT CCurveBase* GetCurve() { return new (std::nothrow) CCurveVZK(); }
