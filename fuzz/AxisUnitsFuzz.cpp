// The axis-units table (axisUnits.csv): every unit it gives divides safely.

#include <cmath>

#include "Strivel/ConfigVZK/AxisUnits.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const config::AxisUnits table = config::ParseAxisUnits(fuzzcheck::AsText(data, size));
    for (const auto& [id, unit] : table.units)
        fuzzcheck::Require(unit.factor > 0 && std::isfinite(unit.factor), "AxisUnitsFuzz",
                           "a unit whose factor cannot divide");
    return 0;
}
