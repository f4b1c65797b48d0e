// The calibration's parts on their own: the information file's bytes, the
// force ranges and the gain and offset, the calibration window's refusal of
// a gain it cannot use, the report page's fields, and the report itself
// rendered by pdftoppm and read back by pdftotext.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QAbstractScrollArea>
#include <QTest>

#include "Platform/Module.h"
#include "Platform/Ui/ActiveView.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/CalibrationReport.h"
#include "Shared/Contracts/DlgBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Strivel/CalibrateVZK/CalibrationInfo.h"
#include "Strivel/CalibrateVZK/CalibrationMath.h"
#include "Strivel/CalibrateVZK/CalibrationReport.h"
#include "Strivel/CalibrateVZK/DlgCalibrate.h"
#include "Strivel/CalibrateVZK/DlgCalibrateInfo.h"
#include "Strivel/CalibrateVZK/Screens.h"
#include "Strivel/Settings/tests/SettingsTestKit.h"

namespace fs = std::filesystem;
using namespace calibration;
using namespace settingstest;

namespace {

// The letters outside ASCII, the CR LF in the address and the different sensor texts for the two
// presses make a lost character, a changed line end or a swapped press show up in a comparison.
stReportInfo SampleInfo() {
    stReportInfo info;
    info.company = "Kabelwerk Süd";
    info.address = "Ringstraße 4\r\n80331 München";
    info.monitorSerial = "SN-0042";
    info.deviceMake = "ForceCal";
    info.deviceModel = "FC-20";
    info.deviceSerial = "D-777";
    info.deviceDateCode = "2026-03";
    info.sensorPartNumber = {"P-1", "P-2"};
    info.sensorSerialNumber = {"S-1", "S-2"};
    info.limitPercent = 2.5;
    return info;
}

TEST(CalibrationInfoFile, RoundTripsAsVersionTwoInTheWideForm) {
    const stReportInfo info = SampleInfo();
    const std::string bytes = EncodeInfo(info);
    // The version is four bytes, lowest first. The length is given because the text would
    // otherwise end at its first zero byte.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x02\0\0\0", 4));
    // The count is in characters and not in UTF-8 bytes: the company name has 13 characters but
    // takes 14 bytes, because its ü takes two.
    EXPECT_EQ(bytes.substr(4, 4), std::string("\xFF\xFE\xFF\x0D", 4)) << "wide mark and a count of 13";
    const auto back = DecodeInfo(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, info);
}

// A text that begins with what looks like a byte-order mark is text all the
// same: it reads back as it was written, again and again.
TEST(CalibrationInfoFile, ATextBeginningWithAByteOrderMarkReadsBackUnchanged) {
    for (const char* lead : {"\xEF\xBF\xBE", "\xEF\xBB\xBF"}) {  // U+FFFE, U+FEFF
        SCOPED_TRACE(lead);
        stReportInfo info = SampleInfo();
        info.address = std::string(lead) + "1 Press Road";
        const auto once = DecodeInfo(EncodeInfo(info));
        ASSERT_TRUE(once);
        EXPECT_EQ(once->address, info.address);
        // The second pass starts from what the first one read, so a mark that is dropped or added
        // on each trip would show here.
        const auto twice = DecodeInfo(EncodeInfo(*once));
        ASSERT_TRUE(twice);
        EXPECT_EQ(*twice, info);
    }
}

// A text in the narrow form: one byte for the length, then the bytes themselves, so "Addr" becomes
// a 4 and four letters. It suits short texts only, as the length must fit that one byte.
std::string Narrow(const std::string& s) { return std::string(1, char(s.size())) + s; }

TEST(CalibrationInfoFile, AVersionOneFileInTheNarrowFormLeavesPressTwoEmpty) {
    std::string v1("\x01\0\0\0", 4);
    // These stand in the order of the file, from the company to the sensor's serial number. There
    // is one sensor pair, where version two has one for each press.
    for (const char* t : {"Co", "Addr", "SN", "Make", "Model", "DS", "DC", "Part1", "Serial1"}) v1 += Narrow(t);
    const double limit = 3.0;
    // The limit follows the texts as the eight raw bytes of a double.
    v1.append(reinterpret_cast<const char*>(&limit), 8);
    const auto info = DecodeInfo(v1);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sensorPartNumber[0], "Part1");
    EXPECT_EQ(info->sensorSerialNumber[0], "Serial1");
    EXPECT_EQ(info->sensorPartNumber[1], "");
    EXPECT_EQ(info->limitPercent, 3.0);
}

