// The signature analysis page of the units without a KRM page, on a
// container of post-analysis records: the methods each region offers, the
// box a region gets when it becomes a box, the ranges, the threshold
// checks in forces, the joined regions of a unit without settings, and
// what a save writes and announces.
#include <gtest/gtest.h>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Strivel/ConfigVZK/SigAnalysis.h"
#include "Strivel/ConfigVZK/tests/ConfigTestKit.h"

using namespace configtest;
using A = CSigAnalysis;
using config::U16;

namespace {

using Calls = std::vector<std::pair<unsigned, ui::LPARAM>>;

// The container and the methods map are handed to the page by address, so they live in the
// fixture, and each test's page, being a local of the test body, is destroyed before them.
class SigAnalysisPage : public ConfigTest {
protected:
    // Records must be in the container before this is called, because LoadFromConfig runs here.
    // The container and channel are set before the load, and the size before Create. Later edits
    // in the tests go to the page's m_Body, not to the records.
    std::unique_ptr<A> Open(int channel = 0) {
        auto page = std::make_unique<A>(nullptr, nullptr, &methods);
        page->SetContainer(&container);
        page->SetChannel(channel);
        page->LoadFromConfig();
        page->resize(654, 450);
        page->Create();
        return page;
    }
    // A post-analysis record with every method off.
    void Plain(int channels, uint8_t type) {
        // The unit has to exist first, since the loop writes into a post-analysis record for each
        // of its channels.
        MakeUnit(channels, type);
        for (int c = 0; c < channels; ++c) {
            // The braces zero every byte, so bytes 1 to 3, the methods of the three regions, read
            // 0, which is off.
            config::AnalysisBody body{};
            config::WriteBody(&Post(c), body);
        }
    }
    std::map<uint8_t, std::string> methods;
};

// Offered works from the page's current body, so the stored methods can be set after loading. The
// codes are 0 off, 1 peak, 2 box and 4 threshold. The peak can be held by one region at a time:
// with {1, 0, 0} region 2 gets {0, 2}, while {2, 2, 0} leaves the peak open to region 3.
TEST_F(SigAnalysisPage, EachRegionOffersTheMethodsItMayHave) {
    struct Case {
        const char* name;
        uint8_t type;
        std::array<uint8_t, 3> stored;
        int region;
        std::vector<uint8_t> offered;
    };
    const Case cases[] = {
        {"region 1 of an empty record", 10, {0, 0, 0}, 0, {0, 1, 2}},
        {"peak taken by region 1", 10, {1, 0, 0}, 1, {0, 2}},
        {"region 2 on type 3 while region 1 is off", 3, {0, 0, 0}, 1, {0}},
        {"region 3 on type 2 without a peak", 2, {2, 2, 0}, 2, {0, 1, 2}},
        {"type 12: threshold only", 12, {0, 0, 0}, 0, {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        Plain(1, c.type);
        auto page = Open();
        // Region r, counted from 0, keeps its method in byte 1 + r.
        for (int r = 0; r < 3; ++r) page->m_Body[size_t(1 + r)] = c.stored[size_t(r)];
        EXPECT_EQ(page->Offered(c.region), c.offered);
    }
}

// Controls and fields are laid out by region: a region's control id is the base id plus its index,
// and its 16-bit fields lie two bytes apart. Region 2 therefore has its upper tolerance at 6,
// lower at 18, left edge at 30, right edge at 36 and top at 42, each one step past region 1.
TEST_F(SigAnalysisPage, ABoxRegionGetsItsDefaultBox) {
    Plain(1, 10);
    auto page = Open();
    ASSERT_TRUE(Choose(*page, A::IDC_METHOD + 1, A::kBox));
    const auto& b = page->m_Body;
    // Percentages are held in tenths, so 250 is the left edge at 25.0 % and 850 the right edge at
    // 85.0 %.
    EXPECT_EQ(U16(b, 30), 250);
    EXPECT_EQ(U16(b, 36), 850);
    EXPECT_EQ(U16(b, 42), 1200);
    EXPECT_EQ(U16(b, 6), 100);
    EXPECT_EQ(U16(b, 18), 100);
    EXPECT_EQ(b[53], 2) << "evaluation method";
    EXPECT_TRUE(page->GetDlgItem(A::IDC_LEFT + 1)->isVisible());
    EXPECT_EQ(page->GetDlgItemText(A::IDC_LEFT + 1), "25.0%");
    EXPECT_FALSE(page->GetDlgItem(A::IDC_LEFT)->isVisible()) << "region 1 is off";
}

// The rows sit on or just past a limit, so a limit moved by one step shows up here. EnterOnPad
// gives back the refusal text, which is empty when the entry was accepted.
TEST_F(SigAnalysisPage, EntriesKeepTheRangesOfTheirField) {
    struct Case {
        const char* name;
        int control;
        const char* typed;
        const char* refusal;
    };
    const Case cases[] = {
        {"upper 999 of a box", A::IDC_UPPER, "999", ""},
        {"upper 1000 of a box", A::IDC_UPPER, "1000", "Parameter must be within range: 1 to 999"},
        {"lower 201", A::IDC_LOWER, "201", "Parameter must be within range: 1 to 200"},
        {"lower 0.5", A::IDC_LOWER, "0.5", "Parameter must be within range: 1 to 999"},
        {"bottom 76", A::IDC_BOTTOM, "76", "Parameter must be within range: 0 to 75"},
        {"top 24", A::IDC_TOP, "24", "Parameter must be within range: 25 to 120"},
        {"left 99 on type 10", A::IDC_LEFT, "99", "Parameter must be within range: 0 to 98"},
        {"right 100", A::IDC_RIGHT, "100", "Parameter must be within range: 1 to 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        Plain(1, 10);
        auto page = Open();
        // Region 1 must be a box first, because under the threshold method the same tolerance
        // controls are checked as forces.
        ASSERT_TRUE(Choose(*page, A::IDC_METHOD, A::kBox));
        // The copy is taken after the method is chosen, since choosing a box already fills in its
        // default values.
        const config::AnalysisBody before = page->m_Body;
        EXPECT_EQ(EnterOnPad(*page, c.control, c.typed), c.refusal);
        if (*c.refusal) {
            EXPECT_EQ(page->m_Body, before) << "a refused value is not kept";
        }
    }
    // A tolerance of 12.5 % is stored in tenths and shown with its sign.
    container = {};
    Plain(1, 10);
    auto page = Open();
    ASSERT_TRUE(Choose(*page, A::IDC_METHOD, A::kBox));
    EXPECT_EQ(EnterOnPad(*page, A::IDC_UPPER, "12.5"), "");
    EXPECT_EQ(U16(page->m_Body, 4), 125);
    EXPECT_EQ(page->GetDlgItemText(A::IDC_UPPER), "+12.5%");
}

// Entries are typed and compared in display units but stored raw. With a factor of 2, the raw 200
// and 50 show as 400 and 100, and the full scale of 2500 becomes a limit of 5000. Both comparisons
// between the thresholds are strict, so a value equal to the other one is refused.
TEST_F(SigAnalysisPage, ThresholdTolerancesAreForcesBetweenZeroAndTheSensorRange) {
    struct Case {
        const char* name;
        int control;
        const char* typed;
        const char* refusal;
    };
    const Case cases[] = {
        {"upper equal to lower", A::IDC_UPPER, "100", "The Upper threshold must be greater then the Lower threshold"},
        {"upper past the sensor range", A::IDC_UPPER, "6000", "The Upper threshold must be less then the Sensor range"},
        {"lower equal to upper", A::IDC_LOWER, "400", "The Lower threshold must be less then the Upper threshold"},
        {"lower 0", A::IDC_LOWER, "0", "The Lower threshold must be greater then 0"},
        {"upper 450", A::IDC_UPPER, "450", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        Plain(1, 12);
        auto gui = std::make_shared<CObjConfigGUI>(0);
        gui->m_Block.useSecondConversion = 1;
        gui->m_Block.forceConversion2 = 2.0;  // two display units per raw unit
        gui->m_Block.byteId11 = 0;
        // Both records go in before Open, so the page finds the conversion and the full scale when
        // it loads.
        container.Record(0, CObjConfigContainer::kSlotGUI) = gui;
        auto time = std::make_shared<CObjConfigSCTime>(0);
        time->m_Block.common.fullScale = 2500;  // 5000 in display units
        container.Record(0, CObjConfigContainer::kSlotTime) = time;
        auto page = Open();
        ASSERT_TRUE(Choose(*page, A::IDC_METHOD, A::kThreshold));
        // Set after the method is chosen, so that these values hold whatever the choice itself
        // writes into the body.
        config::SetU16(page->m_Body, 4, 200);  // upper 400
        config::SetU16(page->m_Body, 16, 50);  // lower 100
        EXPECT_EQ(EnterOnPad(*page, c.control, c.typed), c.refusal);
        if (!*c.refusal) {
            // The typed 450 is divided by the factor 2 before it is stored, giving 225, and
            // multiplied again for the button text.
            EXPECT_EQ(U16(page->m_Body, 4), 225) << "stored in raw units";
            EXPECT_EQ(page->GetDlgItemText(A::IDC_UPPER), "450");
        }
    }
}

TEST_F(SigAnalysisPage, WithoutUnitSettingsTheRegionsJoinUnderOneOverallTolerance) {
    // Plain is not used here because it calls MakeUnit, and this case depends on the unit settings
    // being absent.
    container.Record(0, CObjConfigContainer::kSlotPostAnalysis) = std::make_shared<CObjConfigPostAnalysis>(0, 1);
    config::AnalysisBody body{};
    config::WriteBody(&Post(0), body);
    auto page = Open();
    EXPECT_TRUE(page->GetDlgItem(A::IDC_OVERALL)->isVisible());
    EXPECT_EQ(page->Offered(0), (std::vector<uint8_t>{2})) << "joined regions are never off";
    ASSERT_TRUE(Choose(*page, A::IDC_METHOD, A::kBox));
    ASSERT_TRUE(Choose(*page, A::IDC_METHOD + 1, A::kBox));
    // Field 34 is the right edge of region 1 and field 30 the left edge of region 2. They are one
    // shared border, so code that moves one must move the other.
    EXPECT_EQ(U16(page->m_Body, 30), U16(page->m_Body, 34)) << "region 2 starts where region 1 ends";
    EXPECT_EQ(page->GetDlgItemText(A::IDC_LEFT + 1), "25.0%");
    // The overall tolerance scales every region's base values.
    config::SetU16(page->m_Body, 10, 200);
    config::SetU16(page->m_Body, 22, 50);
    EXPECT_EQ(EnterOnPad(*page, A::IDC_OVERALL, "150"), "");
    EXPECT_EQ(U16(page->m_Body, 55), 1500);
    EXPECT_EQ(U16(page->m_Body, 4), 3000);
    EXPECT_EQ(U16(page->m_Body, 16), 750);
}

TEST_F(SigAnalysisPage, ApplyToAllWritesEveryChannelAndSendsOneMessage) {
    Plain(2, 10);
    RecordingHost host({UM_CONFIG_CHANGED});
    auto page = Open();
    ASSERT_TRUE(Choose(*page, A::IDC_METHOD + 2, A::kPeak));
    ASSERT_TRUE(uitest::Click(*page, A::IDC_APPLY_ALL));
    // The answer is lined up before ConfirmSave, which asks its question while it runs.
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());
    for (int c = 0; c < 2; ++c) {
        // The body is read back from each channel's record, not from the page, so this proves the
        // write itself.
        config::AnalysisBody b{};
        ASSERT_TRUE(config::ReadBody(&Post(c), b));
        EXPECT_EQ(b[3], A::kPeak) << "channel " << c;
    }
    // The parameter 254 stands for all channels, so a save to both gives one message and not one
    // per channel.
    EXPECT_EQ(host.CallsL(), (Calls{{UM_CONFIG_CHANGED, 254}}));
}

}  // namespace
