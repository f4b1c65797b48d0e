// The options pages: what a user's rights and the machine type show, the
// values that fit their fields, and the reports to the host; the
// administrator's link mode and channel count change only after the warning
// is answered, through the unit reset program's command line.

#include <QCheckBox>
#include <QComboBox>

#include "Platform/Module.h"
#include "Shared/Contracts/ToolBoxBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Strivel/ToolBox/OptionPages.h"
#include "Strivel/ToolBox/ToolBoxCommon.h"
#include "Strivel/ToolBox/tests/ToolBoxTestKit.h"

using namespace tbtest;

namespace {

// The fixture puts a unit record and a display record into one container, and the tests set single
// bytes in them before a page is created. They then click through the page, read the bytes back
// and compare the messages that a recording host received. The options page also gets the user's
// rights and the save options by pointer, while the administrator page works from the container
// alone. Tests of the latter use a derived fixture, whose program starter only notes the command
// line, so that a confirmed change never starts the reset program.
class OptionPages : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        unit = std::make_shared<CObjConfigDevice>();
        container.m_spConfigDevice = unit;
        gui = std::make_shared<CObjConfigGUI>(0);
        container.Record(0, CObjConfigContainer::kSlotGUI) = gui;
    }
    static stUserRecord User(bool all, bool most) {
        stUserRecord u;
        u.bytes[stUserRecord::kAllRights] = all;
        u.bytes[stUserRecord::kMostRights] = most;
        return u;
    }
    void Open(CDlgOptions& page, const stUserRecord& user) {
        page.m_pConfigContainer = &container;
        // The page keeps the address of the user record, not a copy. Callers must pass a named
        // record that lasts as long as the page is used; a temporary would be accepted here and be
        // gone after the call.
        page.m_pUserRecord = &user;
        page.m_pSaveCurve = &save;
        page.Create();
    }
    CObjConfigContainer container;
    std::shared_ptr<CObjConfigDevice> unit;
    std::shared_ptr<CObjConfigGUI> gui;
    stSaveCurveDataOptions save;
};

