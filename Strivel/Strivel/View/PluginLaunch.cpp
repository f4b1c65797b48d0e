/*
 * Keeps a plug-in module loaded and the document's busy count raised for as long as a Launch
 * lives. The constructor raises the count, loads the module under its redirected name and looks up
 * the export; a failed step undoes the earlier ones through the same Restore that the destructor
 * calls. Redirects sit in one table shared by all views behind a mutex, and are read once per
 * launch, so a redirect has to be set before the Launch is constructed.
 */
#include "Strivel/Strivel/View/PluginLaunch.h"

#include <map>
#include <mutex>

#include "Platform/Trace.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/CommView.h"

namespace pluginlaunch {

namespace {

std::mutex g_RedirectLock;
std::map<std::string, std::string, std::less<>> g_Redirects;

void ShowError(CCommView& view, const QString& text) {
    if (text.isEmpty()) return;
    if (view.m_fnMessageBox) return view.m_fnMessageBox("Error", text);
    CBigMessageBox box(0, nullptr);
    box.ShowOnce("Error", text, 1, false);
}

}  // namespace

void RedirectModule(std::string_view module, std::string to) {
    std::lock_guard lock(g_RedirectLock);
    if (to.empty()) {
        if (auto it = g_Redirects.find(module); it != g_Redirects.end()) g_Redirects.erase(it);
        return;
    }
    g_Redirects[std::string(module)] = std::move(to);
}

std::string ResolveModule(std::string_view module) {
    std::lock_guard lock(g_RedirectLock);
    if (auto it = g_Redirects.find(module); it != g_Redirects.end()) return it->second;
    return std::string(module);
}

Launch::Launch(CCommView& view, LaunchPlan plan) : m_View(view), m_pDoc(view.Document()) {
    if (plan.raiseBusy && m_pDoc) {
        ++m_pDoc->m_nBusy;
        m_bBusyRaised = true;
    }
    m_pModule = platform::Module::Load(ResolveModule(plan.module));
    if (!m_pModule) {
        // Undone before the box opens, so the busy count is not held up while the user reads the
        // message.
        Restore();
        ShowError(view, plan.missingModuleText);
        return;
    }
    m_pExport = m_pModule->Symbol(plan.exportName);
    if (!m_pExport) {
        Restore();
        ShowError(view, plan.missingExportText);
    }
}

Launch::~Launch() { Restore(); }

// The module goes before the busy count comes down: nothing of it may run
// once the view's worker resumes.
void Launch::Restore() {
    m_pExport = nullptr;
    m_pModule.reset();
    if (m_bBusyRaised && m_pDoc) --m_pDoc->m_nBusy;
    // Clearing the flag makes Restore repeatable: after a failed constructor the destructor calls
    // it again and must not lower the count twice.
    m_bBusyRaised = false;
}

namespace {
constexpr const char* kHostName = "strivel-screen-host";
}

ScreenHost::ScreenHost(QObject* parent) : QObject(parent) { setObjectName(kHostName); }

ScreenHost& ScreenHost::Of(CCommView& view) {
    if (auto* host = dynamic_cast<ScreenHost*>(view.findChild<QObject*>(kHostName, Qt::FindDirectChildrenOnly)))
        return *host;
    // The view becomes the parent and deletes the host with itself; the object name set in the
    // constructor lets the next call find it.
    return *new ScreenHost(&view);
}

}  // namespace pluginlaunch
