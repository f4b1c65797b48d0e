// SVWatchDogGUI: the watchdog's agent on the operator's desktop.

#include <QApplication>

#include <cstdlib>

#include "Platform/Processes.h"
#include "SVWatchDog/WatchDogAgent.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // No window of its own until the watchdog asks for one.
    QApplication::setQuitOnLastWindowClosed(false);
    const char* data = std::getenv("STRIVEL_DATA_DIR");
    const fs::path dataFolder = data && *data ? fs::path(data) : fs::path("/var/lib/strivel");
    CWatchDogAgent agent(fs::path(platform::ExecutablePath()).parent_path(), "/opt/hpx",
                         update::LoadPublicKey(dataFolder / update::kPublicKeyName), RealAgentHooks());
    agent.Start();
    return app.exec();
}
