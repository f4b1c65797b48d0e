// Loads StrivelServer.so from the folder it is run from, which a test fills
// with some of the modules, starts the logic, reports what the start bound,
// stops it and reports which of the folder's modules are still mapped. One
// "key=value" line each on standard output.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "Platform/Module.h"
#include "StrivelLogic/StrivelServer/LogicServer.h"

namespace {

// Files of the program folder mapped into this process, but for the host's own libraries.
std::string MappedModules() {
    const std::string folder = platform::ProgramFolder().string() + "/";
    std::set<std::string> names;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto at = line.find(folder);
        if (at == std::string::npos) continue;
        const std::string name = line.substr(at + folder.size());
        if (name.rfind("libStrivel", 0) == 0 || name == "StrivelServer.so" || name == "LinkIPC.so" ||
            name == "StrivelStartupProbe")
            continue;
        names.insert(name);
    }
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ",") + n;
    return list;
}

}  // namespace

int main() {
    auto module = platform::Module::Load("StrivelServer");
    if (!module) return 3;
    auto* start = module->Function<void(int, int, int, int, int)>("StartServer");
    auto* stop = module->Function<int()>("StopServer");
    auto* get = module->Function<CLogicServer*()>("GetLogicServer");
    if (!start || !stop || !get) return 4;
    CLogicServer& server = *get();

    std::atomic<bool> returned{false};
    std::thread host([&] {
        start(0, 0, 2, 0, 0);
        returned = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!returned && !server.AwaitingDevice() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    CUnit& unit = server.Unit();
    int parsers = 0;
    for (const auto& p : unit.m_pParser) parsers += p ? 1 : 0;
    std::printf("running=%d\n", server.Running() ? 1 : 0);
    std::printf("awaiting=%d\n", server.AwaitingDevice() ? 1 : 0);
    std::printf("block=%d\n", unit.m_pChannel ? 1 : 0);
    std::printf("device=%d\n", unit.m_pDevice ? 1 : 0);
    std::printf("parsers=%d\n", parsers);
    std::printf("mapper=%d\n", unit.m_spCommandMapper ? 1 : 0);
    std::printf("loaded=%s\n", MappedModules().c_str());
    std::printf("stop=%d\n", stop());
    host.join();
    std::printf("after=%s\n", MappedModules().c_str());
    return 0;
}
