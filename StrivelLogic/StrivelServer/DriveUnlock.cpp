/*
 * Finds a removable drive whose volume is locked and tries to open it with a passphrase.
 * HandleDriveList only looks and posts a record when there is such a drive; HandleDriveUnlock
 * looks again, makes one attempt and posts a record only on failure. Both take the disk manager
 * from DrivesOf, so a unit can carry its own in place of the system's.
 */
#include "StrivelLogic/StrivelServer/DriveUnlock.h"

#include "Platform/SecretMemory.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "StrivelLogic/StrivelServer/Unit.h"

std::string FindLockedRemovableDrive(platform::IRemovableDrives& drives, bool* available) {
    const auto volumes = drives.Volumes();
    // Lets a caller tell "no locked drive" from "could not ask", since both return an empty
    // string.
    if (available) *available = volumes.has_value();
    if (!volumes) return {};
    for (const auto& v : *volumes)
        if (v.removable && v.locked) return v.device;
    return {};
}

std::string CBitLockerDrive::IsProtectedDrive(const std::string& drive) {
    const auto volumes = m_drives.Volumes();
    if (!volumes) {
        m_strError = "IsProtectedDrive - the disk manager cannot be asked.";
        platform::DebugTrace(m_strError);
        return {};
    }
    // Asks the disk manager afresh and also requires encryption, so a drive unlocked since the
    // first search yields an empty string.
    for (const auto& v : *volumes)
        if (v.device == drive && v.encrypted && v.locked) return v.device;
    return {};
}

bool CBitLockerDrive::UnlockDrive(const std::string& volume, std::string_view passphrase) {
    std::string reason;
    if (m_drives.Unlock(volume, passphrase, &reason)) return true;
    m_strError = "\nFailed to unlock " + volume + (reason.empty() ? "" : ": " + reason);
    platform::DebugTrace(m_strError);
    return false;
}

void WipeSecret(std::string& secret) { platform::WipeString(secret); }

namespace {

platform::IRemovableDrives& DrivesOf(CUnit& unit) {
    return unit.m_pRemovableDrives ? *unit.m_pRemovableDrives : platform::UdisksDrives();
}

// A generic record with the sub-command and nothing else set.
void PostGenericSub(CUnit& unit, uint8_t sub) { unit.PostRecord(std::make_shared<CObjCmdGeneric>(sub)); }

}  // namespace

void CUnit::HandleDriveList() {
    if (!FindLockedRemovableDrive(DrivesOf(*this)).empty()) PostGenericSub(*this, GEN_DRIVE_UNLOCK);
}

void CUnit::HandleDriveUnlock(std::string& passphrase) {
    platform::IRemovableDrives& drives = DrivesOf(*this);
    bool available = false;
    const std::string drive = FindLockedRemovableDrive(drives, &available);
    // Without a disk manager nothing can be opened: the operator hears of the failure.
    bool failed = !available;
    // With no locked drive, or one no longer locked at the second look, failed stays false and
    // nothing is posted.
    if (!drive.empty()) {
        CBitLockerDrive locked(drives);
        const std::string volume = locked.IsProtectedDrive(drive);
        if (!volume.empty()) failed = !locked.UnlockDrive(volume, passphrase);
    }
    // Overwrites the caller's own string, passed by reference, on every path that reaches here,
    // even when no attempt was made.
    WipeSecret(passphrase);
    if (failed) PostGenericSub(*this, GEN_DRIVE_UNLOCK_RESULT);
}