TEST_F(OptionPages, RightsAndMachineTypeDecideWhatTheOptionsPageShows) {
    struct Case {
        const char* name;
        uint8_t type;
        bool all, most;
        bool tdmGroup, vrErrors, logout, clamp, sumEnabled;
    };
    // Type 1 with all rights has the sum box enabled but hidden, and type 10 has it shown but
    // disabled: whether it is shown goes with the TDM group, whether it is enabled is decided
    // separately. With most rights only, all the controls checked here are hidden.
    const Case cases[] = {
        {"KRM one channel, all rights", 1, true, false, false, true, true, true, true},
        {"TDM one channel, all rights", 10, true, false, true, false, true, true, false},
        {"KRM, most rights only", 1, false, true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        unit->SetByte(0, c.type);
        const stUserRecord user = User(c.all, c.most);
        CDlgOptions page;
        Open(page, user);
        // isVisibleTo asks whether the control would show if the page did, so the answer does not
        // depend on the page being on screen.
        auto shown = [&](int id) { return page.GetDlgItem(id)->isVisibleTo(&page); };
        EXPECT_EQ(shown(CDlgOptions::IDC_TDM_GROUP), c.tdmGroup) << c.name;
        EXPECT_EQ(shown(CDlgOptions::IDC_CDA_SUM), c.tdmGroup) << c.name;
        EXPECT_EQ(shown(CDlgOptions::IDC_VR_ERRORS), c.vrErrors) << c.name;
        EXPECT_EQ(shown(CDlgOptions::IDC_LOGOUT), c.logout) << c.name;
        EXPECT_EQ(shown(CDlgOptions::IDC_DISABLE_CLAMP), c.clamp) << c.name;
        EXPECT_EQ(shown(CDlgOptions::IDC_DISABLE_CDAL), c.clamp) << c.name;
        EXPECT_EQ(page.GetDlgItem(CDlgOptions::IDC_CDA_SUM)->isEnabled(), c.sumEnabled) << c.name;
        page.EndDialog(ui::IDCANCEL);
    }
}

TEST_F(OptionPages, TheSetupCyclesShowTheMachineDefaultAndStayInTheirField) {
    struct Shown {
        uint8_t type, stored;
        const char* text;
    };
    // A stored 0 stands for no choice, and the page shows the machine's default: 10 for type 2 and
    // 5 for type 21. A stored 12 is shown as it is.
    for (Shown s : {Shown{2, 0, "10"}, Shown{21, 0, "5"}, Shown{1, 12, "12"}}) {
        unit->SetByte(0, s.type);
        gui->SetByte(21, s.stored);
        CDlgOptions page;
        const stUserRecord user = User(true, false);
        Open(page, user);
        // The cast is there for the failure text, because a uint8_t is streamed as a character and
        // not as a number.
        EXPECT_EQ(page.GetDlgItemText(CDlgOptions::IDC_CYCLES), s.text) << int(s.type);
        page.EndDialog(ui::IDCANCEL);
    }
    struct Entered {
        const char* typed;
        uint8_t stored;
    };
    // Entries outside 1 to 250 are moved to the nearer limit and not refused: 0 becomes 1 and 999
    // becomes 250. An entered 0 therefore cannot bring back the stored 0 that selects the default.
    // Each entry is reported at once, without waiting for OK.
    for (Entered e : {Entered{"0", 1}, Entered{"999", 250}, Entered{"17", 17}}) {
        RecordingHost host({UM_CONFIG_CHANGED_OPTIONS});
        CDlgOptions page;
        const stUserRecord user = User(true, false);
        Open(page, user);
        NextPadTypes(e.typed);
        uitest::Click(page, CDlgOptions::IDC_CYCLES);
        EXPECT_EQ(gui->GetByte(21), e.stored) << e.typed;
        EXPECT_EQ(page.GetDlgItemText(CDlgOptions::IDC_CYCLES), QString::number(e.stored)) << e.typed;
        EXPECT_EQ(host.CallsW(), (std::vector<std::pair<unsigned, ui::WPARAM>>{{UM_CONFIG_CHANGED_OPTIONS, 1232}}));
        page.EndDialog(ui::IDCANCEL);
    }
}

TEST_F(OptionPages, AnAutoLogoutThatDoesNotFitItsByteIsRefused) {
    gui->SetByte(20, 10);
    struct Case {
        const char* typed;
        uint8_t stored;
        bool refused;
    };
    // 300 does not fit a byte and would be cut to 300 - 256 = 44. It is refused instead, the
    // stored 10 stays and the host hears nothing. 255 is the highest value taken.
    for (Case c : {Case{"300", 10, true}, Case{"255", 255, false}, Case{"30", 30, false}}) {
        gui->SetByte(20, 10);
        RecordingHost host({UM_CONFIG_CHANGED_OPTIONS});
        CDlgOptions page;
        const stUserRecord user = User(true, false);
        Open(page, user);
        QString refusal;
        OnModalWith(kPadPoint, [&](ui::Dialog& pad) {
            // An answer is queued only where a box is expected, and before the typing that brings
            // it up.
            if (c.refused) NextBoxAnswers(kBoxOk, &refusal);
            TypeOnPad(pad, c.typed);
        });
        uitest::Click(page, CDlgOptions::IDC_LOGOUT);
        EXPECT_EQ(gui->GetByte(20), c.stored) << c.typed;
        EXPECT_EQ(host.seen.size(), c.refused ? 0u : 1u) << c.typed;
        EXPECT_EQ(refusal, c.refused ? "Parameter must be within range: 0 to 255" : "") << c.typed;
        page.EndDialog(ui::IDCANCEL);
    }
}

TEST_F(OptionPages, OkReportsOnlyWhatChanged) {
    unit->SetByte(0, 1);
    unit->SetByte(30, 0x10);
    const stUserRecord user = User(true, false);
    {
        RecordingHost host({UM_SEND_MODE, UM_SEND_CONFIG_ALL, UM_SAVE_CURVE_DATA_OPTION});
        CDlgOptions page;
        Open(page, user);
        uitest::Click(page, ui::IDOK);
        // The condition is never true, so this waits the full 50 ms. A report still on its way
        // gets time to arrive; looking at once could miss it.
        PumpUntil([] { return false; }, 50);
        EXPECT_TRUE(host.seen.empty()) << "nothing was touched";
    }
    {
        std::vector<stSaveCurveDataOptions> posted;
        RecordingHost host({UM_SEND_MODE, UM_SEND_CONFIG_ALL, UM_SAVE_CURVE_DATA_OPTION}, [&](ui::Message& m) {
            // Three kinds of message come through here and only one carries this payload, so the
            // cast sorts out the others. The option is copied while the message is at hand.
            if (auto* p = dynamic_cast<SaveCurveOptionPayload*>(m.payload.get())) posted.push_back(p->option);
        });
        CDlgOptions page;
        Open(page, user);
        page.Item<QCheckBox>(CDlgOptions::IDC_VR_ERRORS)->setChecked(true);
        uitest::Click(page, CDlgOptions::IDC_SECURITY);
        uitest::Click(page, CDlgOptions::IDC_SAVE_TOGGLE);
        // Switching saving on with no file chosen fills in the default name, which is also the one
        // posted on OK.
        EXPECT_EQ(page.GetDlgItemText(CDlgOptions::IDC_FILE), QString::fromStdString(CDlgOptions::DefaultSaveFile()));
        uitest::Click(page, ui::IDOK);
        PumpUntil([&] { return host.seen.size() >= 3; });
        // The start value was 0x10 and the change adds 0x08, giving 0x18: the bit that was already
        // set must survive. The mode message below carries this same byte.
        EXPECT_EQ(unit->GetByte(30), 0x18);
        EXPECT_EQ(unit->GetByte(25), 1);
        // The order is part of the check: the mode first, then the save option, and the whole
        // configuration last.
        EXPECT_EQ(host.CallsW(), (std::vector<std::pair<unsigned, ui::WPARAM>>{
                                    {UM_SEND_MODE, 190}, {UM_SAVE_CURVE_DATA_OPTION, 0}, {UM_SEND_CONFIG_ALL, 1240}}));
        EXPECT_EQ(host.seen[0].l, 0x18);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].option, 1);
        EXPECT_EQ(posted[0].file, CDlgOptions::DefaultSaveFile());
    }
}

