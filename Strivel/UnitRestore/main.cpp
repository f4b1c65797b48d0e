// UnitRestore: resets the unit or switches its unit mode, from its six-number
// command line (silently for action codes from 250 on) or from its dialog.

#include <QApplication>

#include <string>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Strivel/UnitRestore/CommandLine.h"
#include "Strivel/UnitRestore/UnitRestore.h"
#include "Strivel/UnitRestore/UnitRestoreDlg.h"

int main(int argc, char** argv) {
    const std::string line = argc > 1 ? argv[1] : "";
    const ParsedCommandLine parsed = ParseUnitRestoreCommandLine(line);
    auto makeWorker = [] { return std::make_unique<CUnitRestore>(platform::DataFolder(), maintenance::RealHost()); };

    // A line with values no unit can take changes nothing, silent or not.
    if (parsed.kind == ParsedCommandLine::Kind::Refused) {
        platform::DebugTrace(parsed.error);
        return 2;
    }
    if (parsed.kind == ParsedCommandLine::Kind::Values && parsed.values.action >= kSilentAction) {
        const auto& v = parsed.values;
        const bool ok = makeWorker()->ChangeUnitMode(v.unitMode, v.linkMode, v.hardware, v.port,
                                                     v.action == kSilentRestartAction, false, v.baud);
        if (!ok) platform::DebugTrace("UnitRestore: the unit mode was not changed");
        return ok ? 0 : 1;
    }
    QApplication app(argc, argv);
    const bool change = parsed.kind == ParsedCommandLine::Kind::Values;
    CUnitRestoreDlg dialog(makeWorker, change ? &parsed.values : nullptr);
    dialog.DoModal();
    return dialog.AttemptFailed() ? 1 : 0;
}
