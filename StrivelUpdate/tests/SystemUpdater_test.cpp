// The system updater on a unit laid out in a temporary folder, with the fake
// service manager: a signed image is applied, a changed one is refused
// before anything stops, and a failed copy puts everything back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/ChildProcess.h"
#include "Platform/Module.h"
#include "Platform/NamedMutex.h"
#include "Platform/Ui/tests/UiTest.h"
#include "StrivelUpdate/StrivelUpdateDlg.h"
#include "StrivelUpdate/SystemUpdater.h"
#include "StrivelUpdate/UpdateImage.h"
#include "Shared/Contracts/AutoMaker.h"
#include "StrivelLogic/DeviceVexum/BoxFrames.h"
#include "Platform/SerialPort.h"
#include "tests/support/SRecordText.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"
#include "tests/support/Waits.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Builds a repeatable private key: byte i is seed + 7 * i, cut to eight bits, so seed 1 gives 1,
// 8, 15 and so on. Another seed gives another key, which lets a test sign an image with a key the
// unit does not hold.
update::PrivateKey TestKey(uint8_t seed) {
    update::PrivateKey key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(seed + i * 7);
    return key;
}

// SetUp lays out a signed image, an older installed unit and a host made of fakes; Paths joins the
// folders and Run drives one CSystemUpdater over them. Tests compare Unit before and after, and
// read the service calls, ended process ids and messages that the run left in the fixture.
class Updater : public ::testing::Test {
protected:
    // Tests with several cases call this again for each one. It rewrites its own files and points
    // host.services back at the fixture's fake, but deletes nothing, so a case must clear away
    // what it added and set its own services after this call.
    void SetUp() override {
        WriteFile(Image() / "SVSoftware" / "Strivel", "new operator program");
        WriteFile(Image() / "SVSoftware" / "NewModule.so", "new module");
        WriteFile(Image() / "SVSoftware" / "Plugins" / "Plug.so", "new plug-in");
        WriteFile(Image() / "SVSoftware" / "old-data.txt", "stale");
        // One command removes a file that the unit has and the other brings a file into a folder
        // the unit lacks, so both leave a visible trace.
        WriteFile(Image() / "SVSoftware" / "FileUpdates.txt", "DELETEFILE,obsolete.so\nMOVE,old-data.txt,Archive\n");
        WriteFile(Image() / "system32" / "libsys.so", "system library");
        WriteFile(Image() / "HPXSoftware" / "client.bin", "new client");
        std::string error;
        // Signing comes after the last image file is written, because the manifest lists the files
        // with their digests: one added or changed later makes the image fail to verify.
        ASSERT_TRUE(update::SignUpdateImage(Image(), TestKey(1), &error)) << error;

        WriteFile(Program() / "StrivelService", "logic host");
        WriteFile(Program() / "Strivel", "old operator program");
        WriteFile(Program() / "obsolete.so", "obsolete");
        // These settings name a box, but the image made here has no Hardware folder, so there is
        // no firmware to load until a test adds daq.s19 and signs again.
        WriteFile(Data() / "StrivelServer.svs", "NewHardware,2\r\nVexumDAQ,110\r\n");
        const update::PublicKey pub = update::PublicKeyOf(TestKey(1));
        WriteFile(Key(), update::ToHex(pub.data(), pub.size()) + "\n");
        // Root's key as the package installs it, whatever the umask of the test.
        fs::permissions(Key(), fs::perms(0644));
        // The folder's mode counts as well as the file's, since a key in a folder that others may
        // write is refused.
        fs::permissions(Key().parent_path(), fs::perms(0755));
        // Unit walks this folder before any update has run, and the directory iterator throws if
        // the folder does not exist.
        fs::create_directories(root.Path() / "system");
        WriteFile(Hpx() / "client.bin", "old client");

        services.AddService(maintenance::kLogicService, true);
        host.services = &services;
        host.system = &system;
        // The lambda reads the member at each call, so a test can fill processes after SetUp.
        host.listProcesses = [this] { return processes; };
        host.endProcess = [this](uint32_t id, std::chrono::milliseconds) {
            ended.push_back(id);
            return true;
        };
        // Twenty tries with gaps of 2 ms come to about 40 ms, which keeps the case of a watchdog
        // that never answers short.
        host.timings.pauseTries = 20;
        host.timings.pauseGap = 2ms;
        host.timings.stopGap = 1ms;
        host.timings.killCheckGap = 1ms;
    }
    fs::path Image() const { return root.Path() / "image"; }
    fs::path Program() const { return root.Path() / "opt"; }
    fs::path Data() const { return root.Path() / "data"; }
    fs::path Hpx() const { return root.Path() / "hpx"; }
    fs::path Key() const { return root.Path() / "etc" / update::kPublicKeyName; }
    UpdaterPaths Paths() const {
        UpdaterPaths p;
        p.image = Image();
        // The first folder does not exist, so each run also checks that the updater passes over it
        // and finds the second.
        p.programFolders = {root.Path() / "nothing-here", Program()};
        p.dataFolder = Data();
        p.keyFile = Key();
        p.systemFolder = root.Path() / "system";
        p.hpxFolders = {Hpx()};
        return p;
    }
    // Each call makes a new updater, but steps and messages keep adding up in the fixture, so
    // loops clear messages between cases.
    bool Run() {
        UpdaterUi ui;
        ui.step = [this] { ++steps; };
        ui.message = [this](const std::string& title, const std::string& text) { messages.push_back(title + ": " + text); };
        CSystemUpdater updater(Paths(), host, ui);
        return updater.Run();
    }
    // Every file under the unit's folders with its bytes.
    std::map<std::string, std::string> Unit() const {
        std::map<std::string, std::string> files;
        // The image is left out because a refused update writes its error file there. Only regular
        // files are recorded; an empty folder does not show up in a comparison.
        for (const fs::path& top : {Program(), Hpx(), root.Path() / "system"})
            for (const auto& e : fs::recursive_directory_iterator(top))
                if (e.is_regular_file()) files[fs::relative(e.path(), root.Path()).string()] = ReadFile(e.path());
        return files;
    }

