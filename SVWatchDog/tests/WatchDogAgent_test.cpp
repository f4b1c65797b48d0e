// The watchdog's desktop agent against the watchdog stand-in, over the real
// local-link socket: program starts, the update offer and its reply, the
// progress window, and a watchdog of another user refused.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>

#include <filesystem>
#include <fstream>

#include "Platform/Ui/ScreenFit.h"
#include "Platform/RuntimeFolder.h"
#include "Platform/Ui/tests/UiTest.h"
#include "SVWatchDog/WatchDogAgent.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Waits.h"
#include "tools/WatchDogStandIn/WatchDogStandIn.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The agent works through Qt's event loop on the test's own thread, so waiting means running that
// loop; a plain sleep would leave its events undelivered. Each turn pumps for up to 20 ms, checks,
// then sleeps 5 ms.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = testsupport::kEventLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One more look after the deadline, for a condition that came true during the last sleep.
    return condition();
}

update::PrivateKey TestKey() {
    update::PrivateKey key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(3 * i + 1);
    return key;
}

class Agent : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        std::string error;
        ASSERT_TRUE(standIn.Start(kWatchdogEndpoint, &error)) << error;
        // The hooks capture this and read the members when called, so a test may change processes,
        // drives or choose after the agent was built.
        hooks.listProcesses = [this] { return processes; };
        hooks.startProgram = [this](const std::string& p) {
            started.push_back(p);
            return true;
        };
        hooks.removableFolders = [this] { return drives; };
        hooks.runSelection = [this](CDlgSelectUpdate& window) {
            ++selections;
            return choose ? choose(window) : -1;
        };
        agent = std::make_unique<CWatchDogAgent>(root.Path() / "bin", root.Path() / "hpx",
                                                 update::PublicKeyOf(TestKey()), hooks);
        agent->Start();
        ASSERT_TRUE(PumpUntil([&] { return agent->Connected() && standIn.AgentConnected(); }));
    }
    // The agent goes first: the lists and choose are declared after it and would otherwise be
    // destroyed while its hooks could still reach them.
    void TearDown() override { agent.reset(); }

    // Sends the command and lets the agent serve it.
    void Order(uint8_t code, const std::string& payload = {}) {
        // Read before sending, so a command served at once still counts as an increase.
        const uint64_t served = agent->Served();
        ASSERT_TRUE(standIn.Send(code, payload));
        ASSERT_TRUE(PumpUntil([&] { return agent->Served() > served; })) << "the agent never served command " << int(code);
    }
    // A drive whose top folder is a signed image holding the given update programs.
    fs::path SignedDrive(const std::string& name, const std::vector<std::string>& programs) {
        const fs::path drive = root.Path() / name;
        for (const auto& p : programs) Write(drive / p, "#!/bin/sh\n# StrivelProductVersion=1.2.3.4\n");
        Write(drive / "SVSoftware" / "Strivel", "program");
        std::string error;
        // Signing comes after the writes so that the image covers them; a file added later is
        // outside it. EXPECT is used because ASSERT cannot return from a function with a result.
        EXPECT_TRUE(update::SignUpdateImage(drive, TestKey(), &error)) << error;
        return drive;
    }

    testsupport::IsolatedFolders folders;
    testsupport::TempFolder root{"agent"};
    CWatchDogStandIn standIn;
    CWatchDogAgent::Hooks hooks;
    std::unique_ptr<CWatchDogAgent> agent;
    std::vector<platform::ProcessEntry> processes;
    std::vector<std::string> started;
    std::vector<fs::path> drives;
    std::function<int(CDlgSelectUpdate&)> choose;
    int selections = 0;
};

// An unknown code must still raise Served(), because Order waits for that; it starts nothing, so
// three commands are expected to give two paths.
TEST_F(Agent, StartsProgramsThatDoNotRun) {
    Order(WDG_START_MAIN_PROGRAM);
    Order(WDG_START_HPX_CLIENT);
    Order(77);  // not a command of the agent
    EXPECT_EQ(started, (std::vector<std::string>{(root.Path() / "bin" / "Strivel").string(),
                                                 (root.Path() / "hpx" / "hostfw.client.winform").string()}));
    started.clear();
    // The process list says strivel while the program file is Strivel, so the match has to ignore
    // case.
    processes = {{"strivel", 12}, {"hostfw.client.winform", 13}};
    Order(WDG_START_MAIN_PROGRAM);
    Order(WDG_START_HPX_CLIENT);
    EXPECT_TRUE(started.empty()) << "a running program is not started again";
}

