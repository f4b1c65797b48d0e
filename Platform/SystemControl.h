#pragma once

// Restarting the machine. The logic asks through this interface, so that a
// test can put a recording form in place of the service manager.

#include <atomic>

#include "Platform/Export.h"

namespace platform {

class STRIVEL_API ISystemControl {
public:
    virtual ~ISystemControl();
    // Asks for a restart of the machine; false when the request was refused.
    virtual bool Reboot() = 0;
};

// The real form: asks the service manager (systemd) to reboot the machine, and
// refuses when this process is not one of its services.
STRIVEL_API ISystemControl& ServiceManagerControl();

// The test form: counts the requests and restarts nothing.
class STRIVEL_API RecordingSystemControl : public ISystemControl {
public:
    explicit RecordingSystemControl(bool result = true) : m_bResult(result) {}
    bool Reboot() override;
    int Reboots() const { return m_nReboots.load(); }

private:
    bool m_bResult;
    std::atomic<int> m_nReboots{0};
};

}  // namespace platform