// ---- the administrator options page ----

TEST(AdminChannelMapping, EachMachineTypeHasAOneAndATwoChannelTypeOfItsFamily) {
    struct Case {
        uint8_t type, channels, expected;
    };
    // The types pair up as 1 and 2, 10 and 20, 11 and 12, 21 and 22. The numbers follow no single
    // formula, since 10 goes to 20 but 11 to 12. Asking for the count a type already has returns
    // the type unchanged, as with 2.
    for (Case c : {Case{1, 2, 2}, Case{10, 2, 20}, Case{11, 2, 12}, Case{21, 2, 22}, Case{2, 1, 1}, Case{20, 1, 10},
                   Case{12, 1, 11}, Case{22, 1, 21}, Case{2, 2, 2}})
        EXPECT_EQ(toolbox::MachineTypeForChannels(c.type, c.channels), c.expected)
            << int(c.type) << " to " << int(c.channels) << " channels";
}

class AdminOptions : public OptionPages {
protected:
    void SetUp() override {
        OptionPages::SetUp();
        // The starter stands in for starting a program. Returning true tells the page that the
        // start succeeded.
        toolbox::SetProgramStarter([this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return true;
        });
        restore = platform::ProgramFolder() / "UnitRestore";
    }
    // The starter holds a pointer to this fixture, so it is emptied before the fixture ends.
    void TearDown() override { toolbox::SetProgramStarter({}); }
    void Choose(CDlgOptionsAdmin& page, int list, const QString& item) {
        auto* box = page.Item<QComboBox>(list);
        const int at = box->findText(item);
        // A failed ASSERT leaves only this helper, and the calling test goes on. It does keep an
        // index of -1 from being set and emitted.
        ASSERT_GE(at, 0) << item.toStdString();
        box->setCurrentIndex(at);
        emit box->activated(at);
    }
    std::vector<std::vector<std::string>> started;
    std::filesystem::path restore;
};