TEST(CalibrationInfoFile, TruncatedOrOverlongCountsAreRefused) {
    const std::string whole = EncodeInfo(SampleInfo());
    // The cuts fall on an empty file, inside the version, one byte into the company's text (after
    // 4 bytes of version and 4 of mark and count) and one byte short of the end.
    for (size_t cut : {size_t(0), size_t(3), size_t(9), whole.size() - 1})
        EXPECT_FALSE(DecodeInfo(std::string_view(whole).substr(0, cut))) << "cut at " << cut;
    // The count is in its longest form: FF announces two bytes, FF FF announces four, and FF FF FF
    // 7F is 2147483647. No characters follow, so the reader must check the count against the bytes
    // that are left.
    std::string huge("\x02\0\0\0\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 14);
    EXPECT_FALSE(DecodeInfo(huge)) << "a count of 2^31 characters past the end";
    std::string future = whole;
    // All other bytes are intact, so the version number alone causes the refusal.
    future[0] = 3;
    EXPECT_FALSE(DecodeInfo(future));
}

// A device value in kN and the index of the range expected for it, or -1 where it belongs to none.
struct RangeCase {
    double kN;
    int range;
};
class ForceRanges : public ::testing::TestWithParam<RangeCase> {};
TEST_P(ForceRanges, ADeviceValueFallsIntoItsRange) {
    // RangeOf takes pounds-force, so the kN value is multiplied by the unit's factor first.
    EXPECT_EQ(RangeOf(GetParam().kN * kUnits[kUnitKN].factor), GetParam().range) << GetParam().kN << " kN";
}
// The pairs 1.3 and 1.29, and 17.8 and 17.81, test both outer limits from each side: the lowest
// and highest values still belong to a range. NaN compares false with everything and must not slip
// into one.
INSTANTIATE_TEST_SUITE_P(Values, ForceRanges,
                         ::testing::Values(RangeCase{1.3, 0}, RangeCase{1.29, -1}, RangeCase{2.3, 1}, RangeCase{4.45, 2},
                                           RangeCase{11.2, 5}, RangeCase{15.5, 6}, RangeCase{17.8, 7},
                                           RangeCase{17.81, -1}, RangeCase{NAN, -1}));

TEST(CalibrationGain, TheAnchorPairFollowsTheCountOfCompleteRanges) {
    // Ranges {0, 3, 7}: k = 2, the last; ranges {0, 2, 4, 6}: k = 2, the third.
    const auto three = Compute({300, 1600, 3600}, {330, 1700, 3900});
    ASSERT_TRUE(three);
    // The gain is the applied span over the measured span: 3570 / 3300, about 1.0818. The offset
    // then puts the line through the anchor pair, here 3900 - 3894.55, about 5.45.
    EXPECT_DOUBLE_EQ(three->gain, (3900.0 - 330.0) / (3600.0 - 300.0));
    EXPECT_DOUBLE_EQ(three->offset, 3900.0 - 3600.0 * three->gain);
    const auto four = Compute({300, 1100, 2100, 3100}, {310, 1150, 2150, 3200});
    ASSERT_TRUE(four);
    // With four pairs the anchor is the third, at index 2, and not the last, so the line has to
    // pass through 2100 measured and 2150 applied.
    EXPECT_DOUBLE_EQ(four->offset, 2150.0 - 2100.0 * four->gain);
    EXPECT_EQ(AnchorIndex(3), 2);
    EXPECT_EQ(AnchorIndex(4), 2);
}

// The last three cases spoil the quotient of the spans in different ways: 3100 / 0, then 3570 /
// -3300, then 0 / 3300.
TEST(CalibrationGain, NoGainFromTooFewPairsEqualEndsOrABackwardMonitor) {
    EXPECT_FALSE(Compute({300, 1600}, {330, 1700})) << "two pairs";
    EXPECT_FALSE(Compute({1000, 1500, 1000}, {500, 1500, 3600})) << "equal measured ends: an infinite gain";
    EXPECT_FALSE(Compute({3600, 1600, 300}, {330, 1700, 3900})) << "a negative gain";
    EXPECT_FALSE(Compute({300, 1600, 3600}, {330, 1700, 330})) << "a zero gain";
}

// The window on its own: each stroke's peak as the logic reports it, then the
// device's value as the pad hands it over; Calibrate hands gain and offset to
// the active view, or refuses with a message and hands over nothing.
class CalibrationWindow : public ScreenTest {};

TEST_F(CalibrationWindow, AGainThatIsNotFiniteOrNotPositiveIsRefusedAndNothingIsSent) {
    constexpr double kKN = 224.808943;  // lbf per kN, the window's unit at the start
    const struct {
        const char* name;
        std::array<double, 3> measured, applied;  // lbf
        bool sent;
    } cases[] = {
        {"equal measured ends: an infinite gain", {1000, 1500, 1000}, {500, 1500, 3600}, false},
        {"a backward monitor: a negative gain", {3600, 1600, 300}, {330, 1700, 3900}, false},
        {"a monitor 5 % low", {1000, 2000, 3000}, {1050, 2100, 3150}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QObject view;
        std::vector<std::pair<double, double>> sent;
        // The handler stands in for the host view and notes each gain and offset it is sent, so an
        // empty list proves that nothing was handed over.
        ui::MessageMap::Of(&view).On(UM_CALIBRATION_DATA, [&](ui::Message& m) -> ui::LRESULT {
            if (auto* p = dynamic_cast<CalibrationPayload*>(m.payload.get())) sent.emplace_back(p->values[0], p->values[1]);
            return 0;
        });
        ui::SetActiveView(&view);
        CDlgCalibrate window;
        ASSERT_TRUE(window.Create());
        for (size_t i = 0; i < 3; ++i) {
            // The peak is serialized and parsed again, so the window gets it in the form in which
            // a command arrives. It has to come before the device's value, which completes the
            // pair for that stroke.
            const CmdPtr peak = MakeCommand(CObjCmdGeneric(GEN_SETUP_PEAK, 0.0, c.measured[i], 0.0, 0.0).Serialized());
            ASSERT_TRUE(peak && window.TakeCommand(*peak));
            // The window takes the device's value in its own unit, kN, while the table is in
            // pounds-force.
            window.EnterDeviceValue(c.applied[i] / kKN);
        }
        QString notice;
        // The answer is prepared before the click because the message box holds the click until it
        // is closed.
        if (!c.sent) NextBoxAnswers(kBoxOk, &notice);
        ASSERT_TRUE(uitest::Click(window, CDlgCalibrate::IDC_CALIBRATE));
        // The active view is shared by the whole program and this one lives only for one pass of
        // the loop, so it is taken back here.
        ui::SetActiveView(nullptr);
        if (c.sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_GT(sent[0].first, 0.0);
            EXPECT_TRUE(std::isfinite(sent[0].first) && std::isfinite(sent[0].second));
            EXPECT_TRUE(window.Correcting());
        } else {
            // The text after the check is evaluated only when the check fails, and then the list
            // has a first entry to print.
            EXPECT_TRUE(sent.empty()) << sent.front().first;
            EXPECT_EQ(notice, "The measured peaks give no valid gain. Repeat the strokes.");
            EXPECT_FALSE(window.Correcting());
            EXPECT_TRUE(window.GetDlgItem(CDlgCalibrate::IDC_CALIBRATE)->isEnabled()) << "the strokes can be repeated";
        }
    }
}

TEST(ReportPage, TextsAreCutToTheirFieldsAndTheAddressSplitAtCarriageReturns) {
    ReportInputs in;
    in.unitMode = 2;
    in.info = SampleInfo();
    in.info.company = std::string(70, 'C');
    in.info.deviceMake = std::string(20, 'M');
    in.info.address = "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix";
    const ReportPage page = MakeReportPage(in, 0);
    // A field of 60 characters holds 59 and a closing zero, and one of 18 holds 17, so the longer
    // texts lose their tails.
    EXPECT_EQ(page.Text(ReportPage::kCompany, 60).size(), 59u);
    EXPECT_EQ(page.Text(ReportPage::kDeviceMake, 18).size(), 17u);
    EXPECT_EQ(page.Text(ReportPage::kModel, 26), "KRM920");
    EXPECT_EQ(page.Text(418, 20), "COMPANY");
    // An address line has 57 characters of two bytes, so the lines lie 114 bytes apart. There is
    // room for five, and the sixth line of the address has no place.
    for (size_t line = 0; line < 5; ++line)
        EXPECT_EQ(page.Text(ReportPage::kAddress + line * 114, 57),
                  (std::vector<std::string>{"one", "two", "three", "four", "five"})[line]);
    EXPECT_EQ(page.bytes[1694 + 59 * 2], 0) << "the field ends in a zero";
    // Mode 2 gives the model KRM920; a mode that is neither 1 nor 2 leaves the field empty.
    in.unitMode = 3;
    EXPECT_EQ(MakeReportPage(in, 0).Text(ReportPage::kModel, 26), "");
}

// A row needs both a measured and an applied force. The third range has no measured one, so two
// rows count, and the ranges after a gap are not looked at.
TEST(ReportRows, CountingStopsAtTheFirstEmptyRange) {
    std::array<double, 8> m{1000, 2000, 0, 3000}, a{1010, 1990, 2950, 0};
    EXPECT_EQ(CountRows(m, a), 2);
    m[0] = 0;
    EXPECT_EQ(CountRows(m, a), 0);
}

// Runs a command and returns what it prints. If it cannot be started the result is empty, and its
// exit status is not looked at, so callers have to look for a text they expect.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

class Report : public ScreenTest {};

TEST_F(Report, IsAPdfThatRendersAndShowsItsValuesAndTwoInOneSecondAreKept) {
    ASSERT_EQ(std::system("command -v pdftoppm >/dev/null && command -v pdftotext >/dev/null"), 0)
        << "pdftoppm and pdftotext (poppler-utils) are needed";
    ReportInputs in;
    in.unitFactor = kUnits[kUnitKN].factor;
    in.unitIndex = kUnitKN;
    in.unitMode = 1;
    in.info = SampleInfo();
    // Divided by 224.808943 these are 10.000 and 20.000 kN applied, and 10.097 and 19.795 kN
    // measured, the figures looked for in the PDF below. The zeros end the table after two rows.
    in.applied = {2248.08943, 4496.17886, 0};
    in.measured = {2270.0, 4450.0, 0};
    // A stale chart of an earlier report is never placed.
    WriteFile(program / "Temp" / "temp.png", "stale");
    // Both reports get the same second and so the same file stem; the second must take another
    // name and leave the first in place.
    const std::time_t when = 1773900000;
    const auto first = WriteReport(in, program, when);
    const auto second = WriteReport(in, program, when);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->filename().string(), ReportFileStem(when) + ".pdf");
    EXPECT_TRUE(fs::exists(*first) && fs::exists(*second));
    EXPECT_EQ(ReadFile(*first).substr(0, 5), "%PDF-");
    EXPECT_NE(ReadFile(program / "Temp" / "temp.png"), "stale");

    const fs::path png = m_root / "page";
    // With -singlefile the picture is named page.png, with no page number added, which is the name
    // opened next.
    ASSERT_EQ(std::system(("pdftoppm -png -r 50 -singlefile '" + first->string() + "' '" + png.string() + "'").c_str()), 0);
    const QImage page(QString::fromStdString(png.string() + ".png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height()) << "a landscape page";
    const fs::path screens = platform::ProgramFolder().parent_path() / "tools" / "screens";
    fs::create_directories(screens);
    fs::copy_file(png.string() + ".png", screens / "CalibrateVZK-Report.png", fs::copy_options::overwrite_existing);

    const std::string text = Shell("pdftotext -layout '" + first->string() + "' -");
    for (const char* expected : {"Applied Force vs Measured Force", "Sample", "Actual", "VZK", "10.000", "20.000",
                                 "10.097", "19.795", "Kabelwerk Süd", "KRM910", "SN-0042", "ForceCal", "CALIBRATION SYSTEM",
                                 "SIGNATURE:", "(kN)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST_F(Report, WithoutACompleteFirstRangeThereIsNoTableAndNoChart) {
    ReportInputs in;
    in.info = SampleInfo();
    // The second and third ranges are complete, but counting stops at the empty first one, so
    // there are no rows at all.
    in.applied = {0, 1000, 2000};
    in.measured = {0, 1000, 2000};
    const auto pdf = WriteReport(in, program, 1773900000);
    ASSERT_TRUE(pdf);
    const std::string text = Shell("pdftotext -layout '" + pdf->string() + "' -");
    // The heading proves that pdftotext returned the page's text. Without it, the missing "Sample"
    // below would prove nothing.
    EXPECT_NE(text.find("Applied Force vs Measured Force"), std::string::npos);
    EXPECT_EQ(text.find("Sample"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(program / "Temp" / "temp.png"));
}

}  // namespace

namespace {

TEST_F(Report, TheExportLoadedByNameMakesTheReportFromItsArraysUnchanged) {
    ::setenv("STRIVEL_PDF_VIEWER", "true", 1);
    // The library is loaded by name and its functions are looked up by theirs, so this also covers
    // the exported names and the order of the many plain arguments.
    auto module = platform::Module::Load(kCalibrateModule);
    ASSERT_TRUE(module);
    auto* create = module->Function<CreateReportPDFFn>(kCreateReportPDF);
    ASSERT_TRUE(create);
    ASSERT_TRUE(module->Function<GetDialogFn>(kGetDialog));
    const double measured[8] = {1000, 2000, 0, 3000}, applied[8] = {1010, 1990, 2950, 0};
    // Unit mode 2 must show as KRM920, and press 2 must put PN-2 and SN-2 into the second sensor
    // entry. A factor of 1 leaves the forces in pounds, printed as 1010.0.
    create(measured, applied, 1.0, 0, 2, 2, "Acme", "", "Line 1\r\nLine 2", "M-1", "Make", "Model", "DS", "DC", "PN-2",
           "SN-2", 5.0);
    ::unsetenv("STRIVEL_PDF_VIEWER");
    const auto reports = platform::FindFiles(program / "Reports", "*.pdf");
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = Shell("pdftotext -layout '" + reports.front().string() + "' -");
    for (const char* expected : {"Acme", "Line 2", "KRM920", "PN-2", "1010.0", "1990.0", "2000.0", "(Lbs)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("2950.0"), std::string::npos) << "the third range has no measured value: two rows";
}

}  // namespace

namespace {

// The information page and the calibration window lie within the panel,
// with Start, Close, Calibrate and Clear in reach.
class CalibrationScreens : public ScreenTest {};

TEST_F(CalibrationScreens, EveryScreenFitsThePanelWithItsButtonsInReach) {
    const auto shots = RenderScreens(program / "CalibrationInfo.dat");
    ASSERT_EQ(shots.size(), 3u);
    for (const ui::ScreenShot& s : shots) {
        SCOPED_TRACE(s.name.toStdString());
        EXPECT_TRUE(s.offPanel.isEmpty()) << s.offPanel.join("; ").toStdString();
        // Both information pages are held to the same list, which leaves out the press buttons
        // because a one-press unit hides them.
        const std::vector<int> wanted =
            s.name == "calibrate"
                ? std::vector<int>{CDlgCalibrate::IDC_CALIBRATE, CDlgCalibrate::IDC_CLEAR, ui::IDOK, CDlgCalibrate::IDC_ENTER,
                                   CDlgCalibrate::IDC_START_LEVEL}
                : std::vector<int>{CDlgCalibrateInfo::IDC_START, CDlgCalibrateInfo::IDC_CLOSE,
                                   CDlgCalibrateInfo::IDC_ADDRESS, CDlgCalibrateInfo::IDC_LIMIT,
                                   CDlgCalibrateInfo::IDC_SENSOR_SERIAL};
        for (int id : wanted) EXPECT_TRUE(s.shownControls.count(id)) << "control " << id;
    }
}

// A touch on the address opens the keyboard of several lines on the text
// there; what is typed is the address of the report's information file.
TEST_F(CalibrationScreens, TheAddressIsTypedOnTheKeyboardAndKept) {
    const fs::path file = program / "CalibrationInfo.dat";
    stReportInfo info;
    CDlgCalibrateInfo page(&info, 1, 2, file);
    ASSERT_TRUE(page.Create());
    page.SetFieldText(CDlgCalibrateInfo::IDC_ADDRESS, "old street");
    QString shownToTheKeyboard;
    QSize keyboardSize;
    // The handler is set up before the touch, because the touch returns only after the keyboard
    // has closed.
    OnModalWith(kKeyboardEdit, [&](ui::Dialog& keys) {
        shownToTheKeyboard = keys.GetDlgItemText(kKeyboardEdit);
        keyboardSize = keys.size();
        keys.SetDlgItemText(kKeyboardEdit, "1 Press Lane\nHill Town");
        ASSERT_TRUE(uitest::Click(keys, ui::IDOK));
    });
    auto* address = page.Item<QAbstractScrollArea>(CDlgCalibrateInfo::IDC_ADDRESS);
    ASSERT_TRUE(address);
    // A scroll area gets its mouse events through its viewport, so the click goes there and not to
    // the box itself.
    QTest::mouseClick(address->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(shownToTheKeyboard, "old street");
    EXPECT_GT(keyboardSize.height(), 400) << "the keyboard of several lines";
    EXPECT_EQ(page.GetDlgItemText(CDlgCalibrateInfo::IDC_ADDRESS), "1 Press Lane\nHill Town");
    // Close runs Store, which writes the file read back below. The line break typed as LF has
    // become CR LF there.
    ASSERT_TRUE(uitest::Click(page, CDlgCalibrateInfo::IDC_CLOSE));
    stReportInfo read;
    ASSERT_TRUE(ReadInfoFile(file, read));
    EXPECT_EQ(read.address, "1 Press Lane\r\nHill Town");
}

}  // namespace
