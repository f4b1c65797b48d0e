// Region editing by drag, for a host that forwards its mouse events.

#include "Strivel/CurveVZK/CurveVZK.h"

int CCurveVZK::OnLButtonDown(uint32_t, QPoint*) { return -1; }
int CCurveVZK::OnMouseMove(uint32_t, int, QPoint*) { return 0; }
int CCurveVZK::OnLButtonUp(uint32_t, QPoint*) { return 0; }
