// The logic's scan of a program folder for analysis-method modules: which
// files it loads by the unit mode, which methods it keeps, and the list text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "StrivelLogic/StrivelServer/MethodModules.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;

namespace {

// A program folder of method modules: the two real ones, the fixtures
// (QM_CDA_Twin: id 2 again; QM_SpaceName: 101 "B C", TDM; QM_KrmOnly: 7,
// KRM; QM_CDA_Top: 255, KRM, named in lower case), a file that is no module
// and a folder whose name matches.
class AnalysisMethodScan : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path bin = platform::ProgramFolder(), fixtures = QM_FIXTURE_DIR;
        Link(bin / "QM_CDA.so", "QM_CDA.so");
        Link(bin / "QM_Box.so", "QM_Box.so");
        for (const char* name : {"QM_CDA_Twin.so", "QM_SpaceName.so", "QM_KrmOnly.so"}) Link(fixtures / name, name);
        Link(fixtures / "QM_CDA_Top.so", "qm_cda_top.so");
        std::ofstream(Folder() / "QM_CDA_Broken.so") << "not a module";
        fs::create_directory(Folder() / "QM_CDA_Dir.so");
    }
    void Link(const fs::path& target, const char* name) {
        ASSERT_TRUE(fs::exists(target)) << target;
        fs::create_symlink(target, Folder() / name);
    }
    fs::path Folder() const { return m_folder.Path(); }
    std::string File(const char* name) const { return (Folder() / name).string(); }

    testsupport::TempFolder m_folder{"method-scan"};
};

TEST_F(AnalysisMethodScan, PatternByUnitMode) {
    for (uint8_t mode : {10, 20}) EXPECT_EQ(CAnalyzerMethodScan({}, mode).Pattern(), "QM_*.so") << int(mode);
    for (uint8_t mode : {0, 1, 2, 3, 11, 21, 22}) EXPECT_EQ(CAnalyzerMethodScan({}, mode).Pattern(), "QM_CDA*.so");
}

TEST_F(AnalysisMethodScan, FlagsByUnitMode) {
    struct Case {
        uint8_t mode, flags;
        bool accepted;
    };
    const Case cases[] = {
        {1, 1, true},   {5, 1, true},   {21, 1, true},  {22, 3, true},  {2, 2, false},
        {10, 2, true},  {20, 3, true},  {20, 1, false}, {0, 3, false},  {6, 3, false},
        {11, 3, false}, {12, 3, false}, {19, 3, false}, {23, 3, false}, {255, 3, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAnalyzerMethodScan({}, c.mode).Accepts(c.flags), c.accepted)
            << "mode " << int(c.mode) << " flags " << int(c.flags);
}

TEST_F(AnalysisMethodScan, KrmUnitsTakeOnlyTheCdaModules) {
    CAnalyzerMethodScan::MethodMap methods;
    EXPECT_EQ(CAnalyzerMethodScan(Folder(), 1).ScanInto(methods), 2);
    ASSERT_EQ(methods.size(), 2u);
    // The first module with an id keeps it (QM_CDA.so before QM_CDA_Twin.so).
    EXPECT_EQ(methods[2].name, "CDA");
    EXPECT_EQ(methods[2].file, File("QM_CDA.so"));
    // The pattern ignores case.
    EXPECT_EQ(methods[255].file, File("qm_cda_top.so"));
    // QM_KrmOnly.so would serve a KRM unit, but its name does not match.
    EXPECT_EQ(methods.count(7), 0u);
    EXPECT_EQ(CAnalyzerMethodScan::ListText(methods), "2,CDA,255,Top");
}

TEST_F(AnalysisMethodScan, TdmUnitsTakeEveryModuleThatServesThem) {
    CAnalyzerMethodScan::MethodMap methods;
    CAnalyzerMethodScan(Folder(), 20).ScanInto(methods);
    ASSERT_EQ(methods.size(), 2u);
    EXPECT_EQ(methods[2].file, File("QM_CDA.so"));
    EXPECT_EQ(methods[101].name, "Box") << "QM_Box.so comes before QM_SpaceName.so";
    EXPECT_EQ(methods.count(7), 0u) << "loaded, asked and refused: KRM only";
    EXPECT_EQ(methods.count(255), 0u);
}

TEST_F(AnalysisMethodScan, KnownIdsKeepTheirEntryAndOtherUnitModesTakeNothing) {
    CAnalyzerMethodScan::MethodMap methods;
    methods[2] = stMethodModule{0, "Mine", "/somewhere/QM_Mine.so"};
    CAnalyzerMethodScan(Folder(), 10).ScanInto(methods);
    EXPECT_EQ(methods[2].name, "Mine");
    EXPECT_EQ(methods.size(), 2u);

    for (uint8_t mode : {0, 11, 12}) {
        CAnalyzerMethodScan::MethodMap none;
        EXPECT_EQ(CAnalyzerMethodScan(Folder(), mode).ScanInto(none), 0) << int(mode);
        EXPECT_TRUE(none.empty());
    }
    testsupport::TempFolder empty{"method-scan-empty"};
    CAnalyzerMethodScan(empty.Path(), 10).ScanInto(methods);
    EXPECT_EQ(methods.size(), 2u);
}

TEST_F(AnalysisMethodScan, ListText) {
    struct Case {
        const char* name;
        CAnalyzerMethodScan::MethodMap methods;
        std::string text;
    };
    const Case cases[] = {
        {"two methods", {{101, {0, "B C", ""}}, {2, {0, "A", ""}}}, "2,A,101,B C"},
        {"id 255 in three digits", {{255, {0, "X", ""}}}, "255,X"},
        {"no method", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CAnalyzerMethodScan::ListText(c.methods), c.text) << c.name;

    const auto record = CAnalyzerMethodScan::ListRecord({{2, {0, "A", ""}}, {101, {0, "B C", ""}}});
    EXPECT_EQ(record->m_nSubCommand, GEN_CAPSTUDY_SETUP);
    EXPECT_EQ(record->m_strText1, "2,A,101,B C");
    EXPECT_EQ(record->TypeCode(), CMD_GENERIC);
}

}  // namespace
