// StrivelLock: takes a named mutex of the runtime folder as the programs of
// the unit take theirs (a lock file held with flock), or tells whether someone
// holds one; for trying by hand which users of a unit share its locks.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "Platform/NamedMutex.h"

namespace {

const char* kUsage =
    "usage: StrivelLock hold NAME | StrivelLock probe NAME\n"
    "  hold   takes the mutex NAME, prints \"held\", \"in use\" or \"failed\" and, once held,\n"
    "         keeps it until its standard input ends; exit 0 held, 1 in use, 2 failed\n"
    "  probe  exit 0 when someone holds NAME, 1 when nobody does\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 3;
    }
    const std::string order = argv[1], name = argv[2];
    if (order == "probe") return platform::NamedMutex::Exists(name) ? 0 : 1;
    if (order != "hold") {
        std::fputs(kUsage, stderr);
        return 3;
    }
    platform::NamedMutex::Result result = platform::NamedMutex::Result::Failed;
    auto mutex = platform::NamedMutex::Create(name, &result);
    if (!mutex) {
        const bool inUse = result == platform::NamedMutex::Result::AlreadyExists;
        std::puts(inUse ? "in use" : "failed");
        return inUse ? 1 : 2;
    }
    std::puts("held");
    std::fflush(stdout);
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
