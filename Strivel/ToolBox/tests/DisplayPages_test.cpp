// The pages that show what the host pushes: headroom and capability per
// channel with their paging, the I/O lamps, the Advanced I/O outputs and the
// serial ports of the real-time data.

#include <QComboBox>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Strivel/ToolBox/DisplayPages.h"
#include "Strivel/ToolBox/tests/ToolBoxTestKit.h"

using namespace tbtest;

namespace {

TEST(ValueTexts, ForcesFollowTheUnitAndOtherKindsTheirFormat) {
    struct Case {
        int kind;
        double value;
        uint8_t unit;
        const char* text;
    };
    const Case cases[] = {
        {CDlgToolBase::kForce, 100, 0, "100.0 lbf"}, {CDlgToolBase::kForce, 100, 1, "45.4 kgf"},
        {CDlgToolBase::kForce, 100, 2, "444.8 N"},   {CDlgToolBase::kForce, 90, 2, "400.3 N"},
        {CDlgToolBase::kForce, 90, 7, "90.0"},       {CDlgToolBase::kPercent, 12.5, 0, "12.5%"},
        {CDlgToolBase::kWhole, 3.4, 0, "3"},         {CDlgToolBase::kTwoDecimals, 1.456, 0, "1.46"},
        {9, 1.24, 0, "1.2"},
    };
    for (const Case& c : cases) EXPECT_EQ(CDlgToolBase::ValueText(c.kind, c.value, c.unit), c.text) << c.text;
}

// A learn peak of 100 and a run peak of 90 leave (100 - 90) / 100 = 10.0% headroom. The percentage
// doesn't depend on the force unit, while both peaks are shown converted to it. The channel count
// and unit are set before Create, as the layout checks come straight after it.
TEST(HeadroomPage, ShowsTheHeadroomAndBothPeaks) {
    uitest::App();
    CDlgHeadroom page;
    page.m_nChannelCount = 2;
    page.m_nForceUnit = 2;
    page.Create();
    EXPECT_FALSE(page.GetDlgItem(CDlgToolBase::IDC_NEXT)->isVisibleTo(&page)) << "two channels: no paging";
    // Control numbers of neighbouring columns are consecutive, so adding 2 addresses the third
    // column, which two channels leave hidden.
    EXPECT_FALSE(page.GetDlgItem(CDlgToolBase::IDC_COLUMN_1 + 2)->isVisibleTo(&page));
    page.SetValues(0, 100, 90);
    EXPECT_EQ(page.GetDlgItemText(CDlgHeadroom::IDC_HEADROOM_1), "10.0%");
    EXPECT_EQ(page.GetDlgItemText(CDlgHeadroom::IDC_LEARN_1), "444.8 N");
    EXPECT_EQ(page.GetDlgItemText(CDlgHeadroom::IDC_RUN_1), "400.3 N");
    // A channel without a learn peak has no headroom to show.
    page.SetValues(1, 0, 90);
    EXPECT_EQ(page.GetDlgItemText(CDlgHeadroom::IDC_HEADROOM_1 + 1), "No data");
    // Filling channel 1 must leave the column of channel 0 as it was.
    EXPECT_EQ(page.GetDlgItemText(CDlgHeadroom::IDC_HEADROOM_1), "10.0%");
    page.SetValues(20, 100, 50);  // no such channel: ignored
    page.EndDialog(ui::IDOK);
}

// Three columns show four channels, so there are two positions: channels 1 to 3 and channels 2 to
// 4. Each press moves by one channel, and the button that would go past an end is disabled. The
// paging is reached through CDlgToolBase, so the same steps run on both pages.
TEST(HeadroomPage, FourChannelsPageByOne) {
    uitest::App();
    for (bool cpk : {false, true}) {
        std::unique_ptr<CDlgToolBase> page;
        if (cpk) {
            auto p = std::make_unique<CDlgCPK>();
            // The machine type is set through the derived pointer, before the page is moved into
            // the base class pointer.
            p->m_nMachineType = 1;
            page = std::move(p);
        } else {
            page = std::make_unique<CDlgHeadroom>();
        }
        page->m_nChannelCount = 4;
        page->Create();
        auto on = [&](int id) { return page->GetDlgItem(id)->isEnabled(); };
        EXPECT_FALSE(on(CDlgToolBase::IDC_PREVIOUS));
        EXPECT_TRUE(on(CDlgToolBase::IDC_NEXT));
        uitest::Click(*page, CDlgToolBase::IDC_NEXT);
        EXPECT_EQ(page->GetDlgItemText(CDlgToolBase::IDC_COLUMN_1), "2") << cpk;
        // The third column showing channel 4 means the last channel is in view, which is why the
        // next button must now be off.
        EXPECT_EQ(page->GetDlgItemText(CDlgToolBase::IDC_COLUMN_1 + 2), "4") << cpk;
        EXPECT_FALSE(on(CDlgToolBase::IDC_NEXT));
        EXPECT_TRUE(on(CDlgToolBase::IDC_PREVIOUS));
        uitest::Click(*page, CDlgToolBase::IDC_PREVIOUS);
        EXPECT_EQ(page->GetDlgItemText(CDlgToolBase::IDC_COLUMN_1), "1") << cpk;
        EXPECT_TRUE(on(CDlgToolBase::IDC_NEXT));
        EXPECT_FALSE(on(CDlgToolBase::IDC_PREVIOUS));
        page->EndDialog(ui::IDOK);
    }
}

// An absent zone is left out of the sum and of the count: with zone 2 absent the average is (1.5 +
// 2.5) / 2 = 2.00 and the 9.9 passed for it has no effect. With every zone absent there is nothing
// to divide by, so the average is a dash too.
TEST(CpkPage, AbsentZonesShowADashAndLeaveTheAverage) {
    uitest::App();
    RecordingHost host({UM_CLEAR_HISTORIES});
    CDlgCPK page;
    page.m_nChannelCount = 2;
    page.m_nMachineType = 20;
    page.Create();
    page.SetValues(0, 1.5, 9.9, 2.5, CDlgCPK::kZone2Absent);
    EXPECT_EQ(page.GetDlgItemText(CDlgCPK::IDC_Z1_1), "1.50");
    EXPECT_EQ(page.GetDlgItemText(CDlgCPK::IDC_Z2_1), "-");
    EXPECT_EQ(page.GetDlgItemText(CDlgCPK::IDC_AVG_1), "2.00");
    // The absence flags are bits and can be combined in one argument.
    page.SetValues(1, 1, 1, 1, CDlgCPK::kZone1Absent | CDlgCPK::kZone2Absent | CDlgCPK::kZone3Absent);
    EXPECT_EQ(page.GetDlgItemText(CDlgCPK::IDC_AVG_1 + 1), "-");
    // No result is a different state from absent zones: the figures are hidden and marks take
    // their place, instead of a dash being shown.
    page.SetValues(1, 0, 0, 0, CDlgCPK::kNoResult);
    EXPECT_FALSE(page.GetDlgItem(CDlgCPK::IDC_Z1_1 + 1)->isVisibleTo(&page));
    EXPECT_TRUE(page.GetDlgItem(CDlgCPK::IDC_MARK_1 + 4)->isVisibleTo(&page)) << "column 2's first mark";
    uitest::Click(page, CDlgCPK::IDC_CLEAR);
    // Waits for the report before counting, so the check doesn't depend on its having arrived by
    // the time the click returns.
    PumpUntil([&] { return !host.seen.empty(); });
    EXPECT_EQ(host.seen.size(), 1u);
    EXPECT_FALSE(page.GetDlgItem(CDlgCPK::IDC_Z1_1)->isVisibleTo(&page)) << "cleared until new values come";
    page.EndDialog(ui::IDOK);
}

// Type 20 has a row for each zone and names the first one "CPK Z1:"; type 2 has a single "CPK:"
// row and hides the zone 2 label. Viewer mode takes away the clear button without changing the
// rows. The paging and column checks are the same for each case because the channel count stays at
// two.
TEST(CpkPage, TheLayoutFollowsTheMachineType) {
    uitest::App();
    struct Case {
        uint8_t type;
        bool viewer;
        const char* firstRow;
        bool zones, clear;
    };
    for (Case c : {Case{2, false, "CPK:", false, true}, Case{20, false, "CPK Z1:", true, true},
                   Case{2, true, "CPK:", false, false}}) {
        CDlgCPK page;
        page.m_nChannelCount = 2;
        page.m_nMachineType = c.type;
        page.m_bViewerMode = c.viewer;
        page.Create();
        EXPECT_EQ(page.GetDlgItemText(CDlgCPK::IDC_Z1_LABEL), c.firstRow);
        EXPECT_EQ(page.GetDlgItem(CDlgCPK::IDC_Z2_LABEL)->isVisibleTo(&page), c.zones);
        EXPECT_EQ(page.GetDlgItem(CDlgCPK::IDC_CLEAR)->isVisibleTo(&page), c.clear);
        EXPECT_FALSE(page.GetDlgItem(CDlgToolBase::IDC_NEXT)->isVisibleTo(&page));
        EXPECT_TRUE(page.GetDlgItem(CDlgToolBase::IDC_COLUMN_1 + 1)->isVisibleTo(&page));
        EXPECT_FALSE(page.GetDlgItem(CDlgToolBase::IDC_COLUMN_1 + 2)->isVisibleTo(&page));
        page.EndDialog(ui::IDOK);
    }
}

// The lamps are checked as painted pixels, in page coordinates. Pending events are handled first,
// so that a repaint requested by the last setter is done before the page is grabbed.
QColor LampAt(QWidget& page, int x, int y) {
    QApplication::processEvents();
    return page.grab().toImage().pixelColor(x, y);
}

// Inputs are shown inverted: 0x05 has bits 0 and 2 set, so inputs 1 and 3 are white and inputs 2
// and 4 green. Outputs are direct, with green for on. Rows lie 25 pixels apart from y = 40, which
// puts output 6 at 40 + 5 * 25 = 165.
TEST(IOStatusPage, LampsShowTheInputsAndOutputs) {
    uitest::App();
    const QColor green(7, 237, 24), white(255, 255, 255);
    CDlgIOStatus page;
    page.m_nHardware = 2;
    page.Create();
    const QColor before = LampAt(page, 40, 40);
    EXPECT_NE(before, green);
    EXPECT_NE(before, white) << "no lamps before the first report";
    page.SetInputs(0x05);
    EXPECT_EQ(LampAt(page, 40, 40), white) << "input 1 (bit set)";
    EXPECT_EQ(LampAt(page, 40, 65), green) << "input 2";
    EXPECT_EQ(LampAt(page, 40, 90), white) << "input 3";
    EXPECT_EQ(LampAt(page, 40, 115), green) << "input 4";
    page.SetOutput(1, true);
    EXPECT_EQ(LampAt(page, 195, 65), green) << "output 2";
    EXPECT_EQ(LampAt(page, 195, 40), white) << "output 1";
    EXPECT_EQ(LampAt(page, 195, 165), white) << "output 6 on the maker's box";
    page.EndDialog(ui::IDOK);

    CDlgIOStatus ni;
    ni.m_nHardware = 0;
    ni.Create();
    EXPECT_NE(LampAt(ni, 195, 165), white) << "outputs 5 and 6 only on the maker's box";
    ni.EndDialog(ui::IDOK);
    EXPECT_EQ(CDlgIOStatus::GainText(2), "200%");
    // A gain code without a text gives an empty string.
    EXPECT_EQ(CDlgIOStatus::GainText(8), "");
}

// Here a set bit is green, unlike the inputs of the I/O status page: 0x01 lights the first output.
// A new request takes the lamps away at once, so that old states can't be mistaken for the answer
// still awaited.
TEST(AdvancedIOPage, LampsOnlyOnceTheStatesArrived) {
    uitest::App();
    RecordingHost host({UM_REQUEST_OUTPUT_STATES});
    CDlgAdvanceIO page;
    page.m_nHardware = 2;
    page.Create();
    const QColor green(7, 237, 24);
    EXPECT_NE(LampAt(page, 35, 58), green);
    page.SetOutputStatus(0x01);
    EXPECT_EQ(page.GetDlgItemText(CDlgAdvanceIO::IDC_STATUS), "Status: Received Output status from hardware");
    EXPECT_EQ(LampAt(page, 35, 58), green);
    uitest::Click(page, CDlgAdvanceIO::IDC_REQUEST);
    EXPECT_NE(LampAt(page, 35, 58), green) << "the lamps go until the answer";
    EXPECT_EQ(page.GetDlgItemText(CDlgAdvanceIO::IDC_STATUS), "Status: Waiting on hardware");
    // Counted without pumping events, so the request must reach the host within the click itself.
    EXPECT_EQ(host.seen.size(), 1u);
    page.EndDialog(ui::IDOK);
}

// Byte 6 of the unit record holds the connected port. While it is zero the page offers the ports
// found; once it is 3 the page offers only COM3, locks the list and turns the button into a
// disconnect button.
TEST(RealTimeDataPage, PortsListedByNameAndTheConnectedOneAlone) {
    uitest::App();
    CObjConfigContainer container;
    auto unit = std::make_shared<CObjConfigDevice>();
    container.m_spConfigDevice = unit;
    {
        CDlgRealTimeDataSettings page;
        page.m_pConfigContainer = &container;
        // Replaces the port search, so the result doesn't depend on the machine that runs the
        // test.
        page.m_fnListPorts = [] { return std::vector<uint8_t>{1, 2, 10}; };
        page.Create();
        // The names are sorted as text, not by number, which puts COM10 before COM2.
        EXPECT_EQ(page.Items(), (QStringList{"COM1", "COM10", "COM2"}));
        EXPECT_FALSE(page.GetDlgItem(CDlgRealTimeDataSettings::IDC_CONNECT)->isEnabled());
        page.EndDialog(ui::IDOK);
    }
    // The container shares this record, so the second page sees the change without being given a
    // new unit.
    unit->SetByte(6, 3);
    RecordingHost host({UM_SERIAL_SETTINGS});
    CDlgRealTimeDataSettings page;
    page.m_pConfigContainer = &container;
    // Port 3 is left out of the search result on purpose: the connected port has to come from the
    // unit record.
    page.m_fnListPorts = [] { return std::vector<uint8_t>{1, 2}; };
    page.Create();
    EXPECT_EQ(page.Items(), QStringList{"COM3"});
    EXPECT_FALSE(page.GetDlgItem(CDlgRealTimeDataSettings::IDC_PORTS)->isEnabled());
    EXPECT_EQ(page.GetDlgItemText(CDlgRealTimeDataSettings::IDC_CONNECT), "Disconnect");
    uitest::Click(page, CDlgRealTimeDataSettings::IDC_CONNECT);
    PumpUntil([&] { return !host.seen.empty(); });
    ASSERT_EQ(host.seen.size(), 1u);
    // A wParam of zero is the disconnect report. After it the list is filled from the search again
    // and the button is disabled.
    EXPECT_EQ(host.seen[0].w, 0u);
    EXPECT_EQ(page.Items(), (QStringList{"COM1", "COM2"}));
    EXPECT_FALSE(page.GetDlgItem(CDlgRealTimeDataSettings::IDC_CONNECT)->isEnabled());
    page.EndDialog(ui::IDOK);
}

}  // namespace
