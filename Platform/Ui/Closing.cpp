#include "Platform/Ui/Closing.h"

#include <QCoreApplication>

#include <atomic>

#include "Platform/Ui/Dialog.h"

namespace ui {

namespace {
std::atomic<bool> g_closing{false};
}

void RequestClose(int exitCode) {
    g_closing = true;
    Dialog::EndEveryModalRun(IDCANCEL);
    // Every event loop of this thread returns, the nested ones first.
    if (QCoreApplication::instance()) QCoreApplication::exit(exitCode);
}

bool CloseRequested() { return g_closing; }

}  // namespace ui
