// The export run on log sets written here as the logic lays them out, with
// the real ChannelVZK loaded by name: header block, column lines and rows of
// every layout, duplicates, comments, wire data, the two-file split, the
// curve columns and the failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>

#include "Shared/Contracts/LogDump.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Strivel/LogDump/CurveColumns.h"
#include "Strivel/LogDump/ExportRun.h"
#include "Strivel/LogDump/LogSetFiles.h"
#include "Strivel/LogDump/tests/LogSetBuilder.h"
#include "tests/support/CsvTable.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;
using namespace logdumptest;

namespace {

// 5 March 2024, noon local time.
std::time_t March5() {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 12;
    // A negative tm_isdst leaves it to mktime to work out daylight saving, so the hour stays noon
    // in the machine's own zone.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Counts commas only, so a comma inside quotes would count as a cell border and an empty line has
// one cell. The Sigma test needs the cells themselves and calls testsupport::Cells instead.
size_t Cells(const std::string& line) { return size_t(std::count(line.begin(), line.end(), ',')) + 1; }

// Reset comes first because the fields set after it are the ones a case varies. In the layout
// cases a limit of 55 leads to the CDA-L columns, and a third method of 1 picks the peak variant
// of a layout.
CObjConfigPostAnalysis Analysis(int channel, uint16_t cdaLimit, uint8_t thirdMethod) {
    CObjConfigPostAnalysis a(channel);
    a.Reset();
    a.m_Block.cdaLimit = cdaLimit;
    a.m_Block.method[2] = thirdMethod;
    return a;
}

// Slot i gets enable bit i and kind i, so {1, 3} sets bits 0 and 1 and stores the kinds 1 and 3.
// The bit is cast to uint8_t, so a ninth kind would set no bit. In the column lines checked below,
// kind 1 shows as Terminal, 2 as Seal and 3 as Wire.
CObjConfigPartProfileOptions Options(int group, std::vector<uint8_t> kinds) {
    CObjConfigPartProfileOptions o(group);
    o.Reset();
    for (size_t i = 0; i < kinds.size(); ++i) {
        o.m_Block.enableBits |= uint8_t(1u << i);
        o.m_Block.componentKind[i] = kinds[i];
    }
    return o;
}

// Googletest builds a new fixture for each test, so every test has its own temporary folder and
// its own set builder. A test fills the set in logging order, calls Write to put it on disk, and
// passes the path that Write returns to Run.
class Export : public ::testing::Test {
protected:
    // Returns what RunExport returns: an empty string for success, otherwise the message. The
    // output path is the same for each call, so a second Run in one test replaces the CSV file of
    // the first and CsvText then shows the later export.
    std::string Run(const std::string& setPath, logdump::ExportMode mode = logdump::ExportMode::Records,
                    bool points = false, const std::string& converter = "ChannelVZK") {
        logdump::ExportRequest r;
        r.mode = mode;
        r.withPoints = points;
        r.setPath = setPath;
        r.csvPath = Csv();
        r.programVersion = "1.2.3.4";
        r.ownVersion = "9.8.7.6";
        r.converterModule = converter;
        // The clock is passed as a function, which pins the export date in the header to March 05,
        // 2024 whatever day the test runs.
        r.now = March5;
        return logdump::RunExport(r);
    }
    // The request names only Line.csv. Other names are for files the export derives from it, such
    // as Line-1.csv in curves mode or Line-CH1.csv after a split.
    std::string Csv(const std::string& name = "Line.csv") const { return (dir.Path() / name).string(); }
    std::string CsvText(const std::string& name = "Line.csv") const { return ReadBytes(Csv(name)); }

    // Must stay declared before the set builder, whose initializer already uses the folder's path;
    // members are built in the order of their declaration.
    testsupport::TempFolder dir{"logdump"};
    LogSetBuilder set{dir.Path(), "Set"};
};

TEST_F(Export, OneLineHeaderEndsInOneCrLf) {
    set.Header(5, 1);
    set.DataFile("a.sav");
    set.Record(Analysis(0, 0, 3));
    set.Curve({});
    ASSERT_EQ(Run(set.Write()), "");
    // This test reads the raw text because LinesOf accepts both a bare LF and CR LF and would hide
    // a wrong line ending.
    const std::string text = CsvText();
    // Searching backwards from position 0 can match only at position 0, so rfind with 0 is a
    // prefix test. The other tests use the same form.
    EXPECT_EQ(text.rfind("CSV Information - Date of Export: March 05, 2024 - Log Version: 5 - Software Version: "
                         "1.2.3.4\r\n\r\nMachine ID",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("\r\r"), std::string::npos) << "no CR CR anywhere";
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r') << "every line ends in CR LF, at " << at;
}

TEST_F(Export, PointsHeaderHoldsServerAndBothVersions) {
    set.Header(5, 1, "Line 4", "3.2.0.7");
    set.DataFile("a.sav");
    set.Record(Analysis(0, 50, 3));
    set.Curve({});
    ASSERT_EQ(Run(set.Write(), logdump::ExportMode::Records, true), "");
    const auto lines = LinesOf(CsvText());
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "CSV Information");
    EXPECT_EQ(lines[1], "Date of Export,March 05, 2024");
    EXPECT_EQ(lines[2], "Log Version,5");
    EXPECT_EQ(lines[3], "KRM900 Version,3.2.0.7");
    EXPECT_EQ(lines[4], "Log Export,9.8.7.61.2.3.4");
    EXPECT_EQ(lines[5].rfind("RecID,Machine ID, Date (yyyy/mm/dd hh:mm:ss), Comment, Part profile, Error Class", 0), 0u);
}

// Every layout: the column line it writes, and rows with exactly its cells.
struct LayoutCase {
    const char* name;
    int unitType;
    uint16_t cdaLimit;
    uint8_t thirdMethod;
    bool points;
    // A fragment looked for in the column line; rowHolds below is looked for in the first row
    // only.
    const char* columnsHold;
    const char* rowHolds;
};

class Layouts : public Export, public ::testing::WithParamInterface<LayoutCase> {};

// Logs one options record, one analysis record and three curves, then compares the rows with the
// column line. The configuration does not change between the curves, so one column line has to
// serve all rows.
TEST_P(Layouts, RowsMatchTheirColumnLine) {
    const LayoutCase& p = GetParam();
    set.Header(5, p.unitType);
    set.DataFile("a.sav");
    set.Record(Options(0, {1, 2}));
    set.Record(Analysis(0, p.cdaLimit, p.thirdMethod));
    // Counts of 7 and 2 make a sum of 9, and the next curve's 7 and 3 make 10. The differing sums
    // keep the second curve from passing for a repeat of the first, and they are the counter
    // values expected without points.
    set.Curve({.channel = 0, .good = 7, .bad = 2, .pass = true, .peak = 123.4f, .cdaL = 57, .number = 8});
    set.Curve({.channel = 0, .good = 7, .bad = 3, .pass = false, .peak = 99.0f, .number = 9});
    set.Curve({.channel = 0, .learn = true, .learnMark = 250, .number = 9});
    ASSERT_EQ(Run(set.Write(), logdump::ExportMode::Records, p.points), "");
    const auto lines = LinesOf(CsvText());
    // Index of the column line: five header lines come before it with points, one header line and
    // a blank one without.
    const size_t header = p.points ? 5 : 2;
    ASSERT_GE(lines.size(), header + 1);
    const std::string& columns = lines[header];
    EXPECT_NE(columns.find(p.columnsHold), std::string::npos) << columns;
    EXPECT_NE(columns.find(", Terminal, Seal, Part profile"), std::string::npos) << columns;
    const size_t rows = lines.size() - header - 1;
    EXPECT_EQ(rows, p.points ? 3u : 2u) << "two run rows, and the marked learn row with points";
    for (size_t i = header + 1; i < lines.size(); ++i) {
        const size_t extra = p.points ? 3 : 0;  // the points after the Curve Points column begins
        // The column line has a single Curve Points cell while the row holds three points there,
        // so a row with points is two cells longer than its column line. Without points both
        // counts must be equal.
        EXPECT_EQ(Cells(lines[i]), Cells(columns) + (p.points ? extra - 1 : 0)) << columns << "\n" << lines[i];
    }
    EXPECT_NE(lines[header + 1].find(p.rowHolds), std::string::npos) << lines[header + 1];
    if (!p.points) {
        // Channel 0 is written as 1, and the counter is the sum of good and bad: 7 + 2 = 9.
        EXPECT_NE(lines[header + 1].find(", 1, 9, Pass,"), std::string::npos) << lines[header + 1];
        EXPECT_NE(lines[header + 2].find(", 1, 10, Fail,"), std::string::npos) << lines[header + 2];
    } else {
        EXPECT_EQ(lines[header + 1].rfind("1,Line 4, 2024/03/05 08:07:06,", 0), 0u) << lines[header + 1];
        // With points the good and bad counts keep separate cells, 7 and 2, instead of the sum 9
        // written without points.
        EXPECT_NE(lines[header + 1].find(", 1, 7, 2, 0,"), std::string::npos) << lines[header + 1];
        EXPECT_EQ(lines[header + 3].rfind("3,", 0), 0u) << "the learn row is record 3";
    }
}

// The Zone and Threshold cases differ only in unit type, which shows that types 11 and 12 choose
// the threshold columns by themselves. In the signature rows, 5.50 is the analysis record's limit
// of 55 and 5.70 the curve's own 57, both in tenths. Each name becomes part of a test name, so it
// must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    All, Layouts,
    ::testing::Values(
        LayoutCase{"ZonePeak", 1, 0, 1, false, ", Pass / Fail, Z1 - Upper Tolerance", ", 10.0, 20.0, 1.0, 2.0, 10.1, 20.1, 1.1, 2.1, 10.2, 20.2, 1.2, 2.2, 123.4"},
        LayoutCase{"Zone", 1, 0, 3, false, "Z3 - Upper Tolerance", ", 10.0, 20.0, 1.0, 2.0, 10.1"},
        LayoutCase{"Threshold", 11, 0, 3, false, "Part profile, Channel, Counter, Pass / Fail, Upper Threshold, Lower Threshold, Peak Force", ", 100.00, 200.00, 123.40"},
        LayoutCase{"Signature", 1, 55, 3, false, ", CDA-L, result, %e region 1", ", 5.50, 5.70, "},
        LayoutCase{"SignaturePeak", 1, 55, 1, false, ", CDA-L, result, %e region 1", ", 5.50, 5.70, "},
        LayoutCase{"SignaturePoints", 1, 55, 3, true, ", VR_100, CMM Enabled", ", 5.50, 5.70, "},
        LayoutCase{"ZonePoints", 1, 0, 3, true, ", PeakTarget, Mode, Align Idx, Curve Points", ",1,2,3"},
        LayoutCase{"ThresholdPoints", 12, 0, 3, true, "Upper Threshold", ", 100.00, 200.00, 123.40"}),
    [](const auto& info) { return std::string(info.param.name); });

// The sigma cells hold the analysis record's switch (bit 0 of its flags) and
// limit (tenths), as the weekly result log does, never the curve's own limit.
struct SigmaCase {
    const char* name;
    bool points;
    uint8_t flags;
    uint8_t limit;
    // Expected text of the switch cell: the words Enabled or Disabled without points, 1 or 0 with
    // them.
    const char* sigma;
    const char* sigmaLimit;
};
class Sigma : public Export, public ::testing::WithParamInterface<SigmaCase> {};

TEST_P(Sigma, CellsHoldTheAnalysisRecordsSwitchAndLimit) {
    const SigmaCase& p = GetParam();
    set.Header(5, 1);
    set.DataFile("a.sav");
    CObjConfigPostAnalysis analysis = Analysis(0, 55, 3);
    analysis.m_Block.version = 9;  // a block of the preset's older version reads with the sigma defaults
    analysis.m_Block.dynFlags = p.flags;
    analysis.m_Block.dynSigmaFactor = p.limit;
    set.Record(analysis);
    // The curve's own limit of 17 would read as 1.7, a value none of the cases expects, so taking
    // the limit from the wrong record makes the test fail.
    set.Curve({.good = 3, .dynamicLimit = 17});
    ASSERT_EQ(Run(set.Write(), logdump::ExportMode::Records, p.points), "");
    const auto lines = LinesOf(CsvText());
    const size_t header = p.points ? 5 : 2;
    ASSERT_EQ(lines.size(), header + 2) << CsvText();
    const auto names = testsupport::Cells(lines[header]), row = testsupport::Cells(lines[header + 1]);
    // For a missing name std::find returns the end, which makes the index equal to names.size(),
    // and the next check stops the test before it is used. The same index then serves the row,
    // which works because names and cells line up.
    const size_t at = size_t(std::find(names.begin(), names.end(), "Sigma Limit") - names.begin());
    ASSERT_LT(at, names.size()) << lines[header];
    ASSERT_EQ(names[at - 1], "Sigma");
    ASSERT_LT(at, row.size()) << lines[header + 1];
    EXPECT_EQ(row[at - 1], p.sigma) << lines[header + 1];
    EXPECT_EQ(row[at], p.sigmaLimit) << lines[header + 1];
}

// Flag values 2 and 3 separate bit 0 from its neighbour: 3 has bit 0 set and reads as Enabled, 2
// has only the other bit and reads as Disabled. The limit is written in both states, 35 as 3.5 and
// 42 as 4.2.
INSTANTIATE_TEST_SUITE_P(All, Sigma,
                         ::testing::Values(SigmaCase{"Off", false, 0, 35, "Disabled", "3.5"},
                                           SigmaCase{"On", false, 1, 42, "Enabled", "4.2"},
                                           SigmaCase{"OnWithAnotherBit", false, 3, 42, "Enabled", "4.2"},
                                           SigmaCase{"OtherBitOnly", false, 2, 42, "Disabled", "4.2"},
                                           SigmaCase{"PointsOn", true, 1, 42, "1", "4.2"},
                                           SigmaCase{"PointsOff", true, 0, 35, "0", "3.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The marker sum of the last exported curve is kept in the run context, not per data file, so good
// = 4 at the start of b.sav is recognised as the curve that ended a.sav.
TEST_F(Export, ACurveLoggedAgainInTheNextDataFileGivesOneRow) {
    set.Header(5, 1);
    set.DataFile("a.sav");
    set.Record(Analysis(0, 0, 3));
    set.Curve({.good = 4});
    set.DataFile("b.sav");
    // Analysis types are reset at the start of every data file, so b.sav brings its own analysis
    // record. It gives the same layout again, and no second column line is expected.
    set.Record(Analysis(0, 0, 3));
    set.Curve({.good = 4});
    set.Curve({.good = 5});
    ASSERT_EQ(Run(set.Write()), "");
    const std::string text = CsvText();
    // The column line and each row bring their line break in front of them, and the last row has
    // none after it. The header's own break, one for the column line and two for the rows make 4.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 1 + 2) << "header, column line, two rows\n" << text;
}

TEST_F(Export, ChangedOptionsWriteANewColumnLine) {
    set.Header(5, 1);
    set.DataFile("a.sav");
    set.Record(Analysis(0, 0, 3));
    set.Record(Options(0, {1}));
    set.Curve({.good = 1});
    set.Record(Options(0, {1, 3}));
    set.Curve({.good = 2});
    ASSERT_EQ(Run(set.Write()), "");
    const auto lines = LinesOf(CsvText());
    // Header, blank line, then a column line and a row for each of the two option sets: 2 + 2 + 2
    // = 6.
    ASSERT_EQ(lines.size(), 6u) << CsvText();
    EXPECT_NE(lines[2].find("Comment, Terminal, Part profile"), std::string::npos) << lines[2];
    EXPECT_NE(lines[4].find("Comment, Terminal, Wire, Part profile"), std::string::npos) << lines[4];
}

// Comments: the class text, the free text after a line break, by the right key.
struct CommentCase {
    const char* name;
    int format;
    const char* file;
    const char* expected;
};
class Comments : public Export, public ::testing::WithParamInterface<CommentCase> {};

TEST_P(Comments, AreLookedUpAndJoined) {
    const CommentCase& p = GetParam();
    set.Header(p.format, 1);
    set.DataFile("a.sav");
    set.Record(Analysis(0, 0, 3));
    // The sum 12 and the curve number 40 differ on purpose, so each case shows which of them the
    // lookup used as its key.
    set.Curve({.good = 12, .number = 40});
    set.Comments(p.file);
    ASSERT_EQ(Run(set.Write()), "");
    const auto lines = LinesOf(CsvText());
    ASSERT_EQ(lines.size(), 4u);
    // The ", , " after the expected text demands that the comment cell ends there and that the
    // part profile cell after it is empty.
    EXPECT_NE(lines[3].find(std::string(", ") + p.expected + ", , "), std::string::npos) << lines[3];
}

// An entry reads channel, key, class and text, joined by dashes and closed by a comma. With format
// 5 the key is the curve number 40; with format 2 it is the marker sum, so 0-12-1-old matches and
// 0-40-2-new does not. Class 0 adds no class text. The case for another channel expects the date
// cell to be followed by an empty comment.
INSTANTIATE_TEST_SUITE_P(
    All, Comments,
    ::testing::Values(CommentCase{"ClassAndText", 5, "0-40-2-cut&newline&again,", "Bad Part&newline&cut&newline&again"},
                      CommentCase{"TextOnly", 5, "0-40-0-just text,", "just text"},
                      CommentCase{"ClassOnly", 5, "0-40-14-,", "-3 Strands"},
                      CommentCase{"FirstEntryStands", 5, "0-40-4-,0-40-2-later,", "Suspect Part"},
                      CommentCase{"OldSetsByMarkerSum", 2, "0-12-1-old,0-40-2-new,", "Good Part With Variation&newline&old"},
                      CommentCase{"OtherChannelIgnored", 5, "1-40-2-x,", "08:07:06 05/03/2024, "},
                      CommentCase{"FormatOneHasNoText", 1, "0-12-3,", "Bad Part With Variation"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Export, ClassTextsComeFromTheLanguageTable) {
    set.Header(5, 1);
    set.DataFile("a.sav");
    set.Record(Analysis(0, 0, 3));
    set.Curve({.good = 1, .number = 40});
    set.Curve({.good = 2, .number = 41});
    set.Comments("0-40-2-,0-41-11-,");
    // Class 2 takes its text from entry 609. Entry 618 lies nine further on, just where class 11
    // would fall by the same spacing, so its text would show up if class 11 were looked up that
    // way.
    const CLanguageTable language{{609, "Schlechtes Teil"}, {618, "unused"}};
    // Built by hand because Run has no parameter for a language table; the fields not set here
    // keep the defaults of ExportRequest. The table is passed by pointer and must live until
    // RunExport returns.
    logdump::ExportRequest r;
    r.setPath = set.Write();
    r.csvPath = Csv();
    r.language = &language;
    r.now = March5;
    ASSERT_EQ(logdump::RunExport(r), "");
    const auto lines = LinesOf(CsvText());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[3].find(", Schlechtes Teil, "), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find(", Headroom, "), std::string::npos) << "flag 11 has no language text\n" << lines[4];
}

TEST_F(Export, DatesFollowTheFormatVersion) {
    set.Header(5, 1);
    set.DataFile("a.sav");
    set.Record(Analysis(0, 0, 3));
    // 1709626026 is 08:07:06 universal time on 5 March 2024.
    set.Curve({.time = 1709626026});
    ASSERT_EQ(Run(set.Write()), "");
    EXPECT_NE(CsvText().find(", 08:07:06 05/03/2024, "), std::string::npos) << "format 4 and later: universal time";

    // A second set in the same folder needs its own name. Its export goes to the same Line.csv, so
    // the last check reads the older format's output.
    LogSetBuilder old(dir.Path(), "Old");
    old.Header(3, 1);
    old.DataFile("o.sav");
    old.Record(Analysis(0, 0, 3));
    old.Curve({.time = 1709626026});
    ASSERT_EQ(Run(old.Write()), "");
    const std::time_t t = 1709626026;
    std::tm local{};
    // The expected text is worked out in the zone of the machine that runs the test, so the check
    // holds in any zone. tm_mon and tm_year need 1 and 1900 added before they are printed.
    localtime_r(&t, &local);
    char expected[64];
    std::snprintf(expected, sizeof expected, ", %.2d:%.2d:%.2d %.2d/%.2d/%d, ", local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    EXPECT_NE(CsvText().find(expected), std::string::npos) << "before format 4: local time";
}

// With an empty name in the index, rows start with 1 until a device record supplies a name. The
// record acts only on curves logged after it, so the first row keeps its 1, and a changed name
// brings no new column line.
TEST_F(Export, UnitNameFromSettingsAndOneForNone) {
    set.Header(5, 1, "");
    set.DataFile("a.sav");
    set.Record(Analysis(0, 0, 3));
    set.Curve({.good = 1});
    CObjConfigDevice device;
    device.Reset();
    device.SetString(1, "Press 7");
    set.Record(device);
    set.Curve({.good = 2});
    ASSERT_EQ(Run(set.Write()), "");
    const auto lines = LinesOf(CsvText());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3].rfind("1, ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("Press 7, ", 0), 0u) << lines[4];
}

TEST_F(Export, DisplayRecordScalesThePeak) {
    set.Header(5, 1);
    set.DataFile("a.sav");
    set.Record(Analysis(0, 0, 3));
    CObjConfigGUI gui(0);
    gui.Reset();
    gui.m_Block.forceConversion = 2.0;
    gui.m_Block.useSecondConversion = 0;
    gui.m_Block.doubleId10 = 1.5;
    gui.m_Block.doubleId11 = 3.0;
    // Has to be logged before the curve: the scale, gain and offset in force when a curve is read
    // are the ones applied to its peak.
    set.Record(gui);
    set.Curve({.peak = 10.0f});
    ASSERT_EQ(Run(set.Write()), "");
    const std::string text = CsvText();
    // The peak is the last cell of this layout, so the six characters of the expected text are the
    // end of the whole file.
    EXPECT_EQ(text.substr(text.size() - 6), ", 33.0") << "10 x 2 x 1.5 + 3\n" << text;
}

TEST_F(Export, WireDataFillsTheWireColumns) {
    set.Header(5, 1);
    set.DataFile("a.sav");
    set.Record(Analysis(0, 0, 3));
    set.Curve({.good = 1, .number = 5});
    set.Curve({.good = 2, .number = 6});
    set.Curve({.good = 3, .number = 9});
    // Each line holds 13 fields after its key. Curve 5 shows fields 1 to 5 under LW names, curve 6
    // shows fields 6 to 10 under RW names, and both add fields 11 to 13, the two tools and the
    // contact. The quotes around A 1 do not reach the CSV file. Curve 9 has no line here.
    set.WireData(0, "0-5-1-\"A 1\",2,r,0.5,red,x,0,y,z,w,T1,T2,C9\r\n0-6-1-a,0,b,c,d,e,3,f,g,h,T3,T4,C8\r\n");
    ASSERT_EQ(Run(set.Write()), "");
    const auto lines = LinesOf(CsvText());
    // The wire columns differ for each of the three curves, so each row gets its own column line:
    // header, blank line and three pairs make 8.
    ASSERT_EQ(lines.size(), 8u) << CsvText();
    EXPECT_NE(lines[2].find("Machine ID, LW Wire Location, LW Article Number, LW Resistance Info, LW Cross Section, "
                            "LW Colour, UT Tool Number, UT Tool Number 2, Contact Number, Date"),
              std::string::npos)
        << lines[2];
    EXPECT_EQ(lines[3].rfind("Line 4, A 1, 2, r, 0.5, red, T1, T2, C9, 08:07:06", 0), 0u) << lines[3];
    EXPECT_NE(lines[4].find("RW Wire Location"), std::string::npos) << "the second curve uses the second wire";
    EXPECT_NE(lines[5].find(", e, 3, f, g, h, T3, T4, C8, "), std::string::npos) << lines[5];
    EXPECT_EQ(lines[6].find("Wire"), std::string::npos) << "past the file: no wire columns\n" << lines[6];
    // Rows stand at 3, 5 and 7, each right below its own column line, so the line at i - 1 is the
    // one to compare with.
    for (size_t i : {3u, 5u, 7u}) EXPECT_EQ(Cells(lines[i]), Cells(lines[i - 1])) << lines[i - 1] << "\n" << lines[i];
}

// Unit type 2 splits into one file per channel group when their error classes differ.
struct SplitCase {
    const char* name;
    std::vector<uint8_t> group0, group1;
    bool split;
};
class Split : public Export, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(Split, TwoFilesOnlyForDifferingLists) {
    const SplitCase& p = GetParam();
    set.Header(5, 2);
    set.DataFile("a.sav");
    set.Record(Analysis(0, 0, 3));
    set.Record(Analysis(1, 0, 3));
    // An empty list means that no options record is logged for the group at all, which is not the
    // same as logging a record without kinds.
    if (!p.group0.empty()) set.Record(Options(0, p.group0));
    if (!p.group1.empty()) set.Record(Options(1, p.group1));
    set.Curve({.channel = 0, .good = 1});
    set.Curve({.channel = 1, .good = 1});
    // Channel 2 has no analysis record of its own here, yet the split case below expects its row
    // in the first file.
    set.Curve({.channel = 2, .good = 1});
    ASSERT_EQ(Run(set.Write()), "");
    EXPECT_EQ(fs::exists(Csv("Line-CH1.csv")), p.split);
    EXPECT_EQ(fs::exists(Csv("Line-CH2.csv")), p.split);
    EXPECT_EQ(fs::exists(Csv()), !p.split);
    // The cases without a split check only which files exist; the rest reads the two group files.
    if (!p.split) return;
    const std::string first = CsvText("Line-CH1.csv"), second = CsvText("Line-CH2.csv");
    EXPECT_EQ(first.rfind("CSV Information - ", 0), 0u);
    EXPECT_EQ(second.rfind("CSV Information - ", 0), 0u);
    EXPECT_NE(first.find("Comment, Terminal, Part"), std::string::npos) << first;
    EXPECT_NE(second.find("Comment, Seal, Part"), std::string::npos) << second;
    // Channels are written one higher than they are logged, so channels 0, 1 and 2 appear as 1, 2
    // and 3.
    EXPECT_NE(first.find(", 1, 1, Pass"), std::string::npos);
    EXPECT_NE(first.find(", 3, 1, Pass"), std::string::npos) << "every channel but 1 in the first file";
    EXPECT_NE(second.find(", 2, 1, Pass"), std::string::npos);
    EXPECT_EQ(second.find(", 1, 1, Pass"), std::string::npos);
}

// OneGroupOnly shows that a list in one group and none in the other does not count as a
// difference: both groups must have a list before the output splits.
INSTANTIATE_TEST_SUITE_P(All, Split,
                         ::testing::Values(SplitCase{"Differ", {1}, {2}, true}, SplitCase{"Equal", {1}, {1}, false},
                                           SplitCase{"OneGroupOnly", {1}, {}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Export, FailuresAndWhatTheyLeave) {
    // No converter: the error, and no CSV file made over an existing one.
    set.Header(5, 1);
    set.DataFile("a.sav");
    set.Curve({});
    const std::string path = set.Write();
    // The existing content acts as a marker: if the run created its output before loading the
    // converter, this text would be gone.
    WriteBytes(Csv(), "kept");
    EXPECT_EQ(Run(path, logdump::ExportMode::Records, false, "NoSuchConverter"), kErrorLoadingConverter);
    EXPECT_EQ(CsvText(), "kept");

    // A missing index: its error; an index without data files: nothing, no error.
    EXPECT_NE(Run((dir.Path() / "Missing").string()).find("Missing.set"), std::string::npos);
    WriteBytes(dir.Path() / "Empty.set", "5, 3.2.0.7, 1, Line\r\n");
    // The marker file from above must go first, or the check that no CSV file was made would find
    // it.
    fs::remove(Csv());
    EXPECT_EQ(Run((dir.Path() / "Empty").string()), "");
    EXPECT_FALSE(fs::exists(Csv()));
}

TEST_F(Export, AMissingDataFileIsReportedAndTheOthersExported) {
    set.Header(5, 1);
    set.DataFile("gone.sav");
    set.Curve({.good = 1});
    set.DataFile("b.sav");
    set.Record(Analysis(0, 0, 3));
    set.Curve({.good = 2});
    const std::string path = set.Write();
    // Removed only after Write, which puts all the data files on disk; the index still lists the
    // file, and that is the state under test.
    fs::remove(dir.Path() / "gone.sav");
    EXPECT_EQ(Run(path), kErrorExportingFile);
    EXPECT_NE(CsvText().find(", 1, 2, Pass"), std::string::npos) << CsvText();
}

// A data file that ends inside a record, in every mode: the rows before the
// tear and the whole files after it are exported, and the result names it.
struct TearCase {
    const char* name;
    // Raw bytes put behind the last whole record of a.sav.
    std::string tail;
};
class Tears : public Export, public ::testing::WithParamInterface<TearCase> {};

TEST_P(Tears, AreExportedUpToTheTearAndNamed) {
    set.Header(5, 1);
    set.DataFile("a.sav");
    set.Record(Analysis(0, 0, 3));
    set.Curve({.good = 1, .points = {11, 12}});
    // Has to come before the next DataFile call, since the bytes go to the data file being filled
    // at that moment.
    set.Raw(GetParam().tail);
    set.DataFile("b.sav");
    set.Record(Analysis(0, 0, 3));
    set.Curve({.good = 2, .points = {21, 22}});
    const std::string path = set.Write();
    const std::string note = "The log file is damaged: a.sav ends inside a record. The curves up to the damage are exported.";
    struct Mode {
        logdump::ExportMode mode;
        bool points;
        std::vector<const char*> holds;
    };
    // In curves mode each curve is a column and each point a row, so points 11, 12 and 21, 22 come
    // out as the rows 11,21 and 12,22.
    const Mode modes[] = {
        {logdump::ExportMode::Records, false, {", 1, 1, Pass", ", 1, 2, Pass"}},
        {logdump::ExportMode::Records, true, {",11,12", ",21,22"}},
        {logdump::ExportMode::Curves, false, {"Curve 1,Curve 2", "\r\n11,21\r\n12,22"}},
    };
    for (const Mode& m : modes) {
        EXPECT_EQ(Run(path, m.mode, m.points), note);
        for (const char* text : m.holds) EXPECT_NE(CsvText().find(text), std::string::npos) << text << "\n" << CsvText();
    }
    // With a data file missing as well: the error, then the note.
    fs::remove(dir.Path() / "b.sav");
    // Both problems are reported in one string, the missing file first and the damage note after a
    // line break.
    EXPECT_EQ(Run(path), std::string(kErrorExportingFile) + "\n" + note);
}

// Lengths are big-endian: 00 00 10 00 announces 4096 bytes and only two follow. The second tail
// stops after two of the four length bytes, and the third shows that a length of zero counts as a
// tear too. The explicit sizes 6, 2 and 5 are needed because a string built from a plain literal
// would end at its first zero byte.
INSTANTIATE_TEST_SUITE_P(All, Tears,
                         ::testing::Values(TearCase{"LengthPastTheEnd", std::string("\x00\x00\x10\x00\x02\x01", 6)},
                                           TearCase{"PartOfALength", std::string("\x00\x00", 2)},
                                           TearCase{"ZeroLength", std::string("\x00\x00\x00\x00\x02", 5)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Export, WholeDataFilesAreNoDamage) {
    set.Header(5, 1);
    set.DataFile("a.sav");
    set.Record(Analysis(0, 0, 3));
    set.Curve({.good = 1});
    EXPECT_EQ(Run(set.Write()), "");
    EXPECT_EQ(logdump::DamageNote({}), "");
    EXPECT_EQ(logdump::DamageNote({"a.sav", "b.sav"}),
              "The log file is damaged: a.sav, b.sav ends inside a record. The curves up to the damage are exported.");
}

// The index as the export reads it.
TEST(LogSetIndex, HeaderCountersAndNames) {
    // Without a header line the first line is already a data file entry, and the set counts as
    // format 1. The entries 0-1 and 0-2 make two curves on channel 0.
    const auto a = logdump::ParseLogSetIndex("Mon Jan 01 10-00-00 2024.sav,0-1,0-2\r\n");
    EXPECT_EQ(a.formatVersion, 1);
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].curves[0], 2);

    // The unit name takes the rest of the header line, comma included. In x.sav the repeated 0-5
    // counts once, so 5, 6 and L0-0 make 3. The line z.sav has no counters and still becomes an
    // entry.
    const auto b = logdump::ParseLogSetIndex("5, 3.2.0.7, 10, Line 4, east\r\nx.sav,0-5,0-5,0-6,L0-0\r\n"
                                             "../escape.sav,0-7\r\ny.sav,12-9,25-3\r\nz.sav\r\n");
    EXPECT_EQ(b.formatVersion, 5);
    EXPECT_EQ(b.serverVersion, "3.2.0.7");
    EXPECT_EQ(b.unitType, 10);
    EXPECT_EQ(b.unitName, "Line 4, east");
    ASSERT_EQ(b.entries.size(), 3u) << "a name with a separator is passed over";
    EXPECT_EQ(b.entries[0].curves[0], 3) << "5, 6 and the learn entry";
    EXPECT_EQ(b.entries[0].curves[7], 3) << "unit type 10: every channel counts as channel 0";
    EXPECT_EQ(b.entries[1].name, "y.sav");
    EXPECT_EQ(b.entries[2].name, "z.sav");
}

// Curves mode: at most 100 curves a file, columns by label, fill and pairs.
TEST_F(Export, CurvesModeWritesAHundredCurvesAFile) {
    set.Header(5, 1);
    set.DataFile("a.sav");
    // 250 curves fill two files of 100 and leave 50 for a third. Each curve has two points, so a
    // file has a header, a label line and two rows, with no blank line between them in this mode.
    for (uint32_t k = 1; k <= 250; ++k) set.Curve({.good = k, .points = {double(k), double(k) + 0.4}});
    set.DataFile("b.sav");
    // If this repeat were written, the third file would have 51 columns instead of 50.
    set.Curve({.good = 250, .points = {1}});  // logged again: written once
    ASSERT_EQ(Run(set.Write(), logdump::ExportMode::Curves), "");
    const auto first = LinesOf(CsvText("Line.csv")), second = LinesOf(CsvText("Line-1.csv")),
               third = LinesOf(CsvText("Line-2.csv"));
    EXPECT_FALSE(fs::exists(Csv("Line-3.csv")));
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], "CSV Information - Date of Export: March 05, 2024 - Log Version: 5 - Software Version: 1.2.3.4");
    EXPECT_EQ(first[1].rfind("Curve 1,Curve 2,", 0), 0u);
    EXPECT_EQ(Cells(first[1]), 100u);
    EXPECT_EQ(second[1].rfind("Curve 101,", 0), 0u);
    EXPECT_EQ(Cells(third[1]), 50u);
    EXPECT_EQ(third[1].substr(third[1].rfind(',') + 1), "Curve 250");
    EXPECT_EQ(first[2].rfind("1,2,3,", 0), 0u);
}

struct ColumnCase {
    const char* name;
    // Each curve lists its points, the number for its label, and whether the points are laid out
    // as pairs.
    std::vector<logdump::CurveColumns::Curve> curves;
    std::vector<std::string> rows;
};
class Columns : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(Columns, RowsAndFilling) {
    const auto lines = LinesOf(logdump::CurveColumns::FileText("H\r\n", GetParam().curves));
    ASSERT_EQ(lines.size(), GetParam().rows.size() + 2);
    for (size_t i = 0; i < GetParam().rows.size(); ++i) EXPECT_EQ(lines[i + 2], GetParam().rows[i]) << i;
}

// The curve with the most rows sets the length, and shorter ones are filled with 0. A pair curve
// uses two points a row, so five points need three rows and the last reads 50, 0. Next to a pair
// curve of two rows, one with a single pair is filled with 0, 0.
INSTANTIATE_TEST_SUITE_P(
    All, Columns,
    ::testing::Values(ColumnCase{"ShortCurveFilledWithZero",
                                 {{{1, 2, 3}, 1, false}, {{4, 5, 6, 7, 8}, 2, false}},
                                 {"1,4", "2,5", "3,6", "0,7", "0,8"}},
                      ColumnCase{"Pairs", {{{10, 20, 30, 40, 50}, 3, true}}, {"10, 20", "30, 40", "50, 0"}},
                      ColumnCase{"PairsFillOthers",
                                 {{{10, 20, 30, 40}, 3, true}, {{1, 2}, 4, true}},
                                 {"10, 20,1, 2", "30, 40,0, 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
