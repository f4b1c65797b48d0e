#pragma once

// What the maintenance programs (unit reset, updater, installer, watchdog
// agent) need of the machine: the service manager, the process list, ending
// a program and restarting the machine, with the waits of their sequences.
// Tests put fakes and short waits in place of the real ones.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/NamedMutex.h"
#include "Platform/Processes.h"
#include "Platform/SystemControl.h"

namespace maintenance {

using namespace std::chrono_literals;

// The logic's service, and the programs found by name (lower case).
inline constexpr const char kLogicService[] = "strivel-logic";
inline constexpr const char kWatchdogProgram[] = "svwatchdog";
inline constexpr const char kOperatorProgram[] = "strivel";

struct Timings {
    int pauseTries = 300;
    std::chrono::milliseconds pauseGap = 20ms;
    int stopTries = 3;
    std::chrono::milliseconds stopGap = 2000ms;
    int killPasses = 3;
    int killChecks = 4;
    std::chrono::milliseconds killCheckGap = 250ms;
    std::chrono::milliseconds serviceLimit = 30000ms;
    std::chrono::milliseconds closeWait = 1000ms;
};

struct Host {
    platform::IServiceControl* services = nullptr;
    platform::ISystemControl* system = nullptr;
    std::function<std::vector<platform::ProcessEntry>()> listProcesses;
    std::function<bool(uint32_t id, std::chrono::milliseconds wait)> endProcess;
    Timings timings;
};

// The machine itself: systemd, /proc, signals.
Host RealHost();

// The id of the first process named `name` (lower case) in `list`, 0 when absent.
uint32_t FindProcess(const std::vector<platform::ProcessEntry>& list, std::string_view name);

// The watchdog's pause: the request mutex is held while the pause lasts; the
// watchdog acknowledges by holding the second mutex. Ends with the object.
class WatchdogPause {
public:
    // Asks for the pause, trying `tries` times `gap` apart for the
    // acknowledgement. Null when the request cannot be made or is not
    // acknowledged (the request is withdrawn then).
    static std::unique_ptr<WatchdogPause> Request(const std::string& requestName, const std::string& ackName,
                                                  int tries, std::chrono::milliseconds gap,
                                                  bool* requestRefused = nullptr);

private:
    explicit WatchdogPause(std::unique_ptr<platform::NamedMutex> request) : m_request(std::move(request)) {}
    std::unique_ptr<platform::NamedMutex> m_request;
};

// Stops the service: `stopTries` stops `stopGap` apart, then up to
// `killPasses` kills each checked `killChecks` times. False, with
// "Strivel Logic unable to terminate" traced, when it still runs.
bool StopService(const Host& host, const std::string& name);

// Deletes what `folder` holds, and the folder itself when it is left empty.
// Names beginning with "." stay; without `recurse` subfolders stay; without
// `clearAll` the machine input and output files stay. Symbolic links are
// removed as links, their targets never touched. Returns 0, or the errno of
// the first entry that could not be deleted (ENOTEMPTY when the folder keeps
// something). A missing folder is 0.
int DeleteFolderContents(const std::filesystem::path& folder, bool recurse, bool clearAll);

}  // namespace maintenance
