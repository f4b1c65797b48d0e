// The KRM analysis page and the sigma dialog on a container of records,
// driven through their buttons and the real number pad: what each entry
// stores in the post-analysis body, the range rules, the save question and
// the change reports to the host view.
#include <gtest/gtest.h>

#include <cstring>

#include <QAbstractButton>

#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/ConfigVZK/DlgSigma.h"
#include "Strivel/ConfigVZK/KRMSignatureAnalysis.h"
#include "Strivel/ConfigVZK/tests/ConfigTestKit.h"

using namespace configtest;
using Basic = CDlgKRMSignatureAnalysisBasic;
using Advanced = CDlgKRMSignatureAnalysisAdvanced;
using Page = CDlgKRMSignatureAnalysis;

namespace {

// The fixture signs in a user with most rights, read from a drive, because the VR4 entry is
// disabled without rights. Tests about rights replace this user before they open the page.
class KRMAnalysis : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        user.record.bytes[stUserRecord::kMostRights] = 1;
        user.fromDrive = 1;
    }
    std::unique_ptr<Page> Open(int channel = 0, bool readOnly = false) {
        auto page = std::make_unique<Page>(nullptr, nullptr);
        page->SetContainer(&container);
        page->SetChannel(channel);
        page->SetUserBlock(&user);
        page->LoadFromConfig();
        // Read-only is set after the load and before the window is created, so the controls are
        // already disabled when they first appear.
        if (readOnly) page->SetReadOnly();
        page->resize(570, 450);
        page->Create();
        return page;
    }
    // Clicks `id` on the sub-page that holds it, with `typed` for the pad.
    // The sub-page that holds control `id`, on show.
    static CDlgConfig& Show(Page& page, int id) {
        // A control belongs to exactly one sub-page, and one not found on the basic page is taken
        // to be on the advanced one. The toggle is sent only when the wrong page is on show, since
        // sending it regardless would hide the page that is needed.
        const bool basic = page.Basic().GetDlgItem(id) != nullptr;
        if (basic != page.ShowsBasic()) ui::SendMessage(&page, Page::kToggleSubPage);
        return basic ? static_cast<CDlgConfig&>(page.Basic()) : page.Advanced();
    }
    static void Enter(Page& page, int id, const std::string& typed) {
        CDlgConfig& sub = Show(page, id);
        // The pad is modal, so what it should type is queued before the click that opens it. A
        // failed ASSERT leaves only this helper, and the calling test goes on.
        NextPadTypes(typed);
        ASSERT_TRUE(uitest::Click(sub, id)) << "control " << id;
    }
    static uint16_t U16(const CObjConfigPostAnalysis& r, int at) {
        // Reads a 16-bit field from the byte form, low byte first, after the three leading bytes:
        // a stored 300 is 44 followed by 1. Going through the bytes checks the field's position as
        // well as its value.
        const std::string b = r.Serialized();
        return uint16_t(uint8_t(b[size_t(3 + at)]) | uint8_t(b[size_t(4 + at)]) << 8);
    }
    // Leaves the page answering `button` to the save question.
    static bool Leave(Page& page, int button) {
        NextBoxAnswers(button);
        return page.ConfirmSave();
    }
};

// The offset counts from the start of the analysis body, without the leading bytes of the
// serialized form. The stored number and the shown text are kept apart because they can round
// differently.
struct Entry {
    const char* name;
    int control;
    const char* typed;
    int offset;
    uint16_t stored;
    const char* shown;
};

