// The operator program Strivel.
#include <QApplication>

#include <atomic>
#include <thread>

#include "Platform/Module.h"
#include "Platform/Signals.h"
#include "Strivel/Strivel/App/StrivelApp.h"

int main(int argc, char** argv) {
    // SIGTERM and SIGINT end the program in order, through its event loop.
    platform::BlockTerminationSignals();
    platform::ShareNewFilesWithGroup();
    InstallCrashHooks();
    QApplication app(argc, argv);
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            if (platform::WaitForTerminationSignal(std::chrono::milliseconds(200)) != 0) {
                QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
                return;
            }
        }
    });
    int result = 1;
    {
        CStrivelApp strivel;
        if (strivel.InitInstance()) result = app.exec();
        strivel.ExitInstance();
    }
    done = true;
    watcher.join();
    return result;
}