TEST_F(Agent, OffersOnlySignedUpdateProgramsOnTheDrivesTopFolders) {
    const fs::path a = SignedDrive("driveA", {"StrivelUpdate-1.2"});
    Write(a / "sub" / "StrivelUpdate-deep", "x");  // below the top folder: not looked at
    const fs::path b = SignedDrive("driveB", {"StrivelUpdate-2"});
    // Lies on the top folder but was added after signing; the signed program beside it must still
    // be offered.
    Write(b / "StrivelUpdate-evil", "not in the signed image");
    Write(root.Path() / "driveC" / "StrivelUpdate-unsigned", "x");
    drives = {a, b, root.Path() / "driveC", root.Path() / "no-medium"};
    const auto found = agent->FindUpdates();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, (a / "StrivelUpdate-1.2").string());
    EXPECT_EQ((std::vector<int>{found[0].version[0], found[0].version[1], found[0].version[2], found[0].version[3]}),
              (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(found[1].path, (b / "StrivelUpdate-2").string());

    // Same hooks and drives, which still hold two signed programs, so the empty result comes from
    // the missing key.
    CWatchDogAgent keyless(root.Path(), root.Path(), std::nullopt, hooks);
    EXPECT_TRUE(keyless.FindUpdates().empty()) << "without the unit's key nothing is offered";
}

TEST_F(Agent, TheChosenUpdateIsTheReply) {
    const fs::path a = SignedDrive("driveA", {"StrivelUpdate-1", "StrivelUpdate-2"});
    drives = {a};
    QStringList lines;
    // Stands in for the modal run: it works the window itself and returns the chosen index, here 1
    // for StrivelUpdate-2.
    choose = [&](CDlgSelectUpdate& window) {
        window.Create();
        auto* list = window.Item<QListWidget>(CDlgSelectUpdate::IDC_LIST);
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        EXPECT_FALSE(window.GetDlgItem(ui::IDOK)->isEnabled()) << "Install waits for a line";
        const ui::ScreenShot shot = ui::TakeScreenShot("watchdog-select-update", window);
        EXPECT_TRUE(shot.offPanel.isEmpty()) << shot.offPanel.join("; ").toStdString();
        EXPECT_TRUE(shot.shownControls.count(ui::IDOK) && shot.shownControls.count(ui::IDCANCEL));
        // Selecting the second line has to come before the click, since Install is disabled until
        // a line is selected.
        list->setCurrentRow(1);
        EXPECT_TRUE(uitest::Click(window, ui::IDOK));
        return window.Chosen();
    };
    Order(WDG_FIND_UPDATES);
    // The reply crosses the socket on its own, so it may arrive after the command was counted as
    // served.
    ASSERT_TRUE(PumpUntil([&] { return !standIn.Replies().empty(); }));
    EXPECT_EQ(lines, (QStringList{QString("Version 1.2.3.4 (%1)").arg(QString::fromStdString((a / "StrivelUpdate-1").string())),
                                  QString("Version 1.2.3.4 (%1)").arg(QString::fromStdString((a / "StrivelUpdate-2").string()))}));
    const CmdPtr reply = standIn.Replies().front();
    ASSERT_EQ(reply->Code(), CMD_GENERIC);
    // Guards the subtraction below: with fewer than two bytes the record would get a negative or
    // wrapped length.
    ASSERT_GE(reply->m_nLength, 2u);
    CObjCmdGeneric record;
    ASSERT_TRUE(record.Deserialize(reply->Payload().data() + 2, reply->m_nLength - 2));
    EXPECT_EQ(record.m_nSubCommand, 1) << "sub-command 1";
    EXPECT_EQ(record.m_strText1, (a / "StrivelUpdate-2").string());
}

TEST_F(Agent, NoReplyWithoutACandidateOrAChoice) {
    struct Case {
        const char* what;
        bool withDrive;
        std::function<int(CDlgSelectUpdate&)> choice;
        int selections;
    } cases[] = {
        {"no removable medium", false, nullptr, 0},
        {"cancelled", true, [](CDlgSelectUpdate& w) {
             w.Create();
             uitest::Click(w, ui::IDCANCEL);
             return w.Chosen();
         }, 1},
    };
    // Both cases share one agent, so the drives, the choice and the counter are set anew each
    // round; the case name in the folder name keeps the images apart.
    for (const auto& c : cases) {
        drives.clear();
        if (c.withDrive) drives = {SignedDrive(std::string("drive-") + c.what, {"StrivelUpdate-1"})};
        choose = c.choice;
        selections = 0;
        Order(WDG_FIND_UPDATES);
        EXPECT_EQ(selections, c.selections) << c.what;
        EXPECT_TRUE(standIn.Replies().empty()) << c.what;
    }
}

TEST_F(Agent, TheProgressWindowFollowsTheWatchdog) {
    // Order passes the command code separately, so the first serialized byte is cut off.
    const std::string message = CObjCmdGeneric(1, std::string("Copying program files")).Serialized().substr(1);
    Order(WDG_PROGRESS_STEP);  // no window yet: nothing happens
    Order(CMD_GENERIC, message);
    EXPECT_EQ(agent->ProgressWindow(), nullptr);

    Order(WDG_PROGRESS_OPEN);
    ASSERT_NE(agent->ProgressWindow(), nullptr);
    CDlgUpdateProgress* window = agent->ProgressWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->GetDlgItemText(CDlgUpdateProgress::IDC_TEXT),
              "Updating Strivel\nDo not unplug USB Drive\nDo not turn off power");
    EXPECT_TRUE(window->GetDlgItem(ui::IDOK)->isHidden());
    // Three steps give 3: the step sent before the window was open is not carried over.
    for (int i = 0; i < 3; ++i) Order(WDG_PROGRESS_STEP);
    EXPECT_EQ(window->Item<QProgressBar>(CDlgUpdateProgress::IDC_PROGRESS)->value(), 3);
    Order(CMD_GENERIC, message);
    EXPECT_EQ(window->GetDlgItemText(CDlgUpdateProgress::IDC_MESSAGE), "Copying program files");
    EXPECT_FALSE(window->GetDlgItem(ui::IDOK)->isHidden()) << "a message offers Close";
    const QStringList offPanel = ui::OffPanel(*window);
    EXPECT_TRUE(offPanel.isEmpty()) << offPanel.join("; ").toStdString();
    Order(WDG_PROGRESS_CLOSE);
    // The window may outlast the serving of the command for a moment, so its end is awaited; the
    // window pointer must not be used after this.
    EXPECT_TRUE(PumpUntil([&] { return agent->ProgressWindow() == nullptr; }));
}

