#pragma once

// Restarting the machine. The logic asks through this interface, so that a
// test can put a recording form in place of the service manager.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

// Starting and stopping services through the service manager. The
// maintenance programs stop the logic's service, change its files and start
// it again; tests put the in-process fake below in its place.
class STRIVEL_API IServiceControl {
public:
    virtual ~IServiceControl();
    // Starts the service and waits (at most `limit`) until it runs.
    virtual bool StartService(const std::string& name, std::chrono::milliseconds limit) = 0;
    // Stops the service and waits (at most `limit`) until it has stopped; a
    // service that does not run counts as stopped.
    virtual bool StopService(const std::string& name, std::chrono::milliseconds limit) = 0;
    virtual bool IsServiceRunning(const std::string& name) = 0;
    // Ends the service's processes at once (the last resort after a refused stop).
    virtual bool KillService(const std::string& name) = 0;
    // False when the manager has no such service.
    virtual bool ServiceExists(const std::string& name) = 0;
};

// The real form: systemd's systemctl.
STRIVEL_API IServiceControl& SystemdServices();

// The test form: services in memory, every call recorded in order as
// "start <name>", "stop <name>" or "kill <name>". A service set to resist
// stops stays running through StopService (KillService still ends it).
class STRIVEL_API FakeServiceControl : public IServiceControl {
public:
    bool StartService(const std::string& name, std::chrono::milliseconds limit) override;
    bool StopService(const std::string& name, std::chrono::milliseconds limit) override;
    bool IsServiceRunning(const std::string& name) override;
    bool KillService(const std::string& name) override;
    bool ServiceExists(const std::string& name) override;

    void AddService(const std::string& name, bool running);
    void SetResistsStop(const std::string& name, bool resists);
    void SetRefusesStart(const std::string& name, bool refuses);
    // Called by StopService and StartService before they act (a test can
    // check what the disk holds at that moment).
    void OnCall(std::function<void(const std::string& call)> hook);
    std::vector<std::string> Calls() const;

private:
    struct Service {
        bool running = false;
        bool resistsStop = false;
        bool refusesStart = false;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Service> m_services;
    std::vector<std::string> m_calls;
    std::function<void(const std::string&)> m_hook;
};

}  // namespace platform
