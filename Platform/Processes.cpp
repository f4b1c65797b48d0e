#include "Platform/Processes.h"

#include <unistd.h>

#include <filesystem>

// Listing, ending and starting programs live with the other process calls
// (Process.cpp); these two only describe this process.

namespace platform {

bool IsAdministrator() { return ::geteuid() == 0; }

std::string ExecutablePath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

}  // namespace platform
