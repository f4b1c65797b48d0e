// The unit-wide option pages: multiple references, the part file page with
// the batch confirmation dialog, and the counters page, on a container of
// unit settings, driven through their buttons, lists and the number pad.
#include <gtest/gtest.h>

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Strivel/ConfigVZK/ClearCounters.h"
#include "Strivel/ConfigVZK/DlgBatchOptions.h"
#include "Strivel/ConfigVZK/MultiReference.h"
#include "Strivel/ConfigVZK/PartFile.h"
#include "Strivel/ConfigVZK/tests/ConfigTestKit.h"

using namespace configtest;
using M = CDlgMultiReference;
using PF = CDlgPartFile;
using B = CDlgBatchOptions;
using C = CDlgClearCounters;

namespace {

using Calls = std::vector<std::pair<unsigned, ui::LPARAM>>;
using Posts = std::vector<std::pair<unsigned, ui::WPARAM>>;

// Fixture for the option pages. A test fills the inherited container first, then opens a page on
// it, works the controls, and compares the records with the messages the page sent or posted.
// RecordingHost is read as (message, lParam) pairs and RecordingWindow as (message, wParam) pairs,
// so the two expected lists must not be mixed up.
class OptionPages : public ConfigTest {
protected:
    template <class Page, class... Args>
    std::unique_ptr<Page> Open(QWidget* parent, Args... args) {
        // The caller owns the page even when it has a parent window. A Qt parent deletes its
        // children, so the tests declare the window before the page: locals are destroyed in
        // reverse order and the page goes first.
        auto page = std::make_unique<Page>(parent, nullptr, args...);
        page->SetContainer(&container);
        // Loading needs the container to be set already, and the controls are created after it, on
        // the loaded values. Records that a test adds must therefore be in the container before
        // this call.
        page->LoadFromConfig();
        page->resize(570, 450);
        page->Create();
        // Qt reports a child as visible only while its ancestors are shown too, so the isVisible
        // checks need the parent window on show as well as the page.
        if (parent) {
            parent->resize(600, 460);
            parent->show();
            page->show();
        }
        return page;
    }
    std::unique_ptr<M> OpenMulti() { return Open<M>(nullptr); }
};

TEST_F(OptionPages, ASequenceHasAtLeastTwoReferencesAndReArmsTheChannels) {
    MakeUnit(1, 1);
    RecordingHost host({UM_SEND_CONFIG_ALL, UM_DEFAULT_LOADED, UM_RESET_CHANNEL});
    auto page = OpenMulti();
    EXPECT_FALSE(page->GetDlgItem(M::IDC_CYCLES)->isVisible()) << "disabled: no sequence controls";
    ASSERT_TRUE(Choose(*page, M::IDC_MODE, 1));
    EXPECT_EQ(page->GetDlgItemText(M::IDC_CYCLES), "2");
    EXPECT_TRUE(page->GetDlgItem(M::IDC_RETRY)->isVisible());
    // The answer is prepared before ConfirmSave, because the question box opens inside that call
    // and has to be answered before it can return.
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());
    EXPECT_EQ(Unit().m_Block[M::kModeByte], 1);
    EXPECT_EQ(Unit().m_Block[M::kCyclesByte], 2);
    // Unit value 100 follows the chosen mode. The counters page is tested with the same value,
    // where 1 turns its first button into All.
    EXPECT_EQ(Unit().GetByte(100), 1);
    // The mode went from disabled to a sequence, so a channel reset follows the two configuration
    // messages. This list compares lParam alone, which is why the wParam of the reset is checked
    // on its own below.
    EXPECT_EQ(host.CallsL(), (Calls{{UM_SEND_CONFIG_ALL, 0}, {UM_DEFAULT_LOADED, 0}, {UM_RESET_CHANNEL, 0}}));
    EXPECT_EQ(host.seen[2].w, 0u) << "every channel";
}

TEST_F(OptionPages, RandomTakesItsCountFromTheBcdInputs) {
    MakeUnit(1, 1);
    auto inputs = std::make_shared<CObjConfigMachineInputs>();
    // Two input lines have 2 x 2 = 4 states, and 4 is the count the save stores, although nobody
    // enters one. Both lines count, whether their third argument is 0 or -1.
    inputs->SetInput(0, MI_IN_BCD1, 0, 0, 0);
    inputs->SetInput(1, MI_IN_BCD2, -1, 0, 0);
    container.m_spMachineInputs = inputs;
    auto page = OpenMulti();
    ASSERT_TRUE(Choose(*page, M::IDC_MODE, 2));
    for (int id : {M::IDC_CYCLES, M::IDC_RETRY, M::IDC_CONTINUE}) EXPECT_FALSE(page->GetDlgItem(id)->isVisible()) << id;
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());
    EXPECT_EQ(Unit().m_Block[M::kCyclesByte], 4);
}

