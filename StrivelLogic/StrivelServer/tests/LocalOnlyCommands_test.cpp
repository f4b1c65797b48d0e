// The commands that take over or destroy the unit, sent by a station on TCP
// 65259 and by the operator program on the local link, to a started logic on
// the emulated box. From the station they are refused however they come:
// directly, inside a records import, part-profile data or machine I/O data,
// one wrapper inside another, or inside a stored part that the station asks
// to load. Refused means: a trace naming the command and the station, no
// restart, no drive tool, no settings change, no file touched. From the local
// link the same commands work, also wrapped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Platform/RemovableDrives.h"
#include "Platform/RuntimeFolder.h"
#include "Platform/SystemControl.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjDefault.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Settings/SettingsKeys.h"
#include "StrivelLogic/StrivelServer/LogicServer.h"
#include "StrivelLogic/StrivelServer/Storage/Compression.h"
#include "StrivelLogic/StrivelServer/Storage/PartFiles.h"
#include "StrivelLogic/StrivelServer/tests/LogicOnBox.h"
#include "tests/support/CommandClient.h"
#include "tests/support/TestFolders.h"

using namespace std::chrono_literals;
using testsupport::CommandClient;
using testsupport::Unhex;
namespace fs = std::filesystem;

namespace {

const std::string kEchoFrame = "01 00 00 0A 00 00 0A 15 05 2F";
const std::string kEchoReply = "37 01 FF 03 05 00 00 04";
const std::string kListenFrame = "01 00 00 14 00 00 14 FA 01 64 04 00 00 00 00 00 00 00 01 2D";

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The logic's debugger output (standard error of this process) into a file, for the test's life.
class TraceCapture {
public:
    TraceCapture() : m_file("strivel-trace") {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open((m_file.Path() / "trace.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~TraceCapture() {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    std::string Text() const { return Read(m_file.Path() / "trace.txt"); }

private:
    testsupport::TempFolder m_file;
    int m_saved = -1;
};

// A removable drive with a locked volume; counts what the logic asks of the disk manager.
class CountingDrives : public platform::IRemovableDrives {
public:
    std::optional<std::vector<platform::DriveVolume>> Volumes() override {
        ++listed;
        return std::vector<platform::DriveVolume>{{"/dev/sdx1", true, true, true}};
    }
    bool Unlock(const std::string&, std::string_view, std::string*) override {
        ++unlocks;
        return false;
    }
    std::atomic<int> listed{0}, unlocks{0};
};

std::string Serialized(const CObjConfig& record) {
    std::string bytes;
    record.Serialize(bytes);
    return bytes;
}

// One stored record: its length, big-endian, then the record with its code first.
std::string Stored(const std::string& record) {
    const auto n = uint32_t(record.size());
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + record;
}

// The record wrapped in a command that carries stored records.
std::string RecordsImport(const std::string& record) {
    const std::string name = "Imported";
    std::string header(20, '\0');
    header[4] = char(name.size());  // the name length, little-endian
    return Serialized(CObjCmdGeneric(GEN_RECORDS_IMPORT, header + name + Stored(record)));
}
std::string PartProfileData(const std::string& record) {
    return Serialized(CObjCmdGeneric(GEN_PART_PROFILE_DATA, "Profiled", std::string("\x01\x01", 2) + Stored(record)));
}
std::string PartIoData(const std::string& record) {
    return Serialized(CObjCmdGeneric(GEN_PART_IO_DATA, "Wired", std::string("\x01\x02", 2) + Stored(record)));
}

using Wrapper = std::string (*)(const std::string&);

struct Hostile {
    const char* name;   // as the trace names it
    std::string record;
};

class LocalOnlyCommands : public LogicOnBox {
protected:
    void SetUp() override {
        LogicOnBox::SetUp();
        if (HasFatalFailure()) return;
        StartOnHost(1);
        ASSERT_TRUE(StartSettled());
        ASSERT_TRUE(server->Running());
        CUnit& unit = server->Unit();
        unit.m_pSystemControl = m_restarts;
        unit.m_pRemovableDrives = m_drives;
        m_outside = folders.Data().parent_path() / (folders.Data().filename().string() + "-plant");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_outside, ec);
        LogicOnBox::TearDown();
    }

    fs::path Data() const { return folders.Data(); }
    CommandClient LocalClient() { return CommandClient::Local(platform::RuntimeFolder() / "IPC_Server"); }
    CommandClient ListeningStation() {
        CommandClient remote = CommandClient::TcpWhenListening("127.0.0.1", CLogicServer::kRemotePort);
        if (remote.Connected()) remote.SendRaw(Unhex(kListenFrame));
        return remote;
    }
    // The loop handles one command after the other, and what a command posts
    // to itself comes behind the commands already queued: one echo per level
    // of wrapping, each sent after the last was answered, and everything sent
    // before has been handled.
    static bool Settled(CommandClient& client) {
        for (int level = 0; level < 4; ++level)
            if (!client.SendRaw(Unhex(kEchoFrame)) || !client.ReceiveMatching(Unhex(kEchoReply))) return false;
        return true;
    }

    std::vector<Hostile> HostileCommands() const {
        CObjDefault factory(0, 254, reinterpret_cast<const uint8_t*>("x"), 1);
        factory.m_nIndex = 254;
        return {
            {"GEN_FACTORY_RESET (55/71)", Serialized(CObjCmdGeneric(GEN_FACTORY_RESET))},
            {"CMD_DEFAULTS_SAVE (90) of kind 254", Serialized(factory)},
            {"GEN_RESTART_WINDOWS (55/70)", Serialized(CObjCmdGeneric(GEN_RESTART_WINDOWS))},
            {"GEN_DRIVE_LIST (55/110)", Serialized(CObjCmdGeneric(GEN_DRIVE_LIST))},
            {"GEN_DRIVE_UNLOCK (55/111)", Serialized(CObjCmdGeneric(GEN_DRIVE_UNLOCK, std::string("guess-1")))},
            {"GEN_SAVE_CURVE_DATA (55/72)", Serialized(ResultLogTo(m_outside / "results.txt"))},
            {"GEN_SAVE_CURVE_DATA (55/72)", Serialized(ResultLogTo(Data() / "Logging" / "station.txt"))},
        };
    }
    static CObjCmdGeneric ResultLogTo(const fs::path& path) {
        CObjCmdGeneric g(GEN_SAVE_CURVE_DATA, 1, 0, 0, 0);
        g.m_strText1 = path.string();
        return g;
    }

    // Files that any of the commands would delete or change.
    void PlaceSentinels() {
        Write(Data() / "CurSettings" / "Sentinel.txt", "current");
        Write(Data() / "DefaultSettings" / "Sentinel.sv", "defaults");
        Write(Data() / "PartManager" / "Sentinel.pp", std::string("\x01\x02\x00", 3));
    }
    std::map<std::string, std::string> Watched() const {
        std::map<std::string, std::string> files;
        for (const fs::path& path :
             {Data() / "CurSettings" / "Sentinel.txt", Data() / "DefaultSettings" / "Sentinel.sv",
              Data() / "PartManager" / "Sentinel.pp", Data() / "StrivelServer.svs", Data() / "StrivelLogic.svs"})
            files[path.filename().string()] = fs::exists(path) ? Read(path) : "(missing)";
        files["the outside folder"] = fs::exists(m_outside) ? "made" : "(missing)";
        files["station.txt"] = fs::exists(Data() / "Logging" / "station.txt") ? "made" : "(missing)";
        return files;
    }
    std::string ResultLogSetting() const {
        const CChannelBase* b = server->Unit().m_pChannel.get();
        if (!b || !b->m_spSettingsStore) return "(no store)";
        return strivel::settings::Read(*b->m_spSettingsStore, strivel::settings::kSaveCurveDataFile);
    }

    int ResultLogOption() const {
        const CChannelBase* b = server->Unit().m_pChannel.get();
        if (!b || !b->m_spSettingsStore) return -1;
        return strivel::settings::Read(*b->m_spSettingsStore, strivel::settings::kSaveCurveDataOption);
    }

    fs::path m_outside;
    std::shared_ptr<platform::RecordingSystemControl> m_restarts = std::make_shared<platform::RecordingSystemControl>();
    std::shared_ptr<CountingDrives> m_drives = std::make_shared<CountingDrives>();
};

TEST_F(LocalOnlyCommands, AStationCannotSendThemDirectlyWrappedOrStored) {
    TraceCapture trace;
    PlaceSentinels();
    // A stored part as a USB drive may bring it; the station only asks for it by name.
    const auto hostile = HostileCommands();
    strivel::storage::CPartStore parts(Data());
    for (size_t i = 0; i < hostile.size(); ++i)
        ASSERT_TRUE(parts.WritePartFile("Stored" + std::to_string(i), strivel::storage::PartKind::Part, 0,
                                        {hostile[i].record}));

    CommandClient station = ListeningStation();
    ASSERT_TRUE(station.Connected());
    ASSERT_TRUE(Settled(station));
    const auto before = Watched();
    const std::string settingBefore = ResultLogSetting();

    const struct {
        const char* name;
        std::vector<Wrapper> wrappers;  // outermost last
    } ways[] = {
        {"directly", {}},
        {"in a records import", {RecordsImport}},
        {"in part-profile data", {PartProfileData}},
        {"in machine I/O data", {PartIoData}},
        {"in an import in an import", {RecordsImport, RecordsImport}},
        {"in part-profile data in an import", {PartProfileData, RecordsImport}},
        {"in machine I/O data in part-profile data", {PartIoData, PartProfileData}},
        {"in an import in machine I/O data", {RecordsImport, PartIoData}},
        {"in part-profile data in machine I/O data", {PartProfileData, PartIoData}},
    };
    for (const auto& way : ways) {
        for (const Hostile& h : hostile) {
            std::string bytes = h.record;
            for (Wrapper wrap : way.wrappers) bytes = wrap(bytes);
            ASSERT_TRUE(station.Send(*MakeCommand(bytes))) << h.name << " " << way.name;
        }
        ASSERT_TRUE(Settled(station)) << "the station is still served after the attempts " << way.name;
    }
    for (size_t i = 0; i < hostile.size(); ++i) {
        CObjCmdGeneric load(GEN_PART_LOAD, "Stored" + std::to_string(i));
        ASSERT_TRUE(station.Send(*RecordCommand(load)));
    }
    ASSERT_TRUE(Settled(station));

    EXPECT_EQ(Watched(), before) << "nothing on disk changed";
    EXPECT_EQ(ResultLogSetting(), settingBefore);
    EXPECT_EQ(m_restarts->Reboots(), 0);
    EXPECT_EQ(m_drives->listed.load(), 0) << "no drive tool ran";
    EXPECT_EQ(m_drives->unlocks.load(), 0);
    EXPECT_TRUE(server->Running());

    const std::string text = trace.Text();
    for (const Hostile& h : hostile)
        EXPECT_NE(text.find(std::string(h.name) + " from station 127.0.0.1:"), std::string::npos) << h.name << "\n"
                                                                                                   << text;
}

TEST_F(LocalOnlyCommands, TheLocalLinkStillSendsThemDirectlyAndWrapped) {
    PlaceSentinels();
    CommandClient local = LocalClient();
    ASSERT_TRUE(local.Connected());
    ASSERT_TRUE(Settled(local));
    const auto hostile = HostileCommands();
    auto send = [&](const std::string& record, Wrapper wrap) {
        return local.Send(*MakeCommand(wrap ? wrap(record) : record)) && Settled(local);
    };
    const std::string& factoryReset = hostile[0].record;
    const std::string& factorySettings = hostile[1].record;
    const std::string& restart = hostile[2].record;
    const std::string& driveList = hostile[3].record;
    const std::string& driveUnlock = hostile[4].record;
    const std::string& outsideLog = hostile[5].record;
    const std::string& dataLog = hostile[6].record;

    ASSERT_TRUE(send(driveList, nullptr));
    EXPECT_GT(m_drives->listed.load(), 0);
    ASSERT_TRUE(send(driveUnlock, nullptr));
    EXPECT_EQ(m_drives->unlocks.load(), 1);
    ASSERT_TRUE(send(restart, nullptr));
    EXPECT_EQ(m_restarts->Reboots(), 1);

    // A result record file only where logs belong.
    ASSERT_TRUE(send(outsideLog, nullptr));
    EXPECT_FALSE(fs::exists(m_outside));
    EXPECT_NE(ResultLogSetting(), (m_outside / "results.txt").string());
    EXPECT_EQ(ResultLogOption(), 0) << "a refused file leaves saving off, not on with nothing saved";
    ASSERT_TRUE(send(Serialized(ResultLogTo(Data() / "SaveData" / "Data.txt")), nullptr));
    EXPECT_EQ(ResultLogSetting(), (Data() / "SaveData" / "Data.txt").string()) << "the options page's default file";
    EXPECT_EQ(ResultLogOption(), 1);
    ASSERT_TRUE(send(dataLog, nullptr));
    EXPECT_EQ(ResultLogSetting(), (Data() / "Logging" / "station.txt").string());
    EXPECT_NE(Read(Data() / "StrivelServer.svs").find((Data() / "Logging" / "station.txt").string()), std::string::npos);

    ASSERT_TRUE(send(factorySettings, nullptr));
    EXPECT_FALSE(fs::exists(Data() / "CurSettings" / "Sentinel.txt"));
    EXPECT_FALSE(fs::exists(Data() / "DefaultSettings" / "Sentinel.sv"));
    EXPECT_TRUE(fs::exists(Data() / "PartManager" / "Sentinel.pp"));

    // Last: the factory reset restarts the logic with the settings folders emptied.
    PlaceSentinels();
    ASSERT_TRUE(local.Send(*MakeCommand(factoryReset)));
    // The folders are emptied in this order, after the stop.
    EXPECT_TRUE(startup::WaitUntil([&] { return !fs::exists(Data() / "DefaultSettings" / "Sentinel.sv"); }));
    EXPECT_FALSE(fs::exists(Data() / "CurSettings" / "Sentinel.txt"));
    EXPECT_FALSE(fs::exists(Data() / "PartManager" / "Sentinel.pp"));
    EXPECT_TRUE(startup::WaitUntil([&] { return server->Running(); }));
}

// ---- parts carry configuration only ------------------------------------------

// Everything of the data folder that a load could change, by file.
std::map<std::string, std::string> SettingsFiles(const fs::path& data) {
    std::map<std::string, std::string> files;
    for (const char* folder : {"CurSettings", "DefaultSettings", "PartManager"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data / folder, ec))
            if (entry.is_regular_file())
                files[std::string(folder) + "/" + entry.path().filename().string()] = Read(entry.path());
    }
    return files;
}

// The first region's upper limit of channel 0, in the block version that the decoder leaves.
std::string PostAnalysisWithLimit(int32_t limit) {
    CObjConfigPostAnalysis rec(0, 1);
    rec.Reset();
    rec.m_Block.upperLimit[0] = limit;
    return Serialized(rec);
}

// A records import (a part assembled from the plant's records) of the records.
std::string RecordsImportOf(const std::vector<std::string>& records) {
    const std::string name = "Imported";
    std::string bytes(20, '\0');
    bytes[4] = char(name.size());  // the name length, little-endian
    bytes += name;
    for (const auto& record : records) bytes += Stored(record);
    return Serialized(CObjCmdGeneric(GEN_RECORDS_IMPORT, bytes));
}

// GEN_PART_LOAD as the operator program sends it for a user with the learn right.
CObjCmdGeneric PartLoad(const std::string& name) {
    CObjCmdGeneric load(GEN_PART_LOAD, 0, 1, 0, 0);
    load.m_strText1 = name;
    return load;
}

// No strokes: the unit writes no file of its own while the parts are tried.
class QuietPress : public LocalOnlyCommands {
protected:
    BoxEmulatorOptions BoxOptions() const override {
        BoxEmulatorOptions options = LocalOnlyCommands::BoxOptions();
        options.badEvery = 1;
        options.badKinds = {StrokeFault::Flat};
        return options;
    }
};

// A part or machine I/O set as a drive, another unit or the plant brings it,
// loaded by the operator program with the learn right: a part that holds
// anything but configuration changes nothing of the unit.
TEST_F(QuietPress, APartThatCarriesACommandIsRefusedWholeAndChangesNothing) {
    using strivel::storage::PartKind;
    TraceCapture trace;
    PlaceSentinels();
    CommandClient local = LocalClient();
    ASSERT_TRUE(local.Connected());
    // A part that does load, so that the unit has settings files to keep.
    strivel::storage::CPartStore parts(Data());
    ASSERT_TRUE(parts.WritePartFile("Good", PartKind::Part, 0, {PostAnalysisWithLimit(777)}));
    ASSERT_TRUE(local.Send(*RecordCommand(PartLoad("Good"))));
    ASSERT_TRUE(Settled(local));
    auto inForce = [&] {
        const auto rec = server->Unit().m_pChannel->m_spConfigPostAnalysis[0].load();
        return rec ? rec->m_Block.upperLimit[0] : -1;
    };
    ASSERT_EQ(inForce(), 777) << "a part of configuration records loads";
    // The part's records, and what the re-arm after its learn trigger saves.
    for (const char* file : {"ConfigPostAnalysis.0", "ConfigDevice.sv", "SV8LogicChan.esv"})
        ASSERT_TRUE(startup::WaitUntil([&] { return fs::exists(Data() / "CurSettings" / file); })) << file;
    ASSERT_TRUE(Settled(local));

    const auto hostile = HostileCommands();
    const std::string& factoryReset = hostile[0].record;
    const std::string& restart = hostile[2].record;
    const std::string good = PostAnalysisWithLimit(555);

    const struct {
        const char* name;
        std::vector<std::string> part;  // stored as Evil.pp; empty: no .pp of its own
        std::vector<std::string> io;    // stored as Evil.io; empty: none
        std::string sent;               // part data sent in a command instead of a stored part
    } cases[] = {
        {"a factory reset alone", {factoryReset}, {}, {}},
        {"a restart behind a good record", {good, restart}, {}, {}},
        {"every hostile command", {good, hostile[1].record, hostile[3].record, hostile[4].record,
                                   hostile[5].record}, {}, {}},
        {"a good part whose machine I/O set holds a reset", {good}, {factoryReset}, {}},
        {"part-profile data holding a reset", {}, {}, PartProfileData(factoryReset)},
        {"machine I/O data holding a restart", {}, {}, PartIoData(restart)},
        {"machine I/O data holding a part record", {}, {}, PartIoData(good)},
        {"a records import holding a reset behind a good record", {}, {},
         RecordsImportOf({good, factoryReset})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(parts.PathOf("Evil", PartKind::Part), ec);
        fs::remove(parts.PathOf("Evil", PartKind::MachineIO), ec);
        if (!c.part.empty()) {
            ASSERT_TRUE(parts.WritePartFile("Evil", PartKind::Part, 0, c.part));
        }
        if (!c.io.empty()) {
            ASSERT_TRUE(parts.WritePartFile("Evil", PartKind::MachineIO, 0, c.io));
        }
        const auto before = SettingsFiles(Data());
        const int reboots = m_restarts->Reboots();
        const size_t traced = trace.Text().size();

        if (c.sent.empty())
            ASSERT_TRUE(local.Send(*RecordCommand(PartLoad("Evil"))));
        else
            ASSERT_TRUE(local.Send(*MakeCommand(c.sent)));
        EXPECT_TRUE(local.ReceiveMatching(Unhex("14 26 00"))) << "the operator learns that the part cannot be used";
        ASSERT_TRUE(Settled(local));

        const auto after = SettingsFiles(Data());
        for (const auto& [name, bytes] : before)
            EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed or went";
        for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << name << " came";
        EXPECT_EQ(inForce(), 777) << "the running part stays in force";
        EXPECT_EQ(m_restarts->Reboots(), reboots);
        EXPECT_EQ(m_drives->listed.load(), 0);
        EXPECT_TRUE(server->Running());
        EXPECT_EQ(server->Unit().m_pChannel->m_spPartProfile->m_strName, "Good");
        const std::string text = trace.Text().substr(traced);
        EXPECT_NE(text.find("which no part holds"), std::string::npos) << text;
    }
    EXPECT_TRUE(local.Connected()) << "the unit never restarted under the operator program";
    ASSERT_TRUE(Settled(local));
}

// A defaults archive (DefaultSettings/<name>.fdz) packed by the real packer, as
// a drive or another unit brings it, restored by the operator program.
void PackDefaults(const fs::path& archive, const fs::path& staging,
                  const std::vector<std::pair<std::string, std::string>>& records) {
    fs::remove_all(staging);
    fs::create_directories(staging);
    auto session = strivel::storage::CompressionSession::Open();
    ASSERT_TRUE(session);
    auto& packer = session->Library();
    ASSERT_TRUE(packer.CreateArchive(archive.string(), 1));
    for (const auto& [file, record] : records) {
        ASSERT_TRUE(strivel::WriteRecordFile(staging / file, record));
        ASSERT_TRUE(packer.AddFile((staging / file).string(), 0));
    }
    ASSERT_TRUE(packer.CloseArchive());
}

CObjCmdGeneric DefaultsRestore(const std::string& name) {
    CObjCmdGeneric restore(GEN_DEFAULTS_RESTORE);
    restore.m_strText1 = name;
    return restore;
}

// Defaults carry configuration only: an archive that holds a command among its
// settings changes nothing of the unit; one of configuration restores.
TEST_F(QuietPress, ADefaultsArchiveThatCarriesACommandIsRefusedWholeAndChangesNothing) {
    TraceCapture trace;
    PlaceSentinels();
    CommandClient local = LocalClient();
    ASSERT_TRUE(local.Connected());
    const fs::path defaults = Data() / "DefaultSettings";
    const fs::path staging = Data().parent_path() / (Data().filename().string() + "-staging");
    const std::string good = PostAnalysisWithLimit(555);
    PackDefaults(defaults / "Good.fdz", staging, {{"ConfigPostAnalysis.0", good}});
    ASSERT_TRUE(local.Send(*RecordCommand(DefaultsRestore("Good"))));
    ASSERT_TRUE(Settled(local));
    std::string file;
    ASSERT_TRUE(strivel::ReadRecordFile(defaults / "ConfigPostAnalysis.0", file)) << "a good archive restores";
    ASSERT_EQ(strivel::RecordOf(file), good);
    // What the re-arm after the restore saves, before the cases compare the files.
    for (const char* saved : {"ConfigDevice.sv", "SV8LogicChan.esv"})
        ASSERT_TRUE(startup::WaitUntil([&] { return fs::exists(Data() / "CurSettings" / saved); })) << saved;
    ASSERT_TRUE(Settled(local));

    const auto hostile = HostileCommands();
    const std::string& factoryReset = hostile[0].record;
    const std::string& restart = hostile[2].record;
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> records;
    } cases[] = {
        {"a factory reset as the post-analysis settings", {{"ConfigPostAnalysis.0", factoryReset}}},
        {"a restart as the device settings beside good settings",
         {{"ConfigPostAnalysis.0", PostAnalysisWithLimit(333)}, {"ConfigDevice.sv", restart}}},
        {"a factory reset as a reference curve", {{"curveLearn.0", factoryReset}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackDefaults(defaults / "Evil.fdz", staging, c.records);
        const auto before = SettingsFiles(Data());
        const int reboots = m_restarts->Reboots();
        const size_t traced = trace.Text().size();

        ASSERT_TRUE(local.Send(*RecordCommand(DefaultsRestore("Evil"))));
        ASSERT_TRUE(Settled(local));

        const auto after = SettingsFiles(Data());
        for (const auto& [name, bytes] : before)
            EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed or went";
        for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << name << " came";
        EXPECT_EQ(m_restarts->Reboots(), reboots);
        EXPECT_TRUE(server->Running());
        const auto inForce = server->Unit().m_pChannel->m_spConfigPostAnalysis[0].load();
        EXPECT_TRUE(inForce && inForce->m_Block.upperLimit[0] != 333) << "no setting of the archive is in force";
        const std::string text = trace.Text().substr(traced);
        EXPECT_NE(text.find("defaults Evil refused"), std::string::npos) << text;
    }
    EXPECT_TRUE(local.Connected()) << "the unit never restarted under the operator program";
    std::error_code ec;
    fs::remove_all(staging, ec);
}

}  // namespace