TEST(AgentLink, AWatchdogOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
    testsupport::TempFolder runtime("agent-foreign");
    // Ours, and the foreign user's group may write it: a runtime folder we use.
    ASSERT_EQ(::chown(runtime.Path().c_str(), 0, 65534), 0);
    ::chmod(runtime.Path().c_str(), 0770);
    ::setenv("STRIVEL_RUNTIME_DIR", runtime.Path().c_str(), 1);
    // The child reports through this pipe once it listens. Without it Connect could fail because
    // nobody was there yet, and the test would pass for the wrong reason.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child drops its group before its user, because a process that has given up root may no
    // longer change its group.
    const pid_t child = ::fork();
    if (child == 0) {
        // The foreign watchdog: nobody's listener in the agent's runtime folder.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        platform::Socket listener = platform::UnixListen(runtime.Path() / kWatchdogEndpoint);
        char c = listener.Valid() ? 1 : 0;
        if (::write(ready[1], &c, 1) != 1) ::_exit(4);
        // Each accepted peer is held for 20 ms before it closes, so the connection itself gets
        // through and the refusal must come from the link's own check.
        for (int i = 0; i < 100; ++i) {
            platform::Socket peer = platform::Accept(listener);
            ::usleep(20000);
        }
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 1) << "the foreign listener did not start";
    CommandQueue incoming;
    CWatchdogLink link(incoming);
    EXPECT_FALSE(link.Connect(kWatchdogEndpoint));
    EXPECT_FALSE(link.IsConnected());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::unsetenv("STRIVEL_RUNTIME_DIR");
}

}  // namespace
