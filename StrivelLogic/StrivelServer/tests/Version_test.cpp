/*
 * Checks how a module version turns into bytes and text, and what CUnit does with its automatic
 * log sets when the system restarts. For the restart, the reboot and both log callbacks are
 * replaced by recorders, so no real reboot or packing takes place. SetUp writes four files to a
 * temporary folder and wires the recorders into the unit; the tests then call RestartSystem and
 * look at the recorded events, the reboot count and the files left.
 */
#include <gtest/gtest.h>

#include "Platform/SystemControl.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/Version.h"
#include "StrivelLogic/StrivelServer/tests/NetTestUtil.h"
#include "tests/support/TestFolders.h"

namespace {

TEST(ModuleVersion, BytesAreCutToTheLowByteAndTheTextKeepsTheNumbers) {
    // A byte keeps its number modulo 256: 300 gives 300 - 256 = 44, 65535 gives 255 and 256 gives
    // 0.
    const struct {
        std::optional<version::ModuleVersion> v;
        uint8_t bytes[4];
        const char* text;
    } cases[] = {
        {version::ModuleVersion{2, 5, 300, 4}, {2, 5, 44, 4}, "2.5.300.4"},
        {version::ModuleVersion{65535, 0, 256, 1}, {255, 0, 0, 1}, "65535.0.256.1"},
        {std::nullopt, {0, 0, 0, 0}, "Unknown"},
    };
    for (const auto& c : cases) {
        // The nines prove that ToBytes writes all four bytes even without a version: an untouched
        // one would stay 9 where 0 is expected.
        uint8_t bytes[4] = {9, 9, 9, 9};
        version::ToBytes(c.v, bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), std::vector<uint8_t>(c.bytes, c.bytes + 4)) << c.text;
        EXPECT_EQ(version::ToText(c.v), c.text);
    }
}

TEST(ModuleVersion, ServerVersionIsTheBuildsProjectVersion) {
    EXPECT_EQ(CUnit::GetServerVersionText(), STRIVEL_EXPECTED_VERSION);
    uint8_t bytes[4];
    CUnit::GetServerVersion(bytes);
    const auto v = version::BuildVersion();
    // Ends the test when the build has no version, because the lines below dereference v.
    ASSERT_TRUE(v);
    EXPECT_EQ(bytes[0], uint8_t(v->major));
    EXPECT_EQ(bytes[3], uint8_t(v->revision));
}

class Restart : public ::testing::Test {
protected:
    void SetUp() override {
        unit.m_AutoLogFolder = data.Path() / "StrivelAutoLogs";
        // The two .set files are the ones to be packed; .sav and .sez lie beside them to show that
        // other endings are passed over.
        for (const char* name : {"2026-12-15.set", "2026-12-15.sav", "2026-12-16.set", "2026-12-14.sez"})
            nettest::WriteFile(unit.m_AutoLogFolder / name, name);
        unit.m_pSystemControl = control;
        unit.m_fnCloseAutoLogSet = [this](bool keepWriter) { events.push_back(keepWriter ? "close keep" : "close"); };
        unit.m_fnCompressLogSet = [this](bool deletePacked, const std::filesystem::path& path, const std::string& name,
                                         const std::filesystem::path& folder) {
            events.push_back(std::string(deletePacked ? "pack+delete " : "pack ") + name);
            EXPECT_EQ(path, folder / name);
            EXPECT_EQ(folder, unit.m_AutoLogFolder);
            // The second set reports a failed packing, and the reboot must go ahead all the same.
            return name != "2026-12-16.set";
        };
    }
    size_t FilesLeft() const {
        return size_t(std::distance(std::filesystem::directory_iterator(unit.m_AutoLogFolder), {}));
    }

    // Declared before unit and therefore destroyed after it, so the unit's log folder outlives the
    // unit.
    testsupport::TempFolder data{"strivel-restart"};
    CUnit unit;
    std::shared_ptr<platform::RecordingSystemControl> control = std::make_shared<platform::RecordingSystemControl>();
    std::vector<std::string> events;
};

TEST_F(Restart, AutomaticLogSetsAreClosedAndPackedNotDeleted) {
    unit.RestartSystem();
    EXPECT_EQ(events, (std::vector<std::string>{"close", "pack+delete 2026-12-15.set", "pack+delete 2026-12-16.set"}));
    EXPECT_EQ(control->Reboots(), 1);
    EXPECT_EQ(FilesLeft(), 4u) << "the restart itself deletes no log file";
}

TEST_F(Restart, RefusedRestartLeavesTheUnitRunningWithItsLogs) {
    control = std::make_shared<platform::RecordingSystemControl>(false);
    unit.m_pSystemControl = control;
    unit.RestartSystem();
    // The refused request is counted too, hence 1 and not 0.
    EXPECT_EQ(control->Reboots(), 1);
    EXPECT_EQ(FilesLeft(), 4u);
}

TEST_F(Restart, WithoutLogStorageTheRestartStillGoesAhead) {
    unit.m_fnCloseAutoLogSet = nullptr;
    unit.m_fnCompressLogSet = nullptr;
    unit.RestartSystem();
    EXPECT_EQ(control->Reboots(), 1);
    EXPECT_EQ(FilesLeft(), 4u);
}

}  // namespace
