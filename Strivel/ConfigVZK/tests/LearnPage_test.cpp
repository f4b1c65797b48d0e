// The learn settings page on a container of learn records, driven through
// its buttons and the real number pad: ranges by machine type, the coupled
// sample counts, the unit-wide values on channel 0, the learn gain rule and
// the change reports.
#include <gtest/gtest.h>

#include <QListWidget>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Strivel/ConfigVZK/SigLearn.h"
#include "Strivel/ConfigVZK/tests/ConfigTestKit.h"

using namespace configtest;
using L = CSigLearn;

namespace {

// Fixture that fills a container with learn records and opens the page on it. Each channel starts
// from the same known values, so an expectation of 3, 8 or 1 later on means "untouched by the
// save".
class LearnPage : public ConfigTest {
protected:
    // The unit record has to exist before its byte 2, the hardware, can be set, so MakeUnit comes
    // first. The default hardware 2 is the one with a gain list; the gain test passes 1 to get a
    // page without it.
    void MakeLearn(int channels, uint8_t type, uint8_t hardware = 2) {
        MakeUnit(channels, type);
        Unit().SetByte(2, hardware);
        for (int c = 0; c < channels; ++c) {
            auto learn = std::make_shared<CObjConfigLearnRef>(c);
            learn->m_nMinLearnSamples = 3;
            learn->m_nMaxLearnSamples = 8;
            learn->m_nLearnTimeout = 120;
            learn->m_nLearnGain = 1;
            container.Record(c, CObjConfigContainer::kSlotLearn) = learn;
        }
    }
    // Needs a channel that MakeLearn has filled. The reference points into the container, so fetch
    // it again after a reset of the container.
    CObjConfigLearnRef& Learn(int c) {
        return *dynamic_cast<CObjConfigLearnRef*>(container.Record(c, CObjConfigContainer::kSlotLearn).get());
    }
    // The container and the channel are set before LoadFromConfig, so that the load reads the
    // record of the channel asked for. The page holds a pointer to the fixture's container, so
    // tests read the saved result straight from Learn().
    std::unique_ptr<L> Open(int channel = 0) {
        auto page = std::make_unique<L>(nullptr, nullptr);
        page->SetContainer(&container);
        page->SetChannel(channel);
        page->LoadFromConfig();
        page->resize(570, 450);
        page->Create();
        return page;
    }
    static QString Enter(L& page, int id, const std::string& typed) { return EnterOnPad(page, id, typed); }
};

TEST_F(LearnPage, EntriesFollowTheRangesOfTheMachineType) {
    struct Case {
        const char* name;
        uint8_t type;
        int control;
        const char* typed;
        const char* refusal;
    };
    // An empty refusal means the pad takes the value. The two time-out rows type the same 100:
    // type 2 starts at 120 and refuses it, type 1 accepts it. In the same way 1 is too low for the
    // minimum samples only because type 10 starts at 2.
    const Case cases[] = {
        {"minimum samples 12", 1, L::IDC_MIN_SAMPLES, "12", "Parameter must be within range: 1 to 10"},
        {"minimum samples 1 on type 10", 10, L::IDC_MIN_SAMPLES, "1", "Parameter must be within range: 2 to 10"},
        {"maximum samples 17", 1, L::IDC_MAX_SAMPLES, "17", "Parameter must be within range: 5 to 16"},
        {"variation with decimals", 1, L::IDC_VARIATION, "20.5", "Parameter must be within range: 0.5 to 20.0"},
        {"process deviation 0.4", 1, L::IDC_PROCESS_DEVIATION, "0.4", "Parameter must be within range: 0.5 to 10.0"},
        {"time-out 100 on type 2", 2, L::IDC_TIMEOUT, "100", "Parameter must be within range: 120 to 900"},
        {"time-out 100 on type 1", 1, L::IDC_TIMEOUT, "100", ""},
        {"target recalculation 65", 1, L::IDC_TARGET_RECALC, "65", "Parameter must be within range: 0 to 64"},
        {"recalculation limit 19", 1, L::IDC_RECALC_LIMIT, "19", "Parameter must be within range: 20 to 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the records of the case before, so that an accepted entry or another machine type
        // cannot carry over.
        container = {};
        MakeLearn(1, c.type);
        auto page = Open();
        EXPECT_EQ(Enter(*page, c.control, c.typed), c.refusal);
    }
}

TEST_F(LearnPage, SavingWritesTheChannelAndTheUnitWideValuesOnChannelZero) {
    MakeLearn(2, 2);
    RecordingHost host({UM_CONFIG_CHANGED_LEARN});
    // Opened on channel 1 on purpose: only then do the channel's own values and the unit-wide ones
    // land in different records.
    auto page = Open(1);
    // The stored maximum is 8, so a minimum of 10 would pass it; the page raises the maximum to 10
    // to keep the pair in order.
    Enter(*page, L::IDC_MIN_SAMPLES, "10");
    EXPECT_EQ(page->GetDlgItemText(L::IDC_MAX_SAMPLES), "10") << "the maximum follows the minimum";
    Enter(*page, L::IDC_VARIATION, "2.5");
    Enter(*page, L::IDC_TIMEOUT, "300");
    ASSERT_TRUE(uitest::Click(*page, L::IDC_STOP_AFTER_LEARN));
    page->findChild<QListWidget*>()->setCurrentRow(4);  // 400%
    // The answer is queued before ConfirmSave, because the question comes up inside that call.
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());
    EXPECT_EQ(Learn(1).m_nMinLearnSamples, 10);
    EXPECT_EQ(Learn(1).m_nMaxLearnSamples, 10);
    // The variation is stored in tenths: 2.5 typed becomes 25.
    EXPECT_EQ(Learn(1).m_nMaxLearnVariation, 25);
    EXPECT_EQ(Learn(1).m_nLearnGain, 4) << "type 2: channels 0 and 1 have their own gain";
    EXPECT_EQ(Learn(0).m_nLearnTimeout, 300) << "unit-wide, on channel 0";
    EXPECT_EQ(Learn(0).m_bStopAfterLearn, 1);
    EXPECT_EQ(Learn(0).m_nMinLearnSamples, 3) << "channel 0's own values stay";
    // Two records changed, so two reports go out, each with its channel as the parameter: first
    // the page's channel 1, then channel 0 for the time-out and the stop flag.
    EXPECT_EQ(host.CallsL(), (std::vector<std::pair<unsigned, ui::LPARAM>>{{UM_CONFIG_CHANGED_LEARN, 1},
                                                                           {UM_CONFIG_CHANGED_LEARN, 0}}));
}

TEST_F(LearnPage, TheLearnGainBelongsToTheChannelsOfTheMachineType) {
    struct Case {
        const char* name;
        uint8_t type, hardware;
        int channel;
        bool shown, written;
    };
    // Shown and written are separate: on type 10 the second channel shows the list, yet a row
    // chosen there leaves its record at the 1 from MakeLearn.
    const Case cases[] = {{"type 10, channel 1", 10, 2, 0, true, true},
                          {"type 10, channel 2", 10, 2, 1, true, false},
                          {"hardware 1: no gain list", 1, 1, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeLearn(2, c.type, c.hardware);
        auto page = Open(c.channel);
        auto* list = page->findChild<QListWidget*>();
        EXPECT_EQ(list->isVisible(), c.shown);
        // With the list hidden nothing is changed, so no answer is queued and ConfirmSave has to
        // succeed without a question.
        if (c.shown) {
            list->setCurrentRow(6);
            NextBoxAnswers(kBoxYes);
        }
        ASSERT_TRUE(page->ConfirmSave()) << "without a change no question comes";
        EXPECT_EQ(Learn(c.channel).m_nLearnGain, c.written ? 6 : 1);
    }
}

// The check works in the negative sense: one click on it disables the time-out button and stores 1
// in the "off" flag.
TEST_F(LearnPage, TheTimeoutCheckSwitchesTheTimeoutButton) {
    MakeLearn(1, 1);
    auto page = Open();
    EXPECT_TRUE(page->GetDlgItem(L::IDC_TIMEOUT)->isEnabled());
    ASSERT_TRUE(uitest::Click(*page, L::IDC_TIMEOUT_ON));
    EXPECT_FALSE(page->GetDlgItem(L::IDC_TIMEOUT)->isEnabled());
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());
    EXPECT_EQ(Learn(0).m_bLearnTimeoutOff, 1);
}

}  // namespace
