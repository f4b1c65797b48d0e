#pragma once

// The unit reset and the unit-mode switch: the watchdog paused, the logic's
// service stopped, number keys of StrivelServer.svs rewritten, CurSettings/
// deleted, and the service started again (or the machine restarted).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Strivel/UnitRestore/MaintenanceHost.h"

inline constexpr const char kResetRequestMutex[] = "Strivel Reset";
inline constexpr const char kResetAckMutex[] = "Strivel Logic Waiting for Reset";

class CUnitRestore {
public:
    // `folder` holds StrivelServer.svs and CurSettings/ (the data folder).
    CUnitRestore(std::filesystem::path folder, maintenance::Host host);
    ~CUnitRestore();

    bool ResetToFactory(uint8_t hardware, uint8_t port, uint8_t baud);
    bool ChangeUnitMode(uint8_t unitMode, uint8_t linkMode, uint8_t hardware, uint8_t port, bool restart,
                        bool clearAll, uint8_t baud);

    bool PauseWatchdog();
    bool StopLogicService();
    // 0, or the errno of what could not be deleted (kept machine files are no failure).
    int ClearCurrentSettings(bool clearAll);
    void RefreshProcessList();
    uint32_t FindProcess(std::string_view name) const;
    // Ends the pause (the request mutex goes).
    void EndPause() { m_pause.reset(); }
    bool Paused() const { return m_pause != nullptr; }
    // Why the last reset or switch failed, for the person at the unit.
    const std::string& LastError() const { return m_error; }

private:
    bool CloseOperatorProgram();
    bool StartLogicService();
    bool Failed(std::string text);

    std::filesystem::path m_folder;
    maintenance::Host m_host;
    std::vector<platform::ProcessEntry> m_processes;
    std::unique_ptr<maintenance::WatchdogPause> m_pause;
    std::string m_error;
};
