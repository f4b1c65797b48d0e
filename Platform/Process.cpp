/*
 * Starts programs through posix_spawn, and finds, watches and ends them through /proc and signals.
 * StartProcess and StartDetached both go through Spawn, which hands each child to a detached
 * thread that waits for it. EndProcessByName walks ProcessIds in order, matches with
 * ProcessProgramName and passes the target to EndProcess, which signals it and then polls
 * ProcessEnded. No table of children is kept: each query reads /proc afresh.
 */
#include "Platform/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/Processes.h"
#include "Platform/Trace.h"

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The whole text must be a positive number: "412" gives 412, while "self", "12a" and "0" give
// nothing. This is how ProcessIds tells the process folders of /proc from its other entries.
std::optional<int> ParsePid(std::string_view text) {
    int pid = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

// The state letter of /proc/<pid>/stat: the field after the parenthesised
// name, which may itself hold blanks and parentheses.
std::optional<char> ProcessState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return std::nullopt;
    // The last ')' ends the name: in "42 (a) b) S 1" the search from the right stops just before "
    // S", and two places on stands the state.
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
    return line[close + 2];
}

}  // namespace

namespace {

// posix_spawn of argv with the default signal mask and dispositions, whatever
// this thread blocks; a thread of this process reaps the child when it ends.
// `searchPath`: argv[0] may be a name looked up in PATH. `newSession`: the child
// leads a session of its own and outlives a terminal that closes.
int Spawn(const std::vector<std::string>& argv, bool searchPath, bool newSession, pid_t* child) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The array must end in a null pointer; the other entries point into argv's strings, which
    // must stay unchanged until the spawn returns.
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    *child = -1;
    const int rc = searchPath ? ::posix_spawnp(child, args[0], nullptr, &attr, args.data(), environ)
                              : ::posix_spawn(child, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return rc;
    // The pid is captured by value because `child` points to a variable of the caller, which may
    // be gone before the thread runs.
    std::thread([pid = *child] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

}  // namespace

bool StartProcess(const std::vector<std::string>& argv, int* pid) {
    if (argv.empty() || argv[0].empty()) {
        DebugTrace("\nCreateProcess failed");
        return false;
    }
    pid_t child = -1;
    if (const int rc = Spawn(argv, true, false, &child); rc != 0) {
        DebugTrace("\nCreateProcess failed: " + argv[0] + ": " + std::strerror(rc));
        return false;
    }
    if (pid) *pid = child;
    return true;
}

bool StartDetached(const std::string& program, const std::vector<std::string>& args) {
    if (program.empty()) return false;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t child = -1;
    return Spawn(argv, false, true, &child) == 0;
}

std::optional<std::vector<int>> ProcessIds() {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc", ec);
    if (ec) return std::nullopt;
    std::vector<int> ids;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        if (auto pid = ParsePid(it->path().filename().string())) ids.push_back(*pid);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<std::string> ProcessProgramName(int pid) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return std::nullopt;
    std::string name = exe.filename().string();
    constexpr std::string_view kDeleted = " (deleted)";
    // The kernel appends this mark to the link of a removed executable: "player (deleted)" has 16
    // characters, loses 10 and leaves "player".
    if (name.size() > kDeleted.size() && name.compare(name.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        name.resize(name.size() - kDeleted.size());
    return Lower(name);
}

bool ProcessEnded(int pid) {
    const auto state = ProcessState(pid);
    // A zombie still has its /proc entry and still accepts signals, so the state letter decides
    // and not the mere presence of the entry.
    return !state || *state == 'Z' || *state == 'X';
}

bool EndProcessByName(std::string_view name, bool skipOwnProcess, std::chrono::milliseconds wait) {
    const auto ids = ProcessIds();
    if (!ids) {
        DebugTrace("EndProcessByName: the process list cannot be read");
        return false;
    }
    const int self = int(::getpid());
    int target = 0;
    for (int pid : *ids) {
        const auto program = ProcessProgramName(pid);
        // The program name is already lower-cased, so a `name` with a capital letter in it matches
        // nothing.
        if (!program || *program != name) continue;
        if (skipOwnProcess && pid == self) continue;
        target = pid;
        break;
    }
    if (target == 0) return true;
    return EndProcess(uint32_t(target), wait);
}

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> list;
    for (int pid : ProcessIds().value_or(std::vector<int>{}))
        if (auto name = ProcessProgramName(pid)) list.push_back({std::move(*name), uint32_t(pid)});
    return list;
}

bool EndProcess(uint32_t id, std::chrono::milliseconds wait) {
    const pid_t target = pid_t(id);
    // As a pid_t, 0 would signal the caller's whole process group, and 4294967295 becomes -1,
    // which addresses every process the caller may signal; both are turned away.
    if (target <= 0) return false;
    // ESRCH means the process is already gone, which is the result wanted; another error, such as
    // a missing permission, is a failure.
    if (::kill(target, SIGTERM) != 0) return errno == ESRCH;
    const auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
        if (ProcessEnded(target)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Catches a process that ended during the last sleep, and with a zero `wait` it is the one
    // check before SIGKILL.
    if (ProcessEnded(target)) return true;
    if (::kill(target, SIGKILL) != 0) return errno == ESRCH;
    // SIGKILL cannot be refused; the process is gone as soon as the kernel has run it down.
    const auto killDeadline = Clock::now() + std::chrono::milliseconds(2000);
    while (Clock::now() < killDeadline) {
        if (ProcessEnded(target)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ProcessEnded(target);
}

}  // namespace platform
