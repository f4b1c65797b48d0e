// The operator's prompts end to end: the document on the real logic (loaded
// by name, running on the emulated acquisition box) hears of a failed and a
// completed learning, a process deviation and a failed run curve; each prompt
// is answered through its own dialogs, by an operator who lacks the right
// (refused) and then by one who holds it, and exactly the answers the logic
// expects go out on the link. The security log records the logins, and the
// logic's connection and learning notices change the document's state.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "Platform/LocalTime.h"
#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Strivel/Strivel/Document/tests/PromptScripts.h"
#include "Strivel/Strivel/Document/tests/UsersFixture.h"
#include "tools/BoxEmulator/BoxEmulator.h"

using namespace std::chrono_literals;
using namespace doctest;
namespace fs = std::filesystem;

namespace {

// The document, keeping a copy of every command it sends to the logic.
class AnsweringDocument : public CCommDoc {
public:
    using CCommDoc::CCommDoc;
    // The links call SendCommand: they stop before this class's members go.
    ~AnsweringDocument() override { StopLinks(); }
    void SendCommand(CmdPtr cmd) override {
        if (cmd) {
            std::lock_guard lock(m_lock);
            m_sent.push_back(cmd->Serialize());
        }
        CCommDoc::SendCommand(std::move(cmd));
    }
    // The prompt answers sent so far: mode commands and fault resets.
    std::vector<std::string> Answers() const {
        std::lock_guard lock(m_lock);
        std::vector<std::string> out;
        for (const std::string& s : m_sent) {
            const uint8_t code = uint8_t(s[0]);
            if (code == CMD_MODE || (code > CMD_RESET_FAULTS && code <= CMD_RESET_FAULTS + 20)) out.push_back(s);
        }
        return out;
    }
    void ClearSent() {
        std::lock_guard lock(m_lock);
        m_sent.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_sent;
};

std::string Mode(uint32_t mode, uint8_t channel) { return CCmdMode(mode, channel).Serialize(); }
std::string FaultReset(uint8_t channel) { return std::string{char(CMD_RESET_FAULTS + channel + 1), '\0'}; }

class OperatorPrompts : public ::testing::Test {
protected:
    fs::path Folder() const { return folders.Data(); }

    // Users, settings and the learn record of channel 0, then the box, the logic and the document.
    void Start(BoxEmulatorOptions box, const CObjConfigLearnRef* learn = nullptr, int32_t advanceConfig = 4) {
        App();
        fs::create_directories(Folder() / "Users");
        ASSERT_TRUE(WriteUserFile(Folder() / "Users" / "default.svu", UserWith("", 0)));
        ASSERT_TRUE(WriteUserFile(Folder() / "Users" / "Learner.svu", UserWith("1111", PERM_LEARN)));
        ASSERT_TRUE(WriteUserFile(Folder() / "Users" / "Resetter.svu", UserWith("2222", PERM_FAIL_RESET)));
        ASSERT_TRUE(WriteUserFile(Folder() / "Users" / "Viewer.svu", UserWith("3333", 0)));
        std::ofstream(Folder() / strivel::settings::kServerSettingsFile, std::ios::binary)
            << "NewHardware,2\r\nUnitMode,1\r\nSecurityLogging,1\r\n";
        std::ofstream(Folder() / strivel::settings::kLogicSettingsFile, std::ios::binary)
            << "FileVersion,1\r\nAdvanceConfig," << advanceConfig << "\r\n";
        if (learn) {
            fs::create_directories(Folder() / "CurSettings");
            ASSERT_TRUE(strivel::WriteRecordFile(Folder() / "CurSettings" / "ConfigLearn.0", learn->Serialized()));
        }

        box.speed = 5;  // five strokes a second
        m_box = std::make_unique<BoxEmulator>(box);
        std::string error;
        ASSERT_TRUE(m_box->Start(&error)) << error;
        ::setenv("STRIVEL_DAQ_PORT", m_box->Path().c_str(), 1);
        m_logic = platform::Module::Load("StrivelServer");
        ASSERT_TRUE(m_logic);
        m_start = m_logic->Function<void(int, int, int, int, int)>("StartServer");
        m_stop = m_logic->Function<int()>("StopServer");
        ASSERT_TRUE(m_start && m_stop);
        m_starter = std::thread([this] { m_start(0, 0, 1, 0, 0); });

        doc = std::make_unique<AnsweringDocument>(OperatorOptionsIn(Folder()));
        doc->SetMainWindow(&mainWindow);
        doc->AddView(&view);
        ASSERT_TRUE(doc->OnNewDocument());
        ASSERT_TRUE(PumpUntil([&] { return doc->IsConnected() && doc->HasUnitSettings(); }))
            << "the document did not connect to the logic";
    }

