/*
 * Lists and unlocks volumes through the udisksctl program, and finds where removable disks are
 * mounted by reading /proc and /sys itself. The two ways are separate: Volumes runs a dump and
 * gives its text to ParseUdisksDump, while RemovableMountPoints joins the mount table with each
 * disk's removable flag and needs no disk manager. No result is kept, so after an Unlock the
 * caller has to ask again to see the new state.
 */
#include "Platform/RemovableDrives.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>

#include "Platform/ChildProcess.h"

using namespace std::chrono_literals;

namespace platform {

IRemovableDrives::~IRemovableDrives() = default;

namespace {

// Properties of one object of the dump: interface name -> property name -> value.
using Interfaces = std::map<std::string, std::map<std::string, std::string>, std::less<>>;

constexpr std::string_view kBlock = "org.freedesktop.UDisks2.Block";
constexpr std::string_view kEncrypted = "org.freedesktop.UDisks2.Encrypted";
constexpr std::string_view kDrive = "org.freedesktop.UDisks2.Drive";
constexpr std::string_view kBlockPrefix = "/org/freedesktop/UDisks2/block_devices/";

size_t Indent(std::string_view line) {
    const size_t n = line.find_first_not_of(' ');
    return n == std::string_view::npos ? line.size() : n;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Object paths are printed quoted, plain texts and booleans bare.
std::string Unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// An absent interface or property comes back as an empty text, so callers cannot tell it from a
// property that is empty.
std::string Property(const Interfaces& object, std::string_view iface, std::string_view name) {
    auto i = object.find(iface);
    if (i == object.end()) return {};
    auto p = i->second.find(std::string(name));
    return p == i->second.end() ? std::string() : p->second;
}

// A device path from the disk manager, checked before it becomes an argument.
bool PlainDevicePath(std::string_view device) {
    // The leading "/dev/" also keeps the text from being taken for an option, and without ".." the
    // path cannot climb out of that folder.
    if (device.substr(0, 5) != "/dev/" || device.size() > 255 || device.find("..") != std::string_view::npos)
        return false;
    return std::all_of(device.begin(), device.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
               c == '_' || c == '.' || c == ':' || c == '+';
    });
}

class Udisks : public IRemovableDrives {
public:
    std::optional<std::vector<DriveVolume>> Volumes() override {
        const ChildResult r = RunProgram("udisksctl", {"dump"}, {}, 10s);
        // Nothing returned means that the dump failed; an empty list means that it ran and showed
        // no volumes.
        if (!r.Succeeded()) return std::nullopt;
        return ParseUdisksDump(r.out);
    }

