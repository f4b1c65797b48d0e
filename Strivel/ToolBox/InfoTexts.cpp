/*
 * Builds the display texts for the unit, the firewall, the PDF viewer, the network and the
 * computer, with a fallback wording where a fact cannot be read. The functions keep no state: each
 * takes a settings record or a platform interface and returns finished text. Two topics are split
 * into a query that yields small status codes and a function that words them: QueryFirewall with
 * FirewallBlock, and VersionCheck with VersionCheckText. SystemText joins the board, display,
 * memory and disk texts into one block.
 */
#include "Strivel/ToolBox/InfoTexts.h"

#include <cmath>

#include "Platform/FileVersion.h"
#include "Shared/Records/ObjConfig.h"

namespace toolbox {

QString MachineTypeText(uint8_t type) {
    switch (type) {
    case 1: return "KRM 1 Channel";
    case 2: return "KRM 2 Channel";
    case 3: return "KRM 3 Channel";
    case 10: return "TDM 1 Channel";
    case 11: return "TDM (Baffle Stuffing) - 1 Channel";
    case 12: return "TDM (Baffle Stuffing) - 2 Channel";
    case 20: return "TDM 2 Channel";
    case 21: return "KRM 1 Channel with LVDT";
    case 22: return "KRM 2 Channel with LVDT";
    default: return "Unknown";
    }
}

// An unlisted variant adds nothing, so the headline then ends with the machine type.
QString LinkSuffix(uint8_t variant) {
    switch (variant) {
    case 1: return " (HPX)";
    case 2: return " (HPX - TOVA)";
    case 3: return " - Quarnby";
    case 4: return " - Ethernet";
    case 5: return " - OPC";
    default: return {};
    }
}

// The machine type is taken from the caller and not from the record, so the headline is complete
// even when unit is null. A null unit leaves out the DAQ line and the number row, gives an empty
// name and reports the calibration as unknown.
QString UnitText(const CObjConfig* unit, uint8_t type, bool linkOn, uint8_t variant, const QString& programVersion) {
    QString t = "Strivel900 - " + MachineTypeText(type);
    if (linkOn) t += LinkSuffix(variant);
    if (unit) {
        // Byte 2 tells the acquisition hardware: 0 and 1 are the two NI variants, and a higher
        // value is shown as Vexum with its firmware version from byte 9. The same split decides
        // further down whether the number row is printed.
        const uint8_t hardware = unit->GetByte(2);
        if (hardware == 0)
            t += "\nNI DAQ";
        else if (hardware == 1)
            t += "\nNI DAQ - new";
        else
            t += QString::asprintf("\nVexum DAQ - Firmware version %d", int(unit->GetByte(9)));
    }
    t += "\nInstall Version: " + (programVersion.isEmpty() ? QString("Unknown") : programVersion);
    if (!unit)
        t += "\nCalibration unknown";
    else
        t += unit->GetByte(4) ? "\nCalibrated" : "\nNot Calibrated";
    t += "\n\nUnit Information:";
    t += "\nName: " + (unit ? QString::fromStdString(unit->GetString(1)) : QString());
    if (unit && unit->GetByte(2) > 1) {
        // The cast through uint16_t stops sign extension: a stored -1 prints as 65535 and not as
        // 4294967295.
        auto s = [unit](uint8_t id) { return unsigned(uint16_t(unit->GetShort(id))); };
        t += QString::asprintf("\n%u-%u-%u-%u-%u-%u-%u-%u", s(10), s(11), s(12), s(13), s(20), s(21), s(22), s(30));
    }
    return t;
}

FirewallReport QueryFirewall(platform::FirewallCommands& commands) {
    FirewallReport report;
    platform::Firewall firewall(commands);
    std::vector<platform::FirewallPort> ports;
    // The flag is false for 65258 alone, the port that the report's declaration marks as UDP.
    for (long p : kReportedPorts) ports.push_back({p, p != 65258});
    bool on = false;
    // On a failed query the report keeps its defaults, and FirewallBlock then prints Unknown
    // without any port lines.
    if (!firewall.FirewallQueryPort(&on, ports)) return report;
    report.readable = true;
    report.on = on;
    // The ports were added in the order of kReportedPorts, and FirewallBlock pairs numbers and
    // states by index, so that order must stay the same in both places.
    for (size_t i = 0; i < ports.size(); ++i) report.ports[i] = ports[i].open ? 2 : 1;
    return report;
}

QString FirewallBlock(const FirewallReport& report) {
    QString t = "Windows Firewall: ";
    if (!report.readable) return t + "Unknown";
    t += report.on ? "Enabled" : "Disabled";
    for (size_t i = 0; i < kReportedPorts.size(); ++i) {
        const uint8_t s = report.ports[i];
        t += QString("\nPort %1: ").arg(kReportedPorts[i]) + (s == 2 ? "Allowed" : s == 1 ? "Blocked" : "Unknown Status");
    }
    return t;
}

uint8_t VersionCheck(const std::filesystem::path& folder, const std::string& file, int major, int minor, int build) {
    const std::filesystem::path path = folder / file;
    std::error_code ec;
    // With the error_code overload an unreachable path yields false instead of an exception, so it
    // counts as not installed.
    if (!std::filesystem::is_regular_file(path, ec)) return 0;
    const std::optional<platform::FileVersion> v = platform::ReadFileVersion(path);
    if (!v) return 1;
    const std::array<int, 3> have = {v->number[0], v->number[1], v->number[2]};
    const std::array<int, 3> want = {major, minor, build};
    // Arrays compare from the first number on, and a later number matters only when the earlier
    // ones are equal. With 5.1.20 wanted, 5.2.0 is current because 2 beats 1, while 5.1.9 is old.
    // A version equal to the wanted one is current.
    return have < want ? 2 : 3;
}

QString VersionCheckText(uint8_t result) {
    switch (result) {
    case 0: return "Not installed";
    case 1: return "Error reading version";
    case 2: return "Old version";
    case 3: return "Current version";
    default: return "Unknown";
    }
}

QString PdfViewerLine(const std::filesystem::path& folder) {
    QString t = "PDF viewer: " + VersionCheckText(VersionCheck(folder, "PdfShow", 2, 0, 0));
    struct Support {
        const char* file;
        int major, minor, build;
    };
    static constexpr Support kSupport[] = {
        {"Spire.License.so", 1, 3, 7}, {"Spire.Pdf.so", 5, 1, 20}, {"Spire.PdfViewer.Forms.so", 4, 1, 8}};
    uint8_t result = 0;
    // The search ends at the first support file that is present, and its result is the one
    // reported, be it current, old or unreadable. The result stays 0 only when none of the files
    // is found.
    for (const Support& s : kSupport) {
        result = VersionCheck(folder, s.file, s.major, s.minor, s.build);
        if (result != 0) break;
    }
    return t + "\nPDF support files: " + VersionCheckText(result);
}

QString NetworkLine(platform::INetworkSettings& settings) {
    platform::NetworkAdapters adapters;
    // A failed read has its own text; a successful read with no operational adapter gives an empty
    // string instead.
    if (!settings.GetAdapters(adapters)) return "No network information";
    QString t;
    for (size_t i = 0; i < adapters.size(); ++i) {
        if (adapters[i].operStatus == platform::NetworkAdapter::kOperational)
            t += "IP Address: " + QString::fromStdString(adapters[i].ipAddress);
        if (i == 0 && !t.isEmpty()) t += "\n";
    }
    return t;
}

QString BoardText(platform::ISystemInfo& info) {
    const platform::BoardInfo b = info.Board();
    // The board's own data wins whenever a vendor is given. The processor's family and model are
    // looked at only when the vendor is empty.
    if (!b.vendor.empty()) return QString::fromStdString(b.vendor + " " + b.name + " " + b.version);
    const std::optional<platform::CpuModel> cpu = info.Processor();
    if (cpu && cpu->family == 6 && cpu->model == 55) return "LE-37DJX2";
    if (cpu && cpu->family == 6 && cpu->model == 28) return "LE-374";
    return "Unknown";
}

QString DisplayText(platform::ISystemInfo& info) {
    const auto devices = info.UsbDevices();
    if (!devices) return "Unknown";
    QString t = "\n";
    // The first match in the order of the device list decides. The first pair is accepted at any
    // revision, while the other two need their exact revision as well.
    for (const platform::UsbDeviceId& d : *devices) {
        if (d.vendor == 0x04D8 && d.product == 0x0C02) return t + "Touch-Base Microchip AR1100";
        if (d.vendor == 0x0EEF && d.product == 0x0001 && d.revision == 0x0100) return "Rev 3";
        if (d.vendor == 0x0664 && d.product == 0x0306 && d.revision == 0x0101) return "Rev 2";
    }
    return t;
}

QString MemoryText(platform::ISystemInfo& info) {
    const auto m = info.Memory();
    if (!m) return "Unknown";
    // Adding 0.5 before the cut rounds to the nearest whole number, since the reported total can
    // lie a little below the installed size: 7.8 becomes 8.3 and is shown as 8.
    const int gib = int(double(m->totalBytes) / double(1ull << 30) + 0.5);
    return QString::asprintf("\nMemory installed: %d GB\nMemory used: %d%%", gib, m->loadPercent);
}

QString SizeText(uint64_t bytes) {
    // The shift drops any part of a megabyte, while the second figure keeps two decimals:
    // 1610612736 bytes give 1536 MB (1.50 GB).
    return QString::asprintf("%d MB (%.2f GB)", int(bytes >> 20), double(bytes) / double(1ull << 30));
}

QString SystemText(platform::ISystemInfo& info) {
    const std::string os = info.OsName();
    const std::string installed = info.OsInstallDate();
    QString t = "OS: " + (os.empty() ? QString("Unknown") : QString::fromStdString(os));
    // Only the first eight characters of the date are shown, and a shorter string is used whole.
    // The fallback has the same width.
    t += "\nOS Build Date: " + (installed.empty() ? QString("00000000") : QString::fromStdString(installed.substr(0, 8)));
    // No such framework runs on this platform.
    t += "\n.Net Framework: n/a";
    t += QString("\nUnicode Font: ") + (info.UnicodeFontInstalled() ? "Installed" : "Not Installed");
    t += "\nComputer Board: " + BoardText(info);
    t += "\nDisplay: " + DisplayText(info);
    t += MemoryText(info);
    // One reading serves both lines, so the size and the free space belong to the same moment.
    const auto disk = info.Disk();
    t += "\nDisk Size: " + (disk ? SizeText(disk->totalBytes) : QString("Unknown"));
    t += "\nFree Space: " + (disk ? SizeText(disk->freeBytes) : QString("Unknown"));
    return t;
}

QString DaqLine(const CObjConfig* unit) {
    if (!unit) return "DAQ: Unknown";
    if (unit->GetByte(2) == 2) return QString::asprintf("DAQ: Vexum - Firmware version %d", int(unit->GetByte(9)));
    return "DAQ: NI";
}

}  // namespace toolbox
