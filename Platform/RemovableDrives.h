#pragma once

// Encrypted volumes on removable drives, found and unlocked through the disk
// manager (udisks, by its command-line client). The passphrase travels on the
// client's standard input, never on its command line, and is never logged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Export.h"

namespace platform {

struct STRIVEL_API DriveVolume {
    std::string device;       // the block device, /dev/sdb1
    bool removable = false;   // its drive can be removed (a USB stick)
    bool encrypted = false;   // it holds an encrypted volume
    bool locked = false;      // encrypted and not opened: its files cannot be read
};

class STRIVEL_API IRemovableDrives {
public:
    virtual ~IRemovableDrives();
    // The block devices in the disk manager's order; nullopt when the disk
    // manager cannot be asked (not installed, not running).
    virtual std::optional<std::vector<DriveVolume>> Volumes() = 0;
    // Opens the encrypted volume on `device`; false with a reason in `error`
    // (which never holds the passphrase).
    virtual bool Unlock(const std::string& device, std::string_view passphrase, std::string* error) = 0;
};

// The real form, through udisks.
STRIVEL_API IRemovableDrives& UdisksDrives();

// The volumes described by the text of `udisksctl dump`.
STRIVEL_API std::vector<DriveVolume> ParseUdisksDump(std::string_view dump);

// The folders where removable drives with a medium are mounted now, in
// mount order: the kernel's mount table joined with /sys/block/*/removable.
STRIVEL_API std::vector<std::string> RemovableMountPoints();

}  // namespace platform
