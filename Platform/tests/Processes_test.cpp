// The process list, ending a process politely or not, and detached starts.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/Processes.h"

using namespace std::chrono_literals;

namespace {

uint32_t WaitForProcess(const std::string& name, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& p : platform::ListProcesses())
            if (p.name == name) return p.id;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

TEST(Processes, TheListHoldsThisProgramByItsLowerCaseName) {
    bool found = false;
    for (const auto& p : platform::ListProcesses())
        if (p.id == uint32_t(::getpid())) found = p.name == "platform_processes_test";
    EXPECT_TRUE(found);
}

TEST(Processes, EndsAProgramPolitelyOrByForce) {
    struct Case {
        const char* what;
        const char* script;
    } cases[] = {
        {"ends on SIGTERM", "while :; do sleep 0.05; done"},
        {"ignores SIGTERM and is killed", "trap '' TERM; while :; do sleep 0.05; done"},
    };
    for (const auto& c : cases) {
        // A copy of sh under a name of this test's own, so no other program is touched.
        const std::string shell = "/tmp/strivel-proc-test-sh-" + std::to_string(::getpid());
        std::filesystem::copy_file("/bin/sh", shell, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(platform::StartDetached(shell, {"-c", c.script})) << c.what;
        const std::string name = std::filesystem::path(shell).filename().string();
        const uint32_t id = WaitForProcess(name);
        ASSERT_NE(id, 0u) << c.what;
        std::this_thread::sleep_for(100ms);  // let the shell set its trap
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(platform::EndProcess(id, 300ms)) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.what;
        std::filesystem::remove(shell);
    }
    EXPECT_FALSE(platform::StartDetached("/nonexistent/program", {}));
}

}  // namespace
