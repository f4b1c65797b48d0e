#pragma once

// How the main view runs a screen that lives in a plug-in module: the module
// is loaded by name from the program folder for one run of its screen, its
// export looked up, the screen made, filled, run and deleted, and the module
// unloaded. A missing module or export opens nothing; every counter the
// launcher raised is lowered again and what was loaded is unloaded.
//
//   pluginlaunch::Launch run(view, {"StrivelUSB", "GetDlgUSB", /*busy*/ true,
//                                  "Unable to load USB Dialog File", "Unable to load USB Dialog"});
//   auto* make = run.Export<GetDlgUSBFn>();
//   if (!make) return 0;                      // the message was shown, the busy count restored
//   std::unique_ptr<CDlgUSBBase> menu(make(doc));
//   ...                                        // fill, run, read the result
//   // the object goes first (declared after `run`), then the module, then the busy count
//
// Every launch runs on the GUI thread. The per-view state the launchers share
// (which screen is open, the input-wait dialog) is kept in ScreenHost.

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Module.h"

class CCommDoc;
class CCommView;
class CDlgBase;
class CToolBoxBase;
class QWidget;

namespace pluginlaunch {

struct LaunchPlan {
    LaunchPlan(std::string moduleName, const char* exportSymbol, bool busy = false, QString missingModule = {},
               QString missingExport = {})
        : module(std::move(moduleName)), exportName(exportSymbol), raiseBusy(busy),
          missingModuleText(std::move(missingModule)), missingExportText(std::move(missingExport)) {}

    std::string module;            // base name, as the system loads it ("TuneMode")
    const char* exportName = "";   // the factory ("GetDialog")
    bool raiseBusy = false;        // the document's busy count is raised for the run
    QString missingModuleText;     // shown in an "Error" box when the module is missing; empty: silent
    QString missingExportText;     // the same for a missing export
};

// One run of a plug-in screen. The module and the busy count are held from
// construction to destruction; an object the module made must be destroyed
// before this goes (declare it after the Launch).
class Launch {
public:
    Launch(CCommView& view, LaunchPlan plan);
    ~Launch();
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // The export as the factory's pointer type (GetDialogFn), or null when
    // the module or the export is missing (the message, if any, has been
    // shown and the busy count is back already).
    template <class FnPtr>
    FnPtr Export() const {
        return reinterpret_cast<FnPtr>(m_pExport);
    }
    bool Ok() const { return m_pExport != nullptr; }

private:
    void Restore();

    CCommView& m_View;
    CCommDoc* m_pDoc = nullptr;
    std::unique_ptr<platform::Module> m_pModule;
    void* m_pExport = nullptr;
    bool m_bBusyRaised = false;
};

// The module name a launch really loads for `module`: tests put a module of
// their own in the place of one that is not built (an empty `to` undoes it).
void RedirectModule(std::string_view module, std::string to);
std::string ResolveModule(std::string_view module);

// The screens the view has open while their handlers run, and the view's own
// small windows. One per view, a child object of the view, made on first use.
class ScreenHost : public QObject {
public:
public:
    static ScreenHost& Of(CCommView& view);

    // The real-time mode screen or the live playback player while it runs.
    CDlgBase* m_pRealTimeWindow = nullptr;
    // The calibration dialog while it runs.
    CDlgBase* m_pCalibration = nullptr;
    // The tools window while it runs (set by whoever runs it).
    CToolBoxBase* m_pToolBox = nullptr;
    // The "Waiting for Input" dialog while it is open; launchers refuse to start then.
    QWidget* m_pInputWait = nullptr;
    // The modeless windows of the view: HPX command log, acquisition box
    // information, process-unstable help.
    QWidget* m_pHpxInfo = nullptr;
    QWidget* m_pDaqInfo = nullptr;
    QWidget* m_pProcessUnstable = nullptr;

    bool InputWaitOpen() const { return m_pInputWait != nullptr; }

private:
    explicit ScreenHost(QObject* parent);
};

}  // namespace pluginlaunch
