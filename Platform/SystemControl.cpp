#include "Platform/SystemControl.h"

#include <cstdlib>

#include "Platform/ChildProcess.h"
#include "Platform/Trace.h"

using namespace std::chrono_literals;

namespace platform {

ISystemControl::~ISystemControl() = default;

namespace {

class SystemdControl : public ISystemControl {
public:
    bool Reboot() override {
        // Only a logic that the service manager runs may restart the machine; a
        // program started by hand or by a test never reboots the machine it runs on.
        const char* invocation = std::getenv("INVOCATION_ID");
        if (!invocation || !*invocation) {
            DebugTrace("System restart: not running as a service, nothing restarted");
            return false;
        }
        const ChildResult r = RunProgram("systemctl", {"reboot"}, {}, 30s);
        if (r.Succeeded()) return true;
        DebugTrace(r.started ? "System restart refused: " + r.err : std::string("System restart: no service manager"));
        return false;
    }
};

}  // namespace

ISystemControl& ServiceManagerControl() {
    static SystemdControl control;
    return control;
}

bool RecordingSystemControl::Reboot() {
    ++m_nReboots;
    return m_bResult;
}

}  // namespace platform