TEST_F(OptionPages, OnlyAChangedModeOrCountReArmsTheChannels) {
    struct Case {
        const char* name;
        int control;
        bool resets;
    };
    const Case cases[] = {{"cycle retry", M::IDC_RETRY, false}, {"continue on fail", M::IDC_CONTINUE, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(1, 1);
        // Mode 1 and count 3 are stored before the page loads, so the one click that follows is
        // the sole difference between the stored unit and the saved one.
        Unit().m_Block[M::kModeByte] = 1;
        Unit().m_Block[M::kCyclesByte] = 3;
        // UM_RESET_CHANNEL is listed although no reset is expected: messages left out of the list
        // do not appear in CallsL, so an unwanted reset would otherwise go unnoticed.
        RecordingHost host({UM_SEND_CONFIG_ALL, UM_DEFAULT_LOADED, UM_RESET_CHANNEL});
        auto page = OpenMulti();
        ASSERT_TRUE(uitest::Click(*page, c.control));
        NextBoxAnswers(kBoxYes);
        ASSERT_TRUE(page->ConfirmSave());
        EXPECT_EQ(host.CallsL(), (Calls{{UM_SEND_CONFIG_ALL, 0}, {UM_DEFAULT_LOADED, 0}}));
    }
    // The retry count runs 0, 1, 2, 0.
    container = {};
    MakeUnit(1, 1);
    Unit().m_Block[M::kModeByte] = 1;
    auto page = OpenMulti();
    std::vector<QString> shown;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(uitest::Click(*page, M::IDC_RETRY));
        // The text is read after each click, so the starting 0 is not in the list and the last
        // click shows the wrap from 2 back to 0.
        shown.push_back(page->GetDlgItemText(M::IDC_RETRY));
    }
    EXPECT_EQ(shown, (std::vector<QString>{"1", "2", "0"}));
}

TEST_F(OptionPages, TheNumberOfReferencesIsOneToEight) {
    MakeUnit(1, 1);
    Unit().m_Block[M::kModeByte] = 1;
    auto page = OpenMulti();
    EXPECT_EQ(EnterOnPad(*page, M::IDC_CYCLES, "9"), "Parameter must be within range: 1 to 8");
    EXPECT_EQ(EnterOnPad(*page, M::IDC_CYCLES, "0"), "Parameter must be within range: 1 to 8");
    // Both refused entries leave the count at 2, the value the page holds although this test
    // stores no count of its own.
    EXPECT_EQ(page->m_nCycles, 2);
    // An empty result means that no message came up, not that the value was taken, so the count is
    // checked separately.
    EXPECT_EQ(EnterOnPad(*page, M::IDC_CYCLES, "8"), "");
    EXPECT_EQ(page->m_nCycles, 8);
    // Other machine types have no mode list.
    container = {};
    MakeUnit(1, 10);
    auto other = OpenMulti();
    EXPECT_FALSE(other->GetDlgItem(M::IDC_MODE)->isVisible());
}

TEST_F(OptionPages, ThePartFileOptionsAreTheUnitSettingsValue33) {
    MakeUnit(1, 1);
    Unit().SetByte(33, 6);  // both load bits, as another program may leave them
    RecordingHost host({UM_SEND_CONFIG_ALL});
    RecordingWindow window({UM_CFG_SAVE_SET});
    auto page = Open<PF>(&window, true);
    // The two load bits are 2 and 4, which together make 6, and the list then shows Prompt.
    // Choosing entry 2 leaves a single load bit, so the options go from 6 to 4.
    EXPECT_EQ(page->Item<QComboBox>(PF::IDC_WHEN_LOADED)->currentText(), "Prompt");
    ASSERT_TRUE(Choose(*page, PF::IDC_WHEN_LOADED, 2));
    // Two clicks switch this option on and off again, so its bit must not show up in the 4 that is
    // expected below.
    ASSERT_TRUE(uitest::Click(*page, PF::IDC_ON_ATR));
    ASSERT_TRUE(uitest::Click(*page, PF::IDC_ON_ATR));
    EXPECT_EQ(Unit().GetByte(33), 6) << "nothing written before the save";
    ASSERT_TRUE(uitest::Click(*page, PF::IDC_SAVE_SET));
    // The posted value is 4 while the unit still holds 6, so the receiver must take the options
    // from the message and not from the unit record.
    EXPECT_EQ(window.Drain(), (Posts{{UM_CFG_SAVE_SET, 4}})) << "the save flow gets the page's options";
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());
    EXPECT_EQ(Unit().GetByte(33), 4);
    EXPECT_EQ(host.CallsL(), (Calls{{UM_SEND_CONFIG_ALL, 0}}));
}

