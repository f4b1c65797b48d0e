// The axis units table: the installed file, the reading rules, the lines
// that are skipped because a unit without a usable factor cannot convert,
// and the built-in table.
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Module.h"
#include "Strivel/ConfigVZK/AxisUnits.h"

namespace {

// Flattens the types into plain pairs in table order, so one comparison checks numbers, names,
// order and repeats together. Repeats matter: the installed file is expected to list type 2 three
// times under different names, which a map keyed by type would fold into one.
std::vector<std::pair<int, std::string>> Types(const config::AxisUnits& u) {
    std::vector<std::pair<int, std::string>> out;
    for (const stTypes& t : u.types) out.emplace_back(t.type, t.name);
    return out;
}

TEST(AxisUnits, TheInstalledFileGivesEighteenUnitsInFiveTypes) {
    const config::AxisUnits u = config::LoadAxisUnits(nullptr);
    EXPECT_EQ(u.units.size(), 18u);
    EXPECT_EQ(Types(u), (std::vector<std::pair<int, std::string>>{
                            {3, "Force"}, {4, "Position"}, {2, "Pressure"}, {2, "Current/Load"}, {2, "Displacement"}}));
    struct Factor {
        int id;
        const char* unit;
        double factor;
    };
    // Each factor is compared as a double to within a few units in the last place, so parsing
    // through a float would fail on a value such as 0.1450377377968587.
    for (const Factor& f : {Factor{1, "kgf", 2.20462262}, Factor{2, "N", 0.224808943}, Factor{3, "kN", 224.808943},
                            Factor{20, "mm", 0.0393701}, Factor{31, "kPa", 0.1450377377968587}}) {
        const stUnits* unit = u.Find(f.id);
        ASSERT_NE(unit, nullptr) << f.unit;
        EXPECT_EQ(unit->unitName, f.unit);
        EXPECT_DOUBLE_EQ(unit->factor, f.factor);
    }
    EXPECT_EQ(u.Find(53)->preferred, 1);
}

TEST(AxisUnits, LinesAreReadByTheirSixFieldsAndUnusableOnesAreSkipped) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<int> ids;
        const char* unitOfFirst;
    };
    // A line reads as id, type, a third number, type name, unit name and factor. Only a factor
    // that converts to something above zero makes the line usable; text after the number, as in
    // 1.5,junk, does not spoil it.
    const Case cases[] = {
        {"a repeated id keeps the last line", "2,3,0,Force,N,0.2\r\n2,3,0,Force,Newton,0.224808943\r\n", {2}, "Newton"},
        {"the factor is everything after the fifth comma", "7,1,0,Force,x,1.5,junk\r\n", {7}, "x"},
        {"a line without its factor", "1,3,0,Force,kgf\r\n9,1,0,Force,ok,2\r\n", {9}, "ok"},
        {"a zero factor", "1,3,0,Force,kgf,0\r\n9,1,0,Force,ok,2\r\n", {9}, "ok"},
        {"a negative or non-numeric factor", "1,3,0,Force,a,-1\r\n2,3,0,Force,b,x\r\n9,1,0,Force,ok,2\r\n", {9}, "ok"},
        {"blank lines and a line without a final CR LF", "\r\n\r\n9,1,0,Force,ok,2", {9}, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const config::AxisUnits u = config::ParseAxisUnits(c.text);
        std::vector<int> ids;
        for (const auto& [id, unit] : u.units) ids.push_back(id);
        EXPECT_EQ(ids, c.ids);
        // EXPECT_EQ above does not stop the test, so the guard keeps begin() from being
        // dereferenced on an empty table.
        if (!u.units.empty()) {
            EXPECT_EQ(u.units.begin()->second.unitName, c.unitOfFirst);
        }
        for (const auto& [id, unit] : u.units) EXPECT_GT(unit.factor, 0) << id;
    }
}

TEST(AxisUnits, WithoutUsableUnitsTheBuiltInTableStands) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "strivel-axis-units-test";
    std::filesystem::create_directories(folder);
    struct Case {
        const char* name;
        const char* text;  // null: no file
    };
    // The three cases reach the same state, no usable unit, by different routes: nothing to open,
    // nothing to read, and lines that are all skipped.
    for (const Case& c : {Case{"no file", nullptr}, Case{"an empty file", ""}, Case{"only unusable lines", "1,3,0,Force,kgf\r\n\r\n"}}) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = folder / "axisUnits.csv";
        // Each case starts without a file, so the null case cannot read one left by an earlier
        // run. Removing a file that is not there is no error here.
        std::filesystem::remove(file);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the loader opens it. Binary mode keeps the CR LF pairs as written.
        if (c.text) std::ofstream(file, std::ios::binary) << c.text;
        const config::AxisUnits u = config::LoadAxisUnits(file, nullptr);
        EXPECT_EQ(u.units.size(), 7u);
        EXPECT_EQ(Types(u), (std::vector<std::pair<int, std::string>>{{1, "Force"}, {2, "TIME"}, {4, "Distance"}}));
        EXPECT_EQ(u.Find(10)->unitName, "ms");
    }
    // The texts are keyed by number: 0 replaces Force and 100 replaces TIME. Distance has no entry
    // here and so keeps its built-in name.
    const CLanguageTable texts = {{0, "Kraft"}, {100, "ZEIT"}};
    const config::AxisUnits german = config::LoadAxisUnits(folder / "none.csv", &texts);
    EXPECT_EQ(Types(german), (std::vector<std::pair<int, std::string>>{{1, "Kraft"}, {2, "ZEIT"}, {4, "Distance"}}));
    std::filesystem::remove_all(folder);
}

}  // namespace