TEST_F(KRMAnalysis, EachEntryIsStoredInItsFieldAndReachesTheRecordOnSave) {
    // Values are stored in tenths, so 26 becomes 260. The VR entries round, 12.34 giving 123,
    // while weights are cut off: 2.57 is stored as 25. The button formats the entered number
    // itself and therefore shows 2.6.
    const Entry cases[] = {
        {"VR1 rounded to tenths", Basic::IDC_VR1, "12.34", 28, 123, "12.3%"},
        {"VR2", Basic::IDC_VR2, "50", 34, 500, "50.0%"},
        {"VR3", Basic::IDC_VR3, "60.1", 36, 601, "60.1%"},
        {"VR4 with rights", Basic::IDC_VR4, "90", 38, 900, "90.0%"},
        {"CDA-L", Basic::IDC_CDA_L, "12.5", 55, 125, "12.5"},
        {"CDA-E region 3 at its lower bound", Advanced::IDC_CDA_E3, "1", 14, 10, "1%"},
        {"CDA-E region 1, a whole number", Advanced::IDC_CDA_E1, "26", 10, 260, "26%"},
        {"negative weight truncated", Advanced::IDC_NEG1, "2.57", 22, 25, "2.6"},
        {"positive weight region 3", Advanced::IDC_POS1 + 2, "4", 79, 40, "4.0"},
        {"curve-mismatch CDA-E", Advanced::IDC_CM_CDA_E2, "8", 61, 80, "8%"},
        {"curve-mismatch positive weight", Advanced::IDC_CM_POS1 + 1, "1.5", 89, 15, "1.5"},
    };
    for (const Entry& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(1, 1);
        // The flag has to be set before the page loads. With it clear the curve-mismatch buttons
        // are disabled and the click on them would fail.
        Post(0).m_Block.mismatchFlags = 1;  // the curve-mismatch controls are usable
        RecordingHost host({UM_CONFIG_CHANGED});
        auto page = Open();
        Enter(*page, c.control, c.typed);
        CDlgConfig& sub = page->Basic().GetDlgItem(c.control) ? static_cast<CDlgConfig&>(page->Basic()) : page->Advanced();
        EXPECT_EQ(sub.GetDlgItemText(c.control), c.shown);
        // An entry changes only the page's own copy. Nothing is reported to the host until the
        // save question is answered with Yes.
        EXPECT_TRUE(host.seen.empty()) << "sent before the save";
        ASSERT_TRUE(Leave(*page, kBoxYes));
        EXPECT_EQ(U16(Post(0), c.offset), c.stored);
        EXPECT_EQ(host.CallsL(), (std::vector<std::pair<unsigned, ui::LPARAM>>{{UM_CONFIG_CHANGED, 0}}));
    }
}

struct Refusal {
    const char* name;
    uint8_t machineType;
    int control;
    const char* typed;
    const char* message;
};

