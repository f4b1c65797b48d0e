/*
 * Stops services, asks a watching process to pause, looks up processes and clears folders.
 * StopService reaches the system only through the pointers and timings in Host, which RealHost
 * fills with the live platform, so a caller can pass another Host. The pause is agreed over two
 * named mutexes, and the folder walk works on the filesystem directly.
 */
#include "Strivel/UnitRestore/MaintenanceHost.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "Platform/Trace.h"

namespace maintenance {

Host RealHost() {
    Host host;
    host.services = &platform::SystemdServices();
    host.system = &platform::ServiceManagerControl();
    host.listProcesses = [] { return platform::ListProcesses(); };
    host.endProcess = [](uint32_t id, std::chrono::milliseconds wait) { return platform::EndProcess(id, wait); };
    return host;
}

// Gives the first match; 0 means that no entry has the name.
uint32_t FindProcess(const std::vector<platform::ProcessEntry>& list, std::string_view name) {
    for (const auto& p : list)
        if (p.name == name) return p.id;
    return 0;
}

// Null has two causes: requestRefused is true when the request mutex could not be created, false
// when no acknowledgement came within the given tries. On success the request mutex moves into the
// returned object.
std::unique_ptr<WatchdogPause> WatchdogPause::Request(const std::string& requestName, const std::string& ackName,
                                                      int tries, std::chrono::milliseconds gap,
                                                      bool* requestRefused) {
    if (requestRefused) *requestRefused = false;
    auto request = platform::NamedMutex::Create(requestName);
    if (!request) {
        if (requestRefused) *requestRefused = true;
        return nullptr;
    }
    for (int i = 0; i < tries; ++i) {
        platform::NamedMutex::Result result;
        auto ack = platform::NamedMutex::Create(ackName, &result);
        if (result == platform::NamedMutex::Result::AlreadyExists)
            return std::unique_ptr<WatchdogPause>(new WatchdogPause(std::move(request)));
        // Let go before the sleep, so that this side does not hold the name while the other is
        // given time to create it.
        ack.reset();
        std::this_thread::sleep_for(gap);
    }
    return nullptr;
}

bool StopService(const Host& host, const std::string& name) {
    const Timings& t = host.timings;
    for (int i = 0; i < t.stopTries; ++i) {
        if (host.services->StopService(name, t.serviceLimit)) break;
        std::this_thread::sleep_for(t.stopGap);
    }
    // The running state decides, not the stop calls: a service that went down after the last
    // failed try still counts as stopped.
    if (!host.services->IsServiceRunning(name)) return true;
    for (int pass = 0; pass < t.killPasses; ++pass) {
        if (!host.services->KillService(name)) platform::DebugTrace("Query process failed");
        for (int check = 0; check < t.killChecks; ++check) {
            if (!host.services->IsServiceRunning(name)) return true;
            std::this_thread::sleep_for(t.killCheckGap);
        }
    }
    platform::DebugTrace("Strivel Logic unable to terminate");
    return false;
}

namespace {

bool IsKeptMachineFile(const std::string& name) {
    return name == "ConfigMachineInputs.sv" || name == "ConfigMachineOutputs.sv";
}

}  // namespace

// Returns 0 when the folder is gone, ENOTEMPTY when something was left on purpose, otherwise the
// error's number.
int DeleteFolderContents(const std::filesystem::path& folder, bool recurse, bool clearAll) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status self = fs::symlink_status(folder, ec);
    if (ec || !fs::exists(self)) return 0;
    // A link in the folder's place is removed as a link.
    if (!fs::is_directory(self)) return fs::remove(folder, ec) ? 0 : ec.value();
    bool somethingStays = false;
    // The listing first: the walk deletes what it lists.
    std::vector<fs::path> entries;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return ec.value();
    for (; it != end; it.increment(ec)) {
        if (ec) return ec.value();
        entries.push_back(it->path());
    }
    // Directory order is unspecified; sorting fixes which entry goes first and which failure is
    // reported.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        const std::string name = entry.filename().string();
        // Names starting with a dot stay even with clearAll, and so the folder stays too.
        if (!name.empty() && name[0] == '.') {
            somethingStays = true;
            continue;
        }
        // symlink_status does not follow links, so a link to a folder is not walked into.
        const fs::file_status st = fs::symlink_status(entry, ec);
        if (ec) return ec.value();
        if (fs::is_directory(st)) {
            if (!recurse) {
                somethingStays = true;
                continue;
            }
            if (const int rc = DeleteFolderContents(entry, recurse, clearAll)) return rc;
            continue;
        }
        if (!clearAll && IsKeptMachineFile(name)) {
            somethingStays = true;
            continue;
        }
        // A symbolic link is a file here: the link goes, never its target.
        if (!fs::remove(entry, ec)) return ec ? ec.value() : ENOENT;
    }
    if (somethingStays) return ENOTEMPTY;
    return fs::remove(folder, ec) ? 0 : ec.value();
}

}  // namespace maintenance
