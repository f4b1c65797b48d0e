/*
 * Gathers facts about the machine from files under /etc, /proc and /sys and from a few system
 * calls. Nothing is cached: each query reads its source again, and a source that cannot be read
 * gives an empty string, nullopt or false instead of an exception of its own. Callers go through
 * SystemInfo(), which hands out the installed replacement if there is one and the machine's own
 * object otherwise.
 */
#include "Platform/SystemInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "Platform/Module.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

// A file that is missing or unreadable gives an empty string, because getline then leaves the line
// empty.
std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

std::optional<uint16_t> ReadHex(const fs::path& file) {
    const std::string text = ReadLine(file);
    // Four hex digits are the most that 16 bits hold, so the cast below cannot lose anything:
    // "046d" gives 0x046d.
    if (text.empty() || text.size() > 4) return std::nullopt;
    try {
        size_t used = 0;
        const unsigned long v = std::stoul(text, &used, 16);
        // stoul stops at the first character that is no hex digit; without this check "12g4" would
        // pass as 0x12.
        if (used != text.size()) return std::nullopt;
        return uint16_t(v);
    } catch (...) {
        return std::nullopt;
    }
}

std::string Unquoted(std::string v) {
    // The length check keeps a lone quote character from being taken for both the opening and the
    // closing one.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return v;
}

class MachineInfo final : public ISystemInfo {
public:
    std::string OsName() override {
        for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
            std::ifstream in(file);
            std::string line, name;
            while (std::getline(in, line)) {
                // PRETTY_NAME wins wherever it stands in the file. NAME is only remembered and
                // used once the whole file has been read without it; the second file is tried when
                // the first gave neither.
                if (line.rfind("PRETTY_NAME=", 0) == 0) return Unquoted(line.substr(12));
                if (line.rfind("NAME=", 0) == 0) name = Unquoted(line.substr(5));
            }
            if (!name.empty()) return name;
        }
        return {};
    }

    std::string OsInstallDate() override {
        struct statx sx {};
        // statx can succeed on a file system that keeps no birth time; only the returned mask
        // tells whether stx_btime was filled in.
        if (statx(AT_FDCWD, "/", 0, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) return {};
        const std::time_t t = std::time_t(sx.stx_btime.tv_sec);
        std::tm tm{};
        localtime_r(&t, &tm);
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        return text;
    }

    BoardInfo Board() override {
        const fs::path dmi = "/sys/class/dmi/id";
        return {ReadLine(dmi / "board_vendor"), ReadLine(dmi / "board_name"), ReadLine(dmi / "board_version")};
    }

    std::optional<CpuModel> Processor() override {
        std::ifstream in("/proc/cpuinfo");
        std::string line;
        std::optional<int> family, model;
        // Ends as soon as both numbers are known, so on a machine with several processors the
        // first one listed answers.
        while (std::getline(in, line) && !(family && model)) {
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string key = line.substr(0, colon);
            while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
            try {
                if (key == "cpu family") family = std::stoi(line.substr(colon + 1));
                if (key == "model") model = std::stoi(line.substr(colon + 1));
            } catch (...) {
            }
        }
        if (!family || !model) return std::nullopt;
        return CpuModel{*family, *model};
    }

    std::optional<std::vector<UsbDeviceId>> UsbDevices() override {
        std::error_code ec;
        fs::directory_iterator it("/sys/bus/usb/devices", ec);
        // A directory that cannot be opened gives nullopt, which callers can tell from an empty
        // list, meaning no devices.
        if (ec) return std::nullopt;
        std::vector<UsbDeviceId> out;
        for (const auto& e : it) {
            const auto vendor = ReadHex(e.path() / "idVendor");
            const auto product = ReadHex(e.path() / "idProduct");
            // The directory also lists interfaces, which have no idVendor or idProduct file and
            // are skipped here. A missing revision does not drop a device; it becomes 0.
            if (!vendor || !product) continue;
            out.push_back({*vendor, *product, ReadHex(e.path() / "bcdDevice").value_or(0)});
        }
        return out;
    }

    bool UnicodeFontInstalled() override {
        std::error_code ec;
        return fs::exists("/usr/share/fonts/truetype/arphic/uming.ttc", ec);
    }

    std::optional<MemoryState> Memory() override {
        struct sysinfo si {};
        // The check for a zero total also protects the division in the load calculation.
        if (sysinfo(&si) != 0 || si.totalram == 0) return std::nullopt;
        const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
        const uint64_t total = uint64_t(si.totalram) * unit;
        // A first estimate, used only when /proc/meminfo gives no MemAvailable.
        uint64_t available = uint64_t(si.freeram + si.bufferram) * unit;
        // MemAvailable counts the page cache that can be given back.
        std::ifstream in("/proc/meminfo");
        std::string key;
        uint64_t kb = 0;
        std::string unitText;
        while (in >> key >> kb >> unitText)
            if (key == "MemAvailable:") available = kb * 1024;
        // The min keeps the unsigned subtraction from wrapping if available exceeds the total.
        // With 8000 in total and 2000 available, 6000 * 100 / 8000 gives 75.
        const int load = int((total - std::min(total, available)) * 100 / total);
        return MemoryState{total, load};
    }

    std::optional<DiskState> Disk() override {
        struct statvfs s {};
        if (statvfs(DataFolder().c_str(), &s) != 0) return std::nullopt;
        // f_bavail leaves out the blocks reserved for root, and both counts are in units of
        // f_frsize.
        return DiskState{uint64_t(s.f_blocks) * s.f_frsize, uint64_t(s.f_bavail) * s.f_frsize};
    }
};

MachineInfo g_machine;
// Not owned: whoever installs an object keeps it alive while it is in force and while references
// from SystemInfo() are in use. Null puts the machine's own form back.
std::atomic<ISystemInfo*> g_pInstalled{nullptr};

}  // namespace

ISystemInfo::~ISystemInfo() = default;

ISystemInfo& MachineSystemInfo() { return g_machine; }

ISystemInfo& SystemInfo() {
    ISystemInfo* installed = g_pInstalled.load();
    return installed ? *installed : g_machine;
}

void SetSystemInfo(ISystemInfo* info) { g_pInstalled.store(info); }

}  // namespace platform
