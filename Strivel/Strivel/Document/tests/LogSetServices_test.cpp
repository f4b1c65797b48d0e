// The document's log-set services: the size of a set for the screens that
// copy sets to a drive, forgetting the unit's records, and the log player
// commands the main view hands on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/LogSetViewing.h"
#include "Strivel/Strivel/Document/tests/DocTestKit.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;
using namespace doctest;

namespace {

// Makes the folder before the file, since opening a stream in a missing folder fails without an
// exception.
void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A log-player link that keeps what is sent.
class RecordingClient : public CCommClientBase {
public:
    void SetPort(uint16_t) override {}
    bool Connect(std::string, uint8_t, uint8_t) override { return true; }
    void Disconnect() override {}
    // Keeps the frames in the order they are sent and reports success, so a test can compare them
    // by index.
    bool Send(std::string frame) override {
        std::lock_guard lock(m);
        frames.push_back(std::move(frame));
        return true;
    }
    // Reports a live link without a Connect, so the document can send as soon as the link is set.
    bool IsConnected() const override { return true; }
    std::mutex m;
    std::vector<std::string> frames;
};

// Gives each test a new document in an empty folder, with recording windows and with message boxes
// collected in boxes. The dialog tests further down use it for its folders and for the application
// object that Qt widgets need.
class LogSetServices : public ::testing::Test {
protected:
    LogSetServices() {
        App();
        CCommDoc::Options o;
        // The log folders of the tests lie below this folder. It also holds no log player, which
        // the test of a failed start relies on.
        o.programFolder = folders.Data();
        // The three probes get fixed answers, so the result does not depend on the services,
        // processes or firewall of the machine.
        o.probes.serviceExists = [] { return false; };
        o.probes.processNames = [] { return std::vector<std::string>{}; };
        o.probes.firewallSetup = [] { return false; };
        doc = std::make_unique<CCommDoc>(o);
        doc->SetMainWindow(&main);
        doc->AddView(&view);
        // The jump prompt answers as if cancelled. Of a message box the text is kept and the
        // caption is dropped.
        doc->SetJumpPrompts([](const std::string&) { return std::optional<double>(); },
                            [this](const std::string&, const std::string& text) { boxes.push_back(text); });
        EXPECT_TRUE(doc->OnNewDocument());
    }
    testsupport::IsolatedFolders folders;
    // Declared before the document, which holds their addresses, so they are still there while it
    // is destroyed.
    RecordingWindow main, view;
    std::unique_ptr<CCommDoc> doc;
    std::vector<std::string> boxes;
};

TEST(LogSetViewingRules, ARunningLogPlayerClosesForASetOfAnotherKind) {
    struct Case {
        uint8_t player, set;
        bool closes;
    };
    // The exception runs one way: a player for kind 1 stays open for a set of kind 2, but a player
    // for kind 2 closes for a set of kind 1. The row 1 and 3 shows that it does not reach further.
    // A player of 0 means that none runs.
    const Case cases[] = {
        {0, 1, false}, {0, 20, false},  // no player runs
        {1, 1, false}, {10, 10, false},  // the same kind
        {1, 2, false},                   // a single-channel player takes a two-channel set
        {2, 1, true}, {1, 3, true}, {10, 1, true}, {1, 10, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLogSetViewing::PlayerMustClose(c.player, c.set), c.closes) << int(c.player) << " / " << int(c.set);
}

TEST_F(LogSetServices, SizeOfASetCountsWhatItsIndexNamesInItsFolder) {
    const fs::path f = folders.Data() / "StrivelLogs";
    // The index itself has 73 bytes. With a.sav (100), b.sav (20), s.lgc (5) and s.ct3 (3) the set
    // comes to 201. The entry that leads out of the folder adds nothing although its file exists
    // with 1000 bytes, and the missing file adds nothing either.
    const std::string index = "5, 1.0, 1, U\r\na.sav,0-1\r\nb.sav,0-2\r\n../outside.sav,0-3\r\nmissing.sav,0-4\r\n";
    Put(f / "s.set", index);
    Put(f / "a.sav", std::string(100, 'a'));
    Put(f / "b.sav", std::string(20, 'b'));
    // The index does not list these two. They count because they share the set's base name.
    Put(f / "s.lgc", "12345");
    Put(f / "s.ct3", "123");
    Put(folders.Data() / "outside.sav", std::string(1000, 'x'));
    Put(f / "p.sez", std::string(77, 'z'));
    EXPECT_EQ(doc->ReadSavedFileList((f / "s.set").string(), 0), index.size() + 100 + 20 + 5 + 3);
    EXPECT_EQ(doc->ReadSavedFileList((f / "s.set").string(), 1), index.size()) << "the whole-file flag: the file alone";
    // A packed set is one file and counts with its own size. A set that does not exist gives 0,
    // not an error.
    EXPECT_EQ(doc->ReadSavedFileList((f / "p.sez").string(), 0), 77u);
    EXPECT_EQ(doc->ReadSavedFileList((f / "none.set").string(), 0), 0u);
}

TEST_F(LogSetServices, ClearChannelDataForgetsRecordsAndShownCurves) {
    // Each field is filled first so that the clearing can be seen. The kind of record does not
    // matter here, which is why the device field can take a GUI record.
    doc->m_Config.Record(3, CObjConfigContainer::kSlotGUI) = std::make_shared<CObjConfigGUI>();
    doc->m_Config.m_spConfigDevice = std::make_shared<CObjConfigGUI>();
    doc->m_ChannelData.m_bEnabled[3] = 1;
    doc->m_ChannelData.m_spDisplayedRun[3] = std::make_shared<CObjCurveVZK>(3, 0);
    // One entry in the channel's curve list, which has to survive. Code that wants the list empty
    // as well must do that itself.
    doc->m_ChannelData.m_spLogWindow[3]->emplace_back();
    doc->ClearChannelData();
    EXPECT_FALSE(doc->m_Config.Record(3, CObjConfigContainer::kSlotGUI));
    EXPECT_FALSE(doc->m_Config.m_spConfigDevice);
    EXPECT_EQ(doc->m_ChannelData.m_bEnabled[3], 0);
    EXPECT_FALSE(doc->m_ChannelData.m_spDisplayedRun[3]);
    EXPECT_EQ(doc->m_ChannelData.m_spLogWindow[3]->size(), 1u) << "the curve lists stay";
}

// One call and its expected outcome. The steps run on one document, so the options of a row build
// on the row before it.
struct PlayerStep {
    int command;
    int value;
    uint8_t result;
    uint8_t options;  // the flags after the step
};

TEST_F(LogSetServices, LogPlayerAdvanceLoopAndSendFlags) {
    // Command 2 toggles: value 2 flips 0b010 and sets or clears 0b001 with it, value 4 flips
    // 0b100. Command 4 writes 0b001 directly. From 0 the flags go 011, 111, 100, 101, 100, 000.
    // Turning the advance on returns 1, turning it off returns 2, and the other steps return 0.
    const std::vector<PlayerStep> steps = {
        {2, 2, 1, 0b011},  // advance on, and with it auto send
        {2, 4, 0, 0b111},  // loop on
        {2, 2, 2, 0b100},  // advance off clears auto send
        {4, 1, 0, 0b101},
        {4, 0, 0, 0b100},
        {2, 4, 0, 0b000},
        {7, 0, 0, 0b000},  // no such command
    };
    for (const auto& s : steps) {
        EXPECT_EQ(doc->StartLogPlayer(s.command, s.value), s.result) << s.command << "/" << s.value;
        EXPECT_EQ(doc->m_nLogPlayerOptions, s.options) << s.command << "/" << s.value;
    }
    const double period = 2.5;
    // The period is stored even when nothing is restarted, so it is in place when the advance is
    // turned on later. With the advance on, the same call returns 3.
    EXPECT_EQ(doc->StartLogPlayer(3, 0, &period), 0) << "no restart while the advance is off";
    EXPECT_EQ(doc->m_dAdvancePeriod, 2.5);
    doc->StartLogPlayer(2, 2);
    EXPECT_EQ(doc->StartLogPlayer(3, 0, &period), 3);
}

TEST_F(LogSetServices, ShownCurvesGoToThePlayerAsRunCurves) {
    auto link = std::make_shared<RecordingClient>();
    doc->SetLogPlayerLink(link);
    doc->m_nUnitMode = 10;  // sent as they are
    doc->m_ChannelData.m_nSelectedChannel = 0;
    // A learnt curve, whose first serialized byte is not the one of a run curve. Putting it in
    // both places below leaves the command value as the only cause of a difference between the two
    // frames.
    auto learnt = std::make_shared<CObjCurveVZK>(0, 1);
    learnt->m_Points = {1, 2, 3};
    doc->m_ChannelData.m_spDisplayedRun[0] = learnt;
    doc->m_ChannelData.m_spDisplayedReference[0] = learnt;
    doc->StartLogPlayer(1, 0);
    doc->StartLogPlayer(1, 1);
    ASSERT_EQ(link->frames.size(), 2u);
    // reference is copied before the first byte of run is changed, so it keeps the curve's own
    // code. Both expected frames are otherwise the same bytes.
    std::string run = learnt->Serialized(), reference = run;
    run[0] = char(2);
    EXPECT_EQ(link->frames[0], frame::Encode(run)) << "the shown curve goes as a run curve";
    EXPECT_EQ(link->frames[1], frame::Encode(reference)) << "the reference keeps its code";
    doc->m_ChannelData.m_spDisplayedRun[0].reset();
    doc->StartLogPlayer(1, 0);
    EXPECT_EQ(link->frames.size(), 2u) << "nothing without a shown curve";
}

TEST_F(LogSetServices, APlayerThatCannotStartIsReported) {
    // The program folder of this document holds no player.
    doc->StartLogPlayer(11, 0);
    // One box and no more. Its start is compared, and the reason after the dash is left open.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Unable to start Log Player - ", 0), 0u) << boxes[0];
    // A failed start must leave no trace of a running player: no state message to the main window,
    // and a player mode that stays 0.
    EXPECT_FALSE(main.Has(UM_LOG_PLAYER_STATE, 0, 1));
    EXPECT_EQ(doc->m_nLogPlayerUnitMode, 0);
}

}  // namespace

#include <QComboBox>
#include <QListWidget>

#include "Strivel/Strivel/Dialogs/LogFileDialogs.h"

namespace {

TEST_F(LogSetServices, ManualLoggingOpensAPlainSetName) {
    // Stands in for the choice dialog. The comma expression first stores the name and then returns
    // true, which means that the user confirmed.
    doc->m_fnManualLogChoice = [](std::string* name) { return *name = "Run7", true; };
    doc->OpenLogSetForLogging();
    EXPECT_EQ(doc->m_ChannelData.m_bLogging, 1);
    EXPECT_EQ(doc->m_ChannelData.m_strLogSetName, "Run7");

    // Logging was left on by the first part. It is cleared by hand, or the refused name could not
    // be told from the accepted one.
    doc->m_ChannelData.m_bLogging = 0;
    doc->m_fnManualLogChoice = [](std::string* name) { return *name = "../elsewhere", true; };
    doc->OpenLogSetForLogging();
    EXPECT_EQ(doc->m_ChannelData.m_bLogging, 0) << "a name that leads out of the log folder is refused";
    // The bad name brings up one box, while the accepted name before it brought none.
    EXPECT_EQ(boxes.size(), 1u);

    doc->m_fnManualLogChoice = [](std::string*) { return false; };
    doc->OpenLogSetForLogging();
    EXPECT_EQ(doc->m_ChannelData.m_bLogging, 0);
    // Checked after an accepted, a refused and a cancelled choice, so each of these ways out has
    // to give its prompt back.
    EXPECT_EQ(doc->OpenPrompts(), 0) << "the prompt count is back";
}

// The list shows names without their extension and leaves out files that are not sets, here
// Notes.txt. The extension is kept apart and comes back with the selection, since Run1 is a packed
// set and Run2 a plain one.
TEST_F(LogSetServices, NewOrAppendListsTheSetsAndGivesTheChosenFile) {
    const fs::path f = folders.Data() / "StrivelLogs";
    Put(f / "Run1.sez", "");
    Put(f / "Run2.set", "");
    Put(f / "Notes.txt", "");
    CDlgLogFileNewAppend dialog;
    dialog.SetFolder(f.string() + "/");
    ASSERT_TRUE(dialog.Create());
    // findChild gives null when there is no such widget, so the pointer is checked before use.
    auto* list = dialog.findChild<QListWidget*>();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text().toStdString(), "Run1");
    EXPECT_EQ(list->item(1)->text().toStdString(), "Run2");
    EXPECT_FALSE(dialog.GetDlgItem(ui::IDOK)->isEnabled()) << "OK waits for a choice";
    list->setCurrentRow(0);
    EXPECT_EQ(dialog.GetSelection().toStdString(), "Run1.sez");
    list->setCurrentRow(1);
    EXPECT_EQ(dialog.GetSelection().toStdString(), "Run2.set");
    EXPECT_TRUE(dialog.GetDlgItem(ui::IDOK)->isEnabled());
    // Calls the handler directly, so no click and no event loop is needed.
    dialog.OnCommand(CDlgLogFileNewAppend::kNewLogFile);
    EXPECT_TRUE(dialog.IsNewFile());
}

TEST_F(LogSetServices, LogFileChoiceReloadsOnlyWhenTheFolderChanges) {
    const fs::path user = folders.Data() / "StrivelLogs", automatic = folders.Data() / "StrivelAutoLogs";
    Put(user / "Mine.set", "");
    Put(automatic / "2024-03-04.sez", "");
    Put(automatic / "2024-03-05.set", "");
    CDlgLogFiles dialog(user.string() + "/", automatic.string() + "/");
    ASSERT_TRUE(dialog.Create());
    auto* list = dialog.findChild<QListWidget*>();
    EXPECT_EQ(list->count(), 1);
    // Create has loaded folder 0 already, so choosing it again must not read it a second time. The
    // change to folder 1 is the first reload and the way back the second, which gives the 2
    // checked at the end.
    dialog.ChooseFolder(0);
    EXPECT_EQ(dialog.Reloads(), 0) << "the folder shown already";
    dialog.ChooseFolder(1);
    EXPECT_EQ(list->count(), 2);
    list->setCurrentRow(0);
    EXPECT_EQ(dialog.GetSelection().toStdString(), "2024-03-04.sez");
    EXPECT_EQ(dialog.ShownFolder(), automatic.string() + "/");
    dialog.ChooseFolder(0);
    EXPECT_EQ(dialog.Reloads(), 2);
    EXPECT_EQ(list->count(), 1);
}

}  // namespace
