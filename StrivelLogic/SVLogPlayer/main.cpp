// SVLogPlayer: the log player that the operator program starts with the
// machine type of the unit whose logs it replays. It carries the logic as
// the log viewer's data source: StrivelServer.so from its program folder,
// started in source mode 1 with host flag 1, so that it serves the operator
// program's log-player link ("IPC_LP_Server") and takes its data from
// DeviceReplay. A log set named with --set (or by STRIVEL_REPLAY_SET) is
// replayed curve by curve; the operator program may also send it run and
// reference curves. Ends on SIGTERM or SIGINT.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "StrivelLogic/StrivelService/ServerHost.h"

namespace {

constexpr int kLogPlayerHost = 1;   // the host flag that serves the log-player endpoint
constexpr int kLogViewerSource = 1;  // the source mode of the log viewer's data source

struct Arguments {
    int machineType = 1;
    std::string set;
};

bool ParseInt(const char* text, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < 0 || v > 255) return false;
    *out = int(v);
    return true;
}

bool Parse(int argc, char** argv, Arguments* args) {
    bool typeSeen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--set") {
            if (i + 1 >= argc || !argv[i + 1][0]) return false;
            args->set = argv[++i];
        } else if (!typeSeen && ParseInt(argv[i], &args->machineType)) {
            typeSeen = true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!Parse(argc, argv, &args)) {
        std::fprintf(stderr,
                     "usage: SVLogPlayer [machine type] [--set LOGSET]\n"
                     "Runs the logic as the log player (link \"IPC_LP_Server\") until SIGTERM or\n"
                     "SIGINT. LOGSET is a log set's index (.set) or one of its data files (.sav);\n"
                     "its curves are replayed and judged again.\n");
        return 2;
    }
    if (!args.set.empty()) {
        std::error_code ec;
        const std::filesystem::path set = std::filesystem::absolute(args.set, ec);
        if (ec || !std::filesystem::is_regular_file(set, ec)) {
            std::fprintf(stderr, "SVLogPlayer: no log set at %s\n", args.set.c_str());
            return 2;
        }
        ::setenv("STRIVEL_REPLAY_SET", set.c_str(), 1);
    }
    serverhost::StartArguments start;
    start.hostFlag = kLogPlayerHost;
    start.sourceMode = kLogViewerSource;
    start.unitMode = args.machineType;
    return serverhost::RunUntilSignal(start, "the log player");
}