    testsupport::TempFolder root{"update"};
    testsupport::IsolatedFolders isolated;
    platform::FakeServiceControl services;
    platform::RecordingSystemControl system{true};
    std::vector<platform::ProcessEntry> processes;
    std::vector<uint32_t> ended;
    maintenance::Host host;
    int steps = 0;
    std::vector<std::string> messages;
};

TEST_F(Updater, AppliesASignedImage) {
    processes = {{"strivel", 41}, {"hostfw.client.winform", 42}};
    ASSERT_TRUE(Run()) << (messages.empty() ? "" : messages[0]);
    // The progress callback must come exactly kUpdateSteps times, so a step added to the run
    // without changing the constant fails here.
    EXPECT_EQ(steps, kUpdateSteps);
    EXPECT_EQ(ended, (std::vector<uint32_t>{41, 42}));
    EXPECT_EQ(services.Calls(), (std::vector<std::string>{"stop strivel-logic", "start strivel-logic"}));
    EXPECT_EQ(ReadFile(Program() / "Strivel"), "new operator program");
    EXPECT_EQ(ReadFile(Program() / "Plugins" / "Plug.so"), "new plug-in");
    EXPECT_EQ(ReadFile(root.Path() / "system" / "libsys.so"), "system library");
    EXPECT_EQ(ReadFile(Hpx() / "client.bin"), "new client");
    EXPECT_FALSE(fs::exists(Program() / "obsolete.so")) << "the command file ran";
    EXPECT_EQ(ReadFile(Program() / "Archive" / "old-data.txt"), "stale");
    EXPECT_TRUE(fs::exists(Image() / "SVSoftware" / "FileUpdates.txt")) << "the image stays as it was signed";
    EXPECT_EQ(ReadFile(Image() / "SVSoftware" / "old-data.txt"), "stale") << "a move copies out of the image";
    EXPECT_FALSE(fs::exists(Program() / ".strivel-update-backup")) << "nothing kept aside after a good update";
    EXPECT_FALSE(fs::exists(Image() / update::kUpdateErrorName));
    EXPECT_TRUE(messages.empty());
}