TEST_F(AdminOptions, AConfirmedChangeStartsTheResetProgramWithItsNumbers) {
    if (!std::filesystem::exists(restore)) GTEST_SKIP() << "UnitRestore is not built beside the tests";
    struct Case {
        const char* name;
        uint8_t type, link;
        const char* list;
        QString item;
        int answer;
        std::string line;
        uint8_t linkAfter;
    };
    // The line is built from the machine type after the change, byte 2, the link mode, 110, then
    // 251 for a channel change or 252 for a link change, and byte 32. For type 2 going to one
    // channel with link mode 4 this gives 1-2-4-110-251-3. The declined row expects no start and
    // the old link mode 4 in the record.
    const Case cases[] = {
        {"two channels to one", 2, 4, "channels", "1 Channel", kBoxYes, "1-2-4-110-251-3", 4},
        {"Ethernet to HPX", 1, 4, "link", "HPX", kBoxYes, "1-2-1-110-252-3", 1},
        {"TDM one channel to two", 10, 4, "channels", "2 Channel", kBoxYes, "20-2-4-110-251-3", 4},
        {"baffle stuffing to two channels", 11, 4, "channels", "2 Channel", kBoxYes, "12-2-4-110-251-3", 4},
        {"HPX change declined: nothing is kept", 1, 4, "link", "HPX", kBoxNo, "", 4},
    };
    for (const Case& c : cases) {
        started.clear();
        unit->SetByte(0, c.type);
        unit->SetByte(2, 2);
        unit->SetByte(8, c.link);
        unit->SetByte(32, 3);
        CDlgOptionsAdmin page;
        page.m_pConfigContainer = &container;
        page.Create();
        // The name is made a std::string so that the texts are compared; two char pointers would
        // be compared by address.
        Choose(page, std::string(c.list) == "link" ? CDlgOptionsAdmin::IDC_LINK_MODE : CDlgOptionsAdmin::IDC_CHANNELS,
               c.item);
        QString warning;
        NextBoxAnswers(c.answer, &warning);
        uitest::Click(page, ui::IDOK);
        EXPECT_EQ(warning, "All settings except I/O will be reset to default.") << c.name;
        if (c.line.empty()) {
            EXPECT_TRUE(started.empty()) << c.name;
        } else {
            ASSERT_EQ(started.size(), 1u) << c.name;
            EXPECT_EQ(started[0], (std::vector<std::string>{restore.string(), c.line})) << c.name;
        }
        EXPECT_EQ(unit->GetByte(8), c.linkAfter) << c.name;
    }
}

TEST_F(AdminOptions, TheNoAnalysisSwitchAloneIsSentAndStartsNothing) {
    unit->SetByte(0, 2);
    // Link mode 0 matches no entry, so the list opens with nothing selected. OK must not take that
    // for a change of link mode, which would call for the warning and the reset program.
    unit->SetByte(8, 0);
    RecordingHost host({UM_SEND_CONFIG_ALL});
    CDlgOptionsAdmin page;
    page.m_pConfigContainer = &container;
    page.Create();
    EXPECT_EQ(page.Item<QComboBox>(CDlgOptionsAdmin::IDC_LINK_MODE)->currentIndex(), -1) << "no link mode chosen";
    uitest::Click(page, CDlgOptionsAdmin::IDC_NO_ANALYSIS);
    uitest::Click(page, ui::IDOK);
    PumpUntil([&] { return !host.seen.empty(); });
    EXPECT_EQ(unit->GetByte(15), 1);
    EXPECT_EQ(host.CallsW(), (std::vector<std::pair<unsigned, ui::WPARAM>>{{UM_SEND_CONFIG_ALL, 1240}}));
    EXPECT_TRUE(started.empty());
}

TEST_F(AdminOptions, ALinkModeChosenWithTheNoAnalysisSwitchOnAsksToUndoOne) {
    unit->SetByte(0, 1);
    unit->SetByte(8, 4);
    CDlgOptionsAdmin page;
    page.m_pConfigContainer = &container;
    page.Create();
    uitest::Click(page, CDlgOptionsAdmin::IDC_NO_ANALYSIS);
    QString question;
    // The question comes up while Choose emits the signal, so its answer has to be queued first.
    // No keeps the No Analysis change and puts the list back to the entry for the stored mode 4.
    NextBoxAnswers(kBoxNo, &question);
    Choose(page, CDlgOptionsAdmin::IDC_LINK_MODE, "OPC");
    EXPECT_EQ(question, "No Analysis setting can't be changed at the same time. Undo No Analysis change?");
    EXPECT_EQ(page.Item<QComboBox>(CDlgOptionsAdmin::IDC_LINK_MODE)->currentText(), "Ethernet") << "the link mode went back";
    page.EndDialog(ui::IDCANCEL);
}

}  // namespace