TEST_F(KRMAnalysis, AnEntryOutsideItsRangeIsRefusedWithBothBoundsAndStoresNothing) {
    // The lower bound depends on the region: regions 1 and 2 of CDA-E start at 5, region 3 at 1.
    // It also depends on the machine type: type 1 limits VR1 to 1 to 96, while for VR3 type 21
    // allows 0 to 98.
    const Refusal cases[] = {
        {"CDA-E region 1 below 5", 1, Advanced::IDC_CDA_E1, "1", "Parameter must be within range: 5 to 90"},
        {"CDA-E region 2 above 90", 1, Advanced::IDC_CDA_E2, "91", "Parameter must be within range: 5 to 90"},
        {"CDA-E region 3 above 90", 1, Advanced::IDC_CDA_E3, "91", "Parameter must be within range: 1 to 90"},
        {"weight above 5", 1, Advanced::IDC_POS1, "5.1", "Parameter must be within range: 1 to 5"},
        {"weight below 1", 1, Advanced::IDC_NEG1 + 1, "0.9", "Parameter must be within range: 1 to 5"},
        {"CDA-L 0 with analysis on", 1, Basic::IDC_CDA_L, "0", "Parameter must be within range: 1 to 600"},
        {"CDA-L above 600", 1, Basic::IDC_CDA_L, "600.1", "Parameter must be within range: 1 to 600"},
        {"VR1 above 96 on a KRM type", 1, Basic::IDC_VR1, "96.5", "Parameter must be within range: 1 to 96"},
        {"VR2 below 2", 1, Basic::IDC_VR2, "1.9", "Parameter must be within range: 2 to 97"},
        {"VR4 below 20", 1, Basic::IDC_VR4, "19", "Parameter must be within range: 20 to 98"},
        {"VR3 above 98 on a type of 10 or more", 21, Basic::IDC_VR3, "98.5", "Parameter must be within range: 0 to 98"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(1, c.machineType);
        auto page = Open();
        // The bytes are taken after the page has opened, so the comparison at the end covers only
        // what the entry and the save did.
        const std::string before = Post(0).Serialized();
        CDlgConfig& sub = Show(*page, c.control);
        const QString shownBefore = sub.GetDlgItemText(c.control);
        QString message;
        // The refusal box opens on top of the pad, so its answer is queued from within the pad's
        // script, just before the typing that provokes it.
        OnModalWith(kPadPoint, [&](ui::Dialog& pad) {
            NextBoxAnswers(kBoxOk, &message);
            TypeOnPad(pad, c.typed);
        });
        ASSERT_TRUE(uitest::Click(sub, c.control));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(sub.GetDlgItemText(c.control), shownBefore);
        RecordingHost host({UM_CONFIG_CHANGED});
        // The save is answered with Yes on purpose: dropping the changes would leave the record as
        // it was even if the page had kept the refused value.
        ASSERT_TRUE(Leave(*page, kBoxYes));
        std::string after = Post(0).Serialized();
        after[3 + 94] = before[3 + 94];  // the derived curve-mismatch weighting byte
        EXPECT_EQ(after, before) << "a refused value reached the record";
    }
}

TEST_F(KRMAnalysis, TheCdaLimitFollowsTheUnitSettings) {
    struct Case {
        const char* name;
        uint8_t noAnalysis;
        bool lifted;
        const char* typed;
        uint16_t stored;
    };
    // With analysis on, 0 lies outside the range of 1 to 600; the first case shows it accepted
    // once analysis is off. In the second, 6500 is stored as 65000 tenths, which still fits a
    // 16-bit field with its maximum of 65535.
    const Case cases[] = {
        {"0 switches CDA-L off without analysis", 1, false, "0", 0},
        {"the lifted limit takes 6500", 0, true, "6500", 65000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(1, 1);
        // Both settings belong to the unit, not the channel, and must be in place before the page
        // opens and reads them.
        Unit().SetByte(15, c.noAnalysis);
        Unit().SetBits(1, 2, c.lifted);
        auto page = Open();
        Enter(*page, Basic::IDC_CDA_L, c.typed);
        ASSERT_TRUE(Leave(*page, kBoxYes));
        EXPECT_EQ(Post(0).m_Block.cdaLimit, c.stored);
    }
}

TEST_F(KRMAnalysis, EditsOnBothSubPagesAreKeptBySave) {
    MakeUnit(1, 1);
    auto page = Open();
    Enter(*page, Basic::IDC_VR1, "30");
    // The control is on the other sub-page, so Enter switches over first. The edit made on the
    // basic page has to survive that switch, and one save has to write both.
    Enter(*page, Advanced::IDC_CDA_E2, "40");
    RecordingHost host({UM_CONFIG_CHANGED});
    ASSERT_TRUE(Leave(*page, kBoxYes));
    EXPECT_EQ(Post(0).m_Block.regionFrom[0], 300) << "the basic edit";
    EXPECT_EQ(Post(0).m_Block.cdaWeight[1], 400) << "the advanced edit";
}

TEST_F(KRMAnalysis, ApplyToAllWritesEveryChannelAndClearsItself) {
    MakeUnit(2, 1);
    RecordingHost host({UM_CONFIG_CHANGED});
    auto page = Open();
    ASSERT_TRUE(uitest::Click(*page, Page::IDC_APPLY_ALL));
    EXPECT_TRUE(uitest::Button(*page, Page::IDC_APPLY_ALL)->isChecked());
    Enter(*page, Basic::IDC_CDA_L, "20");
    ASSERT_TRUE(Leave(*page, kBoxYes));
    // Two reports are sent, both carrying 254 for all channels instead of a channel number.
    EXPECT_EQ(host.CallsL(), (std::vector<std::pair<unsigned, ui::LPARAM>>{{UM_CONFIG_CHANGED, 254}, {UM_CONFIG_CHANGED, 254}}));
    EXPECT_EQ(Post(0).m_Block.cdaLimit, 200);
    EXPECT_EQ(Post(1).m_Block.cdaLimit, 200);
    // Apply to all holds for one save only. It is cleared afterwards, in the page and on the
    // button, so that the next edit does not reach every channel by surprise.
    EXPECT_FALSE(page->ApplyToAll());
    EXPECT_FALSE(uitest::Button(*page, Page::IDC_APPLY_ALL)->isChecked());
}

TEST_F(KRMAnalysis, TheSaveQuestionDecidesWhatHappens) {
    struct Case {
        const char* name;
        int answer;
        bool leaves;
        uint16_t stored;
        size_t sent;
    };
    // Yes and No both let the page be left, and only Yes stores the 15.0 as 150 and reports it.
    // Cancel returns false, which keeps the user on the page with nothing written.
    const Case cases[] = {{"Yes saves", kBoxYes, true, 150, 1}, {"No drops the edit", kBoxNo, true, 0, 0},
                          {"Cancel stays", kBoxCancel, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(1, 1);
        // Starting from 0 makes an edit that was wrongly stored stand out from the untouched
        // record.
        Post(0).m_Block.cdaLimit = 0;
        RecordingHost host({UM_CONFIG_CHANGED});
        auto page = Open();
        Enter(*page, Basic::IDC_CDA_L, "15");
        EXPECT_EQ(Leave(*page, c.answer), c.leaves);
        EXPECT_EQ(Post(0).m_Block.cdaLimit, c.stored);
        EXPECT_EQ(host.seen.size(), c.sent);
    }
    // A cancelled pad still counts as a change: the question comes.
    container = {};
    MakeUnit(1, 1);
    auto page = Open();
    Enter(*page, Basic::IDC_VR2, "");
    QString asked;
    NextBoxAnswers(kBoxNo, &asked);
    EXPECT_TRUE(page->ConfirmSave());
    EXPECT_EQ(asked, "Configuration modified. Save?");
}

TEST_F(KRMAnalysis, TheCurveMismatchWeightingByteFollowsOperatorsAndWeights) {
    struct Case {
        const char* name;
        uint8_t operators;
        uint16_t weight;
        uint8_t expected;
    };
    // The derived byte is 0 only when the operators are 4 and all six weights are 1.0, stored as
    // 10. One weight of 1.5, or other operators, makes it 1.
    const Case cases[] = {{"operators 4, all weights 1.0", 4, 10, 0},
                          {"operators 4, a weight of 1.5", 4, 15, 1},
                          {"other operators", 3, 10, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(1, 1);
        auto& b = Post(0).m_Block;
        b.mismatchFlags = 1;
        b.mismatchSignBits = c.operators;
        for (int i = 0; i < 3; ++i) b.mismatchNegFactor[i] = b.mismatchPosFactor[i] = 10;
        // Set after the loop, which would otherwise overwrite it with 10.
        b.mismatchPosFactor[2] = c.weight;
        // The byte starts at 7, a value that neither outcome produces, so a save that failed to
        // derive it would be noticed.
        b.mismatchMode = 7;
        auto page = Open();
        // An edit unrelated to curve mismatch is enough: the byte is derived again by the save,
        // not only when a weight or an operator changes.
        Enter(*page, Advanced::IDC_CDA_E1, "20");
        ASSERT_TRUE(Leave(*page, kBoxYes));
        EXPECT_EQ(Post(0).m_Block.mismatchMode, c.expected);
    }
}

TEST_F(KRMAnalysis, TogglesFlipTheirBitsAndTheMismatchControlsFollow) {
    MakeUnit(1, 1);
    auto page = Open();
    // The page opens on the basic sub-page. The message that switches it is sent directly here
    // because no number is entered.
    ui::SendMessage(page.get(), Page::kToggleSubPage);
    Advanced& adv = page->Advanced();
    EXPECT_FALSE(adv.GetDlgItem(Advanced::IDC_CM_NEG1)->isEnabled()) << "curve mismatch starts off";
    ASSERT_TRUE(uitest::Click(adv, Advanced::IDC_MISMATCH));
    EXPECT_EQ(adv.GetDlgItemText(Advanced::IDC_MISMATCH), "Enabled");
    // One click has to enable all twelve curve-mismatch buttons together, since each would
    // otherwise refuse its click.
    for (int id : {1385, 1386, 1387, 1557, 1558, 1559, 6020, 6021, 6022, 6030, 6031, 6032})
        EXPECT_TRUE(adv.GetDlgItem(id)->isEnabled()) << id;
    // Only a change of text is checked, so the test does not depend on which operator the record
    // starts with.
    const QString before = adv.GetDlgItemText(Advanced::IDC_OP2);
    ASSERT_TRUE(uitest::Click(adv, Advanced::IDC_OP2));
    EXPECT_NE(adv.GetDlgItemText(Advanced::IDC_OP2), before);
    ASSERT_TRUE(uitest::Click(adv, Advanced::IDC_CM_OP3));
    ASSERT_TRUE(Leave(*page, kBoxYes));
    EXPECT_EQ(Post(0).m_Block.mismatchFlags & 1, 1);
    // The curve-mismatch operators share one byte with a bit for each region, counted from 0, so
    // the third operator is bit 2. The mismatch switch itself is bit 0 of a different byte.
    EXPECT_EQ((Post(0).m_Block.mismatchSignBits >> 2) & 1, 1);
}

TEST_F(KRMAnalysis, RightsDecideVR4AndTheAdvancedButton) {
    struct Case {
        const char* name;
        uint8_t most, all, drive;
        bool vr4, advance;
    };
    // Coming from a drive gives nothing by itself, as the first case shows. Most rights unlock VR4
    // but leave the advanced button hidden; all rights from a drive give both.
    const Case cases[] = {{"no rights", 0, 0, 1, false, false},
                          {"most rights by name", 1, 0, 0, true, false},
                          {"all rights from a drive", 0, 1, 1, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(1, 1);
        // Clears the rights given by SetUp, so each case holds exactly what its row says.
        user = {};
        user.record.bytes[stUserRecord::kMostRights] = c.most;
        user.record.bytes[stUserRecord::kAllRights] = c.all;
        user.fromDrive = c.drive;
        auto page = Open();
        EXPECT_EQ(page->Basic().GetDlgItem(Basic::IDC_VR4)->isEnabled(), c.vr4);
        EXPECT_EQ(page->Basic().GetDlgItem(Basic::IDC_ADVANCE)->isVisible(), c.advance);
    }
}

TEST_F(KRMAnalysis, TheChannelButtonStepsThroughUsedChannelsAndReadOnlyDisablesEntries) {
    MakeUnit(4, 1);
    // Channels count from 0 in the code and from 1 on the screen, so index 2 is channel 3.
    // Dropping its record is what makes the channel unused.
    container.Record(2, CObjConfigContainer::kSlotPostAnalysis).reset();  // channel 3 unused
    Post(3).m_Block.cdaLimit = 333;
    auto page = Open(1);
    ASSERT_TRUE(uitest::Click(*page, Page::IDC_CHANNEL));
    // From index 1 the button passes over the empty index 2. The label shows 4 for index 3, and
    // the limit of 333 tenths appears as 33.3, so the page has loaded the new channel's record
    // too.
    EXPECT_EQ(page->Channel(), 3);
    EXPECT_EQ(page->GetDlgItemText(Page::IDC_CHANNEL_LABEL), " SIGNATURE - 4");
    EXPECT_EQ(page->Basic().GetDlgItemText(Basic::IDC_CDA_L), "33.3");
    ASSERT_TRUE(uitest::Click(*page, Page::IDC_CHANNEL));
    EXPECT_EQ(page->Channel(), 0) << "past the last used channel comes the first";

    // The fixture's user has the rights for VR4, so finding that entry disabled as well shows that
    // read-only overrides them.
    auto readOnly = Open(0, true);
    for (int id : {Basic::IDC_CDA_L, Basic::IDC_VR1, Basic::IDC_VR2, Basic::IDC_VR3, Basic::IDC_VR4})
        EXPECT_FALSE(readOnly->Basic().GetDlgItem(id)->isEnabled()) << id;
}

TEST_F(KRMAnalysis, TheSigmaDialogEditsTheBodyAndCancelPutsItBack) {
    config::AnalysisBody body{};
    body[config::body::kSigmaLimit] = 35;
    struct Case {
        const char* name;
        int control;
        const char* typed;
        int offset, width;
        uint32_t stored;
        const char* shown;
    };
    // The width is the size of the field in bytes. The limit is one byte of tenths and is cut off,
    // 3.55 giving 35; the others are whole numbers. Here the button shows the stored value, 3.5,
    // not the number typed.
    const Case cases[] = {
        {"limit in tenths, truncated", CDlgSigma::IDC_LIMIT, "3.55", 70, 1, 35, "3.5"},
        {"minimum", CDlgSigma::IDC_MIN, "40", 68, 2, 40, "40"},
        {"sample size", CDlgSigma::IDC_SAMPLES, "300", 71, 2, 300, "300"},
        {"learn cycles", CDlgSigma::IDC_CYCLES, "9", 73, 1, 9, "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A body of zeros starts each case with sigma switched off, which the check for locked
        // entries needs.
        body = {};
        QString shown, enabledText;
        bool lockedWhileOff = false;
        // The script runs inside DoModal, which returns only when the dialog closes, so it is set
        // up first. What it sees is copied to outer variables, because the dialog's buttons cannot
        // be read once it is gone.
        OnModalWith(CDlgSigma::IDC_CYCLES, [&](ui::Dialog& d) {
            lockedWhileOff = !d.GetDlgItem(c.control)->isEnabled();
            ASSERT_TRUE(uitest::Click(d, CDlgSigma::IDC_ENABLE));
            enabledText = d.GetDlgItemText(CDlgSigma::IDC_ENABLE);
            NextPadTypes(c.typed);
            ASSERT_TRUE(uitest::Click(d, c.control));
            shown = d.GetDlgItemText(c.control);
            uitest::Click(d, ui::IDOK);
        });
        // The dialog works directly on the caller's body, so the results are read from the array
        // after OK without a separate step to fetch them.
        CDlgSigma sigma(nullptr, nullptr, &body);
        EXPECT_EQ(sigma.DoModal(), ui::IDOK);
        EXPECT_TRUE(sigma.IsModified());
        EXPECT_TRUE(lockedWhileOff) << "the values cannot be pressed while sigma is off";
        EXPECT_EQ(enabledText, "Enabled");
        // Bit 0 of byte 67 is the sigma switch; it is masked so that the other bits of the byte do
        // not matter.
        EXPECT_EQ(body[67] & 1, 1);
        const uint32_t value = c.width == 1 ? body[size_t(c.offset)] : uint32_t(config::U16(body, c.offset));
        EXPECT_EQ(value, c.stored);
        EXPECT_EQ(shown, c.shown);
    }

    // Cancel: the five fields as they were.
    body = {};
    // A sample size other than zero makes the test tell restoring the old values apart from merely
    // clearing the fields.
    config::SetU16(body, config::body::kSigmaSamples, 16);
    const config::AnalysisBody before = body;
    OnModalWith(CDlgSigma::IDC_CYCLES, [&](ui::Dialog& d) {
        uitest::Click(d, CDlgSigma::IDC_ENABLE);
        NextPadTypes("99");
        uitest::Click(d, CDlgSigma::IDC_SAMPLES);
        uitest::Click(d, ui::IDCANCEL);
    });
    CDlgSigma sigma(nullptr, nullptr, &body);
    EXPECT_EQ(sigma.DoModal(), ui::IDCANCEL);
    // The whole body is compared, so a change outside the dialog's own fields would fail here too.
    EXPECT_EQ(body, before);

    // The limit is a byte of tenths: 25.6 would not fit it.
    QString refusal;
    OnModalWith(CDlgSigma::IDC_CYCLES, [&](ui::Dialog& d) {
        uitest::Click(d, CDlgSigma::IDC_ENABLE);
        // In tenths 25.6 would be 256, one more than a byte can hold, and would wrap round to 0.
        OnModalWith(kPadPoint, [&](ui::Dialog& pad) {
            NextBoxAnswers(kBoxOk, &refusal);
            TypeOnPad(pad, "25.6");
        });
        uitest::Click(d, CDlgSigma::IDC_LIMIT);
        // The dialog is closed with OK, so the unchanged limit must come from the refusal. Cancel
        // would have restored it in any case.
        uitest::Click(d, ui::IDOK);
    });
    CDlgSigma wide(nullptr, nullptr, &body);
    wide.DoModal();
    EXPECT_EQ(refusal, "Parameter must be within range: 0 to 25");
    EXPECT_EQ(body[config::body::kSigmaLimit], before[config::body::kSigmaLimit]);
}

// The colour that most of a button's picture is drawn in: "green", "red" or "".
std::string InkOf(ui::Dialog& d, int id) {
    auto* b = qobject_cast<QAbstractButton*>(d.GetDlgItem(id));
    // A missing control, one that is not a button, or a button without a picture gives the empty
    // answer, so the test fails on the comparison without a crash.
    if (!b || b->icon().isNull()) return "";
    const QImage image = b->icon().pixmap(b->iconSize()).toImage();
    int green = 0, red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels that are less than about half opaque are background or soft edges and would
            // blur the count.
            if (c.alpha() < 128) continue;
            // Each comparison adds 0 or 1. The margin of 80 leaves out greys, white and pale
            // tints, so only clearly green or clearly red pixels are counted.
            green += c.green() > c.red() + 80;
            red += c.red() > c.green() + 80;
        }
    // Equal counts, including none of either colour, give neither answer.
    if (green > red && green > 0) return "green";
    if (red > green) return "red";
    return "";
}

TEST_F(KRMAnalysis, TheSigmaDialogsOkShowsTheGreenTickAndCancelTheRedCross) {
    config::AnalysisBody body{};
    std::string ok, cancel;
    // The pictures exist only while the dialog is open, so both colours are read inside the script
    // and compared after DoModal has returned.
    OnModalWith(CDlgSigma::IDC_CYCLES, [&](ui::Dialog& d) {
        ok = InkOf(d, ui::IDOK);
        cancel = InkOf(d, ui::IDCANCEL);
        uitest::Click(d, ui::IDCANCEL);
    });
    CDlgSigma sigma(nullptr, nullptr, &body);
    sigma.DoModal();
    EXPECT_EQ(ok, "green");
    EXPECT_EQ(cancel, "red");
}

}  // namespace
