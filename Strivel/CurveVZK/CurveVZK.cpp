// The display object's life and the module's factory.

#include "Strivel/CurveVZK/CurveVZK.h"

#include <new>

CCurveVZK::CCurveVZK() {
    m_fontVertical2 = MakeCurveFont(16, 900);
    m_fontNormal2 = MakeCurveFont(16, 0);
}

CCurveVZK::~CCurveVZK() = default;

STRIVEL_EXPORT CCurveBase* GetCurve() { return new (std::nothrow) CCurveVZK(); }
