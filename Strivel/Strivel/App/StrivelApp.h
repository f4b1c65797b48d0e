#pragma once

// The operator program's application: builds the document, the main frame
// with its view and panes, starts the document and runs the view's initial
// update, in that order; at exit stops the view's timers and worker, closes
// the document (its threads), then destroys the frame and the document.

#include <memory>

#include "Strivel/Strivel/Document/CommDoc.h"

class CMainFrame;

class CStrivelApp {
public:
    explicit CStrivelApp(CCommDoc::Options options = {});
    ~CStrivelApp();

    // False ends the program: the document could not start.
    bool InitInstance();
    int ExitInstance();

    CCommDoc* Document() const { return m_pDoc.get(); }
    CMainFrame* Frame() const { return m_pFrame.get(); }

private:
    CCommDoc::Options m_options;
    std::unique_ptr<CCommDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pFrame;
};

// The crash hook: the program folder's "Support/" (made when missing) takes
// the dumps that CrashCatcher writes for SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGABRT. False (and no hook) when the folder cannot be made.
bool InstallCrashHooks();
