// The panel pass: layout, backgrounds, learn states.

#include "Strivel/CurveVZK/CurveVZK.h"

void CCurveVZK::Draw(ui::DeviceContext*, uint8_t learning, uint32_t, uint8_t, CurvePtr, CurvePtr, int, uint8_t,
                     uint8_t, uint8_t, int) {
    m_bLearning = learning;
}