TEST_F(OptionPages, InMachineModeThePartFilePageHoldsTheIoSetsAndBatchConfirmation) {
    MakeUnit(1, 1);
    Unit().SetByte(33, 0x21);
    RecordingHost host({UM_SEND_CONFIG_ALL, UM_REQUEST_IO_LIST_FOR_FILE});
    RecordingWindow window({UM_CFG_SAVE_SET});
    // The last constructor argument selects the variant: true gives the part file options, false
    // the machine mode page with the IO sets.
    auto page = Open<PF>(&window, false);
    EXPECT_EQ(page->GetDlgItemText(PF::IDC_TITLE), "IO SETTINGS");
    for (int id : {PF::IDC_CURVES_SAVED, PF::IDC_WHEN_LOADED, PF::IDC_ON_PART_UPDATE, PF::IDC_ON_ATR, PF::IDC_ON_RELEARN})
        EXPECT_FALSE(page->GetDlgItem(id)->isVisible()) << id;
    for (int id : {PF::IDC_SAVE_SET, PF::IDC_LOAD_SET, PF::IDC_BATCH, PF::IDC_BATCH_OPTIONS})
        EXPECT_TRUE(page->GetDlgItem(id)->isVisible()) << id;
    // The batch button toggles bit 0x40. Starting from 0x21 the save must give 0x21 + 0x40 = 0x61,
    // keeping the 0x20 and 0x01 bits that were stored before.
    ASSERT_TRUE(uitest::Click(*page, PF::IDC_BATCH));
    ASSERT_TRUE(uitest::Click(*page, PF::IDC_LOAD_SET));
    NextBoxAnswers(kBoxYes);
    ASSERT_TRUE(page->ConfirmSave());
    EXPECT_EQ(Unit().GetByte(33), 0x61) << "only the batch bit changed";
    // The size is asserted first because the lines below index the list. Loading a set asks the
    // host at once, so its request comes before the configuration message of the save.
    ASSERT_EQ(host.seen.size(), 2u);
    EXPECT_EQ(host.seen[0].id, UM_REQUEST_IO_LIST_FOR_FILE);
    EXPECT_EQ(host.seen[0].w, 1u);
    EXPECT_EQ(host.seen[1].id, UM_SEND_CONFIG_ALL);
}