    void TearDown() override {
        doc.reset();
        if (m_stop) m_stop();
        if (m_starter.joinable()) m_starter.join();
        m_logic.reset();
        if (m_box) m_box->Stop();
        ::unsetenv("STRIVEL_DAQ_PORT");
    }

    // Waits for the main window to be asked for a prompt.
    bool Asked(unsigned id, ui::WPARAM w, ui::LPARAM l, std::chrono::milliseconds limit = 40s) {
        return PumpUntil([&] { return mainWindow.Has(id, w, l); }, limit);
    }
    // Runs a prompt as the main window does, answered by `script`.
    void Answer(prompts::Script& script, const std::function<void()>& prompt) {
        doc->ClearSent();
        script.Start();
        prompt();
        EXPECT_TRUE(script.Done()) << "a dialog the operator should have seen was not shown";
    }
    std::string SecurityLog() const {
        std::ifstream in(doc->SecurityLog()->FileOf(platform::NowSeconds()), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testsupport::IsolatedFolders folders;
    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<platform::Module> m_logic;
    void (*m_start)(int, int, int, int, int) = nullptr;
    int (*m_stop)() = nullptr;
    std::thread m_starter;
    RecordingWindow mainWindow, view;
    std::unique_ptr<AnsweringDocument> doc;
};

// A learn record of channel 0: learn from `samples` curves at most, and tell
// the operator when learning is complete.
CObjConfigLearnRef LearnRecord(int32_t samples) {
    CObjConfigLearnRef r(0);
    r.Reset();
    r.m_nMinLearnSamples = samples;
    r.m_nMaxLearnSamples = samples;
    r.m_bStopAfterLearn = 1;
    return r;
}

TEST_F(OperatorPrompts, AFailedLearningNeedsALearnerAndTheRelearningIsReportedComplete) {
    // Strokes 2 to 6 differ from each other too much to be learnt together.
    BoxEmulatorOptions box;
    box.faultAt = {{2, StrokeFault::LowPeak}, {3, StrokeFault::HighPeak}, {4, StrokeFault::ShiftedPeak},
                   {5, StrokeFault::Flat}, {6, StrokeFault::HighPeak}};
    const CObjConfigLearnRef learn = LearnRecord(4);
    Start(box, &learn);

    // The logic's notices: its box is connected, and channel 0 learns.
    EXPECT_TRUE(PumpUntil([&] { return doc->m_bGroupConnected[0] == 1; })) << "no connection notice";
    EXPECT_TRUE(PumpUntil([&] { return view.Has(UM_CHANNEL_STATE, 1, 0); })) << "no learn-start notice";

    // The operator on duty is logged in, without the learn right; a mistyped login is refused.
    EXPECT_EQ(doc->LoginUser("Learner", "9999", 0), 0);
    ASSERT_EQ(doc->LoginUser("Viewer", "3333", 0), 1);

    ASSERT_TRUE(Asked(UM_LEARN_RESULT, 0, 2)) << "no learn-failed prompt";
    EXPECT_EQ(doc->GetChannelValue(0), 90u);
    prompts::Script failed;
    failed.Box()
        .Passcode("Viewer", "3333")    // no learn right
        .Box()
        .Passcode("Learner", "1234")   // wrong passcode
        .Box()
        .Passcode("Learner", "1111");
    Answer(failed, [&] { doc->OnLearnResult(0, 2); });
    ASSERT_EQ(failed.ShownDialogs().size(), 6u);
    EXPECT_EQ(failed.ShownDialogs()[0].text, "Learn Failed CH1, Relearning");
    EXPECT_EQ(failed.ShownDialogs()[2].text, "User 'Viewer' does not have required permission");
    EXPECT_EQ(failed.ShownDialogs()[4].text, "Passcode incorrect.");
    EXPECT_EQ(doc->Answers(), (std::vector<std::string>{Mode(MODE_LEARN_FAILED, 0)}));
    EXPECT_EQ(doc->GetUserDisplayName(), "Viewer") << "the accepted learner is not logged in";

    // Relearnt from good strokes.
    ASSERT_TRUE(Asked(UM_LEARN_RESULT, 0, 1)) << "no learn-complete prompt after the relearning";
    prompts::Script complete;
    complete.Box();
    Answer(complete, [&] { doc->OnLearnResult(0, 1); });
    EXPECT_EQ(complete.ShownDialogs()[0].text, "Learn Complete CH1");
    EXPECT_EQ(doc->Answers(), (std::vector<std::string>{Mode(MODE_LEARN_COMPLETE, 0)}));

    doc->Logout();
    const std::string log = SecurityLog();
    EXPECT_NE(log.find(" - User login failed Learner"), std::string::npos) << log;
    EXPECT_NE(log.find(" - User login Viewer"), std::string::npos) << log;
    EXPECT_NE(log.find(" - User logout Viewer"), std::string::npos) << log;
    for (const char* passcode : {"9999", "3333", "1234", "1111"}) EXPECT_EQ(log.find(passcode), std::string::npos);
}

TEST_F(OperatorPrompts, AProcessDeviationIsAcknowledgedWithTheFailResetRight) {
    Start(BoxEmulatorOptions{});
    ASSERT_TRUE(PumpUntil([&] { return doc->m_ChannelData.m_spDisplayedRun[0] != nullptr; }, 40s)) << "no run curve";
    // No recalculated reference may move away from the learnt one now.
    auto learn = std::make_shared<CObjConfigLearnRef>(0);
    learn->Reset();
    learn->m_nProcessDeviation = 0;
    doc->SendRecord(*learn);

    ASSERT_TRUE(Asked(UM_PROCESS_DEVIATION, 0, 0)) << "no process-deviation prompt";
    prompts::Script s;
    s.Box().Passcode("Viewer", "3333").Box().Passcode("Resetter", "2222");
    Answer(s, [&] { doc->OnProcessDeviation(0); });
    ASSERT_EQ(s.ShownDialogs().size(), 4u);
    EXPECT_EQ(s.ShownDialogs()[0].text, "Process Deviation Exceeded on CH1. Press OK to Learn");
    EXPECT_EQ(s.ShownDialogs()[2].text, "User 'Viewer' does not have required permission");
    EXPECT_EQ(doc->Answers(), (std::vector<std::string>{Mode(MODE_PROCESS_DEVIATION, 0)}));
}

TEST_F(OperatorPrompts, AFailedRunCurveAsksToRelearnAndResetsTheFailOutput) {
    // Learnt from a small group, a run that fails right after the learning asks to relearn.
    BoxEmulatorOptions box;
    for (uint64_t stroke = 6; stroke <= 9; ++stroke) box.faultAt[stroke] = StrokeFault::LowPeak;
    CObjConfigLearnRef learn = LearnRecord(3);
    learn.m_nMaxLearnSamples = 16;
    learn.m_bStopAfterLearn = 0;
    Start(box, &learn, 4 | 16);  // the relearn prompt on
    ASSERT_TRUE(Asked(UM_QUEUE_RELEARN_PROMPT, 0, 0)) << "no relearn prompt";
    ASSERT_TRUE(doc->m_Config.m_spMachineOutputs) << "the logic sent no machine outputs";
    prompts::Script s;
    s.Box(CBigMessageBox::IDC_BUTTON_YES).Passcode("Viewer", "3333").Box().Passcode("Resetter", "2222");
    Answer(s, [&] { doc->OnRelearnPrompt(0); });
    ASSERT_FALSE(s.ShownDialogs().empty());
    EXPECT_EQ(s.ShownDialogs()[0].caption, "Learn Warning");
    EXPECT_EQ(s.ShownDialogs()[0].text, "Failure on CH1, Relearn?");
    // The machine's output 1 is its fail output for channel 0.
    EXPECT_EQ(doc->Answers(),
              (std::vector<std::string>{Mode(MODE_RELEARN_PROMPT, 0), FaultReset(0), Mode(MODE_INPUT_RESET_1, 0)}));
}

TEST_F(OperatorPrompts, ABoxWithoutItsSensorIsReportedDisconnected) {
    BoxEmulatorOptions box;
    box.sensorMissing = true;
    Start(box);
    EXPECT_TRUE(PumpUntil([&] { return doc->GetChannelValue(0) == MODE_LOGIC_DISCONNECTED; }))
        << "mode " << doc->GetChannelValue(0);
    EXPECT_EQ(doc->m_bGroupConnected[0], 0);
}

}  // namespace
