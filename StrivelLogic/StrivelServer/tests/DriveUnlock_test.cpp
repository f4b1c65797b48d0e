/*
 * Checks how the unit reports a locked removable drive and tries to open it with a passphrase.
 * Each test gives a fresh unit a fake disk manager with a fixed list of volumes, calls the handler
 * directly and reads what was posted for the operator. The fake also records which devices it was
 * asked to open, so a silent success can be told from no attempt at all.
 */
#include <gtest/gtest.h>

#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/StrivelServer/DriveUnlock.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "tests/support/CommandClient.h"

using testsupport::Hex;

namespace {

using VolumeList = std::optional<std::vector<platform::DriveVolume>>;

// The disk manager as the tests want it: its volumes, and a key that opens them.
class FakeDrives : public platform::IRemovableDrives {
public:
    explicit FakeDrives(VolumeList volumes) : m_volumes(std::move(volumes)) {}
    // An empty optional means that there is no disk manager, which is different from a manager
    // with an empty list: unlocking posts a failure in the first case and nothing when no drive is
    // locked.
    VolumeList Volumes() override { return m_volumes; }
    bool Unlock(const std::string& device, std::string_view passphrase, std::string* error) override {
        // Recorded before the key is checked, so failed attempts are listed too.
        unlocked.push_back(device);
        if (passphrase == "right key") return true;
        *error = "Failed to activate device: Operation not permitted";
        return false;
    }
    std::vector<std::string> unlocked;

private:
    VolumeList m_volumes;
};

// Differs from the locked sticks in its first flag alone, so it shows that a locked disk which is
// not removable is neither reported nor opened.
const platform::DriveVolume kSystemDisk{"/dev/sda2", false, true, true};
const platform::DriveVolume kPlainStick{"/dev/sdb1", true, false, false};
const platform::DriveVolume kOpenStick{"/dev/sdc1", true, true, false};
const platform::DriveVolume kLockedStick{"/dev/sdd1", true, true, true};
const platform::DriveVolume kSecondLocked{"/dev/sde1", true, true, true};

// The two notices differ only in their fifth byte, 6F against 70, so the tests compare the whole
// command.
const char* kLockedDriveFound = "37 01 FF 03 6F 00 00 04";
const char* kUnlockFailed = "37 01 FF 03 70 00 00 04";

// Empties the unit's outgoing queue, so a second call would return only newer commands.
std::vector<std::string> Posted(CUnit& unit) {
    std::vector<std::string> posted;
    CmdPtr cmd;
    while (unit.m_qOutA.try_dequeue(cmd)) posted.push_back(Hex(cmd->Serialize()));
    return posted;
}

TEST(DriveList, OnlyALockedRemovableDriveIsReported) {
    using V = std::vector<platform::DriveVolume>;
    const struct {
        const char* what;
        VolumeList volumes;
        std::vector<std::string> posted;
    } cases[] = {
        {"no disk manager", std::nullopt, {}},
        {"no drive", V{}, {}},
        {"readable drives", V{kPlainStick, kOpenStick}, {}},
        {"locked fixed disk", V{kSystemDisk}, {}},
        {"locked stick", V{kSystemDisk, kPlainStick, kLockedStick}, {kLockedDriveFound}},
    };
    for (const auto& c : cases) {
        CUnit unit;
        unit.m_pRemovableDrives = std::make_shared<FakeDrives>(c.volumes);
        // Only looks and reports: finding a locked stick posts one notice, and every other list of
        // volumes, or none, posts nothing.
        unit.HandleDriveList();
        EXPECT_EQ(Posted(unit), c.posted) << c.what;
    }
}

// With two locked sticks only the first in the list is tried, even though the key would open both.
// Success stays silent.
TEST(DriveUnlock, OperatorHearsOnlyOfAFailure) {
    using V = std::vector<platform::DriveVolume>;
    const struct {
        const char* what;
        VolumeList volumes;
        const char* passphrase;
        std::vector<std::string> unlocked;
        std::vector<std::string> posted;
    } cases[] = {
        {"right key", V{kLockedStick}, "right key", {"/dev/sdd1"}, {}},
        {"wrong key", V{kLockedStick}, "wrong key", {"/dev/sdd1"}, {kUnlockFailed}},
        {"only the first locked drive", V{kOpenStick, kLockedStick, kSecondLocked}, "right key", {"/dev/sdd1"}, {}},
        {"nothing locked", V{kOpenStick, kSystemDisk}, "right key", {}, {}},
        {"no disk manager", std::nullopt, "right key", {}, {kUnlockFailed}},
    };
    for (const auto& c : cases) {
        CUnit unit;
        auto drives = std::make_shared<FakeDrives>(c.volumes);
        unit.m_pRemovableDrives = drives;
        // A copy that can be changed, because the handler clears the string it is given. It must
        // end up empty in every row, even where no unlock was attempted.
        std::string passphrase = c.passphrase;
        unit.HandleDriveUnlock(passphrase);
        EXPECT_EQ(drives->unlocked, c.unlocked) << c.what;
        EXPECT_EQ(Posted(unit), c.posted) << c.what;
        EXPECT_TRUE(passphrase.empty()) << c.what << ": the passphrase is wiped after use";
    }
}

TEST(DriveUnlock, PassphraseNeverReachesTheDebugOutput) {
    CUnit unit;
    unit.m_pRemovableDrives = std::make_shared<FakeDrives>(std::vector<platform::DriveVolume>{kLockedStick});
    // A wrong key forces the failure path, the one that writes a trace.
    std::string passphrase = "wrong key";
    ::testing::internal::CaptureStderr();
    unit.HandleDriveUnlock(passphrase);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    // Proves that something was captured. Without this check an empty trace would pass the search
    // for the passphrase below.
    EXPECT_NE(trace.find("Failed to unlock"), std::string::npos) << "the failure is traced: " << trace;
    EXPECT_EQ(trace.find("wrong key"), std::string::npos) << trace;
}

}  // namespace
