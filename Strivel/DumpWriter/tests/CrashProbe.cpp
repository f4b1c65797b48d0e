// Installs the logic test host's crash filter, as the host does at start,
// and crashes in CrashHere: the dump must name it in its backtrace.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "StrivelLogic/StrivelRD/CrashFilter.h"

extern "C" __attribute__((noinline)) void CrashHere(volatile int* target) { *target = 1; }

int main(int argc, char** argv) {
    if (!strivelrd::InstallDumpWriterFilter()) return 2;
    if (argc > 1 && std::strcmp(argv[1], "abort") == 0) std::abort();
    volatile int* nowhere = nullptr;
    CrashHere(nowhere);
    return 0;
}