TEST_F(OptionPages, TheBatchOptionsReachTheRecordsOnlyOnOk) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        container = {};
        MakeUnit(2, 2);
        for (int c = 0; c < 2; ++c) {
            auto options = std::make_shared<CObjConfigPartProfileOptions>();
            options->m_nIndex = c;
            container.m_spPartProfileOptions[size_t(c)] = options;
        }
        // This refers to the record inside the container, not to a copy. Reading through it after
        // the dialog has closed shows whether OK wrote to that same record.
        auto& second = *dynamic_cast<CObjConfigPartProfileOptions*>(container.m_spPartProfileOptions[1].get());
        RecordingHost host({UM_RELOAD_CURVE_DISPLAYS});
        RecordingWindow window({});
        auto page = Open<PF>(&window, true);
        // The handler is set up before the click that opens the dialog, since that click does not
        // return until the dialog closes. The dialog is recognised by a control it contains, here
        // the rescan button.
        OnModalWith(B::IDC_RESCAN, [&](ui::Dialog& dialog) {
            ASSERT_TRUE(dialog.GetDlgItem(B::IDC_CHANNEL)->isVisible()) << "two channels";
            // One click steps from channel 1 to channel 2, so all the edits below belong to the
            // record with index 1.
            ASSERT_TRUE(uitest::Click(dialog, B::IDC_CHANNEL));
            EXPECT_EQ(dialog.GetDlgItemText(B::IDC_CHANNEL_LABEL), "Channel 2");
            // The offset from IDC_ENABLE is the field number counted from 0, and also the bit
            // number: + 2 sets 1 << 2 = 0x04, while + 4 sets 0x10 and the second click clears it.
            ASSERT_TRUE(uitest::Click(dialog, B::IDC_ENABLE + 2));
            ASSERT_TRUE(uitest::Click(dialog, B::IDC_ENABLE + 4));
            ASSERT_TRUE(uitest::Click(dialog, B::IDC_ENABLE + 4));
            ASSERT_TRUE(Choose(dialog, B::IDC_CLASS + 2, 3));
            EXPECT_EQ(EnterOnPad(dialog, B::IDC_COUNT + 2, "256"), "Parameter must be within range: 0 to 255");
            EXPECT_EQ(EnterOnPad(dialog, B::IDC_COUNT + 2, "12"), "");
            EXPECT_EQ(EnterOnPad(dialog, B::IDC_RESCAN, "500"), "");
            // The handler has to close the dialog itself, otherwise the click on the batch options
            // button would not come back.
            uitest::Click(dialog, ok ? ui::IDOK : ui::IDCANCEL);
        });
        ASSERT_TRUE(uitest::Click(*page, PF::IDC_BATCH_OPTIONS));
        if (ok) {
            EXPECT_EQ(second.m_Block.enableBits, 0x04) << "field 3 on; field 5 on and off again";
            EXPECT_EQ(second.m_Block.charClass[2], 3);
            EXPECT_EQ(second.m_Block.charCount[2], 12);
            EXPECT_EQ(second.m_Block.rescanInterval, 500u);
            // Both channels are announced, with the channel index as lParam, although only the
            // second one was edited.
            EXPECT_EQ(host.CallsL(), (Calls{{UM_RELOAD_CURVE_DISPLAYS, 0}, {UM_RELOAD_CURVE_DISPLAYS, 1}}));
        } else {
            // The dialog edits its own copies, so Cancel leaves the record's bits at 0 and no
            // curve display is reloaded.
            EXPECT_EQ(second.m_Block.enableBits, 0);
            EXPECT_TRUE(host.seen.empty());
        }
        EXPECT_FALSE(page->IsModified()) << "the dialog writes the records itself";
    }
}

// A unit that never had batch options: the dialog works on new records for
// the machine's channels; OK keeps them in the container, Cancel leaves none.
TEST_F(OptionPages, AFreshUnitsBatchOptionsAreUsableAndKeptOnOk) {
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        container = {};
        MakeUnit(2, 2);
        RecordingHost host({UM_RELOAD_CURVE_DISPLAYS});
        RecordingWindow window({});
        auto page = Open<PF>(&window, true);
        // Set inside the handler and checked after the dialog has closed. It stays false if no
        // dialog appears, so a dialog that fails to open is noticed as well.
        bool usable = false;
        OnModalWith(B::IDC_RESCAN, [&](ui::Dialog& dialog) {
            usable = dialog.GetDlgItem(B::IDC_ENABLE)->isEnabled() && dialog.GetDlgItem(B::IDC_CHANNEL)->isVisible();
            // The channel button is not clicked here, so this edit goes to channel index 0, where
            // field 1 gives the bit 1 << 1 = 0x02.
            ASSERT_TRUE(uitest::Click(dialog, B::IDC_ENABLE + 1));
            EXPECT_EQ(EnterOnPad(dialog, B::IDC_RESCAN, "40"), "");
            uitest::Click(dialog, ok ? ui::IDOK : ui::IDCANCEL);
        });
        ASSERT_TRUE(uitest::Click(*page, PF::IDC_BATCH_OPTIONS));
        EXPECT_TRUE(usable) << "both channels, every control live";
        if (ok) {
            auto* first = dynamic_cast<CObjConfigPartProfileOptions*>(container.m_spPartProfileOptions[0].get());
            ASSERT_TRUE(first);
            // The second channel's record is kept too, although nothing in it was edited, and each
            // record carries the index of its slot.
            ASSERT_TRUE(container.m_spPartProfileOptions[1]);
            EXPECT_EQ(first->m_nIndex, 0);
            EXPECT_EQ(container.m_spPartProfileOptions[1]->m_nIndex, 1);
            EXPECT_EQ(first->m_Block.enableBits, 0x02);
            EXPECT_EQ(first->m_Block.rescanInterval, 40u);
            EXPECT_EQ(host.CallsL(), (Calls{{UM_RELOAD_CURVE_DISPLAYS, 0}, {UM_RELOAD_CURVE_DISPLAYS, 1}}));
        } else {
            EXPECT_FALSE(container.m_spPartProfileOptions[0]);
            EXPECT_FALSE(container.m_spPartProfileOptions[1]);
            EXPECT_TRUE(host.seen.empty());
        }
    }
}

