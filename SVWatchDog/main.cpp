// SVWatchDogGUI: the watchdog's agent on the operator's desktop.

#include <QApplication>

#include <string>

#include "Platform/Processes.h"
#include "Platform/Trace.h"
#include "SVWatchDog/WatchDogAgent.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // No window of its own until the watchdog asks for one.
    QApplication::setQuitOnLastWindowClosed(false);
    // The update key is root's; one that others could change is not trusted.
    std::string why;
    auto key = update::LoadTrustedKey(update::InstalledKeyFile(), &why);
    if (!key) platform::DebugTrace("SVWatchDogGUI: no updates are offered: " + why);
    CWatchDogAgent agent(fs::path(platform::ExecutablePath()).parent_path(), "/opt/hpx", key, RealAgentHooks());
    agent.Start();
    return app.exec();
}
