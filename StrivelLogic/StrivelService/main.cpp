// The service host of the logic on a unit: loads StrivelServer.so from its
// program folder, starts it on a worker thread (the start may wait for the
// acquisition box without a limit), and stops it on SIGTERM or SIGINT.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Platform/Module.h"
#include "Platform/Signals.h"
#include "Platform/Trace.h"

namespace {

using StartServerFn = void(int, int, int, int, int);
using StopServerFn = int();

struct Arguments {
    int hostFlag = 0;
    int sourceMode = 0;
    int unitMode = 1;
    int optionChar = 0;
    int flags = 0;
};

bool ParseInt(const char* text, int* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text[0] || *end) return false;
    *out = int(v);
    return true;
}

bool Parse(int argc, char** argv, Arguments* args) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        int* target = a == "--source-mode" ? &args->sourceMode
                      : a == "--unit-mode" ? &args->unitMode
                      : a == "--flags"     ? &args->flags
                                           : nullptr;
        if (!target || i + 1 >= argc || !ParseInt(argv[++i], target)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!Parse(argc, argv, &args)) {
        std::fprintf(stderr,
                     "usage: StrivelService [--source-mode N] [--unit-mode N] [--flags N]\n"
                     "Runs the logic until SIGTERM or SIGINT. The unit mode is used when the\n"
                     "settings file holds none.\n");
        return 2;
    }
    // Before any thread starts, so that only the wait below receives them.
    platform::BlockTerminationSignals();

    auto module = platform::Module::Load("StrivelServer");
    if (!module) return 1;
    auto* start = module->Function<StartServerFn>("StartServer");
    auto* stop = module->Function<StopServerFn>("StopServer");
    if (!start || !stop) return 1;

    std::thread starter([&] { start(args.hostFlag, args.sourceMode, args.unitMode, args.optionChar, args.flags); });
    const int signal = platform::WaitForTerminationSignal();
    platform::DebugTrace(std::string("Stopping the logic on ") + strsignal(signal));
    const int result = stop();
    starter.join();
    module.reset();
    return result == 0 ? 0 : 1;
}
