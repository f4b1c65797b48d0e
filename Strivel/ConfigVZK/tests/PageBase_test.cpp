// The page base on a small page of its own: number entry through the real
// number pad, the range message, the flags, and channel stepping.
#include <gtest/gtest.h>

#include "Strivel/ConfigVZK/DlgConfig.h"
#include "Strivel/ConfigVZK/tests/ConfigTestKit.h"

using namespace configtest;

namespace {

// A page with one value button whose range is 5 to 50.
class RangedPage : public CDlgConfig {
public:
    static constexpr int IDC_VALUE = 2000;
    RangedPage() : CDlgConfig(999, nullptr, nullptr) { AddButton(IDC_VALUE, "7", QRect(10, 10, 100, 40)); }
    // Ignores the bounds it is handed and applies its own 5 to 50, both ends included. A refusal
    // returns the result of RefuseRange, which shows the message and makes EditValue return false.
    bool CheckRange(int id, double* value, uint8_t, double, double) override {
        if (id == IDC_VALUE && (*value < 5 || *value > 50)) return RefuseRange(5, 50);
        return true;
    }
};

class PageBase : public ConfigTest {};

TEST_F(PageBase, EditValueShowsTheEntryByItsDigitsAndSetsTheFlags) {
    struct Case {
        const char* name;
        const char* typed;  // empty: the pad is cancelled
        uint8_t digits;
        bool accepted;
        const char* shown;
        const char* refusal;
    };
    const Case cases[] = {
        {"no digits: a whole number, no point key", "12.9", 0, true, "12mm", ""},
        {"one digit", "12.3", 1, true, "12.3mm", ""},
        {"two digits", "12.25", 2, true, "12.25mm", ""},
        {"the lower bound is in range", "5", 0, true, "5mm", ""},
        {"the upper bound is in range", "50", 0, true, "50mm", ""},
        {"just above is refused with both bounds", "50.1", 1, false, "7", "Parameter must be within range: 5 to 50"},
        {"a cancelled pad changes nothing", "", 0, false, "7", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RangedPage page;
        page.Create();
        QString refusal;
        if (c.refusal[0]) {
            // The message box comes up while the pad is still open, so its answer is prepared
            // inside the pad's handler, before the keys are typed. The box text is stored in
            // refusal for the comparison below.
            OnModalWith(kPadPoint, [&](ui::Dialog& pad) {
                NextBoxAnswers(kBoxOk, &refusal);
                TypeOnPad(pad, c.typed);
            });
        } else if (c.digits == 0 && std::string(c.typed).find('.') != std::string::npos) {
            // The pad of a whole number has no point key: type the value's digits around it.
            OnModalWith(kPadPoint, [&](ui::Dialog& pad) {
                EXPECT_FALSE(pad.GetDlgItem(kPadPoint)->isEnabled());
                TypeOnPad(pad, "12");
            });
        } else {
            NextPadTypes(c.typed);
        }
        double value = -1;
        EXPECT_EQ(page.EditValue(RangedPage::IDC_VALUE, &value, "mm", c.digits, 4, 0, 0), c.accepted);
        // An accepted entry replaces the button text with number and unit, such as 12.25mm for two
        // digits. A refused or cancelled one leaves the initial 7.
        EXPECT_EQ(page.GetDlgItemText(RangedPage::IDC_VALUE), c.shown);
        // Only an accepted entry marks the page as modified, and none marks it as saved, because
        // editing is not saving.
        EXPECT_EQ(page.IsModified(), c.accepted);
        EXPECT_FALSE(page.IsSaved());
        EXPECT_EQ(refusal, c.refusal);
    }
    RangedPage page;
    double value = 0;
    // No pad handler is prepared for this call, so it has to return false without opening the pad.
    EXPECT_FALSE(page.EditValue(4242, &value, "", 0, 4, 0, 0)) << "a missing control";
}

TEST_F(PageBase, NextUsedChannelSkipsEmptyGroupsAndWraps) {
    struct Case {
        const char* name;
        std::vector<int> used;
        int from, to;
    };
    const Case cases[] = {{"two channels, from the second", {0, 1}, 1, 0},
                          {"one channel stays", {0}, 0, 0},
                          {"gaps are skipped", {0, 4, 19}, 4, 19},
                          {"past 19 comes 0", {0, 4, 19}, 19, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        // A channel counts as used once it has a record, here the post analysis one. With 0, 4 and
        // 19 filled, stepping from 4 passes over 5 to 18 and stops at 19, and the next step wraps
        // to 0.
        for (int ch : c.used) container.Record(ch, CObjConfigContainer::kSlotPostAnalysis) = std::make_shared<CObjConfigPostAnalysis>(ch);
        RangedPage page;
        page.SetContainer(&container);
        page.SetChannel(c.from);
        page.NextUsedChannel();
        // With a single used channel the search comes round to its starting point, so the page
        // stays on 0.
        EXPECT_EQ(page.Channel(), c.to);
    }
}

}  // namespace