TEST_F(OptionPages, OtherWithoutANameKeepsTheKindOther) {
    MakeUnit(1, 1);
    auto options = std::make_shared<CObjConfigPartProfileOptions>();
    container.m_spPartProfileOptions[0] = options;
    B dialog(nullptr, nullptr);
    // The dialog is used without a page here. Its records are handed over before Create, and with
    // a single record the channel button stays hidden.
    dialog.SetChannelRecord(options, 0);
    dialog.Create();
    EXPECT_FALSE(dialog.GetDlgItem(B::IDC_CHANNEL)->isVisible()) << "one channel";
    // The keyboard is cancelled.
    OnModalWith(kKeyboardEdit, [](ui::Dialog& keyboard) { uitest::Click(keyboard, ui::IDCANCEL); });
    // Choosing Other opens the keyboard to ask for a name, so its handler must be in place before
    // this line.
    ASSERT_TRUE(Choose(dialog, B::IDC_KIND, B::kKindOther));
    // Copy(0) is the dialog's working copy, which holds the choice before any OK. The constant
    // serves both as the list position and as the stored kind.
    EXPECT_EQ(dialog.Copy(0)->m_Block.componentKind[0], B::kKindOther);
    EXPECT_EQ(Entries(dialog, B::IDC_KIND).size(), 5u) << "no named entry";
}

TEST_F(OptionPages, TheCounterButtonsClearTheChannelsOfTheUnit) {
    struct Case {
        const char* name;
        uint8_t type, mode;
        int channels;
        int control;
        const char* text;
        // 0 stands for all channels, 1 for the first and 2 for the second. Type 1 gives 0 while
        // value 100 is 1, and 1 while it is 0.
        ui::WPARAM wParam;
    };
    const Case cases[] = {
        {"type 10, one channel: All", 10, 0, 1, C::IDC_CH1, "All", 0},
        {"two channels: CH1", 2, 0, 2, C::IDC_CH1, "CH1", 1},
        {"two channels: CH2", 2, 0, 2, C::IDC_CH2, "CH2", 2},
        {"type 1 with multiple references: All", 1, 1, 1, C::IDC_CH1, "All", 0},
        {"type 1 on its own: channel 1", 1, 0, 1, C::IDC_CH1, "CH1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(c.channels, c.type);
        Unit().SetByte(100, c.mode);
        RecordingWindow window({UM_CFG_CLEAR_COUNTERS});
        auto page = Open<C>(&window);
        // The second button depends on unit value 40: it is hidden when that value is 1.
        EXPECT_EQ(page->GetDlgItem(C::IDC_CH2)->isVisible(), Unit().GetByte(40) != 1);
        EXPECT_EQ(page->GetDlgItemText(c.control), c.text);
        ASSERT_TRUE(uitest::Click(*page, c.control));
        EXPECT_EQ(window.Drain(), (Posts{{UM_CFG_CLEAR_COUNTERS, c.wParam}}));
    }
}

TEST_F(OptionPages, TheCounterOptionsToggleAndPostTheirNewValue) {
    MakeUnit(1, 1);
    container.Record(0, CObjConfigContainer::kSlotLearn) = std::make_shared<CObjConfigLearnRef>(0);
    container.Record(0, CObjConfigContainer::kSlotGUI) = std::make_shared<CObjConfigGUI>(0);
    RecordingWindow window({UM_CFG_CLEAR_ON_LEARN, UM_CFG_COUNTER_BUTTON});
    auto page = Open<C>(&window);
    // The first click must post the opposite of the stored value 4: a stored 0 gives 1 and then 0.
    // The record does not change between the clicks, so the page has to remember its own state for
    // the second one.
    const ui::WPARAM learn = container.Record(0, CObjConfigContainer::kSlotLearn)->GetByte(4) ? 0 : 1;
    ASSERT_TRUE(uitest::Click(*page, C::IDC_CLEAR_ON_LEARN));
    ASSERT_TRUE(uitest::Click(*page, C::IDC_CLEAR_ON_LEARN));
    ASSERT_TRUE(uitest::Click(*page, C::IDC_COUNTER_BUTTON));
    EXPECT_EQ(window.Drain(), (Posts{{UM_CFG_CLEAR_ON_LEARN, learn}, {UM_CFG_CLEAR_ON_LEARN, 1 - learn}, {UM_CFG_COUNTER_BUTTON, 1}}));
    EXPECT_FALSE(page->IsModified()) << "the window changes the records";
}

}  // namespace
