// The process list, ending a process politely or not, and detached starts.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Platform/Processes.h"
#include "tests/support/Waits.h"

using namespace std::chrono_literals;

namespace {

// The first process of that name: the shell itself, not a child it forked
// for a command and that has not yet become that command.
uint32_t WaitForProcess(const std::string& name) {
    uint32_t id = 0;
    testsupport::WaitUntil([&] {
        for (const auto& p : platform::ListProcesses())
            if (p.name == name) {
                id = p.id;
                break;
            }
        return id != 0;
    });
    return id;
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
        {"ends on SIGTERM", ": > \"$0\"; while :; do sleep 0.05; done"},
        {"ignores SIGTERM and is killed", "trap '' TERM; : > \"$0\"; while :; do sleep 0.05; done"},
    };
    for (const auto& c : cases) {
        // A copy of sh under a name of this test's own, so no other program is touched.
        const std::string shell = "/tmp/strivel-proc-test-sh-" + std::to_string(::getpid());
        std::filesystem::copy_file("/bin/sh", shell, std::filesystem::copy_options::overwrite_existing);
        const std::string ready = shell + ".ready";
        std::filesystem::remove(ready);
        ASSERT_TRUE(platform::StartDetached(shell, {"-c", c.script, ready})) << c.what;
        const std::string name = std::filesystem::path(shell).filename().string();
        const uint32_t id = WaitForProcess(name);
        ASSERT_NE(id, 0u) << c.what;
        // The shell writes the file once its trap is set.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return std::filesystem::exists(ready); })) << c.what;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(platform::EndProcess(id, 300ms)) << c.what;
        // A hang guard: the forced end comes after 300 ms, not never.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << c.what;
        std::filesystem::remove(shell);
        std::filesystem::remove(ready);
    }
    EXPECT_FALSE(platform::StartDetached("/nonexistent/program", {}));
}

}  // namespace