    bool Unlock(const std::string& device, std::string_view passphrase, std::string* error) override {
        if (!PlainDevicePath(device)) {
            if (error) *error = "not a device path";
            return false;
        }
        // The passphrase travels apart from the arguments, where other processes could read it;
        // the key file /dev/stdin makes udisksctl take it from its standard input. Without user
        // interaction the client asks no questions that nobody could answer here.
        const ChildResult r = RunProgram(
            "udisksctl", {"unlock", "--block-device", device, "--key-file", "/dev/stdin", "--no-user-interaction"},
            passphrase, 60s);
        if (r.Succeeded()) return true;
        if (error) {
            if (!r.started)
                *error = "udisksctl is not available";
            else if (r.timedOut)
                *error = "udisksctl did not answer";
            else
                *error = std::string(Trim(r.err.substr(0, r.err.find('\n'))));
            // The client never echoes the key; should it ever, the reason is dropped.
            if (!passphrase.empty() && error->find(passphrase) != std::string::npos) *error = "unlock refused";
        }
        return false;
    }
};

}  // namespace

IRemovableDrives& UdisksDrives() {
    static Udisks drives;
    return drives;
}

std::vector<DriveVolume> ParseUdisksDump(std::string_view dump) {
    // Objects at indent 0, their interfaces at 2, properties at 4 ("Name:   value");
    // deeper lines continue a multi-line value and are not needed here.
    std::vector<std::pair<std::string, Interfaces>> objects;
    std::string iface;
    while (!dump.empty()) {
        const size_t eol = dump.find('\n');
        std::string_view line = dump.substr(0, eol);
        dump.remove_prefix(eol == std::string_view::npos ? dump.size() : eol + 1);
        const size_t indent = Indent(line);
        line = Trim(line);
        if (line.empty()) continue;
        if (indent == 0 && line.back() == ':') {
            objects.emplace_back(std::string(line.substr(0, line.size() - 1)), Interfaces{});
            // Until the new object's first interface line, property lines have no place to go and
            // are skipped.
            iface.clear();
        } else if (indent == 2 && line.back() == ':' && !objects.empty()) {
            iface = std::string(line.substr(0, line.size() - 1));
            // Creates the entry even when no property follows, since the bare presence of kBlock,
            // kEncrypted or kDrive is tested later.
            objects.back().second[iface];
        } else if (indent == 4 && !iface.empty() && !objects.empty()) {
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            objects.back().second[iface][std::string(line.substr(0, colon))] = Unquote(Trim(line.substr(colon + 1)));
        }
    }

    // A block device names its drive by object path, and that drive may come later in the dump, so
    // the drives are collected before any volume is built.
    std::map<std::string, bool, std::less<>> removableDrives;
    for (const auto& [path, ifaces] : objects)
        if (ifaces.count(kDrive)) removableDrives[path] = Property(ifaces, kDrive, "Removable") == "true";

    std::vector<DriveVolume> volumes;
    for (const auto& [path, ifaces] : objects) {
        if (path.rfind(kBlockPrefix, 0) != 0 || !ifaces.count(kBlock)) continue;
        DriveVolume v;
        v.device = Property(ifaces, kBlock, "Device");
        // A device without a drive names "/", which is no key of this map, and so counts as not
        // removable.
        auto drive = removableDrives.find(Property(ifaces, kBlock, "Drive"));
        v.removable = drive != removableDrives.end() && drive->second;
        v.encrypted = ifaces.count(kEncrypted) || Property(ifaces, kBlock, "IdUsage") == "crypto";
        // A volume the disk manager cannot open has no Encrypted interface: it stays locked.
        const std::string cleartext = Property(ifaces, kEncrypted, "CleartextDevice");
        // While locked, the property is '/' in quotes, which Unquote turns into "/"; once unlocked
        // it holds the path of another block object and `locked` becomes false. A volume without
        // encryption is not locked, whatever the property says.
        v.locked = v.encrypted && (cleartext.empty() || cleartext == "/");
        if (!v.device.empty()) volumes.push_back(std::move(v));
    }
    return volumes;
}

}  // namespace platform

namespace platform {

namespace {

// "/dev/sdb1" -> "sdb": the whole disk whose removable flag counts.
std::string DiskOf(const std::string& device) {
    const std::string prefix = "/dev/";
    // Sources such as "tmpfs" or "proc" are no devices and end here; the empty result makes
    // RemovableMountPoints skip the mount.
    if (device.rfind(prefix, 0) != 0) return {};
    std::string name = device.substr(prefix.size());
    std::error_code ec;
    // A partition's sysfs folder sits inside its disk's folder.
    const std::filesystem::path link = std::filesystem::canonical("/sys/class/block/" + name, ec);
    if (ec) return {};
    // The name sdb1 resolves to a folder ending in sdb/sdb1, whose "partition" entry makes the
    // parent, sdb, the answer; sdb itself has no such entry and is returned as it is.
    if (std::filesystem::exists(link / "partition", ec)) return link.parent_path().filename().string();
    return link.filename().string();
}

bool IsRemovableDisk(const std::string& disk) {
    std::ifstream in("/sys/block/" + disk + "/removable");
    int flag = 0;
    return in >> flag && flag == 1;
}

// Mount points in mountinfo escape blanks and the like as octal.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                // Octal 040 is 32, a blank, so "/media/MY\040DISK" becomes "/media/MY DISK"; the 3
                // added to i and the loop's own step pass over all four characters.
                out += char(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::vector<std::string> RemovableMountPoints() {
    std::vector<std::string> points;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options ... - type source options
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint;
        fields >> id >> parent >> numbers >> root >> mountPoint;
        // The number of optional fields before the dash varies, so type and source are found from
        // the separator and not counted from the front; the 3 steps over " - ".
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source;
        tail >> type >> source;
        const std::string disk = DiskOf(source);
        if (disk.empty() || !IsRemovableDisk(disk)) continue;
        // Each mount line gives its own entry, so a disk mounted in two places appears with both.
        points.push_back(Unescape(mountPoint));
    }
    return points;
}

}  // namespace platform
