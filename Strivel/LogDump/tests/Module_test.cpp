// LogDump loaded by name as the operator program loads it: its three exports,
// its own version mark in the points header, and the progress dialog it shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QTest>

#include <memory>

#include "Platform/FileVersion.h"
#include "Platform/Module.h"
#include "Shared/Contracts/LogDump.h"
#include "Shared/Dialogs/DlgProgressBar.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Settings/Maker.h"
#include "Strivel/LogDump/tests/LogSetBuilder.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;
using namespace logdumptest;

namespace {

// The first call creates the application and later calls return the same one, as Qt permits a
// single application object per process. argc and argv are static because QApplication keeps
// references to them for its whole life.
QApplication& App() {
    static int argc = 1;
    static char name[] = "LogDump_Module_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's input devices must not go at exit after the libraries.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Each test gets its own temporary folder holding a set of one configuration record and 30 curves.
// Member order matters: `set` is initialised from `dir`, so `dir` must be declared first, and the
// module, declared last, is released before the folder goes.
class LogDumpModule : public ::testing::Test {
protected:
    void SetUp() override {
        // The exports show a progress dialog, and Qt needs the application object before any
        // widget is made.
        App();
        module = platform::Module::Load(kLogDumpModule);
        ASSERT_TRUE(module);
        // Header() assigns the whole index text, so it has to come before the data files whose
        // lines are appended to it.
        set.Header(5, 1);
        set.DataFile("a.sav");
        CObjConfigPostAnalysis analysis(0);
        analysis.Reset();
        analysis.m_Block.cdaLimit = 40;
        set.Record(analysis);
        // With channel 0 and no bad count, the running number k becomes the index entry: the line
        // reads "a.sav,0-1,0-2" and so on up to "0-30".
        for (uint32_t k = 1; k <= 30; ++k) set.Curve({.good = k, .cdaL = uint16_t(k)});
        setPath = set.Write();
    }

    testsupport::TempFolder dir{"logdump-module"};
    LogSetBuilder set{dir.Path(), "Set"};
    std::string setPath;
    std::unique_ptr<platform::Module> module;
};

TEST_F(LogDumpModule, ExportsRunThroughTheContract) {
    auto* records = module->Function<ExportLogFileFn>(kExportLogFile);
    auto* curves = module->Function<ExportLogFileCurvesFn>(kExportLogFileCurves);
    auto* points = module->Function<ExportLogFileCurveDataAndPointsFn>(kExportLogFileCurveDataAndPoints);
    ASSERT_TRUE(records && curves && points);

    const std::string version = "1.2.3.4";
    const CLanguageTable language{{160, "Bitte warten"}};
    EXPECT_EQ(records(setPath, (dir.Path() / "r.csv").string(), &language, &version, 1), "");
    EXPECT_EQ(curves(setPath, (dir.Path() / "c.csv").string(), &version, 1), "");
    // The points export takes plain C strings and returns an array that the caller must free with
    // delete[], on success (an empty text) as well as on error.
    char* result = points(setPath.c_str(), (dir.Path() / "p.csv").c_str(), version.c_str());
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "");
    delete[] result;

    const std::string r = ReadBytes(dir.Path() / "r.csv");
    EXPECT_NE(r.find("Software Version: 1.2.3.4\r\n"), std::string::npos);
    // The 30 is the number of curves SetUp writes, so the two must change together.
    EXPECT_EQ(std::count(r.begin(), r.end(), '\n'), 1 + 1 + 30) << r;
    EXPECT_NE(ReadBytes(dir.Path() / "c.csv").find("Curve 30"), std::string::npos);

    // The points header names LogDump's own version, read from its mark, before the program's.
    const auto own = platform::ReadFileVersion(module->Path());
    ASSERT_TRUE(own);
    char expected[64];
    std::snprintf(expected, sizeof expected, "\r\nLog Export,%d.%d.%d.%d1.2.3.4\r\n", own->number[0], own->number[1],
                  own->number[2], own->number[3]);
    EXPECT_NE(ReadBytes(dir.Path() / "p.csv").find(expected), std::string::npos) << ReadBytes(dir.Path() / "p.csv");
}

TEST_F(LogDumpModule, ErrorsComeBackAsTexts) {
    auto* records = module->Function<ExportLogFileFn>(kExportLogFile);
    auto* points = module->Function<ExportLogFileCurveDataAndPointsFn>(kExportLogFileCurveDataAndPoints);
    ASSERT_TRUE(records && points);
    // The index still names a.sav, so the export finds the set but not its data.
    fs::remove(dir.Path() / "a.sav");
    EXPECT_EQ(records(setPath, (dir.Path() / "r.csv").string(), nullptr, nullptr, 0), kErrorExportingFile);
    char* result = points((dir.Path() / "Nothing").c_str(), (dir.Path() / "p.csv").c_str(), nullptr);
    EXPECT_NE(std::string(result).find("Nothing.set"), std::string::npos) << result;
    delete[] result;
}

TEST(FileVersion, MarkAndCompanyTest) {
    const auto mark = platform::ReadFileVersion(platform::Module::Load(kLogDumpModule)->Path());
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->company, STRIVEL_MAKER_COMPANY);
    const fs::path logDump = platform::ProgramFolder() / "LogDump.so";
    EXPECT_FALSE(platform::FileVersionText(logDump, strivel::kMakerName, strivel::kMakerLegalForm).empty());
    EXPECT_EQ(platform::FileVersionText(logDump, strivel::kMakerName, "ltd"), "") << "the legal form is missing";
    EXPECT_EQ(platform::FileVersionText(logDump, "other", strivel::kMakerLegalForm), "") << "the name is missing";
    // ChannelVZK carries no mark; a text file is no ELF file; a missing file.
    EXPECT_FALSE(platform::ReadFileVersion(platform::ProgramFolder() / "ChannelVZK.so"));
    testsupport::TempFolder dir{"version"};
    // The literal is split because "\x7fE" would be read as one hex escape. The file starts with
    // the ELF magic bytes but ends after nine bytes, too short for an ELF header.
    WriteBytes(dir.Path() / "x.so", std::string("\x7f" "ELF short", 9));
    EXPECT_FALSE(platform::ReadFileVersion(dir.Path() / "x.so"));
    EXPECT_FALSE(platform::ReadFileVersion(dir.Path() / "none.so"));
}

TEST(ProgressDialog, EscapeChangesNothingAndStepsFillTheBar) {
    App();
    CDlgProgressBar dialog;
    ASSERT_TRUE(dialog.Create());
    dialog.SetRange(0, 7);
    for (int i = 0; i < 7; ++i) dialog.StepIt();
    EXPECT_EQ(dialog.Pos(), 7);
    EXPECT_EQ(dialog.findChild<QProgressBar*>()->value(), dialog.findChild<QProgressBar*>()->maximum());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    // Lets queued events run first, so that a close still pending could not pass unnoticed.
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible()) << "neither Escape nor a close request ends it";
    EXPECT_EQ(dialog.Pos(), 7);
    EXPECT_EQ(dialog.GetDlgItemText(CDlgProgressBar::IDC_WAIT), "Please wait...");
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
}

}  // namespace
