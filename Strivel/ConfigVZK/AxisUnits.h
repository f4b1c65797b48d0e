#pragma once

// The axis units the sensor pages offer: read from axisUnits.csv beside the
// module (lines of id, type, preferred, type name, unit name, factor), or a
// built-in table of force, time and distance units when the file gives none.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Dialogs/LanguageTable.h"

struct stUnits {
    uint8_t type = 0;
    std::string typeName;
    std::string unitName;
    double factor = 0;  // a value in this unit times factor is the value in the type's base unit
    uint8_t preferred = 0;
};

struct stTypes {
    uint8_t type = 0;
    std::string name;
};

namespace config {

constexpr const char* kAxisUnitsFile = "axisUnits.csv";

struct AxisUnits {
    std::map<int32_t, stUnits> units;  // by unit id; a later line of the same id wins
    std::vector<stTypes> types;        // one per type name, in order of first appearance

    const stUnits* Find(int32_t id) const {
        auto it = units.find(id);
        return it == units.end() ? nullptr : &it->second;
    }
    void Add(int32_t id, const stUnits& unit);
};

// The units of the file's text. A line without its six fields, or whose
// factor is not a positive number, is skipped: every conversion divides by
// the factor.
AxisUnits ParseAxisUnits(std::string_view text);

// The file beside the module, or the built-in table when it gives no unit.
AxisUnits LoadAxisUnits(const std::filesystem::path& file, const CLanguageTable* texts);
AxisUnits LoadAxisUnits(const CLanguageTable* texts);

}  // namespace config
