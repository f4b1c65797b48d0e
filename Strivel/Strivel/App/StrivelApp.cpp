/*
 * Joins the document, the main frame and its view into one running program, takes them apart
 * again, and prepares the crash dump writer. InitInstance links document and view both ways before
 * the document starts, and a failed start goes through the same ExitInstance as a normal end. The
 * crash part shares two globals, which are filled before the filter is installed and only read
 * when a crash comes.
 */
#include "StrivelApp.h"

#include <atomic>
#include <cstring>
#include <filesystem>

#include "Platform/CrashDump.h"
#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Strivel/Strivel/Frame/MainFrame.h"
#include "Strivel/Strivel/View/StrivelView.h"

namespace {

using CreateMiniDumpFn = int32_t(const char*, void*, uint32_t, void*, uint32_t, const char*, const char*);
constexpr const char* kApplicationName = "Strivel";
constexpr const char* kContactAddress = "support@vexum.invalid";

std::atomic<CreateMiniDumpFn*> g_createMiniDump{nullptr};
char g_dumpFolder[264] = {};

// With no dump writer loaded this returns 0 and writes nothing.
int CrashFilter(const platform::CrashReport& report) {
    CreateMiniDumpFn* create = g_createMiniDump.load();
    if (!create) return 0;
    return create(kApplicationName, const_cast<platform::CrashReport*>(&report), platform::CurrentThreadId(), nullptr,
                  platform::CurrentProcessId(), kContactAddress, g_dumpFolder);
}

}  // namespace

bool InstallCrashHooks() {
    namespace fs = std::filesystem;
    const fs::path folder = platform::DataFolder() / "Support";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string text = folder.string() + "/";
    // The copy below needs one byte more for the end of the string, so 263 characters are the
    // longest path that fits the 264 byte buffer.
    if (ec || !fs::is_directory(folder) || text.size() >= sizeof g_dumpFolder) {
        platform::DebugTrace("No crash hook: the dump folder cannot be made");
        return false;
    }
    std::memcpy(g_dumpFolder, text.c_str(), text.size() + 1);
    // The writer is loaded now: nothing may be loaded inside the signal.
    static std::unique_ptr<platform::Module> writer = platform::Module::Load("CrashCatcher");
    if (writer) g_createMiniDump = writer->Function<CreateMiniDumpFn>("CreateMiniDump");
    return platform::InstallCrashFilter(&CrashFilter);
}

CStrivelApp::CStrivelApp(CCommDoc::Options options) : m_options(std::move(options)) {}

CStrivelApp::~CStrivelApp() { ExitInstance(); }

bool CStrivelApp::InitInstance() {
    m_pDoc = std::make_unique<CCommDoc>(m_options);
    m_pFrame = std::make_unique<CMainFrame>(m_pDoc.get());
    m_pDoc->SetMainWindow(m_pFrame.get());
    m_pDoc->AddView(m_pFrame->View());
    if (!m_pDoc->OnNewDocument()) {
        platform::DebugTrace("The document could not start");
        ExitInstance();
        return false;
    }
    m_pFrame->View()->OnInitialUpdate(m_pDoc.get());
    m_pFrame->show();
    m_pFrame->update();
    return true;
}

// May run several times: InitInstance calls it on failure, main calls it and so does the
// destructor. The pointers reset at the end make a later call do nothing.
int CStrivelApp::ExitInstance() {
    if (m_pFrame) m_pFrame->View()->StopActivity();
    if (m_pDoc) {
        m_pDoc->OnCloseDocument();
        if (m_pFrame) m_pDoc->RemoveView(m_pFrame->View());
        m_pDoc->SetMainWindow(nullptr);
    }
    m_pFrame.reset();
    m_pDoc.reset();
    return 0;
}