// Each case spoils one thing on a fresh layout and expects the same outcome: no service call, no
// closed program, unchanged files and the reason in the error file. One snapshot serves all cases
// because SetUp writes the same bytes each time.
TEST_F(Updater, AnImageThatDoesNotVerifyIsRefusedBeforeAnythingStops) {
    const auto before = Unit();
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* reason;
    } cases[] = {
        {"one byte changed",
         [&] {
             std::string b = ReadFile(Image() / "SVSoftware" / "Strivel");
             // Flips the lowest bit of the fourth byte, turning the space in "new operator
             // program" into "!". The length stays the same, so only the digest can show the
             // change.
             b[3] ^= 1;
             WriteFile(Image() / "SVSoftware" / "Strivel", b);
         },
         "does not match its digest: SVSoftware/Strivel"},
        {"a file added", [&] { WriteFile(Image() / "SVSoftware" / "extra.so", "x"); }, "does not list: SVSoftware/extra.so"},
        {"a file removed", [&] { fs::remove(Image() / "system32" / "libsys.so"); }, "missing from the image"},
        {"the manifest edited",
         [&] { WriteFile(Image() / update::kManifestName, ReadFile(Image() / update::kManifestName) + "\n"); },
         "signature does not match"},
        {"signed with another key",
         [&] {
             std::string e;
             // The result is consistent in itself, with matching digests and a valid signature,
             // but the unit holds the public key for seed 1, not 9.
             update::SignUpdateImage(Image(), TestKey(9), &e);
         },
         "signature does not match"},
        {"a link in the image",
         [&] { fs::create_symlink("/etc/passwd", Image() / "SVSoftware" / "link"); }, "holds a link"},
        {"no signature", [&] { fs::remove(Image() / update::kSignatureName); }, "no signature"},
        {"no key on the unit", [&] { fs::remove(Key()); }, "holds no update key"},
    };
    for (const auto& c : cases) {
        // This has to come before spoil and before host.services is set, because it restores the
        // image and the key and resets that pointer.
        SetUp();
        c.spoil();
        platform::FakeServiceControl fresh;
        fresh.AddService(maintenance::kLogicService, true);
        host.services = &fresh;
        // With a program to close, the empty list of ended processes shows that the refusal came
        // before the closing.
        processes = {{"strivel", 41}};
        ended.clear();
        EXPECT_FALSE(Run()) << c.what;
        EXPECT_TRUE(fresh.Calls().empty()) << c.what << ": the service must not be touched";
        EXPECT_TRUE(ended.empty()) << c.what << ": no program may be closed";
        EXPECT_EQ(Unit(), before) << c.what;
        EXPECT_NE(ReadFile(Image() / update::kUpdateErrorName).find(c.reason), std::string::npos)
            << c.what << ": " << ReadFile(Image() / update::kUpdateErrorName);
        // A failed run reports its messages in pairs; the window test below sees the two titles,
        // "Update Error" and "Update Errors".
        ASSERT_EQ(messages.size() % 2, 0u);
        fs::remove(Image() / update::kUpdateErrorName);
        // Without this, an added extra.so or link would still lie in the image when the next SetUp
        // signs it.
        fs::remove_all(Image());
        messages.clear();
    }
}

TEST_F(Updater, AFailedCopyPutsTheUnitBackAndStartsTheLogic) {
    // The snapshot is taken before the blocking folder is made. Unit skips folders, so that folder
    // does not disturb the comparison at the end.
    const auto before = Unit();
    // A folder where the image has a file: that file cannot be copied.
    fs::create_directories(Program() / "NewModule.so");
    ASSERT_FALSE(Run());
    // The copy fails after the stop, so the logic must be started again although the update as a
    // whole returns false.
    EXPECT_EQ(services.Calls(), (std::vector<std::string>{"stop strivel-logic", "start strivel-logic"}));
    EXPECT_TRUE(services.IsServiceRunning(maintenance::kLogicService));
    auto after = Unit();
    EXPECT_EQ(after, before) << "the replaced files are back and the added ones gone";
    EXPECT_FALSE(fs::exists(Program() / ".strivel-update-backup"));
    EXPECT_NE(ReadFile(Image() / update::kUpdateErrorName).find("Unable to copy the update files"), std::string::npos);
}

TEST_F(Updater, RefusalsBeforeTheStop) {
    struct Case {
        const char* what;
        std::vector<platform::ProcessEntry> running;
        const char* error;
    } cases[] = {
        {"the monitor program runs", {{"svmonitor", 3}}, "Unable to update this version of Strivel900"},
        {"the watchdog does not answer", {{"svwatchdog", 4}}, "Unable to pause Strivel Watch Dog"},
    };
    for (const auto& c : cases) {
        // Nothing in this test answers a pause request, so listing svwatchdog is enough to make
        // the second case fail.
        processes = c.running;
        EXPECT_FALSE(Run()) << c.what;
        EXPECT_TRUE(services.Calls().empty()) << c.what;
        // The whole file is compared and is not removed between the cases, so each failure must
        // replace the earlier text, not add to it.
        EXPECT_EQ(ReadFile(Image() / update::kUpdateErrorName), c.error) << c.what;
        // The request to the watchdog must be withdrawn when the run gives up, not only after a
        // good update.
        EXPECT_FALSE(platform::NamedMutex::Exists(kUpdaterRequestMutex)) << c.what;
    }
}

