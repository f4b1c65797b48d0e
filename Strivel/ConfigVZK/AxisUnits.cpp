/*
 * Builds the axis unit table from CSV text, or from built-in rows when the file cannot be opened
 * or yields no valid line. ParseAxisUnits cuts the text into lines, Split cuts each line into
 * fields, and valid lines go to AxisUnits::Add. The built-in rows pass through the same Add, so
 * the list of types is filled alike from both sources.
 */
#include "Strivel/ConfigVZK/AxisUnits.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Platform/Module.h"
#include "Platform/Trace.h"

namespace config {

namespace {

// The leading decimal integer of a field (0 when it has none).
int32_t LeadingInt(const std::string& field) { return int32_t(std::strtol(field.c_str(), nullptr, 10)); }

// Too few commas give fewer than six fields, which the caller rejects; an empty line gives one
// empty field.
std::vector<std::string> Split(std::string_view line) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Five commas make six fields; the last field keeps any further commas.
    while (fields.size() < 5) {
        const size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) break;
        fields.emplace_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    fields.emplace_back(line.substr(start));
    return fields;
}

}  // namespace

// The unit is replaced when its id is already known, but the type list only grows: a type name
// keeps the number it first came with.
void AxisUnits::Add(int32_t id, const stUnits& unit) {
    units[id] = unit;
    for (const stTypes& t : types)
        if (t.name == unit.typeName) return;
    types.push_back({unit.type, unit.typeName});
}

AxisUnits ParseAxisUnits(std::string_view text) {
    AxisUnits out;
    size_t pos = 0;
    int lineNumber = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // For a last line without a newline this steps past the end of the text, which ends the
        // loop.
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::vector<std::string> f = Split(line);
        char* rest = nullptr;
        const double factor = f.size() == 6 ? std::strtod(f[5].c_str(), &rest) : 0.0;
        // `rest` still at the start means no number was read, as in a heading row. Text after a
        // number is accepted, so "2.0 x" counts as 2.0. The finite test rejects "inf" and "nan",
        // which strtod would take.
        if (f.size() != 6 || rest == f[5].c_str() || !std::isfinite(factor) || factor <= 0) {
            if (!line.empty()) platform::DebugTrace("axisUnits.csv: line " + std::to_string(lineNumber) + " skipped");
            continue;
        }
        stUnits u;
        // Just the low byte is kept, so 257 becomes 1.
        u.type = uint8_t(LeadingInt(f[1]) & 0xFF);
        u.preferred = uint8_t(LeadingInt(f[2]) & 0xFF);
        u.typeName = f[3];
        u.unitName = f[4];
        u.factor = factor;
        out.Add(LeadingInt(f[0]), u);
    }
    return out;
}

AxisUnits LoadAxisUnits(const std::filesystem::path& file, const CLanguageTable* texts) {
    AxisUnits out;
    std::ifstream in(file, std::ios::binary);
    if (in) {
        std::stringstream s;
        s << in.rdbuf();
        out = ParseAxisUnits(s.str());
    }
    // Tests for units rather than for the file, so a file whose lines were all skipped also falls
    // through to the built-in table.
    if (!out.units.empty()) return out;
    const std::string force = LanguageText(texts, 0, "Force");
    const std::string time = LanguageText(texts, 100, "TIME");
    const struct {
        int32_t id;
        uint8_t type, preferred;
        std::string typeName;
        const char* unit;
        double factor;
    } builtIn[] = {
        {0, 1, 0, force, "lbf", 1.0},          {1, 1, 0, force, "kgf", 2.20462262},
        {2, 1, 0, force, "N", 0.224808943},    {3, 1, 0, force, "kN", 224.808943},
        {10, 2, 0, time, "ms", 1.0},           {20, 4, 0, "Distance", "mm", 0.0393701},
        {23, 4, 1, "Distance", "in", 1.0},
    };
    // Factors lead to lbf, ms and inches as base units: 10 mm times 0.0393701 is 0.393701 in.
    for (const auto& b : builtIn) out.Add(b.id, stUnits{b.type, b.typeName, b.unit, b.factor, b.preferred});
    return out;
}

AxisUnits LoadAxisUnits(const CLanguageTable* texts) { return LoadAxisUnits(platform::ProgramFolder() / kAxisUnitsFile, texts); }

}  // namespace config
