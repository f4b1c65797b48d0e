#pragma once

// Hosting the logic in a program of its own: StrivelServer.so loaded from the
// program folder, started on a worker thread (the start may wait for the
// acquisition box without a limit) and stopped on SIGTERM or SIGINT.

#include <cstring>
#include <string>
#include <thread>

#include "Platform/Module.h"
#include "Platform/Signals.h"
#include "Platform/Trace.h"

namespace serverhost {

// The arguments of the module's StartServer, in its order.
struct StartArguments {
    int hostFlag = 0;
    int sourceMode = 0;
    int unitMode = 1;
    int optionChar = 0;
    int flags = 0;
};

// Runs the logic with `args` until a termination signal; `what` names it in
// the trace ("the logic"). Call it before any thread starts, so that only its
// wait receives the signals. The exit status: 0 after a clean stop, 1 when the
// module or its exports are missing or its stop failed.
inline int RunUntilSignal(const StartArguments& args, const char* what) {
    using StartServerFn = void(int, int, int, int, int);
    using StopServerFn = int();

    platform::BlockTerminationSignals();

    auto module = platform::Module::Load("StrivelServer");
    if (!module) return 1;
    auto* start = module->Function<StartServerFn>("StartServer");
    auto* stop = module->Function<StopServerFn>("StopServer");
    if (!start || !stop) return 1;

    std::thread starter([&] { start(args.hostFlag, args.sourceMode, args.unitMode, args.optionChar, args.flags); });
    const int signal = platform::WaitForTerminationSignal();
    platform::DebugTrace(std::string("Stopping ") + what + " on " + strsignal(signal));
    const int result = stop();
    starter.join();
    module.reset();
    return result == 0 ? 0 : 1;
}

}  // namespace serverhost