// The order of the lines does not matter, and only the value 2 sets the flag. In the last case the
// first VexumDAQ line wins and its value is all that follows the first comma, so "7,8" gives
// "COM7,8"; the later NewHardware,0 does not clear the flag.
TEST(FirmwareSettings, PortTextAndHardwareFlag) {
    struct Case {
        const char* settings;
        const char* port;
        bool vexum;
    } cases[] = {
        {"NewHardware,2\r\nVexumDAQ,110\r\n", "COM110", true},
        {"VexumDAQ,3\r\nNewHardware,1\r\n", "COM3", false},
        {"UnitMode,1\r\n", "", false},
        {"VexumDAQ,7,8\r\nVexumDAQ,9\r\nNewHardware,2\r\nNewHardware,0\r\n", "COM7,8", true},
    };
    for (const auto& c : cases) {
        std::string port;
        bool vexum = false;
        CSystemUpdater::ReadFirmwareSettings(c.settings, &port, &vexum);
        EXPECT_EQ(port, c.port) << c.settings;
        EXPECT_EQ(vexum, c.vexum) << c.settings;
    }
}

// The firmware version the box reports in its answer to a status poll.
int ReportedFirmware(const std::string& path) {
    // Gives -1 if the line does not open, the poll is not sent or no answer comes within the
    // limit. The tests expect 2 or 3, so each of these fails the check.
    platform::SerialPort line;
    std::string error;
    if (!line.Open(path, 921600, &error)) return -1;
    const std::string poll = MakeStatusPoll();
    if (!line.Write(reinterpret_cast<const uint8_t*>(poll.data()), poll.size(), 1000)) return -1;
    // The cutter lives across the reads, so a frame that arrives in two pieces is still put
    // together.
    FrameCutter cutter;
    int firmware = -1;
    const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    while (firmware < 0 && std::chrono::steady_clock::now() < end) {
        uint8_t buffer[512];
        const int n = line.Read(buffer, sizeof buffer, 100);
        if (n < 0) break;
        cutter.Feed(
            buffer, size_t(std::max(n, 0)),
            [&](std::string_view f) {
                if (uint8_t(f[1]) != DAQ_CMD_CONFIG) return;
                const auto* b = reinterpret_cast<const uint8_t*>(f.data());
                // The payload starts behind the header, and its length is the frame's less
                // DAQ_FRAME_MIN. The subtraction is unsigned, so it needs frames of at least that
                // length from the cutter.
                firmware = stDaqConfigBlock::Decode(std::span(b + DAQ_HEADER_SIZE, f.size() - DAQ_FRAME_MIN)).firmware;
            },
            [](FrameCutter::Fault) {});
    }
    return firmware;
}

