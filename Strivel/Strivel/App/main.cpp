// The operator program Strivel.
#include <QApplication>

#include <atomic>
#include <thread>

#include "Platform/Module.h"
#include "Platform/Signals.h"
#include "Platform/Ui/Closing.h"
#include "Platform/Ui/WindowStack.h"
#include "Strivel/Strivel/App/StrivelApp.h"

int main(int argc, char** argv) {
    // SIGTERM and SIGINT end the program in order, through its event loop,
    // whatever box or screen is open; the watcher answers every one of them.
    platform::BlockTerminationSignals();
    platform::ShareNewFilesWithGroup();
    InstallCrashHooks();
    QApplication app(argc, argv);
    ui::WindowStack::Install();
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            if (platform::WaitForTerminationSignal(std::chrono::milliseconds(200)) != 0)
                QMetaObject::invokeMethod(&app, [] { ui::RequestClose(0); }, Qt::QueuedConnection);
        }
    });
    int result = 1;
    {
        CStrivelApp strivel;
        if (strivel.InitInstance()) result = ui::CloseRequested() ? 0 : app.exec();
        strivel.ExitInstance();
    }
    done = true;
    watcher.join();
    return result;
}
