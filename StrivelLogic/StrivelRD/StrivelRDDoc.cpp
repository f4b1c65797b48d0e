#include "StrivelLogic/StrivelRD/StrivelRDDoc.h"

#include "Platform/Trace.h"

CStrivelRDDoc::CStrivelRDDoc(std::string moduleName) : m_moduleName(std::move(moduleName)) {}

CStrivelRDDoc::~CStrivelRDDoc() { StopLogic(); }

bool CStrivelRDDoc::StartLogic(const StartChoice& choice) {
    std::lock_guard lock(m_mutex);
    if (m_library) return false;
    m_startThread.Join();
    m_library = platform::Module::Load(m_moduleName);
    if (!m_library) return false;
    auto* start = m_library->Function<StartServerFn>("StartServer");
    if (!start) return false;  // stays loaded, as a library without its export does
    m_startReturned = false;
    ++m_starts;
    m_startThread.Start("StartThread", [this, start, choice] {
        start(0, choice.sourceMode, choice.unitMode, choice.port, choice.options);
        m_startReturned = true;
    });
    return true;
}

void CStrivelRDDoc::StopLogic() {
    std::lock_guard lock(m_mutex);
    if (!m_library) return;
    auto* stop = m_library->Function<StopServerFn>("StopServer");
    if (!stop) return;
    // A stop that came before the start got going leaves the start running:
    // stop again until the start thread has returned.
    do stop();
    while (!m_startThread.JoinFor(std::chrono::milliseconds(200)));
    m_library.reset();
}

bool CStrivelRDDoc::Loaded() const {
    std::lock_guard lock(m_mutex);
    return m_library != nullptr;
}
