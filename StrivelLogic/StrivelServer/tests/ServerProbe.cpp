// Loads StrivelServer.so in a process of its own and reports whether a start
// took: exit 0 when the outcome is the expected one.

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Platform/Module.h"
#include "StrivelLogic/StrivelServer/LogicServer.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const bool expectStarted = std::strcmp(argv[1], "expect-started") == 0;
    auto module = platform::Module::Load("StrivelServer");
    if (!module) return 3;
    auto* start = module->Function<void(int, int, int, int, int)>("StartServer");
    auto* stop = module->Function<int()>("StopServer");
    auto* get = module->Function<CLogicServer*()>("GetLogicServer");
    if (!start || !stop || !get) return 4;
    // As the service host does: the start waits for the acquisition box on a thread of its own.
    std::atomic<bool> returned{false};
    std::thread host([&] {
        start(0, 0, 1, 0, 0);
        returned = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!returned && !get()->AwaitingDevice() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool started = get()->Running();
    const int stopped = stop();
    host.join();
    if (started != expectStarted) return 5;
    return stopped == (started ? 0 : -1) ? 0 : 6;
}
