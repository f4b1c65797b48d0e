#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/StrivelServer/LogicServer.h"
#include "StrivelLogic/StrivelServer/tests/NetTestUtil.h"
#include "StrivelLogic/StrivelServer/tests/StartupTestUtil.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Another unit's operator program, in a process of its own, against this unit
// loaded by name as its host loads it.
TEST(RemoteStation, FindsTheUnitListensAndFetchesALogSet) {
    testsupport::IsolatedFolders folders;
    testsupport::TempFolder received{"strivel-station"};
    const auto logs = folders.Data() / "StrivelLogs";
    const std::string index = "line1.set";
    const std::string dataFile = nettest::Pattern(2 * 102400 + 45200);
    // An index names its data files at the start of its lines; the unit packs them with it.
    const std::string indexText = "line1-0001.sav,1-17,1-18\n";
    nettest::WriteFile(logs / index, indexText);
    nettest::WriteFile(logs / "line1-0001.sav", dataFile);

    // The maker's box, emulated: without a device module the start fails.
    BoxEmulatorOptions options;
    options.rate = 1000;
    BoxEmulator box(options);
    std::string error;
    ASSERT_TRUE(box.Start(&error)) << error;
    ::setenv("STRIVEL_DAQ_PORT", box.Path().c_str(), 1);
    startup::WriteAll(folders.Data() / "StrivelServer.svs", startup::SettingsText({{"NewHardware", "2"}}));

    auto module = platform::Module::Load("StrivelServer");
    ASSERT_TRUE(module);
    auto* start = module->Function<void(int, int, int, int, int)>("StartServer");
    auto* stop = module->Function<int()>("StopServer");
    auto* get = module->Function<CLogicServer*()>("GetLogicServer");
    ASSERT_TRUE(start && stop && get);
    CUnit& unit = get()->Unit();
    // The name comes from the unit settings record in the channel block.
    if (!unit.m_pChannel) unit.m_pChannel = std::make_unique<CChannelBase>();
    if (!unit.m_pChannel->m_spConfigDevice) unit.m_pChannel->m_spConfigDevice = std::make_shared<CObjConfigDevice>();
    unit.m_pChannel->m_spConfigDevice->SetString(1, "Line 1");
    // StartServer on a thread of its own, as the service host calls it: it waits for the box's first answer.
    std::atomic<bool> returned{false};
    std::thread host([&] {
        start(0, 0, 1, 0, 0);
        returned = true;
    });
    // Stops the logic and joins the host thread on every way out of the test.
    struct HostGuard {
        int (*stop)();
        std::thread& host;
        ~HostGuard() {
            stop();
            if (host.joinable()) host.join();
            ::unsetenv("STRIVEL_DAQ_PORT");
        }
    } guard{stop, host};
    // The emulated box answers, so the start returns with the discovery responder started.
    ASSERT_TRUE(startup::WaitUntil([&] { return returned.load(); }));
    ASSERT_TRUE(get()->Running());
    const std::string unitName = discovery::UnitName(unit);  // the start-up may have set its own

    const std::string station = (platform::ProgramFolder() / "StrivelRemoteStation").string();
    const std::string command = station + " '" + unitName + "' " + CUnit::GetServerVersionText() + " " + index + " '" +
                                received.Path().string() + "'";
    std::atomic<int> exitStatus{-1};
    std::thread run([&] { exitStatus = std::system(command.c_str()); });

    // The unit posts a run curve once the station listens; the curve is for both endpoints.
    const bool listening = nettest::WaitUntil([&] { return unit.m_bRemoteConnected == 1 || exitStatus != -1; });
    auto curve = std::make_shared<CCmdBase>(CMD_RUN_CURVE, nettest::Pattern(150));
    unit.PostToClients(curve);
    run.join();
    EXPECT_TRUE(listening);
    EXPECT_EQ(exitStatus, 0) << "the station's exit code tells which step failed";

    const std::string unpacked = ReadAll(received.Path() / "unpacked" / "line1-0001.sav");
    EXPECT_EQ(unpacked.size(), dataFile.size());
    EXPECT_TRUE(unpacked == dataFile) << "the data file came through changed";
    EXPECT_EQ(ReadAll(received.Path() / "unpacked" / index), indexText);
    EXPECT_FALSE(std::filesystem::exists(logs / index)) << "after the transfer the archive holds the set";
    EXPECT_TRUE(std::filesystem::exists(logs / "line1.sez"));
    EXPECT_EQ(stop(), 0);
}

}  // namespace
