#pragma once

// Removable drives with a locked encrypted volume: finding the first one and
// opening it with the operator's passphrase, for the local link's
// GEN_DRIVE_LIST and GEN_DRIVE_UNLOCK.

#include <string>
#include <string_view>

#include "Platform/RemovableDrives.h"

// The device of the first removable drive, in the disk manager's order, whose
// encrypted volume is locked; empty when there is none. `available` (may be
// null) tells whether the disk manager could be asked at all.
std::string FindLockedRemovableDrive(platform::IRemovableDrives& drives, bool* available = nullptr);

// One unlock attempt. Failures go to m_strError and the debugger output;
// neither ever holds the passphrase.
class CBitLockerDrive {
public:
    explicit CBitLockerDrive(platform::IRemovableDrives& drives) : m_drives(drives) {}

    // The volume identifier when the drive's volume is still locked, else empty.
    std::string IsProtectedDrive(const std::string& drive);
    // True when the volume was opened.
    bool UnlockDrive(const std::string& volume, std::string_view passphrase);

    std::string m_strError;

private:
    platform::IRemovableDrives& m_drives;
};

// Overwrites a secret before its memory is given back.
void WipeSecret(std::string& secret);
