// The service host of the logic on a unit: loads StrivelServer.so from its
// program folder, starts it on a worker thread (the start may wait for the
// acquisition box without a limit), and stops it on SIGTERM or SIGINT.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/Module.h"
#include "StrivelLogic/StrivelService/ServerHost.h"

namespace {

using Arguments = serverhost::StartArguments;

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
    platform::ShareNewFilesWithGroup();
    return serverhost::RunUntilSignal(args, "the logic");
}
