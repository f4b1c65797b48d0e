/*
 * Lets tests run the real CUnitRestore sequences against fakes and a temporary data folder.
 * Worker() hands over a copy of host, but its pointers and callbacks lead back to the fixture's
 * members, so a test can change the process list or the services and later read what was done. For
 * the same reason a worker must not outlive its fixture. Write prepares the files, and Read and
 * Keys look at them afterwards.
 */
#pragma once

// A unit's data folder in a temporary folder, the fake service manager with
// the logic's service running, a process list of the test's choosing and a
// watchdog stand-in that acknowledges a pause request.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Platform/NamedMutex.h"
#include "Platform/SystemControl.h"
#include "Strivel/UnitRestore/UnitRestore.h"
#include "tests/support/TestFolders.h"

namespace unitrestoretest {

// A missing file reads as an empty string, the same as an empty one.
inline std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes can be read back at
    // once.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The number and text keys of a settings file.
inline std::map<std::string, std::string> Keys(const std::filesystem::path& path) {
    std::map<std::string, std::string> keys;
    std::istringstream in(Read(path));
    std::string line;
    while (std::getline(in, line)) {
        // "NewHardware,0\r\n" becomes key "NewHardware" with value "0". The split is at the first
        // comma, lines without one are skipped, and the last of two equal keys wins.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t comma = line.find(',');
        if (comma != std::string::npos) keys[line.substr(0, comma)] = line.substr(comma + 1);
    }
    return keys;
}

// Holds the acknowledgement while the request mutex is held, like the watchdog.
class WatchdogStandIn {
public:
    WatchdogStandIn(std::string request, std::string ack)
        : m_thread([this, request, ack] {
              // Kept inside the thread, so the acknowledgement is created and released on the same
              // thread and goes when the loop ends.
              std::unique_ptr<platform::NamedMutex> held;
              while (!m_stop) {
                  const bool asked = platform::NamedMutex::Exists(request);
                  if (asked && !held) held = platform::NamedMutex::Create(ack);
                  if (!asked && held) held.reset();
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~WatchdogStandIn() {
        // The flag must be set before the join, or the loop would never end.
        m_stop = true;
        m_thread.join();
    }

private:
    // Declared before m_thread so that it is initialised before the thread first reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class UnitFixture : public ::testing::Test {
protected:
    UnitFixture() {
        services.AddService(maintenance::kLogicService, true);
        host.services = &services;
        host.system = &system;
        host.listProcesses = [this] { return processes; };
        host.endProcess = [this](uint32_t id, std::chrono::milliseconds) {
            // The id is recorded even when the end is made to fail. A success also removes the
            // process, so the next refresh no longer finds it.
            ended.push_back(id);
            if (!endSucceeds) return false;
            std::erase_if(processes, [id](const platform::ProcessEntry& p) { return p.id == id; });
            return true;
        };
        // 25 tries 4 ms apart give up after about 100 ms, where the defaults of 300 and 20 ms take
        // about 6 seconds.
        host.timings.pauseTries = 25;
        host.timings.pauseGap = std::chrono::milliseconds(4);
        host.timings.stopGap = std::chrono::milliseconds(1);
        host.timings.killCheckGap = std::chrono::milliseconds(1);
    }
    std::filesystem::path Root() const { return folders.Data(); }
    std::filesystem::path Svs() const { return Root() / "StrivelServer.svs"; }
    std::filesystem::path Cur() const { return Root() / "CurSettings"; }
    std::unique_ptr<CUnitRestore> Worker() { return std::make_unique<CUnitRestore>(Root(), host); }

    testsupport::IsolatedFolders folders;
    platform::FakeServiceControl services;
    platform::RecordingSystemControl system{true};
    std::vector<platform::ProcessEntry> processes;
    std::vector<uint32_t> ended;
    bool endSucceeds = true;
    maintenance::Host host;
};

}  // namespace unitrestoretest
