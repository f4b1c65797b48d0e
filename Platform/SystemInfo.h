#pragma once

// What the system information window tells about the panel PC: the
// operating system and its install date, the computer board, the USB
// devices (the touch display is one), memory and the data disk. The real
// form reads /etc/os-release, the root file system's birth time,
// /sys/class/dmi, /proc/cpuinfo, /sys/bus/usb, sysinfo and statvfs; tests
// give the fake form.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Export.h"

namespace platform {

struct BoardInfo {
    std::string vendor, name, version;
};

struct CpuModel {
    int family = 0;
    int model = 0;
};

struct UsbDeviceId {
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t revision = 0;  // the device's release number, BCD
};

struct MemoryState {
    uint64_t totalBytes = 0;
    int loadPercent = 0;  // share of the memory in use
};

struct DiskState {
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;  // available to this program's user
};

class STRIVEL_API ISystemInfo {
public:
    virtual ~ISystemInfo();
    // The system's own name for itself; empty when it cannot be read.
    virtual std::string OsName() = 0;
    // "YYYYMMDD" of the installation; empty when unknown.
    virtual std::string OsInstallDate() = 0;
    virtual BoardInfo Board() = 0;
    virtual std::optional<CpuModel> Processor() = 0;
    // In the order the system lists them; nullopt when they cannot be listed.
    virtual std::optional<std::vector<UsbDeviceId>> UsbDevices() = 0;
    virtual bool UnicodeFontInstalled() = 0;
    virtual std::optional<MemoryState> Memory() = 0;
    virtual std::optional<DiskState> Disk() = 0;
};

// The machine's own facts; the disk is the one that holds the data folder.
STRIVEL_API ISystemInfo& MachineSystemInfo();
// The facts in force: the machine's, unless a test installed others.
STRIVEL_API ISystemInfo& SystemInfo();
STRIVEL_API void SetSystemInfo(ISystemInfo* info);

// The test form: answers what its fields hold.
class STRIVEL_API FakeSystemInfo : public ISystemInfo {
public:
    std::string OsName() override { return osName; }
    std::string OsInstallDate() override { return installDate; }
    BoardInfo Board() override { return board; }
    std::optional<CpuModel> Processor() override { return processor; }
    std::optional<std::vector<UsbDeviceId>> UsbDevices() override { return usb; }
    bool UnicodeFontInstalled() override { return font; }
    std::optional<MemoryState> Memory() override { return memory; }
    std::optional<DiskState> Disk() override { return disk; }

    std::string osName, installDate;
    BoardInfo board;
    std::optional<CpuModel> processor;
    std::optional<std::vector<UsbDeviceId>> usb;
    bool font = false;
    std::optional<MemoryState> memory;
    std::optional<DiskState> disk;
};

}  // namespace platform
