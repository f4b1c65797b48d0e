// AutoMaker.so loaded by name, run against the emulated box on its
// pseudo-terminal: every result code from the box's side and the file's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Modules/AutoMaker/SRecord.h"
#include "tests/support/SRecordText.h"
#include "Platform/Module.h"
#include "Platform/SerialPort.h"
#include "Shared/Contracts/AutoMaker.h"
#include "StrivelLogic/DeviceVexum/BoxFrames.h"
#include "StrivelLogic/DeviceVexum/Link.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

namespace fs = std::filesystem;

namespace {

// The port text passed to the module and, below it, the environment variable the test points at
// the emulated box's terminal for that port.
constexpr const char kPort[] = "COM110";
constexpr const char kPortVariable[] = "STRIVEL_COM110";
// The emulated box starts each row at this version, so a file of version 3 calls for an update and
// a file of this same version does not.
constexpr uint8_t kBoxVersion = 2;

// Good and Spoilt are built from a whole firmware text, Spoilt with one data digit changed;
// NoVersion and NoData are sound S-record files that lack a version number or data records;
// Missing leaves the folder empty.
enum class File { Good, Missing, Spoilt, NoVersion, NoData };
// Box: $STRIVEL_COM110 names the box's terminal; DriverLink: no such
// variable, the box where its driver looks ($STRIVEL_DAQ_PORT); NoBox:
// neither, and no box on the USB bus.
enum class Port { Box, DriverLink, NoName, NoDevice, NoBox };

// One row of the table: what the box does wrong, which file lies on disk, how the port can be
// found and which revision is asked for, with the result code these must give.
struct CodeCase {
    const char* name;
    FirmwareFault fault;
    File file;
    // Read for Good and Spoilt only; the texts of the other kinds are fixed.
    unsigned fileVersion;
    Port port;
    uint8_t revision;
    uint8_t code;
};

// Rows mostly differ from "Updated" in one condition, so the code can be traced to that condition.
// "AlreadyCurrent" has file version 2 against box version 2, and "UnknownRevision" changes nothing
// but the revision, from 1 to 2.
const CodeCase kCodes[] = {
    {"Updated", FirmwareFault::None, File::Good, 3, Port::Box, 1, FIRMWARE_UPDATED},
    {"AlreadyCurrent", FirmwareFault::None, File::Good, kBoxVersion, Port::Box, 1, FIRMWARE_CURRENT},
    {"PortTextNoComPort", FirmwareFault::None, File::Good, 3, Port::NoName, 1, FIRMWARE_NO_PORT},
    {"UpdatedWhereTheDriverFindsTheBox", FirmwareFault::None, File::Good, 3, Port::DriverLink, 1, FIRMWARE_UPDATED},
    {"PortWithoutDevice", FirmwareFault::None, File::Good, 3, Port::NoDevice, 1, FIRMWARE_NO_PORT},
    {"NoBoxOnTheBus", FirmwareFault::None, File::Good, 3, Port::NoBox, 1, FIRMWARE_NO_PORT},
    {"NoFile", FirmwareFault::None, File::Missing, 3, Port::Box, 1, FIRMWARE_NO_FILE},
    {"BoxDoesNotAnswer", FirmwareFault::Connect, File::Good, 3, Port::Box, 1, FIRMWARE_NO_CONNECTION},
    {"VersionUnreadable", FirmwareFault::Version, File::Good, 3, Port::Box, 1, FIRMWARE_NO_VERSION},
    {"AdcNotDisabled", FirmwareFault::Adc, File::Good, 3, Port::Box, 1, FIRMWARE_ADC_NOT_DISABLED},
    {"BadFile", FirmwareFault::None, File::Spoilt, 3, Port::Box, 1, FIRMWARE_BAD_FILE},
    {"FileNamesNoVersion", FirmwareFault::None, File::NoVersion, 3, Port::Box, 1, FIRMWARE_BAD_FILE},
    {"FileWithoutData", FirmwareFault::None, File::NoData, 3, Port::Box, 1, FIRMWARE_BAD_FILE},
    {"RecordRefused", FirmwareFault::Record, File::Good, 3, Port::Box, 1, FIRMWARE_TRANSFER_FAILED},
    {"ImageNotVerified", FirmwareFault::Verify, File::Good, 3, Port::Box, 1, FIRMWARE_VERIFY_FAILED},
    {"UnknownRevision", FirmwareFault::None, File::Good, 3, Port::Box, 2, FIRMWARE_UNKNOWN_REVISION},
};

// The text written to daq.s19 for a row. Missing gives an empty string, which the test never
// writes.
std::string FileText(File kind, unsigned version) {
    using srectest::Line;
    switch (kind) {
        case File::Good: return srectest::Firmware(version);
        case File::Spoilt: {
            std::string s = srectest::Firmware(version);
            // The inner find gives the first S1, and searching from one character later gives the
            // second, which is the third record of the file because S0 comes first.
            const size_t third = s.find("S1", s.find("S1") + 1);
            // Eight characters in, past "S1", two count digits and four address digits, stands the
            // first data digit. Its replacement is still a hex digit, so the line keeps its form
            // and length.
            s[third + 8] = s[third + 8] == '0' ? '1' : '0';  // a data digit: its record's checksum no longer fits
            return s;
        }
        // Data and termination are in order here; only the header text lacks a number at its end.
        case File::NoVersion: return Line(0, 0, srectest::Text("VEXUM DAQ")) + Line(1, 0, {1, 2}) + Line(9, 0, {});
        case File::NoData: return Line(0, 0, srectest::Text("VEXUM DAQ 3")) + Line(9, 0, {});
        case File::Missing: return {};
    }
    return {};
}

class FirmwareCodes : public ::testing::TestWithParam<CodeCase> {
protected:
    // Loaded once for all rows. release() gives up ownership and nothing deletes the module, so it
    // stays loaded until the process ends; a failed load leaves null, which each test asserts
    // against.
    static void SetUpTestSuite() { s_module = platform::Module::Load(kAutoMakerModule).release(); }

