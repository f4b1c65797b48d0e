// The logic test host: runs the logic in this process in place of its
// service, for tests at the desk.

#include <QApplication>

#include "Platform/NamedMutex.h"
#include "Platform/Trace.h"
#include "StrivelLogic/StrivelRD/CrashFilter.h"
#include "StrivelLogic/StrivelRD/StrivelRDDoc.h"
#include "StrivelLogic/StrivelRD/StrivelRDView.h"

namespace {
// Before anything else runs, so that any crash leaves a dump.
const bool g_crashFilter = strivelrd::InstallDumpWriterFilter();
}  // namespace

int main(int argc, char** argv) {
    (void)g_crashFilter;
    platform::NamedMutex::Result result;
    auto guard = platform::NamedMutex::Create("StrivelRDMutex", &result);
    if (result == platform::NamedMutex::Result::AlreadyExists) {
        platform::DebugTrace("Strivel RD Mutex already exists.");
        return 0;
    }
    if (!guard) {
        platform::DebugTrace("Failed to create mutex.");
        return 0;
    }
    QApplication app(argc, argv);
    CStrivelRDDoc doc;
    CStrivelRDView view(doc);
    view.Create();
    // The guard covers the start-up only.
    guard.reset();
    const int code = app.exec();
    return code;
}
