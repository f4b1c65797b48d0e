// The configuration window: its width by the unit, the page column's rules,
// the page shown, the named-set flows with the keyboard and the message
// boxes, closing, the counter options, and the change log.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "Platform/Module.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Strivel/ConfigVZK/ConfigVZK.h"
#include "Strivel/ConfigVZK/KRMSignatureAnalysis.h"
#include "Strivel/ConfigVZK/MultiReference.h"
#include "Strivel/ConfigVZK/SigAnalysis.h"
#include "Strivel/ConfigVZK/SigCapture2.h"
#include "Strivel/ConfigVZK/tests/ConfigTestKit.h"

using namespace configtest;
using W = CConfigVZK;

namespace {

// Keeps the logged lines in memory. The fixture and the window share ownership, so the lines can
// still be read after the window is gone.
class ChangeLog : public CSecurityLoggingBase {
public:
    void Write(std::string text) override { lines.push_back(std::move(text)); }
    std::vector<std::string> lines;
};

class ConfigWindow : public ConfigTest {
protected:
    // Opens the window without a modal loop, through Prepare and show, so that a test can go on
    // driving it. Mode, loaded set and log are all given before Prepare, which builds on them.
    std::unique_ptr<CConfigVZK> Open(bool machine = false, uint8_t access = 0, const std::string& loaded = {}) {
        auto w = std::make_unique<CConfigVZK>();
        if (machine) w->SetMachineMode();
        stIoSettingsName set;
        set.name = loaded;
        // The closing test expects this 6 back as the parameter of the profile command when an
        // update is accepted.
        set.saveOptions = 6;
        w->SetIoSettingsName(set);
        w->m_spChangeLog = log;
        w->Prepare(&container, 0, &user, access);
        w->show();
        return w;
    }
    // Types `name` on the next keyboard and confirms it; `delivered` is the
    // name list the unit's answer brings while the keyboard is up.
    static void NextKeyboardTypes(const std::string& name, std::vector<std::string> delivered, QObject* window) {
        // Call this before the action that opens the keyboard: it only registers a handler for the
        // next dialog holding the keyboard's edit field. The name and list are captured by value
        // because the handler runs later, while the window is a bare pointer and must still exist
        // then.
        OnModalWith(kKeyboardEdit, [name, delivered, window](ui::Dialog& keys) {
            // The list is delivered before OK is clicked, so the window knows the stored names
            // when it checks the typed one for a duplicate.
            ui::SendMessage(window, UM_PART_NAME_LIST, 0, 0, std::make_unique<ConfigNamesPayload>(delivered));
            QTest::keyClicks(keys.GetDlgItem(kKeyboardEdit), QString::fromStdString(name));
            ASSERT_TRUE(uitest::Click(keys, ui::IDOK));
        });
    }
    std::shared_ptr<ChangeLog> log = std::make_shared<ChangeLog>();
};

// The window is always 100 wider than its page: 85 to the left for the column and 15 to the right,
// so 570 gives 670 and 654 gives 754. The height is 450 plus 10 above and below. Machine mode
// takes the wide layout even with one channel.
TEST_F(ConfigWindow, TheWidthFollowsTheUnit) {
    struct Case {
        const char* name;
        int channels;
        bool machine;
        int width, page;
    };
    const Case cases[] = {{"one channel", 1, false, 670, 570},
                          {"two channels", 2, false, 754, 654},
                          {"machine mode", 1, true, 754, 654}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(c.channels, 1);
        auto w = Open(c.machine);
        EXPECT_EQ(w->width(), c.width);
        EXPECT_EQ(w->height(), 470);
        ASSERT_NE(w->CurrentPage(), nullptr) << "the first page";
        EXPECT_EQ(w->CurrentPage()->geometry(), QRect(85, 10, c.page, 450));
    }
}

// Two separate mechanisms are checked. The machine type and machine mode hide buttons, while the
// access level leaves them visible but disables them. Close is neither hidden nor disabled in
// these cases, so the window can be left at every access level listed.
TEST_F(ConfigWindow, ThePageColumnFollowsTheMachineTypeModeAndAccess) {
    struct Case {
        const char* name;
        uint8_t type;
        bool machine;
        uint8_t access;
        std::vector<int> hidden, disabled;
    };
    const Case cases[] = {
        {"a KRM unit", 1, false, 0, {}, {}},
        {"type 2 has no multiple references", 2, false, 0, {W::IDC_MULTI_REFERENCE}, {}},
        {"type 11 has no learn page", 11, false, 0, {W::IDC_LEARN, W::IDC_MULTI_REFERENCE}, {}},
        {"machine mode", 1, true, 0, {W::IDC_CAPTURE_TYPE, W::IDC_ANALYSIS, W::IDC_MULTI_REFERENCE, W::IDC_COUNTERS}, {}},
        {"read-only", 1, false, 1, {}, {W::IDC_COUNTERS, W::IDC_PART_FILE}},
        {"log viewer",
         1,
         false,
         2,
         {},
         {W::IDC_COUNTERS, W::IDC_PART_FILE, W::IDC_ANALYSIS, W::IDC_CAPTURE, W::IDC_CAPTURE_TYPE, W::IDC_LEARN,
          W::IDC_MULTI_REFERENCE}},
    };
    // Every button is tested for both states in each case, so one that a row does not list must be
    // visible and enabled. A hidden button is still expected to be enabled.
    const int all[] = {W::IDC_LEARN, W::IDC_CAPTURE, W::IDC_CAPTURE_TYPE, W::IDC_ANALYSIS,
                       W::IDC_MULTI_REFERENCE, W::IDC_COUNTERS, W::IDC_PART_FILE, W::IDC_CLOSE};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(1, c.type);
        auto w = Open(c.machine, c.access);
        for (int id : all) {
            const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), id) != c.hidden.end();
            const bool disabled = std::find(c.disabled.begin(), c.disabled.end(), id) != c.disabled.end();
            EXPECT_EQ(w->GetDlgItem(id)->isVisible(), !hidden) << "button " << id;
            EXPECT_EQ(w->GetDlgItem(id)->isEnabled(), !disabled) << "button " << id;
        }
        // This holds even where the learn button is hidden, as on type 11, or where all the page
        // buttons are disabled, as for the log viewer.
        EXPECT_NE(w->CurrentPage(), nullptr) << "the first page is shown all the same";
    }
}

