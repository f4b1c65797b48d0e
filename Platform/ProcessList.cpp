/*
 * Reads process names straight from /proc and asks systemctl about units; neither answer is
 * cached, and neither function reports why a query failed.
 */
#include "Platform/ProcessList.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "Platform/ChildProcess.h"

namespace platform {

std::vector<std::string> RunningProcessNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        // A process can end between the listing and this read; it is then left out.
        if (!std::getline(comm, name) || name.empty()) continue;
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(std::move(name));
    }
    return names;
}

bool ServiceUnitLoaded(std::string_view unit) {
    const ChildResult r = RunProgram("systemctl", {"show", "--property=LoadState", "--value", std::string(unit)}, {},
                                     std::chrono::milliseconds(3000));
    // systemctl show also exits with 0 for an unknown unit and prints "not-found", so the text
    // decides; the prefix test ignores the newline after it.
    return r.Succeeded() && r.out.rfind("loaded", 0) == 0;
}

}  // namespace platform
