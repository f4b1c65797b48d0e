// TrendVZK's one export.
#include <new>

#include "TrendChart.h"

// The caller owns the object; null means memory ran out.
extern "C" __attribute__((visibility("default"))) CTrendBase* GetTrend() {
    return new (std::nothrow) CTrendVZK;
}