// The button is the same for every unit and the machine type picks the class behind it: types 1
// and 22 get the KRM page, type 10 the page of regions. Both casts are checked, so a page of some
// third class would fail too.
TEST_F(ConfigWindow, TheAnalysisButtonBuildsThePageOfTheMachineType) {
    struct Case {
        const char* name;
        uint8_t type;
        bool krm;
    };
    const Case cases[] = {{"KRM type 1", 1, true}, {"type 22", 22, true}, {"type 10", 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(1, c.type);
        auto w = Open();
        ASSERT_TRUE(uitest::Click(*w, W::IDC_ANALYSIS));
        EXPECT_EQ(dynamic_cast<CDlgKRMSignatureAnalysis*>(w->CurrentPage()) != nullptr, c.krm);
        EXPECT_EQ(dynamic_cast<CSigAnalysis*>(w->CurrentPage()) != nullptr, !c.krm) << "the page of regions";
        EXPECT_TRUE(w->CurrentPage()->isVisible());
    }
    // The log is not cleared between the cases, so the count is one line for each of the three
    // openings, whichever class was built.
    EXPECT_EQ(std::count(log->lines.begin(), log->lines.end(), "Signature Analysis settings"), 3);
}

TEST_F(ConfigWindow, LeavingAChangedReferencePageMakesRoomForTheReferences) {
    MakeUnit(1, 1);
    auto w = Open();
    ASSERT_EQ(w->width(), 670);
    const int x = w->x();
    // Leaving a changed page brings the save question, and the answer Yes is what writes the new
    // mode. The page is not touched after the click on Learn, because another page then takes its
    // place. A failed ASSERT ends only this lambda, not the test.
    auto leaveWith = [&](int mode) {
        ASSERT_TRUE(uitest::Click(*w, W::IDC_MULTI_REFERENCE));
        auto* page = dynamic_cast<CDlgMultiReference*>(w->CurrentPage());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(Choose(*page, CDlgMultiReference::IDC_MODE, mode));
        NextBoxAnswers(kBoxYes);
        ASSERT_TRUE(uitest::Click(*w, W::IDC_LEARN));
    };
    leaveWith(1);
    EXPECT_EQ(w->width(), 754);
    // The window grows by 754 - 670 = 84 and moves left by half of that, 42, so its centre stays
    // where it was.
    EXPECT_EQ(w->x(), x - 42);
    // The mode is read from the unit record, which shows that the page was saved on leaving and
    // not merely resized.
    EXPECT_EQ(Unit().GetByte(100), 1);
    // Going back to mode 0 must undo both the width and the shift, or the window would drift with
    // each change.
    leaveWith(0);
    EXPECT_EQ(w->width(), 670);
    EXPECT_EQ(w->x(), x);
}

// One changed page is left twice. Cancel must keep the very same page object, and No must drop its
// changes and move on. The window counts as changed by what was kept, so it stays unchanged after
// No.
TEST_F(ConfigWindow, APageThatRefusesToBeLeftStaysAndAChangedPageMarksTheWindow) {
    MakeUnit(1, 1);
    auto w = Open();
    ASSERT_TRUE(uitest::Click(*w, W::IDC_ANALYSIS));
    auto* page = dynamic_cast<CDlgKRMSignatureAnalysis*>(w->CurrentPage());
    ASSERT_NE(page, nullptr);
    NextPadTypes("");  // the pad cancelled still counts as a change
    ASSERT_TRUE(uitest::Click(page->Basic(), CDlgKRMSignatureAnalysisBasic::IDC_VR1));
    NextBoxAnswers(kBoxCancel);
    ASSERT_TRUE(uitest::Click(*w, W::IDC_CAPTURE_TYPE));
    EXPECT_EQ(w->CurrentPage(), page) << "Cancel keeps the page";
    // Each queued answer serves one question, so the second attempt to leave needs its own.
    NextBoxAnswers(kBoxNo);
    ASSERT_TRUE(uitest::Click(*w, W::IDC_CAPTURE_TYPE));
    EXPECT_NE(dynamic_cast<CSigCapture2*>(w->CurrentPage()), nullptr);
    EXPECT_FALSE(w->Changed()) << "a page whose changes were dropped is not a change";
}

// A save first asks the host for the stored names, then takes a name from the keyboard, asks
// before overwriting a duplicate, and only then sends the profile command with the name as its
// text. Declining the overwrite stops after the request: no command, no loaded name and no log
// line. Machine mode asks for the I/O list instead and sends 100 where a part profile sends the 9
// it was given.
TEST_F(ConfigWindow, SavingANamedSet) {
    struct Case {
        const char* name;
        bool machine;
        std::vector<std::string> stored;
        int overwrite;  // the answer to the overwrite question, 0 when none comes
        std::vector<std::pair<unsigned, ui::LPARAM>> sent;
        std::string loaded, logged;
    };
    const Case cases[] = {
        {"a new part profile",
         false,
         {"Other"},
         0,
         {{UM_REQUEST_PART_OR_IO_LIST, 0}, {UM_PART_PROFILE_COMMAND, 9}},
         "Crimp7",
         "Part Profile saved to Crimp7"},
        {"an existing name, overwritten", false, {"Crimp7"}, kBoxYes,
         {{UM_REQUEST_PART_OR_IO_LIST, 0}, {UM_PART_PROFILE_COMMAND, 9}}, "Crimp7", "Part Profile saved to Crimp7"},
        {"an existing name, kept", false, {"Crimp7"}, kBoxNo, {{UM_REQUEST_PART_OR_IO_LIST, 0}}, "", ""},
        {"an I/O-settings set", true, {}, 0, {{UM_REQUEST_IO_LIST, 0}, {UM_PART_PROFILE_COMMAND, 100}}, "Crimp7",
         "IO Settings saved to Crimp7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        // The log lives through all the cases. Without this, a "saved to" line from an earlier row
        // would make the row that keeps the existing name fail.
        log->lines.clear();
        MakeUnit(1, 1);
        RecordingHost host({UM_REQUEST_PART_OR_IO_LIST, UM_REQUEST_IO_LIST, UM_PART_PROFILE_COMMAND});
        auto w = Open(c.machine);
        QString question;
        NextKeyboardTypes("Crimp7", c.stored, w.get());
        // Queued only where a question is expected.
        if (c.overwrite) NextBoxAnswers(c.overwrite, &question);
        // The send returns only after the keyboard and any question have closed, so their answers
        // must be in place beforehand and the results can be checked straight after.
        ui::SendMessage(w.get(), UM_CFG_SAVE_SET, 9, 0);
        EXPECT_EQ(host.CallsL(), c.sent);
        if (c.overwrite) {
            EXPECT_EQ(question, "Part Profile 'Crimp7' already exists. Overwrite?");
        }
        // A second message exists only where the set was saved; the declined overwrite leaves just
        // the list request.
        if (host.seen.size() == 2) {
            EXPECT_EQ(host.seen[1].text, "Crimp7");
        }
        EXPECT_EQ(w->LoadedSet().name, c.loaded);
        const bool saved = std::any_of(log->lines.begin(), log->lines.end(),
                                       [](const std::string& l) { return l.find("saved to") != std::string::npos; });
        if (c.logged.empty()) {
            EXPECT_FALSE(saved);
        } else {
            EXPECT_EQ(log->lines.back(), c.logged);
        }
    }
}

// The update question needs both a loaded profile and a change; with either one missing, closing
// sends no profile command. Accepting sends the loaded name with its own save options, 6 from
// Open. Declining still sends a command, with an empty name and options 0.
TEST_F(ConfigWindow, ClosingAfterChangesWithAProfileLoaded) {
    struct Case {
        const char* name;
        std::string loaded;
        bool change;
        int answer;  // to the update question; 0 when none comes
        std::vector<std::string> texts;
        std::vector<ui::LPARAM> options;
    };
    const Case cases[] = {
        {"update declined: the empty name", "Crimp7", true, configtest::kBoxNo, {""}, {0}},
        {"update accepted", "Crimp7", true, 1, {"Crimp7"}, {6}},
        {"no profile loaded: no question", "", true, 0, {}, {}},
        {"no change: no question", "Crimp7", false, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container = {};
        MakeUnit(1, 1);
        container.Record(0, CObjConfigContainer::kSlotGUI) = std::make_shared<CObjConfigSCTime>(0);
        RecordingHost host({UM_PART_PROFILE_COMMAND, UM_CONFIG_CHANGED_OPTIONS});
        auto w = Open(false, 0, c.loaded);
        // The counter button message serves as the change here, because it marks the window as
        // changed without a page to leave.
        if (c.change) ui::SendMessage(w.get(), UM_CFG_COUNTER_BUTTON, 1, 0);
        // The answer is the id of the button to click, and the handler is registered only for rows
        // that expect the question.
        if (c.answer)
            OnModalWith(kDlgMsgText, [answer = c.answer](ui::Dialog& d) { ASSERT_TRUE(uitest::Click(d, answer)); });
        ASSERT_TRUE(uitest::Click(*w, W::IDC_CLOSE));
        std::vector<std::string> texts;
        std::vector<ui::LPARAM> options;
        // The host also records the options message, so only the profile commands are picked out
        // for the comparison.
        for (const auto& s : host.seen)
            if (s.id == UM_PART_PROFILE_COMMAND) {
                texts.push_back(s.text);
                options.push_back(s.l);
            }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(w->CurrentPage(), nullptr);
    }
}

// Each clear request sends two messages, the channel data first and the counters second, with the
// same parameter. A request with 0 goes out as 254, for all channels, and one with 2 goes out as
// 1, because the host counts channels from 0.
TEST_F(ConfigWindow, TheCounterOptionsReachTheRecordsAndTheHost) {
    MakeUnit(1, 1);
    auto learn = std::make_shared<CObjConfigSCTime>(0);  // any record that keeps item 4 and item 0
    container.Record(0, CObjConfigContainer::kSlotLearn) = learn;
    RecordingHost host({UM_CONFIG_CHANGED_LEARN, UM_CLEAR_CHANNEL_DATA, UM_CLEAR_COUNTERS});
    auto w = Open();
    ui::SendMessage(w.get(), UM_CFG_CLEAR_ON_LEARN, 1, 0);
    ui::SendMessage(w.get(), UM_CFG_CLEAR_COUNTERS, 0, 0);
    ui::SendMessage(w.get(), UM_CFG_CLEAR_COUNTERS, 2, 0);
    EXPECT_EQ(host.CallsL(), (std::vector<std::pair<unsigned, ui::LPARAM>>{{UM_CONFIG_CHANGED_LEARN, 0},
                                                                           {UM_CLEAR_CHANNEL_DATA, 254},
                                                                           {UM_CLEAR_COUNTERS, 254},
                                                                           {UM_CLEAR_CHANNEL_DATA, 1},
                                                                           {UM_CLEAR_COUNTERS, 1}}));
    EXPECT_TRUE(w->Changed());
}

// Unlike the other tests, this one goes through Setup, which runs the window modally and returns
// its result. The opening line must come before that of the first page, and the closing line last.
TEST_F(ConfigWindow, TheChangeLogFramesTheSession) {
    MakeUnit(1, 1);
    {
        auto w = std::make_unique<CConfigVZK>();
        w->m_spChangeLog = log;
        // Registered before Setup, which does not return until the window closes. The window is
        // recognised by its analysis button and closed at once.
        OnModalWith(W::IDC_ANALYSIS, [](ui::Dialog& d) { uitest::Click(d, W::IDC_CLOSE); });
        // The bytes after the first are zero by the rules of C++ initialisation.
        const uint8_t enable[20] = {1};
        EXPECT_EQ(w->Setup(&container, 0, enable, &user, 0), ui::IDOK);
    }
    EXPECT_EQ(log->lines, (std::vector<std::string>{"Config opened", "Signature Learn settings", "Config closed"}));
}

// The window is created through the module's exported functions, looked up by name, for both the
// normal and the machine variant.
TEST_F(ConfigWindow, TheModuleGivesTheWindowByName) {
    auto module = platform::Module::Load(kConfigModule);
    ASSERT_TRUE(module);
    for (const char* name : {kGetConfig, kGetConfigMachine}) {
        auto* factory = module->Function<GetConfigFn>(name);
        ASSERT_NE(factory, nullptr) << name;
        // The factory returns a raw pointer that the caller owns. The window is destroyed at the
        // end of each pass, while the module, declared outside the loop, is still loaded; its code
        // is needed for the destructor.
        std::unique_ptr<CMyConfigBase> w(factory());
        EXPECT_NE(w, nullptr);
        EXPECT_FALSE(w->QueryOption(0));
    }
}

}  // namespace