    // Both variables are cleared before and after each row, so neither the caller's environment
    // nor an earlier row can lead the module to a port that the row did not set.
    void SetUp() override {
        ::unsetenv(kPortVariable);
        ::unsetenv(kDaqPortVariable);
    }
    void TearDown() override { SetUp(); }

    // The box sampling, as a logic that ended without stopping it leaves it.
    static void StartSampling(const std::string& path) {
        platform::SerialPort line;
        std::string error;
        // A failed ASSERT returns from this helper only; the calling test goes on, already marked
        // as failed.
        ASSERT_TRUE(line.Open(path, 921600, &error)) << error;
        stDaqConfigBlock block;
        // Any value but zero would serve: the test later checks only whether adcEnable is zero
        // (updated box) or not (up-to-date box).
        block.adcEnable = 0x03;
        const std::string frame = MakeConfigFrame(block);
        ASSERT_TRUE(line.Write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), 1000));
        uint8_t buffer[256];
        // The bytes read are not looked at, and a read that brings nothing does not fail the row.
        line.Read(buffer, sizeof buffer, 1000);
    }

    static platform::Module* s_module;
    testsupport::TempFolder m_folder{"automaker"};
};

platform::Module* FirmwareCodes::s_module = nullptr;

// Sets up box, file and port as the row says, makes one call to the export, then compares its code
// and the state the box was left in.
TEST_P(FirmwareCodes, ResultCodeFromTheBox) {
    const CodeCase& c = GetParam();
    ASSERT_NE(s_module, nullptr) << "AutoMaker.so beside the tests";
    auto* check = s_module->Function<CheckAndUpdateFirmwareFn>(kCheckAndUpdateFirmwareExport);
    ASSERT_NE(check, nullptr);

    BoxEmulatorOptions options;
    options.firmware = kBoxVersion;
    options.firmwareFault = c.fault;
    options.firmwareFaultRecord = 2;
    options.rate = 1000;
    BoxEmulator box(options);
    std::string error;
    ASSERT_TRUE(box.Start(&error)) << error;
    // The rows with a Connect or Adc fault run against a box that was not set sampling first.
    if (c.fault != FirmwareFault::Connect && c.fault != FirmwareFault::Adc) StartSampling(box.Path());
    // Counted after StartSampling, so that the configuration it sends is not charged to the
    // module.
    const unsigned configsBefore = box.Configs();
    const unsigned pollsBefore = box.Polls();

    const fs::path file = m_folder.Path() / "Hardware" / "daq.s19";
    fs::create_directories(file.parent_path());
    // The folder exists even for Missing, so only the file is absent. The temporary stream closes
    // at the end of the statement, which puts the whole text on disk before the module reads it.
    if (c.file != File::Missing) std::ofstream(file, std::ios::binary) << FileText(c.file, c.fileVersion);
    // At most one variable is set. NoName and NoBox set neither, and NoDevice names a path inside
    // the temporary folder that nothing creates.
    if (c.port == Port::Box) ::setenv(kPortVariable, box.Path().c_str(), 1);
    if (c.port == Port::DriverLink) ::setenv(kDaqPortVariable, box.Path().c_str(), 1);
    if (c.port == Port::NoDevice) ::setenv(kPortVariable, (m_folder.Path() / "no-such-tty").c_str(), 1);
    // NoName is the one row whose port text is not a COM name.
    const std::string port = c.port == Port::NoName ? "LPT1" : kPort;
    const std::string hardware = (m_folder.Path() / "Hardware").string() + "/";

    // The casts make a failure print the codes as numbers; a uint8_t would print as a character.
    EXPECT_EQ(int(check(c.revision, port.c_str(), file.c_str(), hardware.c_str())), int(c.code));

    if (c.code == FIRMWARE_UPDATED) {
        EXPECT_EQ(box.FirmwareVersion(), c.fileVersion) << "the box runs the new image";
        // The expected records come from the same file through the reader, so header, count and
        // termination records must have reached the box as well as the data.
        const auto image = srec::ReadFile(file);
        ASSERT_TRUE(image);
        std::vector<std::vector<uint8_t>> records;
        for (const auto& r : image->records) records.push_back(r.bytes);
        EXPECT_EQ(box.FirmwareImage(), records) << "every record arrived, in order";
        EXPECT_EQ(box.LastConfig().adcEnable, 0) << "the box restarts with its converters off";
        return;
    }
    // From here on the row is not an update, and this holds even where the transfer or the
    // verification failed: the box still reports its old version and no new image.
    EXPECT_EQ(box.FirmwareVersion(), kBoxVersion) << "the box keeps its firmware";
    EXPECT_TRUE(box.FirmwareImage().empty());
    // These four results must be settled before any exchange with the box, so both counters stand
    // where they were before the call.
    if (c.code == FIRMWARE_BAD_FILE || c.code == FIRMWARE_NO_FILE || c.code == FIRMWARE_NO_PORT ||
        c.code == FIRMWARE_UNKNOWN_REVISION) {
        EXPECT_EQ(box.Polls(), pollsBefore) << "the box is not spoken to";
        EXPECT_EQ(box.Configs(), configsBefore);
    }
    if (c.code == FIRMWARE_CURRENT) {
        // Still the setting made by StartSampling: finding the version current must not leave the
        // converters off.
        EXPECT_NE(box.LastConfig().adcEnable, 0) << "an up-to-date box is left sampling";
    }
}

// The row's name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codes, FirmwareCodes, ::testing::ValuesIn(kCodes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