// The box starts at firmware 2 and the image brings 3, so the version read back tells whether
// loading took place. The update itself must succeed in all cases.
TEST_F(Updater, TheFirmwareStepBringsTheBoxToTheImagesVersion) {
    std::string spoilt = srectest::Firmware(3);
    // An S1 record starts with two characters of type, two of length and four of address, so
    // offset 8 is its first data digit.
    char& digit = spoilt[spoilt.find("S1") + 8];  // a data digit: its record's checksum no longer fits
    // The new digit differs from the old one and is still valid hex, so the record stays readable
    // and only its checksum is wrong.
    digit = digit == '0' ? '1' : '0';
    struct Case {
        const char* what;
        const char* settings;
        std::string firmware;   // empty: the image has no firmware file
        bool toolInstalled;
        int versionAfter;
    } cases[] = {
        // First: a tool once loaded from a program folder stays loaded for the process.
        {"no tool in the program folder, the update goes on", "NewHardware,2\r\nVexumDAQ,110\r\n",
         srectest::Firmware(3), false, 2},
        {"a new image", "NewHardware,2\r\nVexumDAQ,110\r\n", srectest::Firmware(3), true, 3},
        {"a spoilt image is not loaded, the update goes on", "NewHardware,2\r\nVexumDAQ,110\r\n", spoilt, true, 2},
        {"a unit without the box leaves it alone", "NewHardware,1\r\nVexumDAQ,110\r\n", srectest::Firmware(3), true,
         2},
        {"an image without firmware", "NewHardware,2\r\nVexumDAQ,110\r\n", "", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (!c.firmware.empty()) WriteFile(Image() / "Hardware" / "daq.s19", c.firmware);
        std::string error;
        // SetUp signed the image before daq.s19 was added; without a new signature it would be
        // refused as holding an unlisted file.
        ASSERT_TRUE(update::SignUpdateImage(Image(), TestKey(1), &error)) << error;
        WriteFile(Data() / "StrivelServer.svs", c.settings);
        // Clears the copy an earlier case may have installed, since SetUp does not remove it.
        fs::remove(Program() / (std::string(kAutoMakerModule) + ".so"));
        if (c.toolInstalled)
            fs::copy_file(platform::ProgramFolder() / (std::string(kAutoMakerModule) + ".so"),
                          Program() / (std::string(kAutoMakerModule) + ".so"));
        BoxEmulatorOptions options;
        options.firmware = 2;
        BoxEmulator box(options);
        // STRIVEL_COM110 is then set to the emulator's path, which leads COM110 from the settings
        // to this box.
        ASSERT_TRUE(box.Start(&error)) << error;
        ::setenv("STRIVEL_COM110", box.Path().c_str(), 1);
        platform::FakeServiceControl fresh;
        fresh.AddService(maintenance::kLogicService, true);
        host.services = &fresh;

        EXPECT_TRUE(Run()) << "firmware problems never fail the update";
        EXPECT_EQ(ReadFile(Program() / "Strivel"), "new operator program");
        EXPECT_EQ(ReportedFirmware(box.Path()), c.versionAfter);
        ::unsetenv("STRIVEL_COM110");
        // Otherwise daq.s19 would still be there for the case that needs an image without
        // firmware.
        fs::remove_all(Image());
        messages.clear();
    }
}

// Key generation, signing and checking run as separate processes, so they can share only the files
// they write.
TEST_F(Updater, TheSigningToolMakesImagesTheUnitAccepts) {
    const fs::path bin = platform::ProgramFolder();
    const fs::path keys = root.Path() / "keys";
    fs::create_directories(keys);
    const auto tool = (bin / "StrivelUpdateSign").string();
    ASSERT_TRUE(platform::RunProgram(tool, {"keygen", (keys / "private").string(), (keys / "public").string()}, {}, 30s)
                    .Succeeded());
    EXPECT_EQ(fs::status(keys / "private").permissions() & fs::perms::group_all, fs::perms::none);
    // Replaces the signature SetUp made, so from here on the image no longer fits the key
    // installed on the unit.
    ASSERT_TRUE(platform::RunProgram(tool, {"sign", (keys / "private").string(), Image().string()}, {}, 30s).Succeeded());
    const auto verified = platform::RunProgram(tool, {"verify", (keys / "public").string(), Image().string()}, {}, 30s);
    EXPECT_TRUE(verified.Succeeded()) << verified.err;
    // The unit gets the key file just as the tool wrote it, which also checks that the tool and
    // the updater agree on its format.
    fs::copy_file(keys / "public", Key(), fs::copy_options::overwrite_existing);
    EXPECT_TRUE(Run());
}

TEST_F(Updater, TheWindowShowsTheOutcome) {
    // Qt needs its application object before the first widget is made.
    uitest::App();
    std::vector<QString> shown;
    {
        CStrivelUpdateDlg good(Paths(), host, [&](const QString& t, const QString&) { shown.push_back(t); });
        EXPECT_EQ(good.DoModal(), ui::IDOK);
        EXPECT_TRUE(good.Succeeded());
        EXPECT_EQ(good.GetDlgItemText(CStrivelUpdateDlg::IDC_TEXT), "Update Complete.");
    }
    fs::remove(Key());
    // After a failure the window stays open with its Close button, so DoModal would wait for a
    // press. The test creates the window without blocking and runs the event loop itself until the
    // update is finished or the time limit passes.
    CStrivelUpdateDlg bad(Paths(), host, [&](const QString& t, const QString&) { shown.push_back(t); });
    bad.Create();
    const auto end = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    while (!bad.Finished() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(bad.Finished());
    EXPECT_FALSE(bad.Succeeded());
    EXPECT_EQ(bad.GetDlgItemText(CStrivelUpdateDlg::IDC_TEXT), "Update Failed.\n\nPlease contact Vexum Inc.");
    // isHidden tells whether the button itself was hidden, whether or not its window is on screen.
    EXPECT_FALSE(bad.GetDlgItem(ui::IDOK)->isHidden()) << "Close is offered";
    // Both dialogs add to the same list, so this also shows that the good run reported nothing.
    EXPECT_EQ(shown, (std::vector<QString>{"Update Error", "Update Errors"}));
}

}  // namespace
