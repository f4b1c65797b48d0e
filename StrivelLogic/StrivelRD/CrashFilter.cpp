/*
 * Finds the dump writer's export while the process is healthy and keeps it in an atomic pointer,
 * which the crash callback then only has to read.
 */
#include "StrivelLogic/StrivelRD/CrashFilter.h"

#include <atomic>
#include <memory>

#include "Platform/CrashDump.h"
#include "Platform/Module.h"
#include "Strivel/DumpWriter/DumpWriter.h"

namespace strivelrd {

namespace {

std::atomic<CreateMiniDumpFn*> g_createMiniDump{nullptr};

int DumpWriterFilter(const platform::CrashReport& report) {
    platform::SignalSafeTrace("CreateMiniDump started");
    CreateMiniDumpFn* create = g_createMiniDump.load();
    // Without the export the callback returns 1 and writes nothing.
    if (!create) return 1;
    return create(kDumpPrefix, const_cast<platform::CrashReport*>(&report), platform::CurrentThreadId(),
                  nullptr, platform::CurrentProcessId(), "");
}

}  // namespace

bool InstallDumpWriterFilter() {
    // Kept loaded for the life of the process: the filter may run at any time.
    static std::unique_ptr<platform::Module> writer = platform::Module::Load("DumpWriter");
    // Stored before the filter is installed, so the first crash it handles already sees the
    // pointer.
    if (writer) g_createMiniDump = writer->Function<CreateMiniDumpFn>(kCreateMiniDumpSymbol);
    return platform::InstallCrashFilter(&DumpWriterFilter);
}

}  // namespace strivelrd
