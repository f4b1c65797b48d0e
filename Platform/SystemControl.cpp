/*
 * Asks systemd, by running systemctl as a child process, to reboot the machine and to start, stop,
 * kill or query services. The real classes hold no state: each call runs the tool anew and judges
 * by its exit status, its output or a further query. The in-memory forms stand behind the same
 * interfaces, so callers take a reference and need not know which one they have. The fake keeps
 * its services, call log and hook under one mutex, which it releases before it runs the hook.
 */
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
        // A program that started but failed leaves its reason in r.err; one that never started has
        // nothing to quote, hence the two messages.
        DebugTrace(r.started ? "System restart refused: " + r.err : std::string("System restart: no service manager"));
        return false;
    }
};

}  // namespace

ISystemControl& ServiceManagerControl() {
    // Built on the first call and kept until the program ends, so callers may hold the reference
    // but never delete it.
    static SystemdControl control;
    return control;
}

bool RecordingSystemControl::Reboot() {
    // Counted before the answer, so a refused request (m_bResult false) shows up in Reboots() too.
    ++m_nReboots;
    return m_bResult;
}

}  // namespace platform

namespace platform {

IServiceControl::~IServiceControl() = default;

namespace {

// Any dot in the name counts as a unit suffix: "logic" becomes "logic.service", while
// "backup.timer" is passed on unchanged.
std::string UnitName(const std::string& name) {
    return name.find('.') == std::string::npos ? name + ".service" : name;
}

class SystemdServiceControl : public IServiceControl {
public:
    bool StartService(const std::string& name, std::chrono::milliseconds limit) override {
        const ChildResult r = RunProgram("systemctl", {"start", UnitName(name)}, {}, limit);
        if (!r.Succeeded()) DebugTrace("Service start failed: " + name + " " + r.err);
        // A successful start command is not enough: a service that exits right after its start
        // fails the second query, and the caller gets false.
        return r.Succeeded() && IsServiceRunning(name);
    }
    bool StopService(const std::string& name, std::chrono::milliseconds limit) override {
        if (!IsServiceRunning(name)) return true;
        const ChildResult r = RunProgram("systemctl", {"stop", UnitName(name)}, {}, limit);
        if (!r.Succeeded()) DebugTrace("Service stop failed: " + name + " " + r.err);
        // The result comes from the service's state and not from the command, so a stop that
        // reported an error still returns true when the service is found not running.
        const bool stopped = !IsServiceRunning(name);
        if (stopped) DebugTrace("SVU - service stopped");
        return stopped;
    }
    bool IsServiceRunning(const std::string& name) override {
        // With --quiet the exit status is the whole answer: 0 only for an active unit.
        const ChildResult r = RunProgram("systemctl", {"is-active", "--quiet", UnitName(name)}, {}, 10s);
        return r.Succeeded();
    }
    bool KillService(const std::string& name) override {
        const ChildResult r = RunProgram("systemctl", {"kill", "--signal=SIGKILL", UnitName(name)}, {}, 10s);
        return r.Succeeded();
    }
    bool ServiceExists(const std::string& name) override {
        const ChildResult r =
            RunProgram("systemctl", {"show", "--property=LoadState", "--value", UnitName(name)}, {}, 10s);
        // systemctl show also exits with 0 for an unknown unit and prints "not-found", so the text
        // has to decide. Comparing only the beginning lets the line break after "loaded" pass.
        return r.Succeeded() && r.out.rfind("loaded", 0) == 0;
    }
};

}  // namespace

IServiceControl& SystemdServices() {
    static SystemdServiceControl control;
    return control;
}

bool FakeServiceControl::StartService(const std::string& name, std::chrono::milliseconds) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("start " + name);
        // The hook is copied under the lock and called without it. It may therefore call this
        // object again, for instance IsServiceRunning, which would deadlock on the held mutex.
        hook = m_hook;
    }
    if (hook) hook("start " + name);
    std::lock_guard lock(m_mutex);
    // Looked up only after the hook, so whatever the hook changed, such as SetRefusesStart,
    // already counts for this call.
    auto it = m_services.find(name);
    if (it == m_services.end() || it->second.refusesStart) return false;
    it->second.running = true;
    return true;
}

bool FakeServiceControl::StopService(const std::string& name, std::chrono::milliseconds) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("stop " + name);
        hook = m_hook;
    }
    if (hook) hook("stop " + name);
    std::lock_guard lock(m_mutex);
    auto it = m_services.find(name);
    // An unknown service counts as stopped here, whereas KillService returns false for one.
    if (it == m_services.end()) return true;
    if (!it->second.resistsStop) it->second.running = false;
    return !it->second.running;
}

bool FakeServiceControl::IsServiceRunning(const std::string& name) {
    std::lock_guard lock(m_mutex);
    auto it = m_services.find(name);
    return it != m_services.end() && it->second.running;
}

bool FakeServiceControl::KillService(const std::string& name) {
    std::lock_guard lock(m_mutex);
    // Logged even for an unknown name, but the hook is not called for a kill.
    m_calls.push_back("kill " + name);
    auto it = m_services.find(name);
    if (it == m_services.end()) return false;
    it->second.running = false;
    return true;
}

bool FakeServiceControl::ServiceExists(const std::string& name) {
    std::lock_guard lock(m_mutex);
    return m_services.count(name) != 0;
}

void FakeServiceControl::AddService(const std::string& name, bool running) {
    std::lock_guard lock(m_mutex);
    // Adding a known name again changes only its running state; its resist and refuse flags stay.
    m_services[name].running = running;
}

void FakeServiceControl::SetResistsStop(const std::string& name, bool resists) {
    std::lock_guard lock(m_mutex);
    // An unknown name is created here as a service that does not run, so ServiceExists is true for
    // it afterwards.
    m_services[name].resistsStop = resists;
}

void FakeServiceControl::SetRefusesStart(const std::string& name, bool refuses) {
    std::lock_guard lock(m_mutex);
    m_services[name].refusesStart = refuses;
}

void FakeServiceControl::OnCall(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
}

std::vector<std::string> FakeServiceControl::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

}  // namespace platform
