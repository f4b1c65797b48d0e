#pragma once

// The texts of the About page and the system information window, built from
// the unit settings record and from the platform's facts.

#include <QString>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Platform/Firewall.h"
#include "Platform/NetworkSettings.h"
#include "Platform/SystemInfo.h"

class CObjConfig;

namespace toolbox {

QString MachineTypeText(uint8_t type);
// The quality-system link's protocol suffix.
QString LinkSuffix(uint8_t variant);

// The unit block of the About page; `unit` may be null.
QString UnitText(const CObjConfig* unit, uint8_t type, bool linkOn, uint8_t variant, const QString& programVersion);

// The state of one port: 0 unknown, 1 blocked, 2 allowed.
struct FirewallReport {
    bool readable = false;
    bool on = false;
    std::array<uint8_t, 4> ports{};  // 2102, 4040, 65258 (UDP), 65259
};
inline constexpr std::array<long, 4> kReportedPorts = {2102, 4040, 65258, 65259};

FirewallReport QueryFirewall(platform::FirewallCommands& commands);
QString FirewallBlock(const FirewallReport& report);

// 0 not installed, 1 error reading the version, 2 old version, 3 current version.
uint8_t VersionCheck(const std::filesystem::path& folder, const std::string& file, int major, int minor, int build);
QString VersionCheckText(uint8_t result);
QString PdfViewerLine(const std::filesystem::path& folder);

// The network line: the addresses of the connected adapters; "No network
// information" when they cannot be read.
QString NetworkLine(platform::INetworkSettings& settings);

// The lines of the system information window.
QString BoardText(platform::ISystemInfo& info);
QString DisplayText(platform::ISystemInfo& info);
QString MemoryText(platform::ISystemInfo& info);
QString SizeText(uint64_t bytes);
QString SystemText(platform::ISystemInfo& info);

// The acquisition line the About page hands to the system information window.
QString DaqLine(const CObjConfig* unit);

}  // namespace toolbox
